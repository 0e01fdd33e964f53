// LocalStorePrompt: the user's side of the local store in the host program. Each payment
// the store holds as purchasing (new, or left so by an earlier run) is put to the user as a
// "purchase" dialog of the platform's dialog presenter with approve, decline and defer; the
// answer completes it, fails it as cancelled, or defers it. Where dialogs are answered by
// policy, the policy given here answers ("none" leaves payments purchasing). Main thread only.
#pragma once

#include "host/DialogPresenter.h"
#include "host/LocalStore.h"

#include <map>
#include <string>

namespace orva::host {

class LocalStorePrompt final : public StoreTransactionObserver {
public:
    // The store's error code for a payment the user cancelled.
    static constexpr int64_t kCancelledCode = 2;

    LocalStorePrompt(LocalStore& store, const std::string& policy);
    ~LocalStorePrompt() override;
    LocalStorePrompt(const LocalStorePrompt&) = delete;
    LocalStorePrompt& operator=(const LocalStorePrompt&) = delete;

    void paymentQueueUpdatedTransactions(const std::vector<StoreTransaction>& transactions) override;

private:
    void ask(const StoreTransaction& transaction);
    void answer(const std::string& transactionIdentifier, const std::string& button);

    LocalStore& m_store;
    std::string m_strPolicy;
    // One open dialog per purchasing transaction, at most as many as the store's queue holds.
    std::map<std::string, DialogPresenter::Id> m_mapOpen;
};

} // namespace orva::host
