// The Linux host has no permission system: the question is logged and answered by policy.
#include "host/MicrophonePermission.h"
#include "host/Platform.h"
#include "host/RunLoop.h"
#include "host/SystemLog.h"

namespace orva::host {

void PolicyMicrophonePermission::requestAccess(std::function<void(bool granted)> done) {
    systemLog().write(std::string("[permission] microphone asked, answered ") + (m_bGrant ? "yes" : "no"));
    // Only the first request is decided by m_bGrant. Once denied, a later request still gets false
    // even if m_bGrant has become true, because the status is no longer NotDetermined.
    if (m_eStatus == Status::NotDetermined) m_eStatus = m_bGrant ? Status::Authorized : Status::Denied;
    const bool granted = m_eStatus == Status::Authorized;
    RunLoop* loop = platform().mainLoop;
    // Without a loop, or when post returns false, done runs right here, before requestAccess
    // returns, so callers must be ready for both orders.
    if (!loop || !loop->post([done, granted] { done(granted); })) done(granted);
}

MicrophonePermission& microphonePermission() {
    MicrophonePermission* permission = platform().microphonePermission;
    return permission ? *permission : policyMicrophonePermission();
}

PolicyMicrophonePermission& policyMicrophonePermission() {
    static PolicyMicrophonePermission s_policy;
    return s_policy;
}

} // namespace orva::host
