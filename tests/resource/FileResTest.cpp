// Resource state, resource loading (local, package and network) and the package file source.
#include "ResourceTestUtil.h"
#include "support/HttpTestServer.h"
#include "support/MainLoopThread.h"
#include "support/TempDir.h"
#include "support/Timeouts.h"

#include "core/JCResourceKey.h"
#include "core/JCRuntimeGlobals.h"
#include "host/test/CapturingSystemLog.h"
#include "resource/Curl.h"
#include "resource/JCFileResManager.h"
#include "resource/JCIosFileSource.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace orva::test {
namespace {

// A dispatcher that counts its restarts and stays loading.
class CountingDispatcher : public JCResStateDispatcher {
public:
    // Starts no load, so each test has to play the outcome itself with setState().
    void restart() override { ++restarts; }
    int restarts = 0;
};

// A callback that has fired is not stored, so the second READY leaves ready at 1. An error
// callback attached while READY is dropped. One attached while RELEASED starts no load, which is
// why restarts stays 0: of the two setters, it is setOnReadyCB that asks for a restart.
TEST(ResStateDispatcherTest, ReadyResourceCallsAtOnceAndKeepsNothing) {
    CountingDispatcher d;
    d.setState(JCResStateDispatcher::READY);
    int ready = 0, errors = 0;
    d.setOnReadyCB([&](JCResStateDispatcher*) { ++ready; });
    EXPECT_EQ(ready, 1);
    d.setOnErrorCB([&](JCResStateDispatcher*, int32_t) { ++errors; });
    d.setState(JCResStateDispatcher::RELEASED);
    d.setOnErrorCB([&](JCResStateDispatcher*, int32_t) { ++errors; });
    d.setState(JCResStateDispatcher::READY);
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(d.restarts, 0);
}

TEST(ResStateDispatcherTest, OutcomeDestroysTheOtherList) {
    CountingDispatcher ok;
    int ready = 0, errors = 0;
    ok.setOnReadyCB([&](JCResStateDispatcher*) { ++ready; });
    ok.setOnErrorCB([&](JCResStateDispatcher*, int32_t) { ++errors; });
    ok.setState(JCResStateDispatcher::READY);
    // The READY above has already discarded the error list, so this FAILED finds nobody to call.
    // The second half checks the mirror case, where ready must stay at 1.
    ok.setState(JCResStateDispatcher::FAILED);
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(errors, 0);

    CountingDispatcher bad;
    int32_t code = -1;
    bad.setOnReadyCB([&](JCResStateDispatcher*) { ++ready; });
    // The state is multiplied by zero, so the sum is the delivered code alone while the dispatcher
    // pointer is still used. Starting from -1 shows that the callback ran: setState(FAILED)
    // without a code delivers 0.
    bad.setOnErrorCB([&](JCResStateDispatcher* d, int32_t c) { code = c + 0 * d->state(); });
    bad.setState(JCResStateDispatcher::FAILED);
    bad.setState(JCResStateDispatcher::READY);
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(code, 0);
}

TEST(ResStateDispatcherTest, CallbackAttachedWhileFiringWaitsForNextTransition) {
    CountingDispatcher d;
    std::vector<std::string> calls;
    d.setOnReadyCB([&](JCResStateDispatcher* self) {
        calls.push_back("first");
        // The state must leave READY first, or the next setOnReadyCB would call back at once
        // instead of queueing.
        self->setState(JCResStateDispatcher::LOADING);
        self->setOnReadyCB([&](JCResStateDispatcher*) { calls.push_back("second"); });
    });
    // Delivers only the callbacks that were attached before this transition. The one added
    // meanwhile waits for the second READY, which in turn does not repeat "first", because firing
    // uses a callback up.
    d.setState(JCResStateDispatcher::READY);
    EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
    d.setState(JCResStateDispatcher::READY);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
}

TEST(ResStateDispatcherTest, ReleasedOrFailedRestartsOnceAndLaterConsumersWait) {
    for (int32_t from : {int32_t(JCResStateDispatcher::RELEASED), int32_t(JCResStateDispatcher::FAILED)}) {
        CountingDispatcher d;
        d.setState(from);
        int ready = 0, errors = 0;
        // This first attachment triggers the single restart. The dispatcher itself moves to
        // LOADING, since restart() here sets no state, and so the two attachments below only
        // queue.
        d.setOnReadyCB([&](JCResStateDispatcher*) { ++ready; });
        d.setOnErrorCB([&](JCResStateDispatcher*, int32_t) { ++errors; });
        d.setOnReadyCB([&](JCResStateDispatcher*) { ++ready; });
        EXPECT_EQ(d.restarts, 1);
        EXPECT_EQ(d.state(), JCResStateDispatcher::LOADING);
        d.setState(JCResStateDispatcher::READY);
        EXPECT_EQ(ready, 2);
        EXPECT_EQ(errors, 0);
    }
}

class FileResTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.start());
        m_js.recordId();
        m_downloads.init(3);
        m_manager = std::make_unique<JCFileResManager>(&m_downloads);
        m_manager->setCmdMgr(&m_js.cmdMgr());
        // Files load only from under an allowed root, so this temporary folder is the one place
        // the fixture's manager may read from.
        m_manager->addAllowedRoot(m_root.path());
    }
    void TearDown() override {
        // The manager is destroyed on the JS thread, where the tests use its resources, and before
        // the members it was given pointers to.
        m_js.runSync([&] { m_manager.reset(); });
        // The handler is static, shared by all resources, and would otherwise carry over into the
        // next test.
        JCFileRes::setFileDataHandler(nullptr);
    }

    struct Outcome {
        // The counters are atomic because callbacks raise them on the JS thread while settled()
        // polls them from the test's thread.
        std::atomic<int> ready{0};
        std::atomic<int> errors{0};
        std::atomic<bool> onJS{true};
        // These plain fields are written before a counter goes up, so they may be read once
        // settled() has returned true. A value still at -1 means that no callback filled it in.
        std::string bytes;
        int32_t length = -1;
        int32_t code = -1;
        int32_t status = -1;
    };

    // Looks the URL up and attaches both callbacks on the JS thread, as a consumer does.
    JCFileRes* attach(const std::string& url, Outcome& out) {
        JCFileRes* res = nullptr;
        // runSync waits for the lambda, so res is set when attach() returns, and local files have
        // already reported their outcome by then.
        m_js.runSync([&] {
            res = m_manager->getRes(url.c_str());
            // The pointer is copied because a network load calls back after this local is gone.
            // The Outcome is held by reference and has to outlive the load.
            res->setOnReadyCB([&, res](JCResStateDispatcher*) {
                out.onJS = out.onJS && m_js.onJSThread();
                out.length = res->length();
                // A null pointer is replaced by an empty string, and a negative length is raised
                // to 0 before the cast, where -1 would turn into a huge size.
                out.bytes.assign(res->bytes() ? res->bytes() : "", size_t(std::max(res->length(), 0)));
                // Raised last, since this is what tells a waiting test that the other fields are
                // complete.
                ++out.ready;
            });
            res->setOnErrorCB([&, res](JCResStateDispatcher*, int32_t code) {
                out.onJS = out.onJS && m_js.onJSThread();
                out.code = code;
                out.status = res->httpStatus();
                ++out.errors;
            });
        });
        return res;
    }
    bool settled(Outcome& out, int timeoutMs = test::kStateWaitMs) {
        // Looks every 5 ms, so a timeout of 1000 gives 200 rounds. The division rounds down: a
        // timeout under 5 gives no round and returns false without looking.
        for (int i = 0; i < timeoutMs / 5; ++i) {
            if (out.ready + out.errors > 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    TempDir m_root;
    HttpTestServer m_server;
    FakeJSThread m_js;
    // Declared before m_manager, which keeps working with its address: members are destroyed in
    // reverse order.
    JCDownloadMgr m_downloads;
    std::unique_ptr<JCFileResManager> m_manager;
};

TEST_F(FileResTest, LocalFilesLoadSynchronously) {
    m_root.write("a.txt", "local bytes");
    m_root.write("empty.txt", "");
    struct Case {
        std::string url;
        std::string bytes;
    } cases[] = {
        {"file://" + m_root.file("a.txt"), "local bytes"},
        {m_root.file("a.txt"), "local bytes"}, // a bare path is a file URL
        {"file://" + m_root.path() + "/./x/../a.txt", "local bytes"},
        {"file://" + m_root.file("empty.txt"), ""},
    };
    // The folder x in the third URL does not exist, so the path has to be folded as text before
    // the file is opened. The empty file must count as ready with length 0, not as a failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Outcome out;
        attach(c.url, out);
        // Ready inside the attachment: the released resource was read again at once.
        EXPECT_EQ(out.ready, 1);
        EXPECT_EQ(out.bytes, c.bytes);
        EXPECT_EQ(out.length, int32_t(c.bytes.size()));
    }
}

TEST_F(FileResTest, MissingAndOutsideFilesFailWithCodeOne) {
    TempDir outside;
    outside.write("secret.txt", "secret");
    // The link's own path lies inside the root and only its target is outside, so comparing path
    // text alone would not refuse it.
    ASSERT_EQ(symlink(outside.file("secret.txt").c_str(), m_root.file("link.txt").c_str()), 0);
    host::CapturingSystemLog log;
    // The third URL climbs out of the root and down into the sibling folder by its last path
    // component: roots /tmp/A and /tmp/B would give /tmp/A/../B/secret.txt. The last has a scheme
    // that is neither a file nor an HTTP load.
    const std::string urls[] = {
        "file://" + m_root.file("missing.txt"),
        "file://" + outside.file("secret.txt"),
        "file://" + m_root.path() + "/../" + outside.path().substr(outside.path().rfind('/') + 1) +
            "/secret.txt",
        "file://" + m_root.file("link.txt"),
        "ws://host/x",
    };
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        Outcome out;
        attach(url, out);
        EXPECT_EQ(out.ready, 0);
        EXPECT_EQ(out.errors, 1);
        EXPECT_EQ(out.code, 1);
        // No HTTP exchange took place, so the status is 0 and the code alone tells the failure. A
        // 404 is the reverse: code 0, status 404.
        EXPECT_EQ(out.status, 0);
    }
    EXPECT_TRUE(log.contains("JCFileRes::onDownloadError file error[1]:"));
}

