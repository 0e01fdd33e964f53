/*
 * Boots the whole engine with small game scripts and judges it mainly by what they log. A script's
 * console.log reaches the host's captured log, runUntilLogged drives the engine until a marker
 * shows up there, and trace reduces the log to the entries whose order matters. All tests but one
 * run in both thread modes: in mode 1 scripts share the main thread, in mode 2 they have a thread
 * of their own. Several tests clear the log before a reload, so that a later match must come from
 * the new context.
 */
#include "core/JCQuarnRender.h"
#include "core/JCScriptRuntime.h"
#include "core/quarnRuntime.h"
#include "host/NotificationCenter.h"
#include "platform/ios/Reflection.h"
#include "render/JCFrameCommandBuffers.h"
#include "resource/JCDownloadMgr.h"
#include "resource/JCImageIO.h"
#include "support/EngineHost.h"
#include "support/HttpTestServer.h"
#include "support/ProcessMemory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

using namespace orva;
using orva::test::EngineHost;
using orva::test::HttpResponse;
using orva::test::HttpTestServer;
using orva::test::residentKiB;

namespace {

// Log entries that contain one of the markers, in order, with the marker's text only.
std::vector<std::string> trace(host::CapturingSystemLog& log, const std::vector<std::string>& markers) {
    std::vector<std::string> out;
    for (auto& e : log.entries())
        for (auto& m : markers)
            if (e.rfind(m, 0) == 0 || e.find("] " + m) != std::string::npos) {
                // A marker counts at the start of an entry or right after a "] " prefix, and the
                // text before it is cut off: "[x] draw 1" gives "draw 1". The break keeps an entry
                // that matches two markers from being listed twice.
                out.push_back(e.substr(e.find(m)));
                break;
            }
    return out;
}

// The parameter is the thread mode, which options() copies into the host's settings.
class ScriptRuntimeTest : public ::testing::TestWithParam<int> {
protected:
    EngineHost::Options options(std::map<std::string, std::string> files) {
        EngineHost::Options o;
        o.threadMode = GetParam();
        o.files = std::move(files);
        return o;
    }
};

// Only the draw handler advances n and the frame handler just reads it. "frame 2" after "draw 2"
// thus shows that both ran in the same tick, in that order.
const char* kCountingGame = R"(
var n = 0;
quarn.setOnDraw(function (t) { console.log('draw ' + (++n)); });
quarn.setOnFrame(function () { console.log('frame ' + n); });
)";

} // namespace

TEST_P(ScriptRuntimeTest, FramesCallDrawThenFrameHandlersInOrder) {
    EngineHost host(options({{"game/index.js", kCountingGame}}));
    ASSERT_TRUE(host.runUntilLogged("frame 3"));
    auto t = trace(host.log(), {"draw ", "frame "});
    ASSERT_GE(t.size(), 6u);
    // Only the first six entries are compared, since more frames may have been logged by now.
    EXPECT_EQ(std::vector<std::string>(t.begin(), t.begin() + 6),
              (std::vector<std::string>{"draw 1", "frame 1", "draw 2", "frame 2", "draw 3", "frame 3"}));
}

TEST_P(ScriptRuntimeTest, TasksPostedFromAnotherThreadRunBeforeTheNextFrame) {
    EngineHost host(options({{"game/index.js", kCountingGame}}));
    ASSERT_TRUE(host.runUntilLogged("frame 2"));
    std::thread poster([&] { host.runtime().runJS("console.log('task ran')"); });
    // Joining first ensures the task has been posted before the wait begins.
    poster.join();
    ASSERT_TRUE(host.runUntilLogged("task ran"));
    // The extra frames guarantee that something follows the task in the trace, which the check on
    // the next entry needs.
    host.runFrames(3);
    auto t = trace(host.log(), {"draw ", "frame ", "task ran"});
    auto it = std::find(t.begin(), t.end(), "task ran");
    ASSERT_NE(it, t.end());
    ASSERT_NE(it + 1, t.end());
    EXPECT_EQ((it + 1)->rfind("draw ", 0), 0u) << "the task runs at the start of a frame, before its draw";
}

