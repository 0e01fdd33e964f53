// SystemSound: the platform's short system sounds and vibrations by sound id (4095 is the
// standard vibration; 1519-1521 the light taps). Main thread only. Headless, logged.
#pragma once

namespace orva::host {

class SystemSound {
public:
    virtual ~SystemSound() = default;
    virtual void play(unsigned soundId) = 0;
};

// The platform's player, or the logging one when none is installed.
SystemSound& systemSound();

} // namespace orva::host
