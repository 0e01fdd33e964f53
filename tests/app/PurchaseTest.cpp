// Purchases through the real thing: the game script calls pay_req:, pay_getUnOk: and
// pay_close: through quarn.callMethod, the purchase service talks to the local store whose
// payment queue lives in a temp folder, the test answers the store as the user would, and
// the oTj_OnOrder replies are read as the script received them.
#include "app/IAP.h"
#include "core/JCBase64.h"
#include "core/quarnRuntime.h"
#include "host/LocalStore.h"
#include "support/AppHost.h"
#include "support/ScriptReplies.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <functional>
#include <memory>

using namespace orva;
using nlohmann::json;
using orva::test::AppHost;

namespace {

// The store and the purchase service over it, in the services table while they live, the
// host's bridge as its delegate. Made after the host, so the store's reports at launch find
// the host's main loop, and gone before it.
struct StoreRig {
    StoreRig(AppHost& host, const std::string& folder) : store(folder), iap(store) {
        // "silver" is left out of the catalog; the tests use it as the product the store does not
        // know.
        store.setCatalog({{"gold", "Gold", "6.00", true}, {"vip", "VIP", "30.00", false}});
        // Remembered so that the destructor can put back whatever service the host had in the
        // table.
        previous = app::appServices().purchase;
        app::appServices().purchase = &iap;
        iap.setDelegate(&host.bridge());
    }
    // The body runs before the members are destroyed, so the table stops pointing at iap while it
    // is still alive.
    ~StoreRig() { app::appServices().purchase = previous; }
    // Declared before iap, which is built over it: members are created in this order and destroyed
    // in reverse, so the service never outlives its store.
    host::LocalStore store;
    app::IAP iap;
    app::PurchaseService* previous;
};

// One oTj_OnOrder reply. State 0 means bought, and the receipt is then filled in; a payment that
// never reached the queue leaves goodID and dealID empty.
struct Order {
    int64_t state;
    std::string goodID, dealID, receipt;
};

// The parameter is the host's thread mode, so each test runs once with mode 1 and once with mode
// 2.
class PurchaseTest : public ::testing::TestWithParam<int> {
protected:
    AppHost::Options options() {
        AppHost::Options o;
        o.threadMode = GetParam();
        o.consentStored = true;
        o.files = {{"game/index.js", orva::test::kReplyLoggingGame}};
        return o;
    }
    // With ready false it stops before initShell:, which lets a test look at what the service
    // holds before the script has asked for anything.
    void start(AppHost& host, bool ready = true) {
        host.launch();
        ASSERT_TRUE(host.runUntilLogged("game ready"));
        if (!ready) return;
        js(host, "call('initShell:', {})");
        ASSERT_TRUE(host.runUntilLogged("oTj_OnNetState"));
    }
    static void js(AppHost& host, const std::string& code) { host.controller().runtime()->runJS(code); }

