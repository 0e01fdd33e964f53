// IAPDelegate: how the purchase service reports an outcome: the transaction (none when the
// product could not be had) and the code, 0 for purchased, else the failure code.
#pragma once

#include <cstdint>
#include <string>

namespace orva::app {

struct PurchaseTransaction {
    std::string productIdentifier;
    std::string transactionIdentifier;
    std::string receiptData; // the receipt's bytes
};

class IAPDelegate {
public:
    virtual ~IAPDelegate() = default;
    virtual void didPurchasedTransaction(const PurchaseTransaction* transaction, int64_t code) = 0;
};

} // namespace orva::app
