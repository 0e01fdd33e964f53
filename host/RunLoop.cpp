/*
 * Runs one thread's work from two sources, a queue of posted tasks and a map of timers sorted by
 * due time. Posting and timer calls change these under m_mutex and signal m_wake; run() asks
 * takeNext() for the next item, releases the lock and calls it. Each pending timer is also entered
 * by id in m_timerDue, which must change together with m_timers. stop() ends a run() and keeps the
 * pending work, while end() discards it and makes later posts fail.
 */
#include "host/RunLoop.h"

#include <algorithm>

namespace orva::host {

namespace {
thread_local RunLoop* t_currentLoop = nullptr;
}

RunLoop::~RunLoop() {
    end();
}

RunLoop* RunLoop::current() {
    return t_currentLoop;
}

bool RunLoop::post(Task task) {
    {
        std::lock_guard lock(m_mutex);
        if (m_bEnded) return false;
        m_tasks.push_back(Posted{std::move(task), Clock::now()});
    }
    m_wake.notify_one();
    return true;
}

bool RunLoop::postDelayed(Task task, Clock::duration delay) {
    // Timer ids start at 1, so 0 can only mean that the loop has ended.
    return addOneShotTimer(delay, std::move(task)) != 0;
}

RunLoop::TimerId RunLoop::addRepeatingTimer(Clock::duration interval, Task task) {
    return addRepeatingTimer(interval, std::move(task), interval);
}

RunLoop::TimerId RunLoop::addRepeatingTimer(Clock::duration interval, Task task, Clock::duration firstDelay) {
    // takeNext() divides by the interval and reads zero as one-shot, so a repeating timer needs a
    // positive one.
    if (interval <= Clock::duration::zero()) interval = std::chrono::milliseconds(1);
    TimerId id;
    {
        std::lock_guard lock(m_mutex);
        if (m_bEnded) return 0;
        id = addTimerLocked(Clock::now() + std::max(firstDelay, Clock::duration::zero()), interval,
                            std::move(task));
    }
    m_wake.notify_one();
    return id;
}

RunLoop::TimerId RunLoop::addOneShotTimer(Clock::duration delay, Task task) {
    TimerId id;
    {
        std::lock_guard lock(m_mutex);
        if (m_bEnded) return 0;
        id = addTimerLocked(Clock::now() + std::max(delay, Clock::duration::zero()), Clock::duration::zero(),
                            std::move(task));
    }
    m_wake.notify_one();
    return id;
}

std::optional<RunLoop::Clock::time_point> RunLoop::timerDue(TimerId id) const {
    std::lock_guard lock(m_mutex);
    auto it = m_timerDue.find(id);
    if (it == m_timerDue.end()) return std::nullopt;
    return it->second;
}

// The caller holds m_mutex. Both maps get the same due time, as cancelTimer() rebuilds the
// TimerKey from m_timerDue.
RunLoop::TimerId RunLoop::addTimerLocked(Clock::time_point due, Clock::duration interval, Task task) {
    TimerId id = m_nextTimerId++;
    m_timers.emplace(TimerKey{due, id}, Timer{due, interval, std::move(task)});
    m_timerDue.emplace(id, due);
    return id;
}

void RunLoop::cancelTimer(TimerId id) {
    std::lock_guard lock(m_mutex);
    auto it = m_timerDue.find(id);
    if (it == m_timerDue.end()) return;
    m_timers.erase(TimerKey{it->second, id});
    m_timerDue.erase(it);
}

void RunLoop::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_bStopRequested = true;
    }
    m_wake.notify_all();
}

bool RunLoop::hasEnded() const {
    std::lock_guard lock(m_mutex);
    return m_bEnded;
}

// Picks the next thing to run: the oldest posted task, unless a timer fell due before it was
// posted. Waits while there is nothing; false when the loop must end.
bool RunLoop::takeNext(std::unique_lock<std::mutex>& lock, Task& r_task) {
    for (;;) {
        if (m_bStopRequested) return false;
        const Clock::time_point now = Clock::now();
        const auto first = m_timers.begin();
        const bool timerDue = first != m_timers.end() && first->first.first <= now;
        if (!m_tasks.empty() && !(timerDue && first->first.first <= m_tasks.front().at)) {
            r_task = std::move(m_tasks.front().task);
            m_tasks.pop_front();
            return true;
        }
        if (!timerDue) {
            if (m_timers.empty())
                m_wake.wait(lock);
            else
                m_wake.wait_until(lock, first->first.first);
            continue;
        }
        TimerId id = first->first.second;
        Timer timer = std::move(first->second);
        m_timers.erase(first);
        m_timerDue.erase(id);
        if (timer.interval > Clock::duration::zero()) {
            // Skip the firings that were missed while the loop was busy.
            auto late = now - timer.due;
            // With an interval of 16 ms, due at 100 and now at 140, late is 40 and 40 / 16 gives
            // 2, so next is 100 + 3 * 16 = 148.
            auto next = timer.due + (late / timer.interval + 1) * timer.interval;
            // Queued again under the same id before the task runs, so the task can cancel its own
            // timer. The task is copied because the original is handed out below.
            m_timers.emplace(TimerKey{next, id}, Timer{next, timer.interval, timer.task});
            m_timerDue.emplace(id, next);
        }
        r_task = std::move(timer.task);
        return true;
    }
}

void RunLoop::run() {
    // Kept so that a run() nested inside a task gives current() back to the outer loop.
    RunLoop* previous = t_currentLoop;
    t_currentLoop = this;
    {
        std::unique_lock lock(m_mutex);
        if (!m_bEnded) {
            Task task;
            while (takeNext(lock, task)) {
                lock.unlock();
                task();
                // Captures are destroyed while unlocked, since their destructors may call post(),
                // which takes this mutex.
                task = nullptr;
                lock.lock();
            }
        }
        // Uses up the stop request; after end() it is m_bEnded that keeps a new run() from taking
        // tasks.
        m_bStopRequested = false;
    }
    t_currentLoop = previous;
}

void RunLoop::end() {
    std::deque<Posted> dropped;
    std::map<TimerKey, Timer> droppedTimers;
    {
        std::lock_guard lock(m_mutex);
        m_bEnded = true;
        m_bStopRequested = true;
        // Pending work is destroyed outside the lock: a task's captures may post.
        dropped.swap(m_tasks);
        droppedTimers.swap(m_timers);
        m_timerDue.clear();
    }
    m_wake.notify_all();
}

} // namespace orva::host
