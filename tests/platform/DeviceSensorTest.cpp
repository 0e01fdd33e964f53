/*
 * Checks the shared device sensor at three levels: the records it builds, its switch and sampling
 * on a main run loop, and the events a script gets from a running engine in thread modes 1 and 2.
 * A scripted motion source supplies the samples; without one, start() logs a message. The sensor
 * is a singleton, so tests that switch it on also switch it off, and those that install their own
 * loop put the old one back; otherwise state would carry over into the next test.
 */
#include "core/JSInput.h"
#include "core/quarnRuntime.h"
#include "host/NotificationCenter.h"
#include "host/Platform.h"
#include "host/RunLoop.h"
#include "host/test/ScriptedMotionSensor.h"
#include "platform/ios/OrvaDeviceSensor.h"
#include "support/EngineHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace orva;
using orva::test::EngineHost;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Clears both halves of the state: stop() alone leaves isActive() true, so a later foreground
// notification would start sampling again.
void switchOff() {
    OrvaDeviceSensor* sensor = OrvaDeviceSensor::GetInstance();
    sensor->stop();
    sensor->active(false);
}

} // namespace

TEST(DeviceSensorRecords, OrientationAnglesFollowTheDeviceOrientationConventions) {
    // In these cases alpha is yaw in degrees plus 90, so a yaw of pi/2 gives 90 + 90 = 180; beta
    // and gamma are pitch and roll in degrees, pi/6 giving 30 and pi/4 giving 45.
    struct Case {
        double pitch, roll, yaw;
        float alpha, beta, gamma;
    } cases[] = {
        {0, 0, 0, 90, 0, 0},        {0, 0, kPi / 2, 180, 0, 0},
        {0, 0, kPi, 270, 0, 0},     {kPi / 6, 0, 0, 90, 30, 0},
        {0, kPi / 4, 0, 90, 0, 45}, {kPi / 2, 0, 0, 90, 90, 0}, // on edge: A is 0, pitch decides
    };
    for (const Case& c : cases) {
        DeviceOrientationEvent e = OrvaDeviceSensor::makeDeviceOrientationEvent(c.pitch, c.roll, c.yaw);
        EXPECT_STREQ(e.m_sType, "deviceorientation");
        EXPECT_EQ(e.m_nType, 16);
        EXPECT_NEAR(e.alpha, c.alpha, 1e-3) << c.pitch << " " << c.roll << " " << c.yaw;
        EXPECT_NEAR(e.beta, c.beta, 1e-3) << c.pitch << " " << c.roll << " " << c.yaw;
        EXPECT_NEAR(e.gamma, c.gamma, 1e-3) << c.pitch << " " << c.roll << " " << c.yaw;
    }
}

TEST(DeviceSensorRecords, EqualValuesGiveByteEqualRecords) {
    DeviceMotionEvent a = OrvaDeviceSensor::makeDeviceMotionEvent(1, 2, 3, 4, 5, 6, 7, 8, 9, 16.666666f);
    DeviceMotionEvent b = OrvaDeviceSensor::makeDeviceMotionEvent(1, 2, 3, 4, 5, 6, 7, 8, 9, 16.666666f);
    // memcmp also covers padding and the unused tail of m_sType, so equal fields alone are not
    // enough: the whole record has to be filled in.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    EXPECT_STREQ(a.m_sType, "devicemotion");
    EXPECT_EQ(a.m_nType, 15);
    for (size_t i = std::strlen(a.m_sType); i < sizeof a.m_sType; ++i)
        ASSERT_EQ(a.m_sType[i], 0);
    DeviceOrientationEvent c = OrvaDeviceSensor::makeDeviceOrientationEvent(0.1, 0.2, 0.3);
    DeviceOrientationEvent d = OrvaDeviceSensor::makeDeviceOrientationEvent(0.1, 0.2, 0.3);
    EXPECT_EQ(std::memcmp(&c, &d, sizeof c), 0);
}

