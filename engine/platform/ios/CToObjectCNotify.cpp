// The local-notification entry points: on the caller's thread, straight to the notification
// manager, and only while the configuration's notification switch is on.
#include "core/quarnConfig.h"
#include "platform/ios/CToObjectC.h"
#include "platform/ios/OrvaNotifyManager.h"

namespace orva {

namespace {

// The switch is read on each call, so changing the configuration takes effect with the next
// request.
bool notificationsOn() {
    return quarnConfig::GetInstance()->m_bNotification;
}

// Null texts become empty strings, because building a std::string from a null pointer is
// undefined.
std::string text(const char* utf8) {
    return utf8 ? std::string(utf8) : std::string();
}

} // namespace

void CToObjectCSetRepeatNotify(int id, int64_t startTime, int repeatType, const char* ticker,
                               const char* title, const char* desc) {
    // With the switch off the request is dropped and not kept for later, so turning the switch on
    // does not bring it back.
    if (!notificationsOn()) return;
    OrvaNotifyManager::GetInstance()->setRepeatNotify(id, startTime, repeatType, text(ticker), text(title),
                                                      text(desc));
}

void CToObjectCSetOnceNotify(int id, int64_t startTime, const char* ticker, const char* title,
                             const char* desc) {
    if (!notificationsOn()) return;
    OrvaNotifyManager::GetInstance()->setOnceNotify(id, startTime, text(ticker), text(title), text(desc));
}

void CToObjectCDeleteOnceNotify(int id) {
    // Deleting obeys the switch as well: while it is off, notifications set earlier stay with the
    // manager.
    if (!notificationsOn()) return;
    OrvaNotifyManager::GetInstance()->deleteOnceNotify(id);
}

void CToObjectCDeleteAllNotify() {
    if (!notificationsOn()) return;
    OrvaNotifyManager::GetInstance()->deleteAllNotify();
}

} // namespace orva
