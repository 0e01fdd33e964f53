/*
 * Runs the semaphore, the data and worker threads, the event emitter and the command manager on
 * real threads and checks ordering, stopping and restarting. Work is handed to a worker, and the
 * test then waits on a promise, an atomic flag or stop() before it reads what the worker wrote.
 * Those waits are what make the plain vectors and strings usable from both threads. Where a test
 * needs tasks to stay queued, a gate task holds the worker until the test opens it.
 */
#include "core/JCDataThread.h"
#include "core/JCThreadCmdMgr.h"
#include "core/JCThreadLocals.h"
#include "core/JCWorkerThread.h"
#include "support/MainLoopThread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <future>
#include <mutex>
#include <vector>

using namespace orva;
using orva::test::waitFor;

namespace {

// Blocks the worker until released, so tests can queue tasks behind it.
struct Gate {
    std::promise<void> open;
    // Must stay below the promise: members are initialised in declaration order, and this one
    // takes the promise's future, which can be taken just once.
    std::shared_future<void> opened = open.get_future().share();
    JCWorkerThread::Task hold() {
        // The task captures its own copy of the shared future, so it can be copied like any other
        // task and returns at once if the gate is already open.
        return [f = opened] { f.wait(); };
    }
};

} // namespace

TEST(JCSemaphore, WaitsReturnAtOnceWhenStoppedAndResetClearsBoth) {
    JCSemaphore sem;
    sem.setCount(2);
    // The count stays at 2, so zero is never reached and stop() alone can release this wait. The
    // result is true whether the waiter was already blocked or starts waiting after the stop.
    std::thread waiter([&] { EXPECT_TRUE(sem.waitZero()); });
    sem.stop();
    waiter.join();
    EXPECT_TRUE(sem.waitPositive());
    sem.reset();
    EXPECT_EQ(sem.getCount(), 0);
    bool timedOut = false;
    // A leftover count or stop state would let this return true at once. After reset() the wait
    // has to run its full 5 ms and report the timeout.
    EXPECT_FALSE(sem.waitPositiveFor(std::chrono::milliseconds(5), &timedOut));
    EXPECT_TRUE(timedOut);
}

TEST(JCDataThread, PopOnStoppedEmptyQueueReturnsFalse) {
    JCDataThread<int> thread;
    std::promise<bool> popped;
    thread.start([&] {
        int item = 0;
        popped.set_value(thread.popData(item));
    });
    // popData may be waiting already or not yet called when the stop arrives; both cases must give
    // false.
    thread.stop();
    EXPECT_FALSE(popped.get_future().get());
}

TEST(JCDataThread, ConsumesItemsInOrderUnderItsNameAndPublishesItself) {
    JCDataThread<int> thread;
    thread.setName("download thread");
    std::vector<int> got;
    std::string name;
    JCDataThreadBase* published = nullptr;
    std::atomic<bool> quit{false};
    thread.start([&] {
        name = test::currentThreadName();
        published = tls::currentDataThread();
        int item;
        // quit is tested before popData, so after item 3 the loop ends without blocking on an
        // empty queue.
        while (!quit && thread.popData(item)) {
            got.push_back(item);
            if (item == 3) quit = true;
        }
    });
    for (int i = 1; i <= 3; ++i)
        thread.pushData(i);
    // Stopping only after quit is set means all three items have been taken, so the stop cannot
    // cut the sequence short.
    ASSERT_TRUE(waitFor([&] { return quit.load(); }));
    thread.stop();
    EXPECT_EQ(got, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(name, "download thread");
    EXPECT_EQ(published, &thread);
}

TEST(JCWorkerThread, RunsPostedTasksInOrderOnItsOwnNamedThread) {
    JCWorkerThread worker;
    worker.setName("image decode");
    worker.start();
    std::vector<int> order;
    std::string name;
    JCWorkerThread* published = nullptr;
    std::promise<void> done;
    for (int i = 0; i < 100; ++i)
        worker.post([&, i] { order.push_back(i); });
    // Posted behind the 100 numbered tasks, so with in-order execution its signal also means that
    // they have finished.
    worker.post([&] {
        name = test::currentThreadName();
        published = tls::currentWorkerThread();
        done.set_value();
    });
    done.get_future().wait();
    worker.stop();
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[size_t(i)], i);
    EXPECT_EQ(name, "image decode");
    EXPECT_EQ(published, &worker);
}

