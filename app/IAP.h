// IAP: the purchase service over the platform's store. It fetches and caches products,
// adds payments that carry the user id, observes the payment queue from its creation, keeps
// purchased transactions in memory until the script closes them, and reports every outcome
// to its one delegate (the bridge). RequestProductService runs one product request and
// hands its results to callbacks. Main thread only.
#pragma once

#include "app/AppServices.h"
#include "host/Store.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace orva::app {

class RequestProductService final : public host::StoreProductsRequestDelegate,
                                    public std::enable_shared_from_this<RequestProductService> {
public:
    using Success =
        std::function<void(const std::vector<host::StoreProduct>&, const std::vector<std::string>&)>;
    using Failure = std::function<void(const host::StoreError&)>;

    std::function<void(const host::StoreProduct&)> addProductBlock;
    std::function<void(RequestProductService*)> removeProductRequestBlock;
    Success successBlock;
    Failure failureBlock;

    void requestProducts(host::Store& store, const std::set<std::string>& identifiers, Success success,
                         Failure failure);

    void productsRequestDidReceiveResponse(const std::vector<host::StoreProduct>& products,
                                           const std::vector<std::string>& invalidIdentifiers) override;
    void requestDidFinish() override;
    void requestDidFailWithError(const host::StoreError& error) override;
};

class IAP final : public PurchaseService, public host::StoreTransactionObserver {
public:
    // The error this service makes itself: the product is not available.
    static constexpr const char* kErrorDomain = "in-app purchase";
    static constexpr int64_t kErrorProductNotAvailable = 100;
    // Reported in place of a failure code of 0.
    static constexpr int64_t kErrorUnknown = 200;

    explicit IAP(host::Store& store);
    ~IAP() override;
    IAP(const IAP&) = delete;
    IAP& operator=(const IAP&) = delete;

    // PurchaseService
    void setDelegate(IAPDelegate* delegate) override { m_pDelegate = delegate; }
    void addPayment(const std::string& productId, const std::string& applicationUsername) override;
    std::vector<PurchaseTransaction> transactions() override;
    void finishTransaction(const std::string& transactionId) override;
    std::string receiptWithTransaction(const PurchaseTransaction& transaction) override;

    // success gets the product, or null when the store returned none.
    void fetchProduct(const std::string& identifier, std::function<void(const host::StoreProduct*)> success,
                      std::function<void(const host::StoreError&)> failure);
    void requestProducts(const std::set<std::string>& identifiers, RequestProductService::Success success,
                         RequestProductService::Failure failure);

    // host::StoreTransactionObserver
    void paymentQueueUpdatedTransactions(const std::vector<host::StoreTransaction>& transactions) override;
    void paymentQueueHeldTransactions(const std::vector<host::StoreTransaction>& transactions) override;

    const host::StoreProduct* productForIdentifier(const std::string& identifier) const;
    void addProduct(const host::StoreProduct& product);
    void addInvalidIdentifiers(const std::vector<std::string>& identifiers);
    bool isInvalidIdentifiers(const std::string& identifier) const;
    void removeProductsRequest(RequestProductService* service);
    // Held until closed; the held copy.
    const PurchaseTransaction& saveTransaction(const host::StoreTransaction& transaction,
                                               const std::string& productIdentifier);
    size_t productsRequestCount() const { return m_setProductsRequests.size(); }

private:
    void didPurchasedTransaction(const host::StoreTransaction& transaction);
    void didFailTransaction(const host::StoreTransaction& transaction, const host::StoreError& error);
    void didRestoreTransaction(const host::StoreTransaction& transaction);
    void didDeferTransaction(const host::StoreTransaction&) {}
    void report(const PurchaseTransaction* transaction, int64_t code);

    host::Store& m_store;
    IAPDelegate* m_pDelegate = nullptr;
    std::map<std::string, host::StoreProduct> m_mapProducts;
    std::set<std::string> m_setInvalidIdentifiers;
    std::map<std::string, PurchaseTransaction> m_mapTransactions;
    std::set<std::shared_ptr<RequestProductService>> m_setProductsRequests;
    // Callbacks hold the service weakly through this token.
    std::shared_ptr<IAP*> m_pSelf = std::make_shared<IAP*>(this);
};

} // namespace orva::app
