/*
 * Queues permission requests until answer() settles them all at once from a second thread.
 */
#include "host/test/ScriptedMicrophonePermission.h"

#include "host/Platform.h"

#include <thread>

namespace orva::host {

ScriptedMicrophonePermission::ScriptedMicrophonePermission(Status status)
    : m_eStatus(status), m_previous(platform().microphonePermission) {
    platform().microphonePermission = this;
}

ScriptedMicrophonePermission::~ScriptedMicrophonePermission() {
    platform().microphonePermission = m_previous;
}

void ScriptedMicrophonePermission::requestAccess(std::function<void(bool granted)> done) {
    ++m_nRequests;
    m_vPending.push_back(std::move(done));
}

bool ScriptedMicrophonePermission::answer(bool granted) {
    if (m_vPending.empty()) return false;
    // Set before the callbacks run, so one that reads status() sees the answer.
    m_eStatus = granted ? Status::Authorized : Status::Denied;
    std::vector<std::function<void(bool)>> pending;
    // Emptying the queue first leaves a request made inside a callback pending for the next
    // answer().
    pending.swap(m_vPending);
    // Joined, so the callbacks have finished when answer() returns.
    std::thread([pending = std::move(pending), granted] {
        for (const auto& done : pending)
            done(granted);
    }).join();
    return true;
}

} // namespace orva::host
