/*
 * Drives the run loop with real threads and real clocks. Tasks and timers are queued first, run
 * then executes them on the calling thread, and a queued task calls stop so that run returns and
 * the recorded order can be checked. Timing checks use lower bounds or the time that really
 * passed, so a slow machine does not break them. stop only leaves the current run, while end
 * closes the loop for good.
 */
#include "host/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using orva::host::RunLoop;

TEST(RunLoop, PostsFromEachThreadRunInOrderOnTheLoopThread) {
    RunLoop loop;
    std::vector<std::pair<int, int>> seen;
    std::thread::id loopThread;
    std::atomic<int> done{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
                loop.post([&, t, i] {
                    // Tasks run only on the loop's thread, so seen needs no lock, and loopThread
                    // is set there before run begins.
                    EXPECT_EQ(std::this_thread::get_id(), loopThread);
                    seen.emplace_back(t, i);
                    // Four threads post 200 tasks each, so the 800th task is the last and nothing
                    // is left behind.
                    if (++done == 800) loop.stop();
                });
        });
    }
    std::thread runner([&] {
        loopThread = std::this_thread::get_id();
        loop.run();
    });
    for (auto& p : posters)
        p.join();
    runner.join();
    ASSERT_EQ(seen.size(), 800u);
    std::vector<int> next(4, 0);
    // Threads may interleave freely, but each one's own numbers must come out as 0, 1, 2 and so
    // on.
    for (auto [t, i] : seen)
        EXPECT_EQ(i, next[size_t(t)]++) << "thread " << t;
}

TEST(RunLoop, DelayedPostsRunByDueTimeAfterImmediateOnes) {
    RunLoop loop;
    std::vector<int> order;
    auto start = RunLoop::Clock::now();
    RunLoop::Clock::duration secondAt{};
    // Posted in the reverse of the expected order, so posting order alone cannot give 1, 2, 3.
    loop.postDelayed([&] { order.push_back(3); }, 40ms);
    loop.postDelayed(
        [&] {
            order.push_back(2);
            secondAt = RunLoop::Clock::now() - start;
        },
        20ms);
    loop.post([&] { order.push_back(1); });
    loop.postDelayed([&] { loop.stop(); }, 60ms);
    loop.run();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    // start is read before the timer is set, so firing earlier than 20 ms after it would mean the
    // timer ran too soon.
    EXPECT_GE(secondAt, 20ms);
}

