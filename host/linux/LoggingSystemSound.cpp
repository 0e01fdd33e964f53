// The Linux host has no vibration motor: system sounds are logged.
#include "host/Platform.h"
#include "host/SystemLog.h"
#include "host/SystemSound.h"

#include <string>

namespace orva::host {
namespace {

class LoggingSystemSound final : public SystemSound {
public:
    void play(unsigned soundId) override {
        systemLog().write("[sound] system sound " + std::to_string(soundId));
    }
};

} // namespace

SystemSound& systemSound() {
    static LoggingSystemSound s_logging;
    SystemSound* sound = platform().systemSound;
    return sound ? *sound : s_logging;
}

} // namespace orva::host
