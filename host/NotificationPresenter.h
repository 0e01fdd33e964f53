// NotificationPresenter: shows a local notification that falls due while the program runs,
// and the application's badge number. The engine's notification manager keeps the schedule
// (in a file store under the data folder) and decides when one is due; the presenter only
// shows it. Main thread only. Headless, it goes to the log.
#pragma once

#include <cstdint>
#include <string>

namespace orva::host {

struct LocalNotification {
    int32_t id = 0;
    std::string ticker;
    std::string title;
    std::string body;
    int32_t badge = 0;
    bool sound = true;      // the platform's default notification sound
    int64_t fireTimeMs = 0; // milliseconds since the epoch when it fell due
};

class NotificationPresenter {
public:
    virtual ~NotificationPresenter() = default;
    virtual void present(const LocalNotification& notification) = 0;
    virtual void setBadgeNumber(int32_t badge) = 0;
};

// The installed presenter, or the logging one.
NotificationPresenter& notificationPresenter();
// Null puts the logging one back.
void setNotificationPresenter(NotificationPresenter* presenter);
NotificationPresenter& loggingNotificationPresenter();

} // namespace orva::host
