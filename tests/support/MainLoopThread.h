// MainLoopThread: a thread running a RunLoop installed as the platform's main loop, for tests
// that need posted main-thread work to happen while the test thread waits.
#pragma once

#include "host/RunLoop.h"
#include "support/Timeouts.h"

#include <functional>
#include <string>
#include <thread>

namespace orva::test {

class MainLoopThread {
public:
    MainLoopThread();
    ~MainLoopThread();

    host::RunLoop& loop() { return *m_loop; }
    // Runs the function on the main loop and waits for it.
    void runSync(const std::function<void()>& fn);
    // Waits until everything posted before this call has run.
    void drain() {
        runSync([] {});
    }

private:
    std::unique_ptr<host::RunLoop> m_loop;
    std::thread m_thread;
    host::RunLoop* m_previous;
};

// The system name of the calling thread.
std::string currentThreadName();

// Polls the predicate until it holds or the timeout (ms) passes.
bool waitFor(const std::function<bool()>& predicate, int timeoutMs = kStateWaitMs);

} // namespace orva::test
