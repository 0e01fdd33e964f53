// Store: the platform's app store as the purchase service sees it: product look-ups, the
// payment queue with its observers, finishing transactions and restoring earlier purchases.
// All calls and all reports on the main thread; reports come in a later turn of the main
// loop, never inside the call that caused them. A transaction stays in the queue, and is
// reported again to every observer added later (a new launch), until it is finished.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace orva::host {

struct StoreProduct {
    std::string productIdentifier;
    std::string localizedTitle;
    std::string price;
    // Consumables are bought again and again; the others can be restored.
    bool consumable = true;
};

struct StoreError {
    int64_t code = 0;
    std::string domain;
    std::string description;
};

struct StorePayment {
    std::string productIdentifier;
    std::string applicationUsername;
};

enum class StoreTransactionState : int {
    Purchasing = 0,
    Purchased = 1,
    Failed = 2,
    Restored = 3,
    Deferred = 4
};

struct StoreTransaction {
    std::string transactionIdentifier;
    StorePayment payment;
    StoreTransactionState state = StoreTransactionState::Purchasing;
    StoreError error;    // failed
    std::string receipt; // the receipt's bytes (purchased, restored)
    // Restored: the purchase it restores.
    std::string originalTransactionIdentifier;
    std::string originalProductIdentifier;
};

class StoreProductsRequestDelegate {
public:
    virtual ~StoreProductsRequestDelegate() = default;
    virtual void productsRequestDidReceiveResponse(const std::vector<StoreProduct>& products,
                                                   const std::vector<std::string>& invalidIdentifiers) = 0;
    // After the response.
    virtual void requestDidFinish() = 0;
    // In place of the response.
    virtual void requestDidFailWithError(const StoreError& error) = 0;
};

class StoreTransactionObserver {
public:
    virtual ~StoreTransactionObserver() = default;
    virtual void paymentQueueUpdatedTransactions(const std::vector<StoreTransaction>& transactions) = 0;
    // What a new observer is told at once: transactions answered before it was added (in an
    // earlier launch) and not finished yet. Their answers are not news.
    virtual void paymentQueueHeldTransactions(const std::vector<StoreTransaction>& transactions) {
        paymentQueueUpdatedTransactions(transactions);
    }
};

class Store {
public:
    virtual ~Store() = default;
    // The delegate is held weakly: one that is gone gets nothing.
    virtual void startProductsRequest(const std::set<std::string>& identifiers,
                                      std::weak_ptr<StoreProductsRequestDelegate> delegate) = 0;
    virtual void addTransactionObserver(StoreTransactionObserver* observer) = 0;
    virtual void removeTransactionObserver(StoreTransactionObserver* observer) = 0;
    virtual void addPayment(const StorePayment& payment) = 0;
    // Takes the transaction out of the queue; unknown ids are ignored.
    virtual void finishTransaction(const std::string& transactionIdentifier) = 0;
    virtual void restoreCompletedTransactions() = 0;
};

} // namespace orva::host
