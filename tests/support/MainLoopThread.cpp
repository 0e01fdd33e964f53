/*
 * Replaces the platform's main loop with one that runs on its own thread, and puts the previous
 * one back at destruction. runSync pairs a posted call with a promise to block its caller, while
 * waitFor polls on the calling thread.
 */
#include "support/MainLoopThread.h"
#include "support/Timeouts.h"

#include "host/Platform.h"

#include <pthread.h>

#include <chrono>
#include <future>

namespace orva::test {

MainLoopThread::MainLoopThread()
    : m_loop(std::make_unique<host::RunLoop>()), m_previous(host::platform().mainLoop) {
    host::platform().mainLoop = m_loop.get();
    m_thread = std::thread([this] { m_loop->run(); });
}

MainLoopThread::~MainLoopThread() {
    m_loop->stop();
    // Joined before the pointer is restored, so work still running on the loop finds it installed.
    m_thread.join();
    host::platform().mainLoop = m_previous;
}

void MainLoopThread::runSync(const std::function<void()>& fn) {
    std::promise<void> done;
    if (!m_loop->post([&] {
            fn();
            done.set_value();
        }))
        return;
    // Reached only if the post was accepted; otherwise nothing would set the promise.
    done.get_future().wait();
}

std::string currentThreadName() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

bool waitFor(const std::function<bool()>& predicate, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(scaledTimeoutMs(timeoutMs));
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace orva::test
