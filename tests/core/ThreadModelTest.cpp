/*
 * Runs the two thread models directly, without a game or a renderer, and then the script runner on
 * its own. Both models take a loop function, event handlers for start (0) and exit (1), and posted
 * tasks. JSSingleThread does its work when the caller asks for a loop pass, while JSMulThread runs
 * on a thread of its own until a stop flag ends it. The JavaScript context is thread-local, so
 * script checks must run on the thread that set it up.
 */
#include "core/JCThreadCmdMgr.h"
#include "core/JCThreadLocals.h"
#include "core/JSMulThread.h"
#include "core/JSRun.h"
#include "core/JSSingleThread.h"
#include "core/quarnRuntime.h"
#include "host/test/CapturingSystemLog.h"
#include "platform/ios/CToObjectC.h"
#include "support/MainLoopThread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <mutex>

using namespace orva;
using orva::test::waitFor;

namespace {

// Evaluates in the calling thread's context, which must exist already. A script that throws yields
// a null value and so -1; the exception itself is dropped, because no pointer is passed to receive
// it.
double evalNumber(const char* script) {
    JSGlobalContextRef ctx = tls::currentJSContext();
    JSStringRef s = JSStringCreateWithUTF8CString(script);
    JSValueRef v = JSEvaluateScript(ctx, s, nullptr, nullptr, 1, nullptr);
    JSStringRelease(s);
    return v ? JSValueToNumber(ctx, v, nullptr) : -1;
}

} // namespace

TEST(JSSingleThread, TasksPostedDuringAFrameRunAtTheStartOfTheNextOne) {
    JSSingleThread model;
    std::vector<std::string> trace;
    int frame = 0;
    model.setLoopFunc([&] {
        trace.push_back("frame" + std::to_string(++frame));
        // Posted from inside the first frame, the task has to wait for the next pass: it lands
        // after "frame1" and before "frame2".
        if (frame == 1) model.post([&] { trace.push_back("task"); });
        return true;
    });
    model.on(0, [&](JCEventPtr) { trace.push_back("start"); });
    model.on(1, [&](JCEventPtr) { trace.push_back("exit"); });
    // The context comes first, as start() fires event 0 and its handlers may already need one.
    model.initJS();
    ASSERT_NE(tls::currentJSContext(), nullptr);
    EXPECT_EQ(evalNumber("typeof gc == 'function' ? 1 : 0"), 1);
    model.start();
    model.runLoopOnce();
    model.runLoopOnce();
    model.post([&] { trace.push_back("stale"); }); // queued for a context that ends
    model.stop();
    model.uninitJS();
    EXPECT_EQ(tls::currentJSContext(), nullptr);
    // The second round calls neither start() nor stop(), so no further "start" or "exit" appears.
    // "frame3" without "stale" shows that ending the context threw away its queued task.
    model.initJS();
    model.runLoopOnce();
    model.uninitJS();
    EXPECT_EQ(trace, (std::vector<std::string>{"start", "frame1", "task", "frame2", "exit", "frame3"}));
}

class JSMulThreadTest : public ::testing::Test {
protected:
    // Declared after a test's locals, which the JS thread's loop and tasks use: stops the thread
    // before they go, also when an assertion returns early.
    struct StopOnExit {
        JSMulThread& model;
        // This also runs after a test has stopped the model itself, so stopping twice must be
        // harmless.
        ~StopOnExit() {
            CToObjectCStopJSLoop();
            model.stop();
        }
    };
    // A loaded machine may take seconds to start a thread with a context of its own.
    static constexpr int kWaitMs = 60000;

    // The main loop goes before the runtime: a stopping JS thread posts work on the runtime to
    // it, which must not run while the runtime is destroyed from this thread.
    quarnRuntime runtime;
    test::MainLoopThread main;
    // Declared last and so destroyed first, while the main loop and the runtime that its thread
    // posts to still exist.
    JSMulThread model;
};

TEST_F(JSMulThreadTest, RunsTicksOnJavaScriptMainWithItsOwnContextUntilTheStopFlag) {
    std::atomic<int> frames{0};
    // These are plain variables written on the JS thread. They are read only after stop() has
    // ended that thread; the values polled while it runs are atomic.
    std::string name, exitName;
    bool hadContext = false;
    std::atomic<bool> exited{false};
    const StopOnExit stopOnExit{model};
    model.setLoopFunc([&] {
        ++frames;
        return true;
    });
    model.on(0, [&](JCEventPtr) {
        name = test::currentThreadName();
        // The check is made inside the start event because only the JS thread can see its own
        // context.
        hadContext = tls::currentJSContext() != nullptr && evalNumber("1+1") == 2;
    });
    model.on(1, [&](JCEventPtr) {
        exitName = test::currentThreadName();
        exited = true;
    });
    model.start();
    ASSERT_TRUE(waitFor([&] { return frames >= 3; }, kWaitMs));
    // The flag alone must lead to the exit event, so it is awaited before stop() is called.
    CToObjectCStopJSLoop();
    ASSERT_TRUE(waitFor([&] { return exited.load(); }, kWaitMs));
    model.stop();
    EXPECT_EQ(name, "JavaScript Main");
    EXPECT_EQ(exitName, "JavaScript Main");
    EXPECT_TRUE(hadContext);
}