TEST_P(ScriptRuntimeTest, AnExceptionOnTheLoadersFirstLineReachesOnerrorWithLine3) {
    // The handler is appended to the real init script, so it is in place before the loader runs
    // and throws.
    EngineHost host(options({
        {"scripts/runtimeInit.js",
         test::sourceFile("package/scripts/runtimeInit.js") +
             "\nquarn.onerror = function (m, u, line, col, m2) {"
             " console.log('onerror|' + m + '|' + u + '|' + line + '|' + (m === m2)); };"},
        {"scripts/apploader.js", "null.x;\n"},
    }));
    ASSERT_TRUE(host.runUntilLogged("onerror|"));
    auto t = trace(host.log(), {"onerror|"});
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0],
              "onerror|TypeError:+null+is+not+an+object+%28evaluating+%27null.x%27%29|undefined|3|true");
    // Alerts for exceptions are on at start: headless, the alert box is logged.
    EXPECT_TRUE(host.runUntilLogged("[alert] alert: exception info: [TypeError: null is not an object"));
}

// The loader runs wrapped in a strict function: a first statement that opens with a
// parenthesis or a bracket must not turn the wrapper's directive into a call.
TEST_P(ScriptRuntimeTest, ALoaderOpeningWithAParenthesisOrBracketRunsInStrictMode) {
    // In strict mode a function called without a receiver sees this as undefined, while in sloppy
    // mode it would see the global object. The logged "true" therefore proves that the directive
    // took effect.
    for (const char* loader :
         {"(function () { console.log('loader ran|' + (this === undefined)); })();\n",
          "[1].forEach(function () { console.log('loader ran|' + (this === undefined)); });\n"}) {
        EngineHost host(options({{"scripts/apploader.js", loader}}));
        ASSERT_TRUE(host.runUntilLogged("loader ran|")) << loader;
        EXPECT_TRUE(host.log().contains("loader ran|true")) << loader;
    }
}

TEST_P(ScriptRuntimeTest, ReloadUrlStartsTheLoaderAgainInANewContext) {
    // In a fresh context marker is hoisted but still undefined, so the typeof test stays quiet.
    // Had the old context survived the reload, marker would be 1 and the stale message would be
    // logged.
    EngineHost host(
        options({{"game/index.js", "if (typeof marker !== 'undefined') console.log('stale context');"
                                   "var marker = 1; console.log('game started');"}}));
    ASSERT_TRUE(host.runUntilLogged("game started"));
    host.runtime().reloadUrl();
    ASSERT_TRUE(host.runUntil([&] { return host.log().count("game started") == 2; }));
    EXPECT_FALSE(host.log().contains("stale context"));
}

TEST_P(ScriptRuntimeTest, TwoHundredReloadsNeitherHangNorGrow) {
    EngineHost host(options({{"game/index.js", kCountingGame}}));
    ASSERT_TRUE(host.runUntilLogged("frame 1"));
    long baseline = 0;
    for (int i = 0; i < 200; ++i) {
        // Just one frame separates the reloads, so most contexts are torn down right after they
        // start.
        host.runtime().reloadUrl();
        host.runFrames(1);
        if (i == 20) baseline = residentKiB(); // past the allocators' warm-up
    }
    // n begins at 0 in each context, so with the log cleared "frame 2" shows that the last context
    // really runs its frames.
    host.log().clear();
    ASSERT_TRUE(host.runUntilLogged("frame 2"));
    if (orva::test::kResidentSizeMeaningful) {
        // The sizes are in KiB, so 64 * 1024 is 64 MiB, spread over the 179 reloads after the
        // baseline.
        EXPECT_LT(residentKiB() - baseline, 64 * 1024) << "resident memory grew by more than 64 MiB";
    }
}

