// MicrophonePermission: the platform's record of whether the user lets the app use the
// microphone, and its question to the user. Main thread only, except that the answer to a
// request may come on any thread. Headless, the question is logged and answered by policy
// (granted unless set otherwise) on the next turn of the main loop.
#pragma once

#include <functional>

namespace orva::host {

class MicrophonePermission {
public:
    enum class Status { NotDetermined, Restricted, Denied, Authorized };

    virtual ~MicrophonePermission() = default;
    virtual Status status() = 0;
    // Asks the user; done gets the answer, on any thread.
    virtual void requestAccess(std::function<void(bool granted)> done) = 0;
};

class PolicyMicrophonePermission final : public MicrophonePermission {
public:
    void setAnswer(bool grant) { m_bGrant = grant; }
    Status status() override { return m_eStatus; }
    void requestAccess(std::function<void(bool granted)> done) override;

private:
    Status m_eStatus = Status::NotDetermined;
    bool m_bGrant = true;
};

// The platform's permission, or the policy one when none is installed.
MicrophonePermission& microphonePermission();
PolicyMicrophonePermission& policyMicrophonePermission();

} // namespace orva::host
