/*
 * Registers itself as the notification presenter and stores what it is given under a mutex, so
 * tests can read copies of it.
 */
#include "host/test/RecordingNotificationPresenter.h"

namespace orva::host {

RecordingNotificationPresenter::RecordingNotificationPresenter() {
    setNotificationPresenter(this);
}

RecordingNotificationPresenter::~RecordingNotificationPresenter() {
    // Leaves no presenter registered; one that was set before this object is not restored.
    setNotificationPresenter(nullptr);
}

void RecordingNotificationPresenter::present(const LocalNotification& notification) {
    std::lock_guard lock(m_mutex);
    m_shown.push_back(notification);
}

void RecordingNotificationPresenter::setBadgeNumber(int32_t badge) {
    std::lock_guard lock(m_mutex);
    m_badge = badge;
}

std::vector<LocalNotification> RecordingNotificationPresenter::shown() const {
    std::lock_guard lock(m_mutex);
    return m_shown;
}

int32_t RecordingNotificationPresenter::badge() const {
    std::lock_guard lock(m_mutex);
    return m_badge;
}

void RecordingNotificationPresenter::clear() {
    std::lock_guard lock(m_mutex);
    m_shown.clear();
    // Back to the initial value, which tells "no badge set" apart from a badge of 0.
    m_badge = -1;
}

} // namespace orva::host
