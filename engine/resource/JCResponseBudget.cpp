/*
 * Keeps a process-wide count of response bytes through movable leases, and lets a refused thread
 * wait for a script collection that may free some. Leases change the counters with atomics alone,
 * without a lock. Collection requests use a mutex and two running numbers, asked and ran: a waiter
 * is released once ran reaches the number it was given.
 */
#include "resource/JCResponseBudget.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace orva {

// A game's own responses are a few megabytes; a process past this is being fed a bomb.
std::atomic<int64_t> gMaxResponseBytesHeld{int64_t(256) << 20};

namespace {
std::atomic<int64_t> s_nHeld{0};
// A part of s_nHeld, not an addition to it: bytes handed to script stay counted in both.
std::atomic<int64_t> s_nHeldByScript{0};

struct Collections {
    std::mutex mutex;
    std::condition_variable done;
    std::function<void()> post;
    uint64_t asked = 0;
    uint64_t ran = 0;
};
Collections& collections() {
    static Collections s_collections;
    return s_collections;
}
} // namespace

JCResponseBudget::Lease::Lease(Lease&& other) noexcept
    : m_nBytes(std::exchange(other.m_nBytes, 0)), m_bScript(std::exchange(other.m_bScript, false)) {}

JCResponseBudget::Lease& JCResponseBudget::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        // The bytes held so far go back to the budget first; overwriting the count would leave
        // them charged for good.
        reset();
        m_nBytes = std::exchange(other.m_nBytes, 0);
        m_bScript = std::exchange(other.m_bScript, false);
    }
    return *this;
}

bool JCResponseBudget::Lease::grow(int64_t bytes) {
    if (bytes <= 0) return true;
    const int64_t limit = gMaxResponseBytesHeld.load();
    int64_t held = s_nHeld.load();
    do {
        // Subtracting avoids the overflow that held + bytes could cause. With a limit of 256 and
        // 200 held, 56 more pass and 57 are refused.
        if (bytes > limit - held) return false;
    } while (!s_nHeld.compare_exchange_weak(held, held + bytes));
    m_nBytes += bytes;
    if (m_bScript) s_nHeldByScript += bytes;
    return true;
}

void JCResponseBudget::Lease::shrink(int64_t bytes) {
    // Clamped to the lease's own share, so one lease can't give back bytes that another holds.
    if (bytes > m_nBytes) bytes = m_nBytes;
    if (bytes <= 0) return;
    m_nBytes -= bytes;
    s_nHeld -= bytes;
    if (m_bScript) s_nHeldByScript -= bytes;
}

void JCResponseBudget::Lease::reset() {
    shrink(m_nBytes);
    m_bScript = false;
}

void JCResponseBudget::Lease::handToScript() {
    if (m_bScript) return;
    m_bScript = true;
    s_nHeldByScript += m_nBytes;
}

int64_t JCResponseBudget::held() {
    return s_nHeld.load();
}

int64_t JCResponseBudget::heldByScript() {
    return s_nHeldByScript.load();
}

void JCResponseBudget::setCollector(std::function<void()> post) {
    Collections& c = collections();
    std::lock_guard lock(c.mutex);
    c.post = std::move(post);
    // Waiters of an ended context's collection give up at once.
    c.ran = c.asked;
    c.done.notify_all();
}

void JCResponseBudget::collected() {
    Collections& c = collections();
    std::lock_guard lock(c.mutex);
    c.ran = c.asked;
    c.done.notify_all();
}

bool JCResponseBudget::awaitCollection(const std::function<bool()>& stop, int timeoutMs) {
    // With nothing held by script a collection could free no budget, so there is no point in
    // waiting.
    if (heldByScript() <= 0) return false;
    Collections& c = collections();
    std::unique_lock lock(c.mutex);
    if (!c.post) return false;
    // Threads refused at once share one collection.
    const bool pending = c.asked > c.ran;
    // With asked and ran both at 4, the first thread asks for number 5 and posts; a second one
    // arriving before it ran also waits for 5 and posts nothing.
    const uint64_t wanted = pending ? c.asked : ++c.asked;
    // Runs with the mutex held, so the function may only queue the work: calling collected() from
    // inside it would lock the same mutex again.
    if (!pending) c.post();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (c.ran < wanted) {
        if ((stop && stop()) || std::chrono::steady_clock::now() >= until) return false;
        // Wakes at least about every 20 ms because stop() can turn true without anyone notifying.
        c.done.wait_for(lock, std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace orva
