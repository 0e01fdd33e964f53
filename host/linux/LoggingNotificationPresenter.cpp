// Headless notifications: the log is the screen, so a notification that falls due is written
// there with its title and body (texts the game wrote for the player to read).
#include "host/NotificationPresenter.h"
#include "host/Platform.h"
#include "host/SystemLog.h"

#include <atomic>

namespace orva::host {
namespace {

class LoggingNotificationPresenter final : public NotificationPresenter {
public:
    void present(const LocalNotification& n) override {
        systemLog().write("[notification] " + std::to_string(n.id) + " " + n.title + ": " + n.body);
    }
    void setBadgeNumber(int32_t badge) override {
        if (badge == m_nBadge.exchange(badge)) return;
        systemLog().write("[notification] badge " + std::to_string(badge));
    }

private:
    std::atomic<int32_t> m_nBadge{0};
};

std::atomic<NotificationPresenter*> s_installed{nullptr};

} // namespace

NotificationPresenter& loggingNotificationPresenter() {
    static LoggingNotificationPresenter s_presenter;
    return s_presenter;
}

NotificationPresenter& notificationPresenter() {
    NotificationPresenter* presenter = s_installed.load();
    return presenter ? *presenter : loggingNotificationPresenter();
}

void setNotificationPresenter(NotificationPresenter* presenter) {
    s_installed = presenter;
}

} // namespace orva::host