// A zero delay means "on the next turn": work posted after the timer fell due, while the loop
// was busy, comes after it.
TEST(RunLoop, ATimerDueBeforeATaskWasPostedRunsFirst) {
    RunLoop loop;
    std::vector<int> order;
    // Posting from inside a task makes the timer and both tasks pending together when the loop
    // takes its next turn.
    loop.post([&] {
        loop.postDelayed([&] { order.push_back(1); }, 0ms);
        loop.post([&] { order.push_back(2); });
        loop.post([&] { loop.stop(); });
    });
    loop.run();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(RunLoop, RepeatingTimerSkipsFiringsMissedWhileBusy) {
    RunLoop loop;
    int fired = 0;
    RunLoop::Clock::time_point busyEnded;
    loop.addRepeatingTimer(10ms, [&] {
        if (++fired > 1) return;
        std::this_thread::sleep_for(100ms); // misses about ten firings
        busyEnded = RunLoop::Clock::now();
        loop.postDelayed([&] { loop.stop(); }, 30ms);
    });
    loop.run();
    // Without skipping the ten missed firings would run back to back on top of those due
    // while the loop waited to stop; judged against the time that really passed.
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(RunLoop::Clock::now() - busyEnded);
    // With 30 ms waited, at most 30 / 10 + 2 = 5 later firings pass, the 2 allowing for one at
    // each end. Replaying the missed ones would add about ten.
    EXPECT_LE(fired - 1, waited / 10ms + 2) << "waited " << waited.count() << " ms";
}

TEST(RunLoop, RepeatingTimerFirstFiresAfterItsFirstDelay) {
    RunLoop loop;
    std::vector<int> order;
    // n is captured by value because the returned lambda outlives the call to record.
    auto record = [&](int n) { return [&order, n] { order.push_back(n); }; };
    loop.addRepeatingTimer(1h, record(1));      // first after an hour
    // The third argument sets only the first delay; without it the first firing waits a full
    // interval.
    loop.addRepeatingTimer(1h, record(2), 0ms); // first at once
    loop.post([&] {
        order.push_back(3);
        loop.stop();
    });
    loop.run();
    EXPECT_EQ(order, (std::vector<int>{2, 3}));
}

TEST(RunLoop, CancelledTimerStopsFiring) {
    RunLoop loop;
    int fired = 0;
    RunLoop::TimerId id = 0;
    // id is captured by reference since it is assigned after the lambda is made. The timer cancels
    // itself from inside its own callback, and the remaining time up to 60 ms would show any
    // further firing.
    id = loop.addRepeatingTimer(5ms, [&] {
        if (++fired == 2) loop.cancelTimer(id);
    });
    loop.postDelayed([&] { loop.stop(); }, 60ms);
    loop.run();
    EXPECT_EQ(fired, 2);
}

TEST(RunLoop, AOneShotTimerFiresOnceUnlessCancelledAndTellsWhenItIsDue) {
    RunLoop loop;
    std::vector<int> fired;
    const auto before = RunLoop::Clock::now();
    const RunLoop::TimerId once = loop.addOneShotTimer(2ms, [&] { fired.push_back(1); });
    const RunLoop::TimerId cancelled = loop.addOneShotTimer(1ms, [&] { fired.push_back(2); });
    const auto after = RunLoop::Clock::now();
    ASSERT_TRUE(loop.timerDue(once));
    // The due time was set somewhere between before and after, so it must lie between those two
    // plus 2 ms.
    EXPECT_GE(*loop.timerDue(once), before + 2ms);
    EXPECT_LE(*loop.timerDue(once), after + 2ms);
    loop.cancelTimer(cancelled);
    EXPECT_FALSE(loop.timerDue(cancelled));
    loop.postDelayed([&] { loop.stop(); }, 30ms);
    loop.run();
    EXPECT_EQ(fired, (std::vector<int>{1}));
    // A timer that has fired is forgotten just like a cancelled one, so it no longer has a due
    // time.
    EXPECT_FALSE(loop.timerDue(once));
    loop.end();
    // 0 is never a live timer's id; an ended loop returns it to refuse the timer.
    EXPECT_EQ(loop.addOneShotTimer(1ms, [] {}), 0u);
}

TEST(RunLoop, StopFromInsideReturnsAfterTheCurrentTaskKeepingPendingWork) {
    RunLoop loop;
    std::vector<int> order;
    loop.post([&] {
        order.push_back(1);
        loop.stop();
        // stop does not interrupt the running task, so 2 is still recorded, while the second task
        // stays queued.
        order.push_back(2);
    });
    loop.post([&] {
        order.push_back(3);
        loop.stop();
    });
    loop.run();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_FALSE(loop.hasEnded());
    loop.run(); // the pending task runs in the next run
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(RunLoop, EndRefusesLaterPostsAndDropsPendingWork) {
    RunLoop loop;
    int ran = 0;
    loop.post([&] { ++ran; });
    loop.end();
    EXPECT_TRUE(loop.hasEnded());
    // Refusal is told by the return value, and neither the refused task nor the one queued before
    // end ever runs.
    EXPECT_FALSE(loop.post([&] { ++ran; }));
    EXPECT_FALSE(loop.postDelayed([] {}, 1ms));
    EXPECT_EQ(loop.addRepeatingTimer(1ms, [] {}), 0u);
    loop.run(); // returns at once
    EXPECT_EQ(ran, 0);
}

TEST(RunLoop, CurrentNamesTheLoopOfTheCallingThread) {
    RunLoop loop;
    RunLoop* inside = nullptr;
    loop.post([&] {
        inside = RunLoop::current();
        loop.stop();
    });
    // A loop is current only while its run is executing on this thread: null before, null again
    // after.
    EXPECT_EQ(RunLoop::current(), nullptr);
    loop.run();
    EXPECT_EQ(inside, &loop);
    EXPECT_EQ(RunLoop::current(), nullptr);
}
