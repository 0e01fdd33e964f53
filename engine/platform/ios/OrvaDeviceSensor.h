// OrvaDeviceSensor: samples the host's motion sensor 60 times a second while the script has it
// switched on and hands each sample to input delivery as a "devicemotion" and a
// "deviceorientation" record (W3C DeviceOrientation angle conventions, compass turned by 90
// degrees). States: off, armed (switched on, no timer: in the background) and sampling; it
// follows the host's background and foreground notifications itself. Main thread only.
#pragma once

#include "host/RunLoop.h"

#include <memory>

namespace orva {

struct DeviceMotionEvent;
struct DeviceOrientationEvent;

class OrvaDeviceSensor {
public:
    static OrvaDeviceSensor* GetInstance();

    void active(bool on) { m_bActive = on; }
    bool isActive() const { return m_bActive; }
    bool isSampling() const { return !m_pUpdateTimer.expired(); }

    void start();
    void stop();
    void update();

    // Accelerations in m/s2, rotation rate in deg/s, interval in ms.
    static DeviceMotionEvent makeDeviceMotionEvent(float ax, float ay, float az, float agx, float agy,
                                                   float agz, float rx, float ry, float rz, float interval);
    // Attitude in radians.
    static DeviceOrientationEvent makeDeviceOrientationEvent(double pitch, double roll, double yaw);

    void postDeviceMotionEvent(float ax, float ay, float az, float agx, float agy, float agz, float rx,
                               float ry, float rz, float interval);
    void postDeviceOrientationEvent(double pitch, double roll, double yaw);

private:
    OrvaDeviceSensor() = default;

    // Lives in the timer's task: when the main loop goes away with its timers, the sensor
    // sees its timer gone instead of keeping a stale one.
    struct UpdateTimer {
        host::RunLoop* loop = nullptr;
        host::RunLoop::TimerId id = 0;
    };

    bool m_bActive = false;
    std::weak_ptr<UpdateTimer> m_pUpdateTimer;
};

} // namespace orva
