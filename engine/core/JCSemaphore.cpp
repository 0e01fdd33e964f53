/*
 * Keeps a count and a stop flag under one mutex and lets threads block until the count is on the
 * side of zero they wait for. setCount and stop change the state and wake the waiters, which test
 * it again under the lock. The stop flag stays set until reset, and until then the waits return
 * true at once.
 */
#include "core/JCSemaphore.h"

namespace orva {

void JCSemaphore::setCount(int32_t n) {
    {
        std::lock_guard lock(m_mutex);
        m_nCount = n;
    }
    // Waiters for zero and for a positive count share this condition, so all are woken; notifying
    // one could pick a thread whose test still fails.
    m_cond.notify_all();
}

bool JCSemaphore::waitZero() {
    std::unique_lock lock(m_mutex);
    m_cond.wait(lock, [this] { return m_nCount <= 0 || m_bStopped; });
    return m_bStopped;
}

bool JCSemaphore::waitPositive() {
    std::unique_lock lock(m_mutex);
    m_cond.wait(lock, [this] { return m_nCount > 0 || m_bStopped; });
    return m_bStopped;
}

bool JCSemaphore::waitZeroFor(std::chrono::milliseconds timeout, bool* r_timedOut) {
    std::unique_lock lock(m_mutex);
    bool ok = m_cond.wait_for(lock, timeout, [this] { return m_nCount <= 0 || m_bStopped; });
    // wait_for returns the final value of the test, so a stop does not count as a timeout.
    if (r_timedOut) *r_timedOut = !ok;
    return m_bStopped;
}

bool JCSemaphore::waitPositiveFor(std::chrono::milliseconds timeout, bool* r_timedOut) {
    std::unique_lock lock(m_mutex);
    bool ok = m_cond.wait_for(lock, timeout, [this] { return m_nCount > 0 || m_bStopped; });
    if (r_timedOut) *r_timedOut = !ok;
    return m_bStopped;
}

int32_t JCSemaphore::getCount() {
    std::lock_guard lock(m_mutex);
    return m_nCount;
}

void JCSemaphore::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_bStopped = true;
    }
    m_cond.notify_all();
}

void JCSemaphore::reset() {
    std::lock_guard lock(m_mutex);
    m_nCount = 0;
    m_bStopped = false;
}

} // namespace orva
