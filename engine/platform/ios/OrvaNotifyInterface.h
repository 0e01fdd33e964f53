// OrvaNotifyInterface: what the bridge asks of the local-notification service. Notifications
// are told apart by the script's integer id; start times count milliseconds from now.
#pragma once

#include <cstdint>
#include <string>

namespace orva {

class OrvaNotifyInterface {
public:
    virtual ~OrvaNotifyInterface() = default;
    // Repeat types 0-5: every year, month, day, hour, minute, second; others: once.
    virtual void setRepeatNotify(int32_t id, int64_t startTime, int32_t repeateType,
                                 const std::string& tickerText, const std::string& titleText,
                                 const std::string& desc) = 0;
    virtual void setOnceNotify(int32_t id, int64_t startTime, const std::string& tickerText,
                               const std::string& titleText, const std::string& desc) = 0;
    virtual void deleteOnceNotify(int32_t id) = 0;
    virtual void deleteAllNotify() = 0;
};

} // namespace orva
