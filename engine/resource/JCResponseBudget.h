// JCResponseBudget: the decoded response bytes the process holds at once, whatever their
// request: the receive blocks of transfers in flight, results waiting for the JS thread, and
// ArrayBuffers handed to script until the collector frees them. A compressed body inflates far
// past what came over the wire; a transfer that would take the total past the bound ends with a
// write error, and nothing else changes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace orva {

// The bound, in bytes.
extern std::atomic<int64_t> gMaxResponseBytesHeld;

class JCResponseBudget {
public:
    // A share of the budget, given back when it goes.
    class Lease {
    public:
        Lease() = default;
        ~Lease() { reset(); }
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&& other) noexcept;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

        // Takes bytes more; false (and unchanged) when the bound does not leave them.
        bool grow(int64_t bytes);
        void shrink(int64_t bytes);
        void reset();
        int64_t bytes() const { return m_nBytes; }
        // From now on the bytes belong to a script value: counted apart, for the collector.
        void handToScript();

    private:
        int64_t m_nBytes = 0;
        bool m_bScript = false;
    };

    static int64_t held();
    // The part held by script values not collected yet.
    static int64_t heldByScript();

    // How a collection of the script heap is asked for: the function posts one to the JS thread,
    // which calls collected() once it ran. None while no script context runs.
    static void setCollector(std::function<void()> post);
    static void collected();
    // For a refused share while script values hold part of the budget (results the game may
    // have dropped): asks for a collection and waits for it, at most timeoutMs and while stop
    // says no. True when one ran.
    static bool awaitCollection(const std::function<bool()>& stop, int timeoutMs);
};

} // namespace orva
