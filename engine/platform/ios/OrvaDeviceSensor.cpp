/*
 * Polls the host's motion sensor from a repeating main-loop timer and turns each sample into two
 * input records. The script's switch has to be on before start does anything, and stop also
 * returns early once the switch is off, so stop has to come before active(false). Each tick runs
 * update, which converts units and passes the values through the make functions to JSInput.
 */
#include "platform/ios/OrvaDeviceSensor.h"

#include "core/JCLog.h"
#include "core/JSInput.h"
#include "host/MotionSensor.h"
#include "host/NotificationCenter.h"
#include "host/Platform.h"

#include <chrono>
#include <cmath>
#include <cstring>

namespace orva {

namespace {

constexpr double kGravity = 9.80665;
constexpr double kPi = 3.14159265358979323846;
constexpr double kRadToDeg = 180.0 / kPi;
// The nominal period sent with every motion record, not a measured time between samples.
constexpr float kInterval = 16.666666f;

} // namespace

OrvaDeviceSensor* OrvaDeviceSensor::GetInstance() {
    // The static initialiser registers both observers once, on first use. Their start and stop
    // calls do nothing while the script's switch is off.
    static OrvaDeviceSensor* s_instance = [] {
        auto* sensor = new OrvaDeviceSensor();
        // The background pauses sampling without touching the script's switch.
        auto& center = host::NotificationCenter::defaultCenter();
        center.addObserver(sensor, host::kDidEnterBackground,
                           [sensor](const host::Notification&) { sensor->stop(); });
        center.addObserver(sensor, host::kWillEnterForeground,
                           [sensor](const host::Notification&) { sensor->start(); });
        return sensor;
    }();
    return s_instance;
}

void OrvaDeviceSensor::start() {
    // The isSampling test keeps a second start from adding another timer.
    if (!m_bActive || isSampling()) return;
    host::MotionSensor& sensor = host::motionSensor();
    if (sensor.isDeviceMotionAvailable())
        sensor.startUpdates(1.0 / 60.0);
    else
        logString("This device do not support deviceMotion");
    host::RunLoop* loop = host::platform().mainLoop;
    if (!loop) return;
    auto timer = std::make_shared<UpdateTimer>();
    timer->loop = loop;
    // The task's copy of timer is the lasting owner, since m_pUpdateTimer is weak. When the loop
    // drops the task, isSampling turns false by itself.
    timer->id = loop->addRepeatingTimer(std::chrono::microseconds(16667), [timer] {
        (void)timer;
        OrvaDeviceSensor::GetInstance()->update();
    });
    if (timer->id != 0) m_pUpdateTimer = timer;
}

void OrvaDeviceSensor::stop() {
    std::shared_ptr<UpdateTimer> timer = m_pUpdateTimer.lock();
    if (!m_bActive || !timer) return;
    host::motionSensor().stopUpdates();
    // The local shared_ptr keeps the loop and id readable while cancelTimer releases the task that
    // owns them.
    m_pUpdateTimer.reset();
    timer->loop->cancelTimer(timer->id);
}

void OrvaDeviceSensor::update() {
    host::MotionSensor& sensor = host::motionSensor();
    if (!sensor.isDeviceMotionAvailable()) return;
    const host::MotionSample s = sensor.latestSample();
    const double* a = s.userAcceleration;
    const double* g = s.gravity;
    const double* r = s.rotationRate;
    // Samples are scaled from g to m/s2 and from rad/s to deg/s. With no user acceleration and
    // gravity -1 on z, az is 0 and agz is about -9.81.
    postDeviceMotionEvent(float(a[0] * kGravity), float(a[1] * kGravity), float(a[2] * kGravity),
                          float((a[0] + g[0]) * kGravity), float((a[1] + g[1]) * kGravity),
                          float((a[2] + g[2]) * kGravity), float(r[0] * kRadToDeg), float(r[1] * kRadToDeg),
                          float(r[2] * kRadToDeg), kInterval);
    postDeviceOrientationEvent(s.pitch, s.roll, s.yaw);
}

DeviceMotionEvent OrvaDeviceSensor::makeDeviceMotionEvent(float ax, float ay, float az, float agx, float agy,
                                                          float agz, float rx, float ry, float rz,
                                                          float interval) {
    DeviceMotionEvent e;
    std::strcpy(e.m_sType, "devicemotion");
    e.m_nType = 15;
    e.ax = ax;
    e.ay = ay;
    e.az = az;
    e.agx = agx;
    e.agy = agy;
    e.agz = agz;
    e.ra = rx;
    e.rb = ry;
    e.rg = rz;
    e.interval = interval;
    return e;
}

DeviceOrientationEvent OrvaDeviceSensor::makeDeviceOrientationEvent(double pitch, double roll, double yaw) {
    const double cP = std::cos(pitch), sP = std::sin(pitch);
    const double cR = std::cos(roll), sR = std::sin(roll);
    const double cY = std::cos(yaw), sY = std::sin(yaw);
    // The sign of A picks one of two equivalent angle sets, so that gamma stays within -90 to 90
    // degrees and beta takes the rest. Pitch 30 and roll 180 degrees give A < 0, beta 180 - 30 =
    // 150 and gamma about 0.
    const double A = cP * cR;
    double alpha, beta, gamma;
    auto positive = [&] {
        alpha = std::atan2(cP * sY, cP * cY);
        beta = std::asin(sP);
    };
    auto negative = [&] {
        alpha = std::atan2(-cP * sY, -cP * cY);
        const double b = std::asin(sP);
        beta = b > 0 ? kPi - b : -kPi - b;
    };
    if (A > 0) {
        positive();
        gamma = std::atan2(cP * sR, cP * cR);
    } else if (A < 0) {
        negative();
        gamma = std::atan2(-cP * sR, -cP * cR);
    } else if (-sR * cP > 0) {
        positive();
        gamma = -kPi / 2;
    } else if (-sR * cP < 0) {
        negative();
        gamma = -kPi / 2;
    } else {
        // Here cos(pitch) is 0, so yaw and roll turn about the same axis; gamma is fixed at 0 and
        // alpha takes the whole turn.
        alpha = std::atan2(cR * sY + sR * sP * cY, cY * cR - sR * sP * sY);
        beta = sP > 0 ? kPi / 2 : -kPi / 2;
        gamma = 0;
    }
    const double a = (alpha > 0 ? alpha : alpha + 2 * kPi) * kRadToDeg;
    DeviceOrientationEvent e;
    std::strcpy(e.m_sType, "deviceorientation");
    e.m_nType = 16;
    // a lies above 0 and up to 360, as an alpha of 0 was raised to a full turn. Adding 90 with
    // wrap-around gives 100 for 10, 30 for 300 and 90 for 360.
    e.alpha = float(a >= 0 && a <= 270 ? a + 90 : a - 270);
    e.beta = float(beta * kRadToDeg);
    e.gamma = float(gamma * kRadToDeg);
    return e;
}

void OrvaDeviceSensor::postDeviceMotionEvent(float ax, float ay, float az, float agx, float agy, float agz,
                                             float rx, float ry, float rz, float interval) {
    JSInput::getInstance()->onDeviceMotionEvent(
        makeDeviceMotionEvent(ax, ay, az, agx, agy, agz, rx, ry, rz, interval));
}

void OrvaDeviceSensor::postDeviceOrientationEvent(double pitch, double roll, double yaw) {
    JSInput::getInstance()->onDeviceOrientationEvent(makeDeviceOrientationEvent(pitch, roll, yaw));
}

} // namespace orva
