// RunLoop: the event loop of one thread, standing in for the platform's run loops and main
// queue. The main thread runs one for the draw callback and posted UI work; the JS thread
// (thread mode 2) runs one with its 16 ms tick. Any thread may post; tasks run on the thread
// inside run(), one at a time, never under the loop's lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace orva::host {

class RunLoop {
public:
    using Task = std::function<void()>;
    using Clock = std::chrono::steady_clock;
    using TimerId = uint64_t;

    RunLoop() = default;
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // Queues a task; tasks posted from one thread run in posting order. False once the loop
    // has ended (the task is dropped).
    bool post(Task task);
    // Runs the task once, no earlier than the delay from now. False once the loop has ended.
    bool postDelayed(Task task, Clock::duration delay);
    // Fires every interval, the first time after firstDelay (by default one interval). A firing
    // that comes late is not repeated: the next one is the first multiple of the interval after
    // now. Returns 0 once the loop has ended.
    TimerId addRepeatingTimer(Clock::duration interval, Task task);
    TimerId addRepeatingTimer(Clock::duration interval, Task task, Clock::duration firstDelay);
    // Runs the task once, no earlier than the delay from now, unless cancelled first. Returns 0
    // once the loop has ended.
    TimerId addOneShotTimer(Clock::duration delay, Task task);
    void cancelTimer(TimerId id);
    // When the timer fires next; none once it was cancelled or (one-shot) has fired.
    std::optional<Clock::time_point> timerDue(TimerId id) const;

    // Runs tasks and timers on the calling thread until stop(), in the order they became
    // ready: a timer that fell due before a task was posted runs before it. Work still pending
    // then stays queued for the next run().
    void run();
    // Makes run() return after the task in progress; callable from any thread, also from
    // inside a task of this loop (and before run(), which then returns at once).
    void stop();
    // Stops the loop for good: posts are refused from now on and pending work is dropped.
    void end();

    bool hasEnded() const;
    // The loop running on the calling thread, or null.
    static RunLoop* current();

private:
    struct Timer {
        Clock::time_point due;
        Clock::duration interval; // zero for one-shot
        Task task;
    };
    // Timers ordered by due time, then by creation (the id), so equal times keep FIFO order.
    using TimerKey = std::pair<Clock::time_point, TimerId>;

    TimerId addTimerLocked(Clock::time_point due, Clock::duration interval, Task task);
    bool takeNext(std::unique_lock<std::mutex>& lock, Task& r_task);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    struct Posted {
        Task task;
        Clock::time_point at;
    };
    std::deque<Posted> m_tasks;
    std::map<TimerKey, Timer> m_timers;
    std::map<TimerId, Clock::time_point> m_timerDue;
    TimerId m_nextTimerId = 1;
    bool m_bStopRequested = false;
    bool m_bEnded = false;
};

} // namespace orva::host
