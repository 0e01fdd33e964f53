// ScriptedMicrophonePermission: the microphone permission as the test sets it; a request is
// held until the test answers it, and the answer comes from another thread, as the
// platform's does. Installs itself into the platform for its lifetime.
#pragma once

#include "host/MicrophonePermission.h"

#include <vector>

namespace orva::host {

class ScriptedMicrophonePermission final : public MicrophonePermission {
public:
    explicit ScriptedMicrophonePermission(Status status = Status::Authorized);
    ~ScriptedMicrophonePermission() override;

    void setStatus(Status status) { m_eStatus = status; }
    Status status() override { return m_eStatus; }
    void requestAccess(std::function<void(bool granted)> done) override;

    size_t pendingRequests() const { return m_vPending.size(); }
    size_t requests() const { return m_nRequests; }
    // Answers every held request (the status follows the answer); false when none was held.
    bool answer(bool granted);

private:
    Status m_eStatus;
    std::vector<std::function<void(bool)>> m_vPending;
    size_t m_nRequests = 0;
    MicrophonePermission* m_previous;
};

} // namespace orva::host
