// ScreenIdle: the platform's idle timer, which lets the screen dim and lock when nobody
// touches it. Disabling it keeps the screen awake. Main thread only.
#pragma once

namespace orva::host {

class ScreenIdle {
public:
    virtual ~ScreenIdle() = default;
    virtual void setIdleTimerDisabled(bool disabled) = 0;
};

// The platform's idle timer, or the logging one when none is installed.
ScreenIdle& screenIdle();

} // namespace orva::host
