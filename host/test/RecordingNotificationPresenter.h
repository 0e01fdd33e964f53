// RecordingNotificationPresenter: keeps every notification shown and the last badge number for
// a test to read. Installs itself as the notification presenter for its lifetime.
#pragma once

#include "host/NotificationPresenter.h"

#include <mutex>
#include <vector>

namespace orva::host {

class RecordingNotificationPresenter final : public NotificationPresenter {
public:
    RecordingNotificationPresenter();
    ~RecordingNotificationPresenter() override;

    void present(const LocalNotification& notification) override;
    void setBadgeNumber(int32_t badge) override;

    std::vector<LocalNotification> shown() const;
    int32_t badge() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<LocalNotification> m_shown;
    int32_t m_badge = -1;
};

} // namespace orva::host