TEST_F(FileResTest, PackageFilesLoadThroughTheRuntimeRoot) {
    TempDir package;
    package.write("scripts.js", "pkg");
    // The root is a process-wide value, so it is saved here and put back at the end for the tests
    // that follow.
    const std::string saved = runtimeGlobals().resourceRoot;
    runtimeGlobals().resourceRoot = package.path() + "/";
    JCFileResManager manager(&m_downloads); // no roots of its own: the runtime's folders apply
    JCBuffer buffer;
    JCFileRes* res = manager.getRes(("file://" + package.file("scripts.js")).c_str());
    EXPECT_TRUE(res->loadFromCache(buffer, true));
    EXPECT_EQ(std::string(buffer.m_pPtr, size_t(buffer.m_nLen)), "pkg");
    // The fixture's root is allowed for m_manager but not for this manager. The state is already
    // FAILED after the lookup, with no callback attached.
    JCFileRes* other = manager.getRes(("file://" + m_root.file("x")).c_str());
    EXPECT_EQ(other->state(), JCResStateDispatcher::FAILED);
    runtimeGlobals().resourceRoot = saved;
}

TEST_F(FileResTest, ScrambledFilesAreUnscrambledAndHandlerApplies) {
    setResourceSeed("0123456789abcdef");
    const std::string key = initResourceKey("game.example");
    const std::string plain = "function game() { return 42; }";
    std::string scrambled = "!#$QUILLET";
    // The body is XORed with the key, repeating every 32 bytes, behind a 10-byte marker. The 30
    // characters of plain make a 40-byte file, and the loaded length must be 30 again, so the
    // marker may not be counted.
    for (size_t i = 0; i < plain.size(); ++i)
        scrambled.push_back(char(plain[i] ^ key[i % 32]));
    m_root.write("s.js", scrambled);
    Outcome out;
    attach("file://" + m_root.file("s.js"), out);
    EXPECT_EQ(out.length, int32_t(plain.size()));
    EXPECT_EQ(out.bytes, plain);

    JCFileRes::setFileDataHandler([](char*, int32_t* length) {
        // The replacement comes from new[] and is not kept here, so freeing it is left to the
        // receiver. The new length goes back through the pointer.
        char* replaced = new char[3]{'n', 'e', 'w'};
        *length = 3;
        return replaced;
    });
    m_root.write("h.txt", "old");
    Outcome handled;
    attach("file://" + m_root.file("h.txt"), handled);
    EXPECT_EQ(handled.bytes, "new");
}