TEST_P(ScriptRuntimeTest, AScriptWithoutADrawHandlerDoesNotHoldUpTheMainThread) {
    EngineHost host(options({{"game/index.js", "console.log('idle game');"}}));
    ASSERT_TRUE(host.runUntilLogged("idle game"));
    // In mode 1 there is no second thread to hold up, so it is enough that thirty frames come
    // back.
    if (GetParam() == 1) {
        host.runFrames(30);
        return;
    }
    // The JS thread held for as long as the frames take: the main thread needs nothing of it.
    std::mutex mutex;
    std::condition_variable released;
    bool held = false, release = false;
    // The task parks the JS thread on the condition variable. Its predicate guards against
    // spurious wake-ups and against a release that comes before the wait.
    JCScriptRuntime::s_JSRT->m_pPoster->postToJS([&] {
        std::unique_lock lock(mutex);
        held = true;
        released.wait(lock, [&] { return release; });
    });
    // Counting frames makes sense only once the JS thread is known to be held.
    ASSERT_TRUE(host.runUntil([&] {
        std::lock_guard lock(mutex);
        return held;
    }));
    const uint64_t target = host.displayFrames() + 30;
    // The result is stored and checked only after the release, so that a failed run still lets the
    // JS thread go before the host is torn down.
    const bool ran = host.runUntil([&] { return host.displayFrames() >= target; });
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    EXPECT_TRUE(ran) << "the frames waited for the JS thread";
}

