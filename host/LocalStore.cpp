/*
 * Plays a store's payment queue locally and keeps it in one JSON file, so that unfinished
 * transactions survive a restart. A payment enters the queue, is saved and then reported; an
 * answer changes its state and takes the same path, until finishing removes it. Reports and
 * product answers are posted to the main loop instead of being called directly. A posted report
 * carries copies of its transactions and reaches the store through a shared cell that the
 * destructor clears.
 */
#include "host/LocalStore.h"

#include "host/Platform.h"
#include "host/PrivateFile.h"
#include "host/RunLoop.h"
#include "host/SystemLog.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>

namespace orva::host {

namespace {

using nlohmann::json;

// The store's own error for a product it does not sell on a payment added anyway.
constexpr int64_t kErrorPaymentInvalid = 3;

// A missing key and a value of another type both give empty text, so a malformed entry cannot make
// the typed read throw. integerAt does the same with 0.
std::string stringAt(const json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

int64_t integerAt(const json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
}

} // namespace

LocalStore::LocalStore(std::string folder)
    : m_strFolder(std::move(folder)), m_strPath(m_strFolder + "/queue.json") {
    load();
}

// Reports still waiting in the main loop hold a weak reference to this cell; the null, or the
// cell's own end, tells them that the store is gone.
LocalStore::~LocalStore() {
    *m_pSelf = nullptr;
}

void LocalStore::setCatalog(std::vector<StoreProduct> products) {
    m_mapCatalog.clear();
    for (StoreProduct& p : products) {
        // Copied first, because the product is moved away in the next statement. Of two products
        // with the same identifier, the later one stays.
        std::string id = p.productIdentifier;
        m_mapCatalog[id] = std::move(p);
    }
}

bool LocalStore::loadCatalogFile(const std::string& path) {
    const std::optional<std::string> text = readPrivateFile(path);
    if (!text) return false;
    // The false argument makes a syntax error yield a discarded value instead of an exception.
    // That value is not an array, so a broken file leaves the present catalogue in place.
    const json list = json::parse(*text, nullptr, false);
    if (!list.is_array()) return false;
    std::vector<StoreProduct> products;
    for (const json& e : list) {
        if (!e.is_object() || stringAt(e, "id").empty()) continue;
        // An entry counts as consumable unless it holds the boolean false; a missing key or the
        // text "false" leaves it consumable.
        auto consumable = e.find("consumable");
        products.push_back({stringAt(e, "id"), stringAt(e, "title"), stringAt(e, "price"),
                            consumable == e.end() || !consumable->is_boolean() || consumable->get<bool>()});
    }
    setCatalog(std::move(products));
    return true;
}

void LocalStore::load() {
    const std::optional<std::string> text = readPrivateFile(m_strPath);
    if (!text) return;
    const json root = json::parse(*text, nullptr, false);
    if (!root.is_object()) {
        // A damaged queue is kept aside, not overwritten: its purchases may still be owed.
        systemLog().write("[store] the payment queue file is damaged; starting with an empty queue");
        writePrivateFile(m_strPath + ".damaged", *text);
        return;
    }
    // Never below 1, also when the key is missing. A saved 5 continues with identifier
    // 1000000000000005.
    m_nNextId = uint64_t(std::max<int64_t>(1, integerAt(root, "next")));
    if (auto q = root.find("queue"); q != root.end() && q->is_array()) {
        for (const json& e : *q) {
            if (!e.is_object()) continue;
            StoreTransaction t;
            t.transactionIdentifier = stringAt(e, "id");
            t.payment.productIdentifier = stringAt(e, "product");
            t.payment.applicationUsername = stringAt(e, "user");
            const int64_t state = integerAt(e, "state");
            // The state is stored as the enum's number, so renumbering StoreTransactionState would
            // change the meaning of saved queues. Numbers outside 0 to 4 are dropped before the
            // cast, as are entries without an identifier, which no answer or finish could name.
            if (t.transactionIdentifier.empty() || state < 0 || state > 4) continue;
            t.state = StoreTransactionState(state);
            t.error.code = integerAt(e, "errorCode");
            t.error.domain = stringAt(e, "errorDomain");
            t.error.description = stringAt(e, "errorText");
            t.receipt = stringAt(e, "receipt");
            t.originalTransactionIdentifier = stringAt(e, "original");
            t.originalProductIdentifier = stringAt(e, "originalProduct");
            m_vQueue.push_back(std::move(t));
        }
    }
    if (auto r = root.find("restorable"); r != root.end() && r->is_array()) {
        for (const json& e : *r) {
            if (!e.is_object()) continue;
            m_vRestorable.push_back(
                {stringAt(e, "id"), stringAt(e, "product"), stringAt(e, "user"), stringAt(e, "receipt")});
        }
    }
}

// Rewrites the whole state on each call, under the keys that load() reads; a new field must be
// added in both. A failed write is logged and noted in m_bSaved, while the queue in memory goes
// on.
void LocalStore::save() {
    json queue = json::array();
    for (const StoreTransaction& t : m_vQueue) {
        queue.push_back({{"id", t.transactionIdentifier},
                         {"product", t.payment.productIdentifier},
                         {"user", t.payment.applicationUsername},
                         {"state", int(t.state)},
                         {"errorCode", t.error.code},
                         {"errorDomain", t.error.domain},
                         {"errorText", t.error.description},
                         {"receipt", t.receipt},
                         {"original", t.originalTransactionIdentifier},
                         {"originalProduct", t.originalProductIdentifier}});
    }
    json restorable = json::array();
    for (const Restorable& r : m_vRestorable)
        restorable.push_back({{"id", r.transactionIdentifier},
                              {"product", r.productIdentifier},
                              {"user", r.applicationUsername},
                              {"receipt", r.receipt}});
    const json root = {{"next", m_nNextId}, {"queue", queue}, {"restorable", restorable}};
    // By default dump() throws on text that is not valid UTF-8. With replace, a bad user name or
    // error text is written with substitute characters and the rest of the queue is still saved.
    m_bSaved = writePrivateFile(m_strPath, root.dump(-1, ' ', false, json::error_handler_t::replace));
    if (!m_bSaved) systemLog().write("[store] !!! the payment queue could not be written");
}

// Advances the counter in memory only. Callers save before they report, so the advanced counter
// goes to disk before observers hear of the identifier.
std::string LocalStore::newIdentifier() {
    // Numeric like the platform's ids, unique across launches through the saved counter.
    return std::to_string(1000000000000000ull + m_nNextId++);
}

// Needs the transaction and original identifiers set beforehand. A first purchase has no original
// and names itself there; a restored one names the earlier purchase.
std::string LocalStore::receiptFor(const StoreTransaction& t) const {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const json receipt = {{"transaction_id", t.transactionIdentifier},
                          {"product_id", t.payment.productIdentifier},
                          {"original_transaction_id", t.originalTransactionIdentifier.empty()
                                                          ? t.transactionIdentifier
                                                          : t.originalTransactionIdentifier},
                          {"purchase_date_ms", int64_t(now)}};
    return receipt.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The pointer leads into m_vQueue, so adding or erasing a transaction can invalidate it.
StoreTransaction* LocalStore::find(const std::string& id) {
    for (StoreTransaction& t : m_vQueue)
        if (t.transactionIdentifier == id) return &t;
    return nullptr;
}

void LocalStore::post(std::function<void()> task) {
    RunLoop* loop = platform().mainLoop;
    if (!loop || !loop->post(std::move(task))) systemLog().write("[store] !!! no main loop: report dropped");
}

// With heldFor null, all observers get the update call; otherwise that one observer alone gets the
// held call. The transactions are captured by value, so a report shows the state at the time it
// was made even if the queue has moved on.
void LocalStore::report(std::vector<StoreTransaction> transactions, StoreTransactionObserver* heldFor) {
    if (transactions.empty()) return;
    std::weak_ptr<LocalStore*> self = m_pSelf;
    post([self, transactions = std::move(transactions), heldFor] {
        auto alive = self.lock();
        if (!alive || !*alive) return;
        // The observers as they are now; one removed meanwhile gets nothing.
        const std::vector<StoreTransactionObserver*> observers = (*alive)->m_vObservers;
        for (StoreTransactionObserver* o : observers) {
            if (heldFor && o != heldFor) continue;
            // Read again for each observer, because the call before may have destroyed the store
            // or removed observers. The loop runs over a copy of the list, so such changes do not
            // disturb it.
            LocalStore* store = *alive;
            if (!store) return;
            if (std::find(store->m_vObservers.begin(), store->m_vObservers.end(), o) ==
                store->m_vObservers.end())
                continue;
            if (heldFor)
                o->paymentQueueHeldTransactions(transactions);
            else
                o->paymentQueueUpdatedTransactions(transactions);
        }
    });
}

// The catalogue and the configured failure are read now, the delegate is called later. A delegate
// that has gone by then gets nothing; a failure replaces both the response and the finish call.
void LocalStore::startProductsRequest(const std::set<std::string>& identifiers,
                                      std::weak_ptr<StoreProductsRequestDelegate> delegate) {
    ++m_nProductRequests;
    std::vector<StoreProduct> products;
    std::vector<std::string> invalid;
    for (const std::string& id : identifiers) {
        auto it = m_mapCatalog.find(id);
        if (it != m_mapCatalog.end())
            products.push_back(it->second);
        else
            invalid.push_back(id);
    }
    std::optional<StoreError> failure = m_requestFailure;
    post([delegate, products = std::move(products), invalid = std::move(invalid), failure] {
        auto d = delegate.lock();
        if (!d) return;
        if (failure) {
            d->requestDidFailWithError(*failure);
            return;
        }
        d->productsRequestDidReceiveResponse(products, invalid);
        d->requestDidFinish();
    });
}

// Adding an observer twice changes nothing and repeats no report. Transactions still in Purchasing
// are left out, since their answer will be reported when it comes.
void LocalStore::addTransactionObserver(StoreTransactionObserver* observer) {
    if (!observer || std::find(m_vObservers.begin(), m_vObservers.end(), observer) != m_vObservers.end())
        return;
    m_vObservers.push_back(observer);
    // A new observer learns of everything answered and not finished yet, as after a launch.
    std::vector<StoreTransaction> open;
    for (const StoreTransaction& t : m_vQueue)
        if (t.state != StoreTransactionState::Purchasing) open.push_back(t);
    report(std::move(open), observer);
}

void LocalStore::removeTransactionObserver(StoreTransactionObserver* observer) {
    m_vObservers.erase(std::remove(m_vObservers.begin(), m_vObservers.end(), observer), m_vObservers.end());
}

// A product outside the catalogue still becomes a queued transaction, already failed, which stays
// until it is finished.
void LocalStore::addPayment(const StorePayment& payment) {
    StoreTransaction t;
    t.transactionIdentifier = newIdentifier();
    t.payment = payment;
    if (!m_mapCatalog.count(payment.productIdentifier)) {
        t.state = StoreTransactionState::Failed;
        t.error = {kErrorPaymentInvalid, "store", "the product is not for sale"};
    }
    m_vQueue.push_back(t);
    save();
    report({t});
    // Comes after the first report, so observers are sent the purchasing state and then the
    // purchased one as two separate reports.
    if (t.state == StoreTransactionState::Purchasing && m_eAnswer == Answer::Complete)
        complete(t.transactionIdentifier);
}

// Only a purchasing or deferred transaction can be answered; a second complete() or a fail() after
// it returns false and changes nothing.
bool LocalStore::answer(const std::string& id, StoreTransactionState state, StoreError error) {
    StoreTransaction* t = find(id);
    if (!t || (t->state != StoreTransactionState::Purchasing && t->state != StoreTransactionState::Deferred))
        return false;
    t->state = state;
    t->error = std::move(error);
    if (state == StoreTransactionState::Purchased) t->receipt = receiptFor(*t);
    const StoreTransaction copy = *t;
    save();
    report({copy});
    return true;
}

bool LocalStore::complete(const std::string& id) {
    return answer(id, StoreTransactionState::Purchased, {});
}

bool LocalStore::fail(const std::string& id, int64_t code, const std::string& description) {
    return answer(id, StoreTransactionState::Failed, {code, "store", description});
}

// Stricter than answer(), which would accept a transaction that is already deferred and report it
// again.
bool LocalStore::defer(const std::string& id) {
    StoreTransaction* t = find(id);
    if (!t || t->state != StoreTransactionState::Purchasing) return false;
    return answer(id, StoreTransactionState::Deferred, {});
}

void LocalStore::finishTransaction(const std::string& id) {
    auto it = std::find_if(m_vQueue.begin(), m_vQueue.end(),
                           [&](const StoreTransaction& t) { return t.transactionIdentifier == id; });
    if (it == m_vQueue.end()) return;
    // Only a first purchase is remembered for restoring. A restored transaction has another state,
    // so finishing it adds no second entry.
    if (it->state == StoreTransactionState::Purchased) {
        auto product = m_mapCatalog.find(it->payment.productIdentifier);
        if (product != m_mapCatalog.end() && !product->second.consumable)
            m_vRestorable.push_back({it->transactionIdentifier, it->payment.productIdentifier,
                                     it->payment.applicationUsername, it->receipt});
    }
    m_vQueue.erase(it);
    save();
}

// Each remembered purchase joins the queue under a new identifier and must be finished like any
// other. One save covers them all, and they go out in a single report; with nothing to restore, no
// report is posted.
void LocalStore::restoreCompletedTransactions() {
    std::vector<StoreTransaction> restored;
    for (const Restorable& r : m_vRestorable) {
        StoreTransaction t;
        t.transactionIdentifier = newIdentifier();
        t.payment = {r.productIdentifier, r.applicationUsername};
        t.state = StoreTransactionState::Restored;
        t.originalTransactionIdentifier = r.transactionIdentifier;
        t.originalProductIdentifier = r.productIdentifier;
        // Made after the original identifier is set, because receiptFor() copies it into the
        // receipt.
        t.receipt = receiptFor(t);
        m_vQueue.push_back(t);
        restored.push_back(std::move(t));
    }
    save();
    report(std::move(restored));
}

} // namespace orva::host
