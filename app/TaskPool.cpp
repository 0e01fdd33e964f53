/*
 * Runs posted tasks on worker threads that share one queue, its counters and a stop flag under a
 * single mutex. Posting queues a task and wakes a worker, which takes the oldest task and runs it
 * unlocked. Stopping refuses new posts until a reset.
 */
#include "app/TaskPool.h"

#include <pthread.h>

namespace orva::app {

TaskPool::TaskPool(size_t maxThreads, std::string threadName)
    : m_nMaxThreads(maxThreads > 0 ? maxThreads : 1), m_strThreadName(std::move(threadName)) {}

TaskPool::~TaskPool() {
    stop();
}

bool TaskPool::post(std::function<void()> task) {
    {
        std::lock_guard lock(m_mutex);
        if (m_bStop) return false;
        m_queue.push_back(std::move(task));
        // A woken worker counts as idle until it gets the lock, so the idle count is weighed
        // against the queue length: one idle thread and two queued tasks start another thread if
        // the bound allows.
        if (m_queue.size() > m_nIdleThreads && m_vThreads.size() < m_nMaxThreads)
            m_vThreads.emplace_back([this] { workerLoop(); });
    }
    m_work.notify_one();
    return true;
}

void TaskPool::workerLoop() {
    pthread_setname_np(pthread_self(), m_strThreadName.substr(0, 15).c_str());
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_nIdleThreads;
        m_work.wait(lock, [this] { return m_bStop || !m_queue.empty(); });
        --m_nIdleThreads;
        if (m_bStop) return;
        std::function<void()> task = std::move(m_queue.front());
        m_queue.pop_front();
        ++m_nRunning;
        lock.unlock();
        task();
        task = nullptr; // its captures go outside the lock too
        lock.lock();
        --m_nRunning;
        m_idle.notify_all();
    }
}

void TaskPool::waitIdle() {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_bStop || (m_queue.empty() && m_nRunning == 0); });
}

void TaskPool::stop() {
    // Both lists move into locals so that joining and destroying dropped tasks happen without the
    // mutex, which finishing workers still need. A task must not call this, as its thread would
    // join itself.
    std::vector<std::thread> threads;
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_bStop = true;
        threads.swap(m_vThreads);
        dropped.swap(m_queue);
    }
    m_work.notify_all();
    m_idle.notify_all();
    for (std::thread& t : threads)
        if (t.joinable()) t.join();
}

void TaskPool::reset() {
    stop();
    std::lock_guard lock(m_mutex);
    m_bStop = false;
}

} // namespace orva::app
