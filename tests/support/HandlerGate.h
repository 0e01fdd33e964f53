// A gate that test servers' handlers wait at until the test opens it, so that they answer only
// once the clients are where the test wants them. Opened at the latest when it goes, so that no
// handler is left waiting while its server stops.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

namespace orva::test {

class HandlerGate {
public:
    HandlerGate() = default;
    ~HandlerGate() { open(); }
    HandlerGate(const HandlerGate&) = delete;
    HandlerGate& operator=(const HandlerGate&) = delete;

    void open() {
        *m_opened = true;
        m_opened->notify_all();
    }
    // The wait for a handler to hold: by value, as the handler may run after the gate went.
    std::function<void()> waiter() const {
        return [opened = m_opened] { opened->wait(false); };
    }

private:
    std::shared_ptr<std::atomic<bool>> m_opened = std::make_shared<std::atomic<bool>>(false);
};

} // namespace orva::test
