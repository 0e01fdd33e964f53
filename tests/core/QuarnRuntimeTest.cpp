/*
 * Drives one quarnRuntime through its host-facing calls and notifications and checks what it
 * records, with no game script behind it. Touch calls pass through the runtime's slot table and
 * come out as IOSTouch records in the fixture's sink, while rotations and keyboard notices arrive
 * through the process-wide notification centre. The config and runtime globals are shared state,
 * so set-up writes the folders and the orientation mask before the runtime exists. The last suite
 * boots a whole engine instead and follows file bytes from disk through the installed handler into
 * a decoded image.
 */
#include "core/quarnRuntime.h"
#include "core/JCQuarn.h"
#include "core/JCRuntimeGlobals.h"
#include "core/quarnConfig.h"
#include "host/NotificationCenter.h"
#include "host/Platform.h"
#include "host/test/ScriptedReachability.h"
#include "media/ImageFixtures.h"
#include "support/EngineHost.h"
#include "support/HeadlessGL.h"
#include "support/MainLoopThread.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace orva;
using host::Touch;

namespace {

// The runtime is built fresh for each test, on a view of 320 x 180 points at scale 2. Expectations
// in points and in pixels therefore differ by a factor of two.
class QuarnRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gl.ok()) << gl.error();
        host::platform().packagePath = package.path();
        host::platform().cachesPath = caches.path();
        // A mask holds one bit per orientation, 1 shifted left by its number. 24 is 8 + 16, which
        // admits the landscape orientations 3 and 4 only.
        quarnConfig::GetInstance()->m_nOrientationType = 24;
        runtime = std::make_unique<quarnRuntime>();
        // The sink is set before the view is attached, so no record can be missed.
        runtime->setTouchSink([this](const IOSTouch& t) { records.push_back(t); });
        runtime->initWithView(&gl.view(), 3, "http://127.0.0.1/index.js");
    }
    void TearDown() override {
        // The runtime goes here, on the main loop thread, and not with the members: records is
        // declared after it and would be destroyed first, leaving the sink writing into a dead
        // vector.
        main.runSync([&] { runtime.reset(); });
    }

    // The default phase is Began even for calls that end touches, so a test passes a phase
    // wherever the outcome depends on it.
    static Touch touch(uintptr_t id, float x, float y, Touch::Phase phase = Touch::Began) {
        return Touch{id, x, y, phase};
    }

    test::MainLoopThread main;
    test::HeadlessGL gl{320, 180, 2.0f};
    test::TempDir package, caches;
    host::ScriptedReachability reachability;
    std::unique_ptr<quarnRuntime> runtime;
    std::vector<IOSTouch> records;
};

} // namespace

TEST_F(QuarnRuntimeTest, SetUpRecordsMetricsFoldersAndCreatesTheEngineRoot) {
    EXPECT_EQ(quarnRuntime::GetIOSQuarnRuntime(), runtime.get());
    EXPECT_FLOAT_EQ(runtime->m_fRetinaValue, 2.0f);
    EXPECT_EQ(runtime->m_Resolution[0], 320);
    EXPECT_EQ(runtime->m_Resolution[1], 180);
    // The globals hold pixels: 320 points times scale 2 is 640, while m_Resolution keeps the
    // points.
    EXPECT_EQ(runtimeGlobals().screenWidth, 640);
    EXPECT_EQ(runtimeGlobals().screenHeight, 360);
    EXPECT_EQ(runtimeGlobals().resourceRoot, package.path() + "/");
    EXPECT_EQ(runtimeGlobals().packageCacheRoot, package.path() + "/cache");
    ASSERT_NE(JCQuarn::instance(), nullptr);
    EXPECT_EQ(JCQuarn::instance()->getLocalStoragePath(), caches.path() + "/localstorage/");
    EXPECT_TRUE(runtime->m_bEngineInited);
    EXPECT_EQ(runtime->checkNetworkState(), 5);
}