    // Reads the whole log on each call, so the list covers every order since the host was made or
    // its log last cleared. Replies with other names are skipped.
    static std::vector<Order> orders(AppHost& host) {
        std::vector<Order> out;
        for (const std::string& e : host.log().entries()) {
            const size_t at = e.find("reply {");
            if (at == std::string::npos) continue;
            // "reply " is six characters, so the cut leaves the text starting at its brace.
            const json r = json::parse(e.substr(at + 6));
            if (r.at("mName") != "oTj_OnOrder") continue;
            const std::string text = r.at("v");
            // The value is JSON text inside a JSON reply, hence the second parse.
            const json v = json::parse(text);
            EXPECT_EQ(v.size(), 4u) << text;
            out.push_back({v.at("state"), v.at("goodID"), v.at("dealID"), v.at("receipt")});
        }
        return out;
    }
    // The count is a total and not a number of new replies; callers with earlier orders pass their
    // old count plus one.
    static bool waitOrders(AppHost& host, size_t count) {
        return host.runUntil([&] { return orders(host).size() >= count; });
    }
    // Runs the script line and lets everything it caused settle.
    static void settle(AppHost& host, const std::string& code) {
        // The number makes every marker unique. With a fixed text, an entry left by an earlier
        // call would end the wait at once.
        static int s_marker = 0;
        const std::string marker = "settled " + std::to_string(++s_marker);
        js(host, code + "; call('hideSplash'); console.log('" + marker + "');");
        ASSERT_TRUE(host.runUntilLogged(marker));
        // The marker only proves that the script line ran; the extra frames let replies and store
        // reports that follow from it come in.
        host.runFrames(6);
    }
    // Returns the first transaction in queue order that the store has not answered, or an empty
    // string if there is none.
    static std::string purchasingId(host::LocalStore& store) {
        for (const host::StoreTransaction& t : store.queue())
            if (t.state == host::StoreTransactionState::Purchasing) return t.transactionIdentifier;
        return {};
    }
    static std::string waitPurchasing(AppHost& host, host::LocalStore& store) {
        std::string id;
        // The result of the wait is not looked at: if it runs out, id is still empty, and callers
        // test for that.
        host.runUntil([&] { return !(id = purchasingId(store)).empty(); });
        return id;
    }
    // A receipt is base64 over JSON. Bad base64 gives a JSON null and bad JSON a discarded value,
    // neither of which is an object, so a check fails where an exception would end the test.
    static json decodeReceipt(const std::string& text) {
        size_t length = 0;
        std::unique_ptr<uint8_t[]> bytes(base64Decode(text.data(), text.size(), &length));
        if (!bytes) return nullptr;
        return json::parse(std::string(reinterpret_cast<char*>(bytes.get()), length), nullptr, false);
    }
};

} // namespace

