/*
 * Stands in for four platform services at once, saving the earlier pointers and restoring them on
 * destruction, so nested instances must end in reverse order. Calls are recorded in public fields,
 * while handlers of unfinished tasks stay in a map.
 */
#include "host/test/RecordingSystemUI.h"

#include "host/Platform.h"

namespace orva::host {

RecordingSystemUI::RecordingSystemUI()
    : m_pPlatform(&platform()), m_previousOpener(m_pPlatform->urlOpener),
      m_previousSound(m_pPlatform->systemSound), m_previousLaunch(m_pPlatform->launchScreen),
      m_previousTasks(m_pPlatform->backgroundTasks) {
    m_pPlatform->urlOpener = this;
    m_pPlatform->systemSound = this;
    m_pPlatform->launchScreen = this;
    m_pPlatform->backgroundTasks = this;
}

RecordingSystemUI::~RecordingSystemUI() {
    m_pPlatform->urlOpener = m_previousOpener;
    m_pPlatform->systemSound = m_previousSound;
    m_pPlatform->launchScreen = m_previousLaunch;
    m_pPlatform->backgroundTasks = m_previousTasks;
}

bool RecordingSystemUI::show(const std::string& layoutName, double x, double y, double width, double height) {
    launchLayout = layoutName;
    launchVisible = true;
    launchFrame[0] = x;
    launchFrame[1] = y;
    launchFrame[2] = width;
    launchFrame[3] = height;
    return true;
}

BackgroundTasks::TaskId RecordingSystemUI::begin(std::function<void()> expirationHandler) {
    // Ids start at 1, and since end does not shorten begun, begin after end(1) gives 2.
    const TaskId id = begun.size() + 1;
    begun.push_back(id);
    m_mapTasks[id] = std::move(expirationHandler);
    return id;
}

void RecordingSystemUI::end(TaskId id) {
    ended.push_back(id);
    m_mapTasks.erase(id);
}

bool RecordingSystemUI::expire(TaskId id) {
    auto it = m_mapTasks.find(id);
    if (it == m_mapTasks.end()) return false;
    // Copied because the handler may call end for this id, erasing the entry while it runs.
    // Otherwise the task stays, and can expire again, until end is called.
    auto handler = it->second;
    if (handler) handler();
    return true;
}

} // namespace orva::host