TEST_F(FileResTest, NetworkLoadsDeliverOnTheJSThread) {
    m_server.route("/a.js", HttpResponse::text(200, "net"));
    m_server.route("/zero.js", HttpResponse::text(200, ""));
    m_server.route("/gone.js", HttpResponse::text(404, "no"));
    Outcome ok, zero, gone;
    JCFileRes* a = attach(m_server.url("/a.js"), ok);
    attach(m_server.url("/zero.js"), zero);
    attach(m_server.url("/gone.js"), gone);
    ASSERT_TRUE(settled(ok));
    ASSERT_TRUE(settled(zero));
    ASSERT_TRUE(settled(gone));
    EXPECT_EQ(ok.bytes, "net");
    EXPECT_TRUE(ok.onJS);
    EXPECT_EQ(a->serverAddress(), "127.0.0.1");
    // An empty body is a completed load, not one stuck in loading.
    EXPECT_EQ(zero.ready, 1);
    EXPECT_EQ(zero.length, 0);
    EXPECT_EQ(gone.errors, 1);
    EXPECT_EQ(gone.code, 0);
    EXPECT_EQ(gone.status, 404);
    EXPECT_TRUE(gone.onJS);

    JCFileRes* again = nullptr;
    m_js.runSync([&] { again = m_manager->getRes(m_server.url("/a.js").c_str()); });
    EXPECT_EQ(again, a);
    // The second lookup of the same URL returned the existing resource and sent nothing to the
    // server.
    EXPECT_EQ(m_server.requestsFor("/a.js").size(), 1u);
    m_js.runSync([&] { again = m_manager->getRes(m_server.url("/x/../a.js").c_str()); });
    EXPECT_NE(again, a); // another text, another resource
}

