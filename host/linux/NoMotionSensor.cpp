// The Linux host has no motion sensor: device motion is never available.
#include "host/MotionSensor.h"
#include "host/Platform.h"

namespace orva::host {
namespace {

class NoMotionSensor final : public MotionSensor {
public:
    bool isDeviceMotionAvailable() override { return false; }
    void startUpdates(double) override {}
    void stopUpdates() override {}
    MotionSample latestSample() override { return {}; }
};

} // namespace

MotionSensor& motionSensor() {
    static NoMotionSensor s_none;
    MotionSensor* sensor = platform().motionSensor;
    return sensor ? *sensor : s_none;
}

} // namespace orva::host
