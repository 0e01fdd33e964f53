// The Linux host does not dim a screen of its own: the wake lock is only logged.
#include "host/Platform.h"
#include "host/ScreenIdle.h"
#include "host/SystemLog.h"

namespace orva::host {
namespace {

class LoggingScreenIdle final : public ScreenIdle {
public:
    void setIdleTimerDisabled(bool disabled) override {
        systemLog().write(disabled ? "[screen] wake lock on" : "[screen] wake lock off");
    }
};

} // namespace

ScreenIdle& screenIdle() {
    static LoggingScreenIdle s_logging;
    ScreenIdle* idle = platform().screenIdle;
    return idle ? *idle : s_logging;
}

} // namespace orva::host
