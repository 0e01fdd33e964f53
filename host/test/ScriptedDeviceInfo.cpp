/*
 * Holds the platform's device-info slot for its lifetime; vmStatistics() copies out the test's
 * figures, or fails and leaves the caller's struct unchanged.
 */
#include "host/test/ScriptedDeviceInfo.h"

#include "host/Platform.h"

namespace orva::host {

ScriptedDeviceInfo::ScriptedDeviceInfo() : m_previous(platform().deviceInfo) {
    platform().deviceInfo = this;
}

ScriptedDeviceInfo::~ScriptedDeviceInfo() {
    platform().deviceInfo = m_previous;
}

bool ScriptedDeviceInfo::vmStatistics(VMStatistics& r_stats) {
    if (!m_bHasStatistics) return false;
    r_stats = m_stats;
    return true;
}

} // namespace orva::host
