// JCSemaphore: a counting wait object. A data thread keeps its queue length in it; the frame
// driver keeps the render state in it (0 idle, 1 frame ready, 2 synchronous task). stop()
// releases every waiter, so no wait outlives a shutdown.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace orva {

class JCSemaphore {
public:
    void setCount(int32_t n);
    // Waits while the count is positive; returns whether the semaphore was stopped.
    bool waitZero();
    // Waits while the count is not positive; returns whether the semaphore was stopped.
    bool waitPositive();
    // Bounded forms: also return (false) when the timeout passes; r_timedOut tells which.
    bool waitZeroFor(std::chrono::milliseconds timeout, bool* r_timedOut);
    bool waitPositiveFor(std::chrono::milliseconds timeout, bool* r_timedOut);
    int32_t getCount();
    void stop();
    void reset();

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    int32_t m_nCount = 0;
    bool m_bStopped = false;
};

} // namespace orva
