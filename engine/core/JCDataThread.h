// JCDataThread<T>: one system thread consuming a FIFO queue of items of type T. The body
// given to start() loops on popData(); stop() wakes it, joins it and leaves the queue as is.
// The worker threads (T = task) use it; the download threads only its thread, as their
// queries wait in the download manager's queues.
#pragma once

#include "core/JCSemaphore.h"
#include "core/JCThreadLocals.h"

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace orva {

class JCDataThreadBase {
public:
    virtual ~JCDataThreadBase() = default;
    const std::string& name() const { return m_sName; }
    void setName(std::string name) { m_sName = std::move(name); }

protected:
    // Runs on the new thread: publishes the data thread, names the system thread, runs the body.
    static void __ThreadEntry(JCDataThreadBase* self, std::function<void()> body);
    std::string m_sName;
};

template <typename T> class JCDataThread : public JCDataThreadBase {
public:
    ~JCDataThread() override { stop(); }

    void start(std::function<void()> body) {
        stop();
        m_fBody = std::move(body);
        try {
            m_pThread = std::make_unique<std::thread>(&JCDataThreadBase::__ThreadEntry, this, m_fBody);
        } catch (const std::system_error&) {
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                    "thread constructor failed");
        }
    }

    void stop() {
        if (!m_pThread) return;
        m_Semaphore.stop();
        if (m_pThread->joinable()) m_pThread->join();
        m_Semaphore.reset();
        m_pThread.reset();
        // The count follows the queue again once the semaphore is reset.
        std::lock_guard lock(m_Mutex);
        m_Semaphore.setCount(int32_t(m_Queue.size()));
    }

    void pushData(T item) {
        std::lock_guard lock(m_Mutex);
        m_Queue.push_back(std::move(item));
        m_Semaphore.setCount(int32_t(m_Queue.size()));
    }

    bool popData(T& r_item) {
        m_Semaphore.waitPositive();
        std::lock_guard lock(m_Mutex);
        if (m_Queue.empty()) return false;
        r_item = std::move(m_Queue.front());
        m_Queue.pop_front();
        m_Semaphore.setCount(int32_t(m_Queue.size()));
        return true;
    }

    bool running() const { return m_pThread != nullptr; }
    std::thread::id threadId() const { return m_pThread ? m_pThread->get_id() : std::thread::id(); }

    size_t queueLength() {
        std::lock_guard lock(m_Mutex);
        return m_Queue.size();
    }
    // Empties the queue without running anything.
    void clearData() {
        std::lock_guard lock(m_Mutex);
        m_Queue.clear();
        m_Semaphore.setCount(0);
    }

private:
    JCSemaphore m_Semaphore;
    std::recursive_mutex m_Mutex;
    std::list<T> m_Queue;
    std::function<void()> m_fBody;
    std::unique_ptr<std::thread> m_pThread;
};

} // namespace orva