TEST_P(PurchaseTest, EachStoreOutcomeReachesTheScriptAsItsOrder) {
    test::TempDir storeDir;
    AppHost host(options());
    StoreRig rig(host, storeDir.path());
    start(host);

    struct Case {
        const char* name;
        const char* goodID;
        // Answers the store once the payment is queued; null: the payment never gets there.
        std::function<void(host::LocalStore&, const std::string&)> answer;
        int64_t state;
        bool withDeal;
    };
    // A store code such as 2 reaches the script unchanged, but a failure with code 0 becomes 200,
    // since 0 would read as a successful purchase. The deferred case expects one reply, for the
    // completion; the deferral itself sends none.
    const Case cases[] = {
        {"purchased", "gold", [](host::LocalStore& s, const std::string& id) { s.complete(id); }, 0, true},
        {"cancelled by the user", "gold",
         [](host::LocalStore& s, const std::string& id) { s.fail(id, 2, "cancelled"); }, 2, true},
        {"failed with code 0", "gold", [](host::LocalStore& s, const std::string& id) { s.fail(id, 0, "?"); },
         200, true},
        {"deferred, then purchased", "vip",
         [](host::LocalStore& s, const std::string& id) {
             s.defer(id);
             s.complete(id);
         },
         0, true},
        {"not in the catalog", "silver", nullptr, 100, false},
        {"missing product id", "", nullptr, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Orders pile up in the log over the cases, so each case counts from where the last one
        // ended.
        const size_t before = orders(host).size();
        js(host, std::string("call('pay_req:', {goodID: '") + c.goodID + "', uID: 'u7'})");
        std::string dealID;
        // Without an answer no payment is queued, so dealID stays empty and must match the empty
        // one in the reply.
        if (c.answer) {
            dealID = waitPurchasing(host, rig.store);
            ASSERT_FALSE(dealID.empty());
            c.answer(rig.store, dealID);
        }
        ASSERT_TRUE(waitOrders(host, before + 1));
        // Time for a second, unwanted reply to show up before the exact count is checked.
        host.runFrames(4);
        const std::vector<Order> all = orders(host);
        ASSERT_EQ(all.size(), before + 1); // one reply per outcome, deferral included
        const Order& o = all.back();
        EXPECT_EQ(o.state, c.state);
        EXPECT_EQ(o.goodID, c.withDeal ? c.goodID : "");
        EXPECT_EQ(o.dealID, dealID);
        if (c.state == 0) {
            const json receipt = decodeReceipt(o.receipt);
            ASSERT_TRUE(receipt.is_object()) << o.receipt;
            EXPECT_EQ(receipt.at("transaction_id"), dealID);
            EXPECT_EQ(receipt.at("product_id"), c.goodID);
            // Held until the script closes it.
            ASSERT_EQ(rig.store.queue().size(), 1u);
            settle(host, "call('pay_close:', {dealID: '" + dealID + "'})");
        } else {
            EXPECT_EQ(o.receipt, "");
        }
        // Failed payments are finished by the service, purchased ones by pay_close:.
        EXPECT_TRUE(rig.store.queue().empty());
    }
    // Closing a deal that is not held only logs.
    const size_t before = orders(host).size();
    settle(host, "call('pay_close:', {dealID: 'nope'})");
    EXPECT_TRUE(host.log().contains(
        "!!! Failed to finish transaction with transaction id [nope]: the transaction is not exist."));
    EXPECT_EQ(orders(host).size(), before);
}

TEST_P(PurchaseTest, ProductRequestsAreCachedAndRefusalsRemembered) {
    test::TempDir storeDir;
    AppHost host(options());
    StoreRig rig(host, storeDir.path());
    start(host);

    // The same product twice: one request; the second payment goes straight to the queue.
    js(host, "call('pay_req:', {goodID: 'gold', uID: 'a'})");
    ASSERT_FALSE(waitPurchasing(host, rig.store).empty());
    // The gold payment is left unanswered on purpose, so that the second one has to queue behind
    // it.
    EXPECT_EQ(rig.store.productRequestCount(), 1u);
    settle(host, "call('pay_req:', {goodID: 'gold', uID: 'b'})");
    EXPECT_EQ(rig.store.productRequestCount(), 1u);
    ASSERT_EQ(rig.store.queue().size(), 2u);
    EXPECT_EQ(rig.store.queue()[1].payment.applicationUsername, "b");

    // An id the store calls invalid: 100, and the second time no request at all.
    js(host, "call('pay_req:', {goodID: 'silver'})");
    ASSERT_TRUE(waitOrders(host, 1));
    EXPECT_EQ(rig.store.productRequestCount(), 2u);
    js(host, "call('pay_req:', {goodID: 'silver'})");
    ASSERT_TRUE(waitOrders(host, 2));
    EXPECT_EQ(rig.store.productRequestCount(), 2u);
    EXPECT_EQ(orders(host)[1].state, 100);

    // A failed product request passes its code on (200 for 0) and caches nothing.
    struct Case {
        int64_t code;
        int64_t state;
    };
    // Uses vip because gold is already cached and silver already refused; neither would send a new
    // request for the failure to hit.
    for (const Case c : {Case{-1001, -1001}, Case{0, 200}}) {
        rig.store.setRequestFailure(host::StoreError{c.code, "net", "offline"});
        const size_t before = orders(host).size();
        js(host, "call('pay_req:', {goodID: 'vip'})");
        ASSERT_TRUE(waitOrders(host, before + 1));
        EXPECT_EQ(orders(host).back().state, c.state);
        EXPECT_EQ(orders(host).back().dealID, "");
    }
    rig.store.setRequestFailure(std::nullopt);
    const size_t requests = rig.store.productRequestCount();
    js(host, "call('pay_req:', {goodID: 'vip'})");
    // The two unanswered gold payments plus this one for vip.
    host.runUntil([&] { return rig.store.queue().size() == 3; });
    // One more request shows that the two failures before it left vip neither cached nor
    // remembered as refused.
    EXPECT_EQ(rig.store.productRequestCount(), requests + 1);
    EXPECT_EQ(rig.iap.productsRequestCount(), 0u); // every request let go of
}

TEST_P(PurchaseTest, UnfinishedPurchasesSurviveARestartUntilClosed) {
    test::TempDir storeDir;
    // Declared outside the blocks because the later runs compare against them. Each block is one
    // run of the app: its host and rig end at the brace, and only the store folder carries over.
    std::string paidId, pendingId, receipt;
    {
        AppHost host(options());
        StoreRig rig(host, storeDir.path());
        start(host);
        js(host, "call('pay_req:', {goodID: 'gold', uID: 'u1'})");
        paidId = waitPurchasing(host, rig.store);
        ASSERT_FALSE(paidId.empty());
        rig.store.complete(paidId);
        ASSERT_TRUE(waitOrders(host, 1));
        receipt = orders(host)[0].receipt;
        // A second payment the store has not answered when the app goes away.
        js(host, "call('pay_req:', {goodID: 'vip', uID: 'u1'})");
        host.runUntil([&] { return rig.store.queue().size() == 2; });
        // Index 1, as the unclosed gold purchase still stands first in the queue.
        pendingId = rig.store.queue()[1].transactionIdentifier;
        struct stat st {};
        ASSERT_EQ(::stat(rig.store.queuePath().c_str(), &st), 0);
        // The mask drops the file type bits; what is left must be read and write for the owner
        // alone.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    {
        AppHost host(options());
        StoreRig rig(host, storeDir.path());
        // Checked before the launch: the store reads its queue from the folder when it is
        // constructed.
        ASSERT_EQ(rig.store.queue().size(), 2u);
        start(host, false);
        // The store's report at launch is held, not news: told once, when the script asks.
        ASSERT_TRUE(host.runUntil([&] { return rig.iap.transactions().size() == 1; }));
        settle(host, "call('initShell:', {})");
        EXPECT_TRUE(orders(host).empty());
        js(host, "call('pay_getUnOk:', {})");
        ASSERT_TRUE(waitOrders(host, 1));
        EXPECT_EQ(orders(host)[0].state, 0);
        EXPECT_EQ(orders(host)[0].dealID, paidId);
        EXPECT_EQ(orders(host)[0].goodID, "gold");
        EXPECT_EQ(orders(host)[0].receipt, receipt);

        // The payment left unanswered is answered now and reported.
        rig.store.complete(pendingId);
        ASSERT_TRUE(waitOrders(host, 2));
        EXPECT_EQ(orders(host)[1].dealID, pendingId);
        EXPECT_EQ(orders(host)[1].goodID, "vip");
        // Runs an empty script line just to let time pass, so a repeated report would be counted
        // below.
        settle(host, "");
        EXPECT_EQ(orders(host).size(), 2u);

        settle(host, "call('pay_close:', {dealID: '" + paidId + "'})");
        ASSERT_EQ(rig.store.queue().size(), 1u);
        EXPECT_EQ(rig.store.queue()[0].transactionIdentifier, pendingId);
        // Makes sure the message looked for below comes from the second close. It also resets what
        // orders() sees in this run.
        host.log().clear();
        settle(host, "call('pay_close:', {dealID: '" + paidId + "'})");
        EXPECT_TRUE(
            host.log().contains("!!! Failed to finish transaction with transaction id [" + paidId + "]"));
    }
    {
        AppHost host(options());
        StoreRig rig(host, storeDir.path());
        start(host);
        // Waits until the service has taken in the store's report; asking earlier could find
        // nothing held and send no order.
        ASSERT_TRUE(host.runUntil([&] { return rig.iap.transactions().size() == 1; }));
        js(host, "call('pay_getUnOk:', {})");
        ASSERT_TRUE(waitOrders(host, 1));
        settle(host, "");
        ASSERT_EQ(orders(host).size(), 1u);
        EXPECT_EQ(orders(host)[0].dealID, pendingId);
        settle(host, "call('pay_close:', {dealID: '" + pendingId + "'})");
        EXPECT_TRUE(rig.store.queue().empty());
    }
    {
        // Both purchases are closed by now, so a fresh run over the same folder must have nothing
        // to tell.
        AppHost host(options());
        StoreRig rig(host, storeDir.path());
        start(host);
        settle(host, "call('pay_getUnOk:', {})");
        EXPECT_TRUE(orders(host).empty());
    }
}

TEST_P(PurchaseTest, RestoredPurchasesAreReportedAndFinishedWhenClosed) {
    test::TempDir storeDir;
    AppHost host(options());
    StoreRig rig(host, storeDir.path());
    start(host);
    js(host, "call('pay_req:', {goodID: 'vip', uID: 'u1'})");
    const std::string original = waitPurchasing(host, rig.store);
    rig.store.complete(original);
    ASSERT_TRUE(waitOrders(host, 1));
    settle(host, "call('pay_close:', {dealID: '" + original + "'})");
    ASSERT_TRUE(rig.store.queue().empty());

    // The original is already closed and out of the queue. Restoring puts in a new transaction
    // with its own id, and only the receipt's original_transaction_id leads back to the first
    // purchase.
    rig.store.restoreCompletedTransactions();
    ASSERT_TRUE(waitOrders(host, 2));
    const Order restored = orders(host)[1];
    EXPECT_EQ(restored.state, 0);
    EXPECT_EQ(restored.goodID, "vip");
    EXPECT_NE(restored.dealID, original);
    EXPECT_EQ(decodeReceipt(restored.receipt).at("original_transaction_id"), original);
    ASSERT_EQ(rig.store.queue().size(), 1u);

    // Being reported once does not release a purchase: it is told again on request until
    // pay_close: ends it.
    js(host, "call('pay_getUnOk:', {})");
    ASSERT_TRUE(waitOrders(host, 3));
    EXPECT_EQ(orders(host)[2].dealID, restored.dealID);
    settle(host, "call('pay_close:', {dealID: '" + restored.dealID + "'})");
    EXPECT_TRUE(rig.store.queue().empty());
}

TEST_P(PurchaseTest, ReceiptsAndUserIdsAreNotLogged) {
    test::TempDir storeDir;
    AppHost host(options());
    StoreRig rig(host, storeDir.path());
    start(host);
    js(host, "call('pay_req:', {goodID: 'gold', uID: 'USER-SECRET-9'})");
    const std::string id = waitPurchasing(host, rig.store);
    rig.store.complete(id);
    ASSERT_TRUE(waitOrders(host, 1));
    // Sends the same receipt a second time by the other route, so the logging of both is covered.
    js(host, "call('pay_getUnOk:', {})");
    ASSERT_TRUE(waitOrders(host, 2));
    const std::string receipt = orders(host)[0].receipt;
    // find() with an empty text matches at position 0 in every entry, so an empty receipt would
    // fail the loop below for the wrong reason.
    ASSERT_FALSE(receipt.empty());
    for (const std::string& e : host.log().entries()) {
        if (e.find("reply {") != std::string::npos) continue; // the script's own log of what it got
        EXPECT_EQ(e.find(receipt), std::string::npos) << e;
        // Looks for the front part only, so a shortened user id would be noticed too.
        EXPECT_EQ(e.find("USER-SECRET"), std::string::npos) << e;
    }
}

// The last argument names the instances, so the results read Single and Double in place of 0 and
// 1.
INSTANTIATE_TEST_SUITE_P(BothThreadModes, PurchaseTest, ::testing::Values(1, 2),
                         [](const auto& p) { return p.param == 1 ? "Single" : "Double"; });

TEST(LocalStoreTest, ADamagedQueueIsSetAsideNotTakenForAnEmptyOne) {
    test::TempDir storeDir;
    // The text breaks off inside an object, as after an interrupted write, and so is not valid
    // JSON.
    storeDir.write("queue.json", "{\"queue\": [{\"id\": \"1\", \"state\": 1");
    host::LocalStore store(storeDir.path());
    EXPECT_TRUE(store.queue().empty());
    // The unreadable queue may still hold purchases that are owed: it is kept aside.
    EXPECT_EQ(storeDir.read("queue.json.damaged"), "{\"queue\": [{\"id\": \"1\", \"state\": 1");
    store.setCatalog({{"gold", "Gold", "6.00", true}});
    // Adding a payment saves the queue, which creates a new, readable queue.json beside the one
    // set aside.
    store.addPayment({"gold", "u"});
    EXPECT_TRUE(store.saved());
    const json saved = json::parse(storeDir.read("queue.json"));
    ASSERT_EQ(saved.at("queue").size(), 1u);
    EXPECT_EQ(saved.at("queue")[0].at("product"), "gold");
    // Checked again because the save in between must not overwrite the kept copy.
    EXPECT_EQ(storeDir.read("queue.json.damaged"), "{\"queue\": [{\"id\": \"1\", \"state\": 1");
}