namespace {

class DeviceSensorStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous = host::platform().mainLoop;
        host::platform().mainLoop = loop.get();
    }
    // The sensor is switched off while the test's loop is still installed; the loop itself goes
    // later, with the fixture's members.
    void TearDown() override {
        switchOff();
        host::platform().mainLoop = previous;
    }
    host::ScriptedMotionSensor motion;
    std::unique_ptr<host::RunLoop> loop = std::make_unique<host::RunLoop>();
    host::RunLoop* previous = nullptr;
    OrvaDeviceSensor* sensor = OrvaDeviceSensor::GetInstance();
};

} // namespace

TEST_F(DeviceSensorStateTest, SwitchingOnTwiceStartsOneTimerAndOffWhileOffDoesNothing) {
    sensor->stop();
    EXPECT_FALSE(sensor->isSampling());
    sensor->start(); // not switched on: nothing
    EXPECT_FALSE(sensor->isSampling());
    EXPECT_EQ(motion.starts(), 0);

    sensor->active(true);
    sensor->start();
    // The second start() finds sampling already on and must not begin motion updates again, so
    // starts() stays at 1.
    sensor->start();
    EXPECT_TRUE(sensor->isSampling());
    EXPECT_EQ(motion.starts(), 1);
    EXPECT_NEAR(motion.interval(), 1.0 / 60, 1e-9);

    // Background and foreground: sampling and armed, the switch untouched.
    sensor->stop();
    EXPECT_FALSE(sensor->isSampling());
    EXPECT_FALSE(motion.updating());
    EXPECT_TRUE(sensor->isActive());
    sensor->start();
    EXPECT_TRUE(sensor->isSampling());
    EXPECT_EQ(motion.starts(), 2);
}

TEST_F(DeviceSensorStateTest, TheBackgroundPausesSamplingAndTheForegroundResumesIt) {
    auto& center = host::NotificationCenter::defaultCenter();
    center.post({host::kWillEnterForeground, {}}); // switched off: starts nothing
    EXPECT_FALSE(sensor->isSampling());
    sensor->active(true);
    sensor->start();
    center.post({host::kDidEnterBackground, {}});
    EXPECT_FALSE(sensor->isSampling());
    EXPECT_FALSE(motion.updating());
    EXPECT_TRUE(sensor->isActive());
    center.post({host::kWillEnterForeground, {}});
    EXPECT_TRUE(sensor->isSampling());
    EXPECT_TRUE(motion.updating());
}

TEST_F(DeviceSensorStateTest, AMainLoopThatGoesAwayTakesTheTimerWithIt) {
    sensor->active(true);
    sensor->start();
    ASSERT_TRUE(sensor->isSampling());
    // No stop() comes first: the end of the loop alone has to turn isSampling() false.
    // platform().mainLoop keeps the old address until the new loop is stored in it, which must
    // therefore happen before start().
    loop.reset();
    EXPECT_FALSE(sensor->isSampling());
    loop = std::make_unique<host::RunLoop>();
    host::platform().mainLoop = loop.get();
    sensor->start();
    EXPECT_TRUE(sensor->isSampling());
}

TEST(DeviceSensorWithoutMotion, SaysSoOnStartAndSendsNothing) {
    host::CapturingSystemLog log;
    host::RunLoop loop;
    host::RunLoop* previous = host::platform().mainLoop;
    host::platform().mainLoop = &loop;
    OrvaDeviceSensor* sensor = OrvaDeviceSensor::GetInstance();
    sensor->active(true);
    sensor->start(); // the Linux host: no device motion
    EXPECT_TRUE(log.contains("This device do not support deviceMotion"));
    EXPECT_TRUE(sensor->isSampling());
    switchOff();
    host::platform().mainLoop = previous;
}

namespace {

// full holds ten floats, as many as the handler logs for a motion event, while shortView covers
// only the last eight of outer's twelve. The handler logs just the first event of each kind, and
// useBuffer sets both counters back to 0 to make it log again.
const char* kMotionGame = R"(
var full = new ArrayBuffer(40);
// A 32-byte view into a 48-byte buffer, framed by sentinels.
var outer = new ArrayBuffer(48);
new Float32Array(outer).fill(7);
var shortView = new Float32Array(outer, 16, 8);
var motions = 0, orientations = 0;
function fixed(list) { return Array.prototype.map.call(list, function (v) { return v.toFixed(3); }).join(','); }
quarn.setDeviceMotionEvtFunction(function (type, a, b, g) {
  if (type == 'devicemotion') {
    if (motions++ == 0) console.log('motion ' + fixed(current instanceof ArrayBuffer ? new Float32Array(current) : current));
  } else if (type == 'deviceorientation') {
    if (orientations++ == 0) console.log('orient ' + fixed([a, b, g]));
  }
});
var current;
function useBuffer(b) { current = b; quarn.setBuffer(b); motions = 0; orientations = 0; }
useBuffer(full);
console.log('ready');
)";