// A game that runs from its frame handler alone: nothing runs the commands it puts in its
// buffers (its own words, the overlay's entries), so none outlive the frame, while the images
// it destroys still give their pixels back to the budget.
TEST_P(ScriptRuntimeTest, AFrameWithoutADrawHandlerKeepsNoCommandsButImagesStillGo) {
    // The charge is process-wide, so the level is taken before the host starts and later compared
    // with that, not with zero.
    const uint64_t base = ImagePixelCharge::charged();
    // enc[0] is the index of the next free word and starts at 1. A handler call writes two words
    // and moves it to 3; if nobody reset the buffer, the next call would see a leftover of 2. The
    // 1024 words hold forty frames of such writes, so even then the script would report and not
    // overrun. The image brings 256 * 256 * 4 = 262144 bytes of pixels, destroyed as soon as it
    // has loaded.
    EngineHost host(options({{"game/index.js", R"(
var enc = new Int32Array(1024); enc[0] = 1;
orvagl.setRootCommandEncoder(webglPlus.createArrayBufferRef(enc.buffer, 1, false, 0).id);
var frames = 0, leftOver = 0;
PerfAddData(40, 0xFFFFFFFF, 1, 0);
quarn.setOnFrame(function () {
  leftOver = Math.max(leftOver, enc[0] - 1);
  for (var i = 0; i < 100; ++i) PerfUpdateDt(40, i);
  enc[enc[0]] = 149; enc[enc[0] + 1] = 0x4000; enc[0] += 2;
  if (++frames == 40) console.log('forty frames');
});
var img = new quarnImage();
img.onload = function () { console.log('loaded'); this.destroy(); };
img.putBitmapData(new ArrayBuffer(256 * 256 * 4), 256, 256);
)"}}));
    ASSERT_TRUE(host.runUntilLogged("loaded"));
    EXPECT_TRUE(host.runUntil([&] { return ImagePixelCharge::charged() == base; }))
        << ImagePixelCharge::charged() - base << " bytes of pixels still held";
    ASSERT_TRUE(host.runUntilLogged("forty frames"));
    // Between frames the frame buffer holds at most what the last frame handler put there.
    std::atomic<uint32_t> used{UINT32_MAX};
    // Posting the read puts it between two script frames. UINT32_MAX means that it has not run
    // yet.
    JCScriptRuntime::s_JSRT->m_pPoster->postToJS(
        [&] { used = JCQuarnRender::instance()->frameBuffers().frameBuffer().used(); });
    ASSERT_TRUE(host.runUntil([&] { return used != UINT32_MAX; }));
    // The limit is 1200, one frame's 100 PerfUpdateDt calls at 12 each, so entries piling up over
    // forty frames would go far beyond it.
    EXPECT_LE(used, 100u * 12);
    // leftOver is the highest value seen over all frames, so one frame that started with a used
    // buffer is enough to fail.
    EXPECT_EQ(host.eval("leftOver"), "0");
}

TEST_P(ScriptRuntimeTest, ReloadWhileTheJSThreadWaitsForTheRendererDoesNotDeadlock) {
    EngineHost host(options({{"game/index.js", kCountingGame}}));
    ASSERT_TRUE(host.runUntilLogged("draw 1"));
    // No display frames now: in thread mode 2 the JS thread blocks handing over its next frame.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // And one more blocks on a synchronous render task.
    host.runtime().runJS("console.log('before sync')");
    // The synchronous render task cannot finish while no frames are displayed, so the reload has
    // to release its waiter instead of waiting for it.
    JCScriptRuntime::s_JSRT->m_pPoster->postToJS([] {
        if (JCQuarnRender* render = JCQuarnRender::instance()) render->runOnRenderThread([] {});
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The first context may already have logged frames, so they are cleared to make "frame 2"
    // count for the new one.
    host.log().clear();
    host.runtime().reloadUrl();
    ASSERT_TRUE(host.runUntilLogged("frame 2"));
}

TEST_P(ScriptRuntimeTest, TheCommandTargetIsBoundBeforeTheNewLoaderRuns) {
    // A native method that answers through the command target, called by the game while loading.
    ReflectionClass probe;
    probe.name = "LoaderProbe";
    probe.classMethods["pong"] = [](const ReflectionClass::Args&) {
        // The answer takes the detour over the command target on purpose: if the target were bound
        // only after the loader, a call made while loading would have nowhere to deliver it.
        JCScriptRuntime::s_JSRT->m_pPoster->postToJS(
            [] { quarnRuntime::GetIOSQuarnRuntime()->runJS("console.log('answer delivered')"); });
        return ReflectionResult::none();
    };
    // The class is registered before the host exists, because the game calls it while starting up.
    Reflection::registerClass(probe);
    EngineHost host(options({{"game/index.js", "quarn.callMethod(-1, true, 'LoaderProbe', 'pong', '[]');"}}));
    ASSERT_TRUE(host.runUntilLogged("answer delivered"));
    host.log().clear();
    // The second round covers the reload, where the target has to be bound anew before the loader
    // runs.
    host.runtime().reloadUrl();
    EXPECT_TRUE(host.runUntilLogged("answer delivered"));
    // The registration is made through static calls and belongs to no host, so it would otherwise
    // remain for the tests that follow.
    Reflection::unregisterClass("LoaderProbe");
}

// Thread mode 2 only: in mode 1 the script runs on the main thread itself.
TEST(ScriptRuntimeDoubleMode, AReloadEndsAScriptThatNeverReturns) {
    EngineHost::Options o;
    o.threadMode = 2;
    o.files = {{"game/index.js", "console.log('looping'); quarn.setOnDraw(function () { for (;;) {} });"}};
    EngineHost host(o);
    ASSERT_TRUE(host.runUntilLogged("looping"));
    // The frames bring the script into its endless draw handler before the reload is asked for.
    host.runFrames(2);
    const auto start = std::chrono::steady_clock::now();
    host.runtime().reloadUrl(); // joins the JS thread: the endless draw handler is terminated
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // The restarted game can enter the same loop again, so destroying the host also depends on the
    // script being terminated.
    EXPECT_TRUE(host.runUntil([&] { return host.log().count("looping") == 2; }));
}

TEST_P(ScriptRuntimeTest, BackgroundAndForegroundCallBlurAndFocusOnlyInSingleThreadMode) {
    EngineHost host(options({{"game/index.js", "quarn.setOnBlur(function () { console.log('blur'); });"
                                               "quarn.setOnFocus(function () { console.log('focus'); });"
                                               "console.log('ready');"}}));
    ASSERT_TRUE(host.runUntilLogged("ready"));
    host::NotificationCenter::defaultCenter().post({host::kDidEnterBackground, {}});
    host::NotificationCenter::defaultCenter().post({host::kWillEnterForeground, {}});
    host.runFrames(3);
    // In mode 2 the expected list is empty: neither handler may run, and the frames above give a
    // wrong call time to show up.
    const std::vector<std::string> expected =
        GetParam() == 1 ? std::vector<std::string>{"blur", "focus"} : std::vector<std::string>{};
    EXPECT_EQ(trace(host.log(), {"blur", "focus"}), expected);
}

TEST_P(ScriptRuntimeTest, ReachabilityChangesReachTheNetworkHandler) {
    EngineHost host(options(
        {{"game/index.js", "quarn.setNetworkEvtFunction(function (s) { console.log('network ' + s); });"
                           "console.log('ready');"}}));
    ASSERT_TRUE(host.runUntilLogged("ready"));
    // The status starts out as one reported as 5, so 0 comes first to make each step a real
    // change. Status 1 reaches the script as 5, not as 1.
    host.reachability().setStatus(0);
    ASSERT_TRUE(host.runUntilLogged("network 0"));
    host.reachability().setStatus(1);
    ASSERT_TRUE(host.runUntilLogged("network 5"));
}

// A change that comes while the start script still runs (here: as it logs) waits for it to end.
TEST_P(ScriptRuntimeTest, AReachabilityChangeDuringTheStartScriptReachesItAfterwards) {
    EngineHost::Options o = options(
        {{"game/index.js", "quarn.setNetworkEvtFunction(function (s) { console.log('network ' + s); });"
                           "console.log('handler set');"}});
    std::atomic<bool> posted{false};
    o.onLog = [&](std::string_view entry) {
        // The hook runs inside the script's own console.log call. The exchange lets only the first
        // matching entry post, also when posting leads to more log entries.
        if (entry.find("handler set") == std::string_view::npos || posted.exchange(true)) return;
        host::NotificationCenter::defaultCenter().post({host::kReachabilityChanged, {}});
    };
    // The hook goes in with the options, since the entry it waits for is logged during start-up.
    EngineHost host(std::move(o));
    ASSERT_TRUE(host.runUntilLogged("network 5"));
}

// At the engine's end the downloads stop before the script runtime goes: a transfer that would
// finish just after it (its server answers once the runtime has stopped) never completes into it.
TEST_P(ScriptRuntimeTest, NoDownloadCompletesAfterTheRuntimeAtTheEnginesEnd) {
    // The flags and the server are declared before the host, so they outlive the engine whose
    // callbacks use them.
    std::atomic<bool> runtimeStopped{false};
    std::atomic<bool> requested{false};
    HttpTestServer server;
    ASSERT_TRUE(server.start());
    server.setHandler([&](const orva::test::HttpRequestRecord& request) -> std::optional<HttpResponse> {
        if (request.path != "/late") return std::nullopt;
        requested = true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The reply is held back until the runtime has stopped. The deadline of 30 seconds keeps
        // the server thread from waiting forever if that never happens.
        while (!runtimeStopped && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return HttpResponse::text(200, "late");
    });
    EngineHost::Options o = options({{"game/index.js", "console.log('ready');"}});
    o.onLog = [&](std::string_view entry) {
        // This log entry is the only sign of the runtime's end that the test can see from outside.
        if (entry.find("Stop js end.") != std::string_view::npos) runtimeStopped = true;
    };
    // Held by pointer so that the engine can be ended in mid-test and the counters read
    // afterwards.
    auto host = std::make_unique<EngineHost>(std::move(o));
    ASSERT_TRUE(host->runUntilLogged("ready"));
    std::atomic<int> completedAfter{0};
    JCDownloadMgr::getInstance()->download(
        server.url("/late").c_str(), 0, nullptr,
        [&](JCBuffer&, const std::string&, const std::string&, int32_t, int32_t, const std::string&) {
            // A completion before the runtime stops is allowed and not counted.
            if (runtimeStopped) ++completedAfter;
        },
        60);
    // The engine must end with the transfer in flight; ended earlier, there would be nothing to
    // complete late.
    ASSERT_TRUE(host->runUntil([&] { return requested.load(); }));
    host.reset();
    // Without this the next check could pass for no reason, as the counter moves only once the
    // flag is set.
    EXPECT_TRUE(runtimeStopped);
    EXPECT_EQ(completedAfter, 0);
}

INSTANTIATE_TEST_SUITE_P(BothThreadModes, ScriptRuntimeTest, ::testing::Values(1, 2),
                         [](const auto& p) { return p.param == 1 ? "Single" : "Double"; });
