// MotionSensor: the device-motion service the sensor object samples. Values are the
// platform's raw ones: accelerations in g, rotation rate in rad/s, attitude in radians.
// Main thread only. The Linux host has no sensor; tests drive a double.
#pragma once

namespace orva::host {

struct MotionSample {
    double userAcceleration[3] = {0, 0, 0}; // gravity removed
    double gravity[3] = {0, 0, 0};
    double rotationRate[3] = {0, 0, 0};
    double pitch = 0, roll = 0, yaw = 0;
};

class MotionSensor {
public:
    virtual ~MotionSensor() = default;
    virtual bool isDeviceMotionAvailable() = 0;
    virtual void startUpdates(double intervalSeconds) = 0;
    virtual void stopUpdates() = 0;
    // The latest sample; all zero before the first one.
    virtual MotionSample latestSample() = 0;
};

// The platform's sensor, or the Linux one (no device motion) when none is installed.
MotionSensor& motionSensor();

} // namespace orva::host