TEST_F(FileResTest, ReattachingDuringDeliveryNeverHangs) {
    m_server.route("/r.js", HttpResponse::text(200, "r"));
    // The first request gets the 500 and the second the 200, so retried can reach 1 only if a
    // second request is really sent.
    m_server.routeSequence("/flaky.js", {HttpResponse::text(500, "fail"), HttpResponse::text(200, "ok now")});
    std::atomic<int> inner{0}, retried{0};
    JCFileRes* flaky = nullptr;
    // Deliveries run on the JS thread, which is busy here, so both resources have their callbacks
    // before any completion can arrive.
    m_js.runSync([&] {
        JCFileRes* res = m_manager->getRes(m_server.url("/r.js").c_str());
        res->setOnReadyCB([&, res](JCResStateDispatcher*) {
            // A second consumer arriving while the first is being served is served too.
            res->setOnReadyCB([&](JCResStateDispatcher*) { ++inner; });
        });
        flaky = m_manager->getRes(m_server.url("/flaky.js").c_str());
        // An error callback alone starts no load, so the first request comes from getRes itself.
        flaky->setOnErrorCB([&](JCResStateDispatcher* d, int32_t) {
            // Retrying from inside the error delivery starts a new load.
            d->setOnReadyCB([&](JCResStateDispatcher*) { ++retried; });
        });
    });
    ASSERT_TRUE(waitFor([&] { return inner.load() == 1; }));
    ASSERT_TRUE(waitFor([&] { return retried.load() == 1; }));
}

TEST_F(FileResTest, ReloadDuringDownloadDropsTheCompletion) {
    HttpResponse slow = HttpResponse::text(200, "late");
    slow.delayMs = 150;
    m_server.route("/slow.js", slow);
    Outcome out;
    attach(m_server.url("/slow.js"), out);
    // Waits until the server has the request, so the clearing below hits a download in flight, not
    // one still queued.
    ASSERT_TRUE(waitFor([&] { return m_server.requestsFor("/slow.js").size() == 1; }));
    m_js.runSync([&] { m_manager->clearAllRes(); });
    EXPECT_EQ(m_manager->resourceCount(), 0u);
    // Twice the server's 150 ms delay, so the late answer has arrived by the time the counters are
    // read.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // An empty task gives the JS thread a turn to run a completion posted before it. Neither
    // callback may have fired.
    m_js.runSync([] {});
    EXPECT_EQ(out.ready + out.errors, 0);
}