class DeviceSensorScriptTest : public ::testing::TestWithParam<int> {
protected:
    // The sample is in place before the engine starts. Acceleration is in g and angles are in
    // radians; the expected values below are in m/s² and degrees.
    void SetUp() override {
        host::MotionSample s;
        s.userAcceleration[0] = 0.1;
        s.userAcceleration[1] = 0.2;
        s.userAcceleration[2] = -0.1;
        s.gravity[2] = -1;
        s.rotationRate[0] = kPi;
        s.yaw = kPi / 2;
        motion.setSample(s);
        EngineHost::Options o;
        o.threadMode = GetParam();
        o.files = {{"game/index.js", kMotionGame}};
        host = std::make_unique<EngineHost>(o);
        ASSERT_TRUE(host->runUntilLogged("ready"));
    }
    void TearDown() override {
        switchOff();
        host.reset();
    }
    // Gives the rest of the first entry that begins with the prefix; rfind with position 0 tests
    // the start alone. Empty means no such entry, or nothing after the prefix.
    std::string logged(const std::string& prefix) {
        for (auto& e : host->log().entries())
            if (e.rfind(prefix, 0) == 0) return e.substr(prefix.size());
        return "";
    }

    host::ScriptedMotionSensor motion;
    std::unique_ptr<EngineHost> host;
};

} // namespace

TEST_P(DeviceSensorScriptTest, SamplesReachTheHandlerWithTheSharedBufferWritten) {
    host->runtime().runJS("quarn.setSensorAble(true);");
    ASSERT_TRUE(host->runUntilLogged("motion "));
    ASSERT_TRUE(host->runUntilLogged("orient "));
    EXPECT_TRUE(motion.updating());
    // Including gravity, rotation rate, without gravity, interval.
    EXPECT_EQ(logged("motion "), "0.981,1.961,-10.787,180.000,0.000,0.000,0.981,1.961,-0.981,16.667");
    EXPECT_EQ(logged("orient "), "180.000,0.000,0.000");

    host->runtime().runJS("quarn.setSensorAble(false); console.log('off');");
    ASSERT_TRUE(host->runUntil([&] { return !motion.updating(); }));
    // Two frames let events already on their way arrive before the log is cleared. Then motions
    // goes back to 0, since the handler would otherwise be silent whether or not samples still
    // came.
    host->runFrames(2);
    host->log().clear();
    host->runtime().runJS("motions = 0; console.log('counted');");
    ASSERT_TRUE(host->runUntilLogged("counted"));
    host->runFrames(6);
    EXPECT_FALSE(host->log().contains("motion "));
}

TEST_P(DeviceSensorScriptTest, AShortBufferIsNotWritten) {
    // The buffer is changed before the sensor is switched on, so no sample can reach the handler
    // with the full buffer in place.
    host->runtime().runJS("useBuffer(shortView); quarn.setSensorAble(true);");
    ASSERT_TRUE(host->runUntilLogged("motion "));
    EXPECT_EQ(logged("motion "), "7.000,7.000,7.000,7.000,7.000,7.000,7.000,7.000");
    host->runtime().runJS("console.log('outer ' + fixed(new Float32Array(outer)));");
    ASSERT_TRUE(host->runUntilLogged("outer "));
    EXPECT_EQ(logged("outer "), "7.000,7.000,7.000,7.000,7.000,7.000,7.000,7.000,7.000,7.000,7.000,7.000");
}

INSTANTIATE_TEST_SUITE_P(BothThreadModes, DeviceSensorScriptTest, ::testing::Values(1, 2),
                         [](const auto& p) { return p.param == 1 ? "Single" : "Double"; });