TEST_F(QuarnRuntimeTest, TwoFingersLandingTogetherTakeSlotsZeroAndOne) {
    runtime->touchesBegan({touch(1, 10.6f, 20.2f), touch(2, 30, 40)});
    ASSERT_GE(records.size(), 1u);
    EXPECT_EQ(records[0].type, 0);
    EXPECT_EQ(records[0].count, 1);
    EXPECT_EQ(records[0].id[0], 0);
    // Coordinates are truncated, not rounded: 10.6 becomes 10.
    EXPECT_EQ(records[0].x[0], 10);
    EXPECT_EQ(records[0].y[0], 20);
    // Entries beyond the count are filled with id -1 and x -100, so a reader that ignores the
    // count meets no stale finger.
    EXPECT_EQ(records[0].id[1], -1);
    EXPECT_EQ(records[0].x[1], -100);
    EXPECT_EQ(runtime->m_nTouchCount, 2);
    // The second finger is reported as a pointer-down with slot 1.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].type, 5);
    EXPECT_EQ(records[1].id[0], 1);
}

TEST_F(QuarnRuntimeTest, MovesAreCappedAtTenEntriesAndEndsReportTheRightRecords) {
    // Twelve moving fingers exceed the ten entries of one record. None of them began, so they have
    // no slot and their id is -1.
    std::vector<Touch> many;
    for (uintptr_t i = 1; i <= 12; ++i)
        many.push_back(touch(i, float(i), float(i), Touch::Moved));
    runtime->touchesMoved(many);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].type, 2);
    EXPECT_EQ(records[0].count, 10);
    EXPECT_EQ(records[0].id[0], -1); // not in the table

    records.clear();
    runtime->touchesBegan({touch(1, 1, 1)});
    runtime->touchesBegan({touch(2, 2, 2)});
    // Finger 2 is in the list but stationary, so only finger 1 ends. With another finger still
    // down the record is type 6, and type 1 is kept for the last one to leave.
    runtime->touchesEnded({touch(1, 1, 1, Touch::Ended), touch(2, 2, 2, Touch::Stationary)});
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].type, 6);
    EXPECT_EQ(records[2].count, 1);
    EXPECT_EQ(records[2].id[0], 0);
    runtime->touchesEnded({touch(2, 5, 6, Touch::Ended)});
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[3].type, 1);
    EXPECT_EQ(records[3].count, 1);
    // Finger 2 keeps slot 1 after slot 0 has been freed, because slots are not renumbered while a
    // finger is down.
    EXPECT_EQ(records[3].id[0], 1);
    EXPECT_EQ(records[3].x[0], 5);
}

TEST_F(QuarnRuntimeTest, CancellingThreeFingersSendsAPointerUpOfTwoThenTheLastUp) {
    runtime->touchesBegan({touch(1, 1, 1)});
    runtime->touchesBegan({touch(2, 2, 2), touch(3, 3, 3)});
    records.clear();
    // These touches still carry the phase Began, and cancelling ends them all the same. Two of the
    // three go in one type 6 record, and the one left, in slot 2, closes the gesture with type 1.
    runtime->touchesCancelled({touch(1, 1, 1), touch(2, 2, 2), touch(3, 3, 3)});
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].type, 6);
    EXPECT_EQ(records[0].count, 2);
    EXPECT_EQ(records[1].type, 1);
    EXPECT_EQ(records[1].id[0], 2);
    EXPECT_EQ(runtime->m_nTouchCount, 0);
}

TEST_F(QuarnRuntimeTest, KeyboardAppearingDropsTouchRecords) {
    host::NotificationCenter::defaultCenter().post({host::kKeyboardWillShow, {}});
    // The records stop between the will-show and did-show notices. The began is lost for good, yet
    // the later end of the same finger is still reported.
    runtime->touchesBegan({touch(1, 1, 1)});
    EXPECT_TRUE(records.empty());
    host::NotificationCenter::defaultCenter().post({host::kKeyboardDidShow, {}});
    runtime->touchesEnded({touch(1, 1, 1, Touch::Ended)});
    EXPECT_EQ(records.size(), 1u);
}

