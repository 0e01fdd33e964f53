/*
 * Sells products through the host's store and holds each paid transaction until it is finished. A
 * payment first looks its product up, in the cache or through a RequestProductService, and then
 * goes into the store's queue. The outcome comes back through the observer methods, which save
 * purchases and restores in m_mapTransactions and report to the delegate. finishTransaction then
 * closes a saved transaction in the store and forgets it. Callbacks that may run late reach the
 * IAP object through a weak pointer to m_pSelf, so they can tell when it is gone.
 */
#include "app/IAP.h"

#include "core/JCBase64.h"
#include "core/JCLog.h"
#include "platform/ios/CToObjectCIOS.h"

#include <algorithm>

namespace orva::app {

namespace {

PurchaseTransaction toPurchase(const host::StoreTransaction& t, const std::string& productIdentifier) {
    return {productIdentifier, t.transactionIdentifier, t.receipt};
}

// A restore names the product it restores.
const std::string& productOf(const host::StoreTransaction& t) {
    // The result refers into t and must not outlive it.
    return t.originalProductIdentifier.empty() ? t.payment.productIdentifier : t.originalProductIdentifier;
}

// The error's code, or the general one when the store gave 0.
int64_t codeOf(const host::StoreError& error) {
    // A code of 0 is what report() sends for success, so a failure must not pass it on.
    return error.code != 0 ? error.code : IAP::kErrorUnknown;
}

std::string debugDescription(const host::StoreError& error) {
    return "Error Domain=" + error.domain + " Code=" + std::to_string(error.code) + " \"" +
           error.description + "\"";
}

} // namespace

// --- RequestProductService ------------------------------------------------------------------

void RequestProductService::requestProducts(host::Store& store, const std::set<std::string>& identifiers,
                                            Success success, Failure failure) {
    successBlock = std::move(success);
    failureBlock = std::move(failure);
    // The store receives a weak pointer, so the service must already be owned by a shared_ptr, and
    // its owner has to keep it until the answer. The callbacks are stored first so that the answer
    // finds them.
    store.startProductsRequest(identifiers, weak_from_this());
}

void RequestProductService::productsRequestDidReceiveResponse(const std::vector<host::StoreProduct>& products,
                                                              const std::vector<std::string>& invalid) {
    logInfo("products request received response");
    for (const host::StoreProduct& p : products) {
        logInfo("received product with id %s", p.productIdentifier.c_str());
        // A product that is also listed as invalid is not cached, though the success callback
        // still receives both full lists. Caching happens before the success callback is handed
        // over, so that callback can already find the products.
        if (std::find(invalid.begin(), invalid.end(), p.productIdentifier) == invalid.end() &&
            addProductBlock)
            addProductBlock(p);
    }
    // The service stays alive until its success has run, whatever removes it meanwhile.
    CToObjectCIOS::performOnMainThread([self = shared_from_this(), products, invalid] {
        if (self->successBlock) self->successBlock(products, invalid);
    });
}

void RequestProductService::requestDidFinish() {
    // Kept as the last step, because the hook can release the owner's reference to this service.
    if (removeProductRequestBlock) removeProductRequestBlock(this);
}

void RequestProductService::requestDidFailWithError(const host::StoreError& error) {
    // The task holds a strong reference and its own copy of the error. Removal comes after the
    // failure callback, so a failed request leaves the set without relying on requestDidFinish.
    CToObjectCIOS::performOnMainThread([self = shared_from_this(), error] {
        logInfo("products request failed with error %s", debugDescription(error).c_str());
        if (self->failureBlock) self->failureBlock(error);
        if (self->removeProductRequestBlock) self->removeProductRequestBlock(self.get());
    });
}

// --- IAP --------------------------------------------------------------------------------------

IAP::IAP(host::Store& store) : m_store(store) {
    // The store is held by reference and used again in the destructor, so it must outlive this
    // object.
    m_store.addTransactionObserver(this);
}

IAP::~IAP() {
    m_store.removeTransactionObserver(this);
    *m_pSelf = nullptr;
    // A queued task can keep a service alive beyond this object, so its hooks into it are cleared.
    for (const auto& service : m_setProductsRequests) {
        service->addProductBlock = nullptr;
        service->removeProductRequestBlock = nullptr;
    }
}

void IAP::addPayment(const std::string& productId, const std::string& applicationUsername) {
    std::weak_ptr<IAP*> self = m_pSelf;
    auto fail = [self](const host::StoreError& error) {
        auto alive = self.lock();
        // Checks both the weak pointer and the pointer inside it, which the destructor sets to
        // null. No transaction exists at this stage, so the report carries null and just the code.
        if (!alive || !*alive) return;
        (*alive)->report(nullptr, codeOf(error));
    };
    fetchProduct(
        productId,
        [self, applicationUsername, fail](const host::StoreProduct* product) {
            auto alive = self.lock();
            if (!alive || !*alive) return;
            // The request succeeded but returned no product. With an unknown "gold", the first
            // attempt ends here; the second is refused in fetchProduct, because "gold" was
            // recorded as invalid before this callback ran.
            if (!product) {
                fail({kErrorProductNotAvailable, kErrorDomain, {}});
                return;
            }
            (*alive)->m_store.addPayment({product->productIdentifier, applicationUsername});
        },
        fail);
}

void IAP::fetchProduct(const std::string& identifier, std::function<void(const host::StoreProduct*)> success,
                       std::function<void(const host::StoreError&)> failure) {
    // The invalid list is consulted before the cache, and a refusal makes no store request. In
    // this case and for a cached product the callback runs before fetchProduct returns.
    if (identifier.empty() || isInvalidIdentifiers(identifier)) {
        if (failure) failure({kErrorProductNotAvailable, kErrorDomain, {}});
        return;
    }
    if (const host::StoreProduct* cached = productForIdentifier(identifier)) {
        if (success) success(cached);
        return;
    }
    requestProducts(
        {identifier},
        [success](const std::vector<host::StoreProduct>& products, const std::vector<std::string>&) {
            // The pointer refers into the response's list, or into the cache in the case above, so
            // callbacks should copy what they need and not keep it.
            if (success) success(products.empty() ? nullptr : &products.front());
        },
        [failure](const host::StoreError& error) {
            if (failure) failure(error);
        });
}

void IAP::requestProducts(const std::set<std::string>& identifiers, RequestProductService::Success success,
                          RequestProductService::Failure failure) {
    auto service = std::make_shared<RequestProductService>();
    std::weak_ptr<IAP*> self = m_pSelf;
    service->addProductBlock = [self](const host::StoreProduct& product) {
        if (auto alive = self.lock(); alive && *alive) (*alive)->addProduct(product);
    };
    service->removeProductRequestBlock = [self](RequestProductService* s) {
        if (auto alive = self.lock(); alive && *alive) (*alive)->removeProductsRequest(s);
    };
    // The set is the service's owner while the store works, as the store has just a weak pointer.
    // Without this insert the service would be gone when this method returns.
    m_setProductsRequests.insert(service);
    service->requestProducts(
        m_store, identifiers,
        [self, success](const std::vector<host::StoreProduct>& products,
                        const std::vector<std::string>& invalid) {
            // Invalid identifiers are recorded before the caller's callback. That callback runs
            // even when this object is gone, so it must make its own check, as addPayment's does.
            if (auto alive = self.lock(); alive && *alive) (*alive)->addInvalidIdentifiers(invalid);
            if (success) success(products, invalid);
        },
        std::move(failure));
}

void IAP::paymentQueueUpdatedTransactions(const std::vector<host::StoreTransaction>& transactions) {
    for (const host::StoreTransaction& t : transactions) {
        switch (t.state) {
        // Not an outcome yet, so nothing is saved, finished or reported.
        case host::StoreTransactionState::Purchasing:
            break;
        case host::StoreTransactionState::Purchased:
            didPurchasedTransaction(t);
            break;
        case host::StoreTransactionState::Failed:
            didFailTransaction(t, t.error);
            break;
        case host::StoreTransactionState::Restored:
            didRestoreTransaction(t);
            break;
        case host::StoreTransactionState::Deferred:
            didDeferTransaction(t);
            break;
        }
    }
}

// Purchases and restores answered in an earlier launch are held without a report: the script
// asks for them with pay_getUnOk: once ready, and a report of its own would tell them twice.
void IAP::paymentQueueHeldTransactions(const std::vector<host::StoreTransaction>& transactions) {
    std::vector<host::StoreTransaction> news;
    for (const host::StoreTransaction& t : transactions) {
        if (t.state == host::StoreTransactionState::Purchased ||
            t.state == host::StoreTransactionState::Restored) {
            const std::string& product = productOf(t);
            logInfo("transaction held from an earlier launch with product %s", product.c_str());
            saveTransaction(t, product);
        } else {
            // The other states take the normal path. Given a held purchase A and a failed payment
            // B, A is saved silently while B is finished and reported.
            news.push_back(t);
        }
    }
    // Runs after the loop, so a delegate that calls transactions() during one of these reports
    // already sees the held ones.
    paymentQueueUpdatedTransactions(news);
}

void IAP::didPurchasedTransaction(const host::StoreTransaction& t) {
    logInfo("transaction purchased with product %s", t.payment.productIdentifier.c_str());
    // Saved before the report, so the delegate can finish the transaction from inside it. The
    // local is a copy because finishing erases the map entry that saveTransaction refers to.
    const PurchaseTransaction purchase = saveTransaction(t, t.payment.productIdentifier);
    report(&purchase, 0);
}

void IAP::didFailTransaction(const host::StoreTransaction& t, const host::StoreError& error) {
    logInfo("transaction failed with product %s and error %s", t.payment.productIdentifier.c_str(),
            debugDescription(error).c_str());
    // A failed payment has nothing to deliver, so it is closed at once and never enters
    // m_mapTransactions.
    m_store.finishTransaction(t.transactionIdentifier);
    const PurchaseTransaction purchase = toPurchase(t, t.payment.productIdentifier);
    report(&purchase, codeOf(error));
}

void IAP::didRestoreTransaction(const host::StoreTransaction& t) {
    const std::string& product = productOf(t);
    logInfo("transaction restored with product %s", product.c_str());
    // Held and reported like a purchase, so the script's server sees it and closes it; left
    // alone it would sit in the store's queue unreported for ever.
    const PurchaseTransaction purchase = saveTransaction(t, product);
    report(&purchase, 0);
}

void IAP::report(const PurchaseTransaction* transaction, int64_t code) {
    // Three forms reach the delegate: a transaction with 0 for a purchase or restore, a
    // transaction with an error code for a failed payment, and null with a code when the payment
    // never entered the queue. Without a delegate the report is dropped, but a saved transaction
    // stays available through transactions().
    if (m_pDelegate) m_pDelegate->didPurchasedTransaction(transaction, code);
}

void IAP::finishTransaction(const std::string& transactionId) {
    // Transactions saved by this object can be finished here, and each one once; a second call
    // with the same id just logs.
    auto it = m_mapTransactions.find(transactionId);
    if (it == m_mapTransactions.end()) {
        logInfo("!!! Failed to finish transaction with transaction id [%s]: the transaction is not exist.",
                transactionId.c_str());
        return;
    }
    m_store.finishTransaction(transactionId);
    m_mapTransactions.erase(it);
}

std::string IAP::receiptWithTransaction(const PurchaseTransaction& transaction) {
    const std::string& bytes = transaction.receiptData;
    // Base64 gives 4 characters for each started group of 3 bytes, and one more byte is reserved:
    // a 10-byte receipt gets 4 * 4 + 1 = 17. The string is then cut to the length the encoder
    // returns, with a negative result giving an empty string.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length =
        base64Encode(text.data(), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    text.resize(size_t(std::max(length, 0)));
    return text;
}

std::vector<PurchaseTransaction> IAP::transactions() {
    // Returns copies, so a caller can finish transactions while walking the list.
    std::vector<PurchaseTransaction> list;
    for (const auto& [id, t] : m_mapTransactions)
        list.push_back(t);
    return list;
}

const host::StoreProduct* IAP::productForIdentifier(const std::string& identifier) const {
    auto it = m_mapProducts.find(identifier);
    return it == m_mapProducts.end() ? nullptr : &it->second;
}

void IAP::addProduct(const host::StoreProduct& product) {
    // A product fetched again replaces the cached entry, so later lookups see the newest details.
    m_mapProducts[product.productIdentifier] = product;
}

void IAP::addInvalidIdentifiers(const std::vector<std::string>& identifiers) {
    m_setInvalidIdentifiers.insert(identifiers.begin(), identifiers.end());
}

bool IAP::isInvalidIdentifiers(const std::string& identifier) const {
    return m_setInvalidIdentifiers.count(identifier) != 0;
}

void IAP::removeProductsRequest(RequestProductService* service) {
    for (auto it = m_setProductsRequests.begin(); it != m_setProductsRequests.end(); ++it) {
        // Compared by address, since the hook passes a plain pointer. A service already removed is
        // ignored, and the loop ends at the erase because the iterator is no longer valid.
        if (it->get() == service) {
            m_setProductsRequests.erase(it);
            return;
        }
    }
}

const PurchaseTransaction& IAP::saveTransaction(const host::StoreTransaction& transaction,
                                                const std::string& productIdentifier) {
    // Keyed by transaction id, so one delivered twice overwrites its entry instead of appearing
    // twice. The returned reference lasts until finishTransaction erases that entry.
    return m_mapTransactions[transaction.transactionIdentifier] = toPurchase(transaction, productIdentifier);
}

} // namespace orva::app