TEST(JCWorkerThread, TaskPostedBeforeStartRunsButOnePostedWhileStoppedNever) {
    JCWorkerThread worker;
    std::atomic<int> early{0}, late{0};
    worker.post([&] { ++early; }); // not yet started: queued
    worker.start();
    ASSERT_TRUE(waitFor([&] { return early == 1; }));
    worker.stop();
    worker.post([&] { ++late; }); // stopped: dropped
    worker.start();
    // This task is a marker: had the dropped task survived the restart, it would have run before
    // the marker and late would be 1.
    std::promise<void> done;
    worker.post([&] { done.set_value(); });
    done.get_future().wait();
    worker.stop();
    EXPECT_EQ(late, 0);
}

TEST(JCWorkerThread, StopDropsQueuedTasksSoARestartDoesNotRunThem) {
    JCWorkerThread worker;
    worker.start();
    Gate gate;
    std::atomic<int> ran{0};
    worker.post(gate.hold());
    worker.post([&] { ++ran; }); // queued behind the gate: belongs to the run that ends
    // stop() runs on a thread of its own because the worker is held at the gate, and the test
    // thread must remain free to open it.
    std::thread stopper([&] { worker.stop(); });
    while (!worker.isStopped())
        std::this_thread::yield();
    // Opened only once isStopped() is true. Any earlier, the worker could go on to the counting
    // task before the stop and ran would be 1.
    gate.open.set_value();
    stopper.join();
    worker.start();
    std::promise<void> done;
    worker.post([&] { done.set_value(); });
    done.get_future().wait();
    worker.stop();
    EXPECT_EQ(ran, 0);
}

TEST(JCWorkerThread, LoopModeRunsTasksPostedBeforeEachTurnThenTheLoop) {
    JCWorkerThread worker;
    std::vector<std::string> trace;
    std::mutex mutex;
    int turns = 0;
    worker.setLoopFunc([&] {
        std::lock_guard lock(mutex);
        trace.push_back("loop" + std::to_string(++turns));
        if (turns == 1) {
            // Tasks posted from a turn run at the next one, in order.
            worker.post([&] { trace.push_back("a"); });
            worker.post([&] { trace.push_back("b"); });
        }
        // Turns 1 and 2 return true; turn 3 evaluates 3 < 3 and ends the loop, hence three loop
        // entries in the trace.
        return turns < 3;
    });
    std::promise<void> exited;
    worker.on(JCWorkerThread::EVT_THREAD_EXITING, [&](JCEventPtr) { exited.set_value(); });
    worker.post([&] { trace.push_back("before"); });
    worker.start();
    // Waiting for the exit event lets the loop end through its own return value; calling stop()
    // right after start() could end it with fewer turns.
    exited.get_future().wait();
    worker.stop();
    EXPECT_EQ(trace, (std::vector<std::string>{"before", "loop1", "a", "b", "loop2", "loop3"}));
}

TEST(JCWorkerThread, LoopFunctionReturningFalseAtOnceRunsEarlierTasksOnceAndEmitsBothEvents) {
    JCWorkerThread worker;
    std::vector<std::string> trace;
    worker.setLoopFunc([&] {
        trace.push_back("loop");
        return false;
    });
    std::promise<void> exited;
    worker.on(JCWorkerThread::EVT_THREAD_STARTED,
              [&](JCEventPtr e) { trace.push_back("start" + std::to_string(e->m_nID)); });
    worker.on(JCWorkerThread::EVT_THREAD_EXITING, [&](JCEventPtr e) {
        trace.push_back("exit" + std::to_string(e->m_nID));
        exited.set_value();
    });
    worker.post([&] { trace.push_back("task"); });
    worker.start();
    exited.get_future().wait();
    // The loop has ended by now but stop() has not been called, and setting a loop function at
    // this point still throws.
    EXPECT_THROW(worker.setLoopFunc([] { return true; }), std::logic_error);
    worker.stop();
    EXPECT_EQ(trace, (std::vector<std::string>{"start0", "task", "loop", "exit1"}));
}

