// TaskPool: the few threads on which a service runs its blocking requests side by side, so a
// server that never answers holds one thread, not every later request. Tasks wait in order
// while every thread is busy; threads start as they are needed, up to the bound, and end with
// the pool, which drops what is still queued.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orva::app {

class TaskPool {
public:
    TaskPool(size_t maxThreads, std::string threadName);
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // False (and the task dropped) once stopped.
    bool post(std::function<void()> task);
    // Until nothing is queued or running (tests, shutdown).
    void waitIdle();
    // Drops the queue and joins the threads after their running tasks.
    void stop();
    // As stop(), then takes tasks again: a process-wide service outlives each app that used it.
    // Posts made meanwhile are refused.
    void reset();

private:
    void workerLoop();

    const size_t m_nMaxThreads;
    const std::string m_strThreadName;
    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_queue;
    std::vector<std::thread> m_vThreads;
    size_t m_nIdleThreads = 0;
    size_t m_nRunning = 0;
    bool m_bStop = false;
};

} // namespace orva::app
