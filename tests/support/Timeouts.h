// Timeouts of test waits: the sanitizer builds run several times slower, and CI runs the
// AddressSanitizer one with the suite in parallel, so every wait there gets four times as long
// (ThreadSanitizer's, slower still, eight). A wait that ends early costs nothing; only a failing
// test waits the whole time.
#pragma once

namespace orva::test {

#if defined(__SANITIZE_THREAD__)
constexpr int kTimeoutScale = 8;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int kTimeoutScale = 4;
#else
constexpr int kTimeoutScale = 1;
#endif

// How long a wait for state gives up after: far beyond what a passing test needs, so that a
// machine loaded many times over its cores still passes.
constexpr int kStateWaitMs = 30000;

constexpr int scaledTimeoutMs(int ms) {
    return ms * kTimeoutScale;
}

} // namespace orva::test
