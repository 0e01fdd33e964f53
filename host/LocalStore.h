// LocalStore: the store of the Linux host, and the one tests drive. It sells what its
// catalog holds; a payment enters the queue as purchasing and stays there until it is
// answered (complete, fail with a code, defer) by the test or by the answer policy, and
// then until the app finishes it. The queue lives in "<folder>/queue.json", a private file
// rewritten whole through a temporary file on every change, so a restart finds every
// unfinished transaction again and reports it to the new observer. Finished purchases of
// products that are not consumable are remembered for restoring. Main thread only;
// reports are posted to the platform's main loop.
#pragma once

#include "host/Store.h"

#include <functional>
#include <map>
#include <optional>

namespace orva::host {

class LocalStore final : public Store {
public:
    enum class Answer { None, Complete };

    explicit LocalStore(std::string folder);
    ~LocalStore() override;
    LocalStore(const LocalStore&) = delete;
    LocalStore& operator=(const LocalStore&) = delete;

    void setCatalog(std::vector<StoreProduct> products);
    // A JSON array of {"id", "title", "price", "consumable"}; false when missing or unusable.
    bool loadCatalogFile(const std::string& path);
    // Product requests fail with this error until cleared (none).
    void setRequestFailure(std::optional<StoreError> error) { m_requestFailure = std::move(error); }
    // How new payments are answered without a test: None leaves them purchasing.
    void setAnswer(Answer answer) { m_eAnswer = answer; }

    // Answers a purchasing or deferred transaction; false for an unknown id or one already
    // answered.
    bool complete(const std::string& transactionIdentifier);
    bool fail(const std::string& transactionIdentifier, int64_t code, const std::string& description);
    bool defer(const std::string& transactionIdentifier);

    // The transactions in the queue, oldest first.
    std::vector<StoreTransaction> queue() const { return m_vQueue; }
    size_t productRequestCount() const { return m_nProductRequests; }
    const std::string& queuePath() const { return m_strPath; }
    // False when the last change could not be written.
    bool saved() const { return m_bSaved; }

    // Store
    void startProductsRequest(const std::set<std::string>& identifiers,
                              std::weak_ptr<StoreProductsRequestDelegate> delegate) override;
    void addTransactionObserver(StoreTransactionObserver* observer) override;
    void removeTransactionObserver(StoreTransactionObserver* observer) override;
    void addPayment(const StorePayment& payment) override;
    void finishTransaction(const std::string& transactionIdentifier) override;
    void restoreCompletedTransactions() override;

private:
    struct Restorable {
        std::string transactionIdentifier;
        std::string productIdentifier;
        std::string applicationUsername;
        std::string receipt;
    };

    void load();
    void save();
    std::string newIdentifier();
    std::string receiptFor(const StoreTransaction& transaction) const;
    StoreTransaction* find(const std::string& transactionIdentifier);
    bool answer(const std::string& transactionIdentifier, StoreTransactionState state, StoreError error);
    // Reports the transactions to the observers in a later turn; held ones only to the new one.
    void report(std::vector<StoreTransaction> transactions, StoreTransactionObserver* heldFor = nullptr);
    void post(std::function<void()> task);

    std::string m_strFolder;
    std::string m_strPath;
    std::map<std::string, StoreProduct> m_mapCatalog;
    std::optional<StoreError> m_requestFailure;
    Answer m_eAnswer = Answer::None;
    std::vector<StoreTransaction> m_vQueue;
    std::vector<Restorable> m_vRestorable;
    uint64_t m_nNextId = 1;
    std::vector<StoreTransactionObserver*> m_vObservers;
    size_t m_nProductRequests = 0;
    bool m_bSaved = true;
    // Posted reports find the store through this token, or find it gone.
    std::shared_ptr<LocalStore*> m_pSelf = std::make_shared<LocalStore*>(this);
};

} // namespace orva::host