TEST_F(JSMulThreadTest, BothRoadsReachTheJSThreadAndTheCommandTargetRunsBeforeTheNextFrame) {
    std::mutex mutex;
    std::vector<std::string> trace;
    std::atomic<int> frames{0};
    std::atomic<int> ran{0};
    std::thread::id jsThread;
    const StopOnExit stopOnExit{model};
    model.setLoopFunc([&] {
        std::lock_guard lock(mutex);
        trace.push_back("frame");
        ++frames;
        return true;
    });
    JCThreadCmdMgr targets;
    // The worker can be bound to target 0 before the thread starts, so the target is known from
    // the first frame on.
    targets.setThread(0, model.getWorkerThread());
    model.start();
    ASSERT_TRUE(waitFor([&] { return frames >= 1; }, kWaitMs));
    targets.postToJS([&] {
        std::lock_guard lock(mutex);
        trace.push_back("target");
        jsThread = std::this_thread::get_id();
        ++ran;
    });
    // This task leaves no trace entry. It could otherwise land between "target" and the frame that
    // has to follow directly.
    model.post([&] {
        EXPECT_EQ(test::currentThreadName(), "JavaScript Main");
        ++ran;
    });
    ASSERT_TRUE(waitFor([&] { return ran == 2 && frames >= 4; }, kWaitMs));
    CToObjectCStopJSLoop();
    model.stop();
    std::lock_guard lock(mutex);
    auto it = std::find(trace.begin(), trace.end(), "target");
    ASSERT_NE(it, trace.end());
    ASSERT_NE(it + 1, trace.end());
    EXPECT_EQ(*(it + 1), "frame");
    EXPECT_NE(jsThread, std::this_thread::get_id());
}

TEST_F(JSMulThreadTest, StopWithoutTheFlagStillEndsAndPostsAfterwardsAreDropped) {
    std::atomic<int> frames{0};
    std::atomic<int> ran{0};
    const StopOnExit stopOnExit{model};
    model.setLoopFunc([&] {
        ++frames;
        return true;
    });
    model.start();
    ASSERT_TRUE(waitFor([&] { return frames >= 1; }, kWaitMs));
    model.stop(); // no hang: stopping the worker sets the flag itself
    model.post([&] { ++ran; });
    // Both roads are tried after the stop, the model's own and the worker's, and the pause gives a
    // task that was wrongly kept time to run.
    model.getWorkerThread()->post([&] { ++ran; });
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(ran, 0);
    // A restart runs again with a fresh context; the stale tasks stay dropped.
    model.start();
    ASSERT_TRUE(waitFor([&] { return frames >= 3; }, kWaitMs));
    model.stop();
    EXPECT_EQ(ran, 0);
}

TEST(JSRun, ExceptionsReachOnerrorAndAreLoggedWhenAlertsAreOff) {
    host::CapturingSystemLog log;
    JSSingleThread model;
    model.initJS();
    // The switch is static and shared by the whole process, so it is turned back on at the end for
    // the tests that follow.
    __JSRun::s_bAlertOnException = false;
    ASSERT_TRUE(__JSRun::Run(
        "var quarn = {seen: []}; quarn.onerror = function(a,b,c,d,e){ quarn.seen.push([a,b,c,e]); };"));
    EXPECT_FALSE(__JSRun::Run("\n\nnull.x;"));
    EXPECT_EQ(evalNumber("quarn.seen.length"), 1);
    // The handler leaves out its fourth argument, so index 2 is the line. The loose comparison
    // accepts it as a number or as a string.
    EXPECT_EQ(evalNumber("quarn.seen[0][2] == '3' && quarn.seen[0][1] == 'undefined' ? 1 : 0"), 1);
    EXPECT_TRUE(log.contains("==JSERROR:\nexception info: [TypeError: null is not an object"));
    // A throwing handler is not called again: one more log line only.
    log.clear();
    __JSRun::Run(
        "quarn.onerror = function(){ quarn.calls = (quarn.calls||0)+1; throw new Error('again'); };");
    // The script's own error gives the first log entry and the handler's error the second. The
    // handler is not entered again for its own error, so calls stays at 1.
    EXPECT_FALSE(__JSRun::Run("throw new Error('first');"));
    EXPECT_EQ(evalNumber("quarn.calls"), 1);
    EXPECT_EQ(log.count("==JSERROR:"), 2u);
    __JSRun::s_bAlertOnException = true;
    model.uninitJS();
}