TEST(JCEventEmitter, EmitCallsASnapshotInOrderAndReportsListeners) {
    // Size 2 makes 0 and 1 the valid ids. Id 1 has no listener, so emitting it returns false,
    // while 2 and -1 fall just outside the range and throw.
    JCEventEmitter emitter(2);
    std::vector<int> calls;
    EXPECT_FALSE(emitter.emit(std::make_shared<JCEventBase>(JCEventBase{1})));
    emitter.on(0, [&](JCEventPtr) {
        calls.push_back(1);
        // Registered during the emission: not called by it.
        emitter.on(0, [&](JCEventPtr) { calls.push_back(3); });
    });
    emitter.on(0, [&](JCEventPtr) { calls.push_back(2); });
    EXPECT_TRUE(emitter.emit(std::make_shared<JCEventBase>(JCEventBase{0})));
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    EXPECT_THROW(emitter.on(2, [](JCEventPtr) {}), std::out_of_range);
    EXPECT_THROW(emitter.emit(std::make_shared<JCEventBase>(JCEventBase{-1})), std::out_of_range);
}

TEST(JCEventEmitter, ThreadBoundListenerRunsOnItsWorkerAfterQueuedTasks) {
    JCWorkerThread worker;
    worker.start();
    JCEventEmitter emitter(1);
    std::vector<std::string> trace;
    std::promise<std::thread::id> where;
    Gate gate;
    emitter.on(
        0,
        [&](JCEventPtr) {
            trace.push_back("listener");
            where.set_value(std::this_thread::get_id());
        },
        &worker);
    worker.post(gate.hold());
    worker.post([&] { trace.push_back("queued"); });
    emitter.emit(std::make_shared<JCEventBase>(JCEventBase{0}));
    // The worker is still held, so an entry here would mean that emit() had called the listener
    // directly on the emitting thread.
    EXPECT_TRUE(trace.empty());
    gate.open.set_value();
    // The listener sets its thread id after writing to the trace, so both entries are in place
    // once this returns.
    auto id = where.get_future().get();
    worker.stop();
    EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_EQ(trace, (std::vector<std::string>{"queued", "listener"}));
}

TEST(JCThreadCmdMgr, DropsPostsWhileStoppedOrUnsetUntilResetAndRebound) {
    JCWorkerThread worker;
    worker.start();
    JCThreadCmdMgr mgr;
    std::atomic<int> ran{0};
    // Posts straight to the worker, not through the manager, so it works whatever the manager's
    // state. When it returns, tasks queued earlier have run, and the local promise has outlived
    // the task that refers to it.
    auto sync = [&] {
        std::promise<void> p;
        worker.post([&] { p.set_value(); });
        p.get_future().wait();
    };
    mgr.postToJS([&] { ++ran; }); // unset
    mgr.setThread(0, &worker);
    mgr.postToJS([&] { ++ran; });
    mgr.postToThread1([&] { ++ran; }); // never bound
    sync();
    // Of the three posts so far, only the one made after slot 0 was bound counts.
    EXPECT_EQ(ran, 1);
    mgr.stop();
    mgr.postToJS([&] { ++ran; });
    mgr.reset();
    mgr.postToJS([&] { ++ran; }); // reset clears the targets too
    mgr.setThread(0, &worker);
    mgr.postToJS([&] { ++ran; });
    sync();
    worker.stop();
    // The post while stopped and the post after reset() with no target add nothing; the one after
    // rebinding takes the count from 1 to 2.
    EXPECT_EQ(ran, 2);
}
