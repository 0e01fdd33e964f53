/*
 * Holds a status the test can change and posts a notification for real changes while the notifier
 * runs.
 */
#include "host/test/ScriptedReachability.h"

#include "host/NotificationCenter.h"
#include "host/Platform.h"

namespace orva::host {

ScriptedReachability::ScriptedReachability(int status)
    : m_status(status), m_previous(platform().reachability) {
    platform().reachability = this;
}

ScriptedReachability::~ScriptedReachability() {
    platform().reachability = m_previous;
}

void ScriptedReachability::setStatus(int status) {
    // exchange() stores the status even when nothing is posted; setting 1 over 1 stays silent.
    if (m_status.exchange(status) == status || !m_running) return;
    NotificationCenter::defaultCenter().post({kReachabilityChanged, {{"status", status}}});
}

} // namespace orva::host