TEST_F(QuarnRuntimeTest, OrientationChangesFollowTheMask) {
    // The checks directly after each call count on the notification being handled before post
    // returns.
    auto rotate = [](long o) {
        host::NotificationCenter::defaultCenter().post({host::kOrientationDidChange, {{"orientation", o}}});
    };
    rotate(3);
    rotate(4); // landscape to landscape: accepted, no swap
    EXPECT_EQ(runtime->m_nCurrentOrientation, 4);
    EXPECT_FALSE(runtimeGlobals().resizePending);
    rotate(1); // portrait is not in mask 24
    EXPECT_EQ(runtime->m_nCurrentOrientation, 4);

    // 30 is 2 + 4 + 8 + 16, so portrait, orientation 1 with bit 2, is now allowed. Width and
    // height swap in points and in pixels.
    quarnConfig::GetInstance()->m_nOrientationType = 30;
    rotate(1);
    // The exchange reads the flag and clears it in one step.
    EXPECT_TRUE(runtimeGlobals().resizePending.exchange(false));
    EXPECT_EQ(runtimeGlobals().screenWidth, 360);
    EXPECT_EQ(runtimeGlobals().screenHeight, 640);
    EXPECT_EQ(runtime->m_Resolution[0], 180);
    EXPECT_EQ(gl.view().pixelWidth(), 360); // the view follows the device

    // These codes change neither the mask nor the resolution, which stays in portrait.
    for (int code : {3, 5, 11}) {
        runtime->setScreenOrientation(code);
        EXPECT_EQ(quarnConfig::GetInstance()->m_nOrientationType, 30);
        EXPECT_EQ(runtime->m_Resolution[0], 180);
    }
    // Code 0 narrows the mask to 8, orientation 3 alone, so the portrait screen has to turn back
    // to a width of 320.
    runtime->setScreenOrientation(0);
    EXPECT_EQ(quarnConfig::GetInstance()->m_nOrientationType, 8);
    EXPECT_EQ(runtime->m_Resolution[0], 320);
}

namespace {

// What the handler hands back for every file: a 3 x 1 image.
std::string s_replacement;

// The handler is a plain function pointer without user data, which is why the replacement bytes
// sit in a global. Each call returns a new array and keeps no pointer to it, so releasing it falls
// to the caller.
char* replaceWithWideImage(char*, int32_t* r_length) {
    auto* bytes = new char[s_replacement.size()];
    std::memcpy(bytes, s_replacement.data(), s_replacement.size());
    *r_length = int32_t(s_replacement.size());
    return bytes;
}

class FileDataHandlerTest : public ::testing::TestWithParam<int> {
protected:
    void TearDown() override {
        // The handler is taken out while the runtime still exists. The host is null when a test
        // fails before creating it.
        if (host) host->runtime().setFileDataHandler(nullptr);
        host.reset();
    }
    std::unique_ptr<test::EngineHost> host;
};

} // namespace

// The entry object's handler sees the bytes of every file the game loads.
TEST_P(FileDataHandlerTest, TheEntryObjectInstallsTheHandlerLoadsGoThrough) {
    // The two images differ in shape, 2 x 2 x 4 = 16 bytes against 3 x 1 x 4 = 12, so the logged
    // size tells which bytes were decoded.
    const test::Bytes square = test::pngRgba(2, 2, test::Bytes(16, 255));
    const test::Bytes wide = test::pngRgba(3, 1, test::Bytes(12, 255));
    s_replacement.assign(wide.begin(), wide.end());
    test::EngineHost::Options o;
    o.threadMode = GetParam();
    o.files = {{"game/index.js",
                "function load(tag) { var i = new quarnImage();"
                " i.onload = function () { console.log(tag + ' ' + i.width + 'x' + i.height); };"
                " i.src = 'file://' + dir + '/' + tag + '.png'; }"
                "console.log('ready');"},
               {"game/plain.png", std::string(square.begin(), square.end())},
               {"game/handled.png", std::string(square.begin(), square.end())}};
    host = std::make_unique<test::EngineHost>(o);
    ASSERT_TRUE(host->runUntilLogged("ready"));
    // The comma operator works from left to right, so dir is set before load reads it.
    host->eval("dir = '" + host->package().file("game") + "', load('plain'), 1");
    ASSERT_TRUE(host->runUntilLogged("plain 2x2"));
    // Installed only after the plain image has loaded at its true size. Both files hold the same
    // bytes on disk, so 3x1 can come only from the handler.
    host->runtime().setFileDataHandler(&replaceWithWideImage);
    host->eval("load('handled'), 1");
    EXPECT_TRUE(host->runUntilLogged("handled 3x1"));
}

INSTANTIATE_TEST_SUITE_P(BothThreadModes, FileDataHandlerTest, ::testing::Values(1, 2),
                         [](const auto& p) { return p.param == 1 ? "Single" : "Double"; });
