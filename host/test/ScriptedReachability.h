// ScriptedReachability: a reachability monitor whose status the test sets; changes are posted
// like the real monitor's while the notifier runs. Installs itself into the platform.
#pragma once

#include "host/Reachability.h"

#include <atomic>

namespace orva::host {

class ScriptedReachability final : public Reachability {
public:
    explicit ScriptedReachability(int status = 1);
    ~ScriptedReachability() override;

    void startNotifier() override { m_running = true; }
    void stopNotifier() override { m_running = false; }
    int currentReachabilityStatus() override { return m_status; }
    void setStatus(int status);

private:
    std::atomic<int> m_status;
    std::atomic<bool> m_running{false};
    Reachability* m_previous;
};

} // namespace orva::host