TEST_F(FileResTest, ReloadFromInsideACallbackIsSafe) {
    m_root.write("a.txt", "a");
    m_server.route("/n.js", HttpResponse::text(200, "n"));
    std::atomic<int> calls{0};
    m_js.runSync([&] {
        JCFileRes* local = m_manager->getRes(("file://" + m_root.file("a.txt")).c_str());
        // The local file is ready already, so this runs inside setOnReadyCB and clears the manager
        // while that call is still on the stack. Nothing may use local afterwards. The network
        // resource is looked up after the clearing and is therefore not touched by it.
        local->setOnReadyCB([&](JCResStateDispatcher*) {
            ++calls;
            m_manager->clearAllRes();
        });
        JCFileRes* net = m_manager->getRes(m_server.url("/n.js").c_str());
        net->setOnReadyCB([&](JCResStateDispatcher*) {
            ++calls;
            m_manager->clearAllRes();
        });
    });
    EXPECT_TRUE(waitFor([&] { return calls.load() == 2; }));
    EXPECT_EQ(m_manager->resourceCount(), 0u);
}

TEST_F(FileResTest, IgnoreCaseLowersAllButTheQuery) {
    // Has to be set before the lookup, since the URL is lowered when the resource is made. Scheme
    // and path change, while everything from the question mark on keeps its case.
    m_manager->setIgnoreCase(true);
    JCFileRes* res = nullptr;
    m_js.runSync([&] { res = m_manager->getRes("HTTP://127.0.0.1:1/Dir/A.PNG?Key=VALUE"); });
    EXPECT_EQ(res->url(), "http://127.0.0.1:1/dir/a.png?Key=VALUE");
    res->setQuiet(true);
}

TEST(IosFileSourceTest, ReadsInsideTheRootOnly) {
    TempDir root, outside;
    root.write("empty.txt", "");
    ASSERT_EQ(mkdir(root.file("scripts").c_str(), 0700), 0);
    root.write("scripts/runtimeInit.js", "init();");
    outside.write("x.txt", "outside");
    ASSERT_EQ(symlink(outside.file("x.txt").c_str(), root.file("escape.txt").c_str()), 0);
    JCIosFileSource source(root.path());

    char* bytes = nullptr;
    int32_t length = -1;
    ASSERT_TRUE(source.loadFileContentNew("scripts/runtimeInit.js", bytes, length));
    EXPECT_EQ(std::string(bytes, size_t(length)), "init();");
    // The buffer holds one byte more than the length reports: here length is 7 and bytes[7] is the
    // terminator. The caller owns it and frees it with delete[].
    EXPECT_EQ(bytes[length], '\0');
    delete[] bytes;
    EXPECT_EQ(source.getFileSize("scripts/runtimeInit.js"), 7);

    // An empty file succeeds with a real buffer holding just the terminator, whereas a missing
    // file fails with a null pointer. The size is 0 for both and cannot tell them apart.
    ASSERT_TRUE(source.loadFileContentNew("empty.txt", bytes, length));
    EXPECT_EQ(length, 0);
    EXPECT_EQ(bytes[0], '\0');
    delete[] bytes;

    std::vector<char> block;
    int32_t asked = -1;
    // The source passes the exact file size, 7 here, and the extra byte leaves room for a
    // terminator. The memory stays with the vector that arrives as ctx, so this variant needs no
    // delete[].
    auto allocator = [](int32_t n, void* ctx) -> char* {
        auto* b = static_cast<std::vector<char>*>(ctx);
        b->resize(size_t(n) + 1);
        return b->data();
    };
    EXPECT_TRUE(source.loadFileContent("scripts/runtimeInit.js", allocator, &block, asked));
    EXPECT_EQ(asked, 7);
    EXPECT_EQ(std::string(block.data(), 7), "init();");

    const std::string outsideName = "../" + outside.path().substr(outside.path().rfind('/') + 1) + "/x.txt";
    // The names cover a missing file, a climb into the sibling folder, a link leading out, an
    // absolute path, and a climb that starts in an existing subfolder but ends above the root.
    for (const std::string& name : {std::string("missing.txt"), outsideName, std::string("escape.txt"),
                                    outside.file("x.txt"), std::string("scripts/../../x")}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(source.isFileExist(name.c_str()));
        EXPECT_EQ(source.getFileSize(name.c_str()), 0);
        // A non-null dummy that is never dereferenced: it shows that a failed load itself resets
        // the pointer to null.
        bytes = reinterpret_cast<char*>(1);
        EXPECT_FALSE(source.loadFileContentNew(name.c_str(), bytes, length));
        EXPECT_EQ(bytes, nullptr);
        EXPECT_FALSE(source.loadFileContent(name.c_str(), allocator, &block, asked));
    }
}

} // namespace
} // namespace orva::test
