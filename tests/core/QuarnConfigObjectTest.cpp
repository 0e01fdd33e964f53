#include "core/JCLog.h"
#include "core/JCMemorySurvey.h"
#include "core/JCQuarnRender.h"
#include "core/JCRuntimeGlobals.h"
#include "core/JCSystemConfig.h"
#include "core/JSInput.h"
#include "core/bindings/JSQuarnConfig.h"
#include "core/quarnRuntime.h"
#include "host/Platform.h"
#include "resource/JCDownloadMgr.h"
#include "support/EngineHost.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

using namespace orva;
using orva::test::EngineHost;

namespace {

const char* kGame = "console.log('ready');";

bool fileExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

class QuarnConfigObjectTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { start({}); }
    void start(EngineHost::Options o) {
        o.threadMode = GetParam();
        o.files = {{"game/index.js", kGame}};
        host = std::make_unique<EngineHost>(o);
        ASSERT_TRUE(host->runUntilLogged("ready"));
    }
    void TearDown() override {
        host.reset();
        // What the scripts set outlives them: put the process-wide values back.
        gDebugLevel = 3;
        JCSystemConfig& config = systemConfig();
        config.m_nPacingMode = 1;
        config.m_nPacingIntervalMs = 0;
        config.m_dRecentInputWindowMs = 2000.0;
        JSInput::getInstance()->setTouchMode(false);
        JCDownloadMgr::getInstance()->setProxy("");
        JCMemorySurvey::getInstance()->setEnable(false);
    }

    std::string eval(const std::string& expression) {
        const std::string tag = "result" + std::to_string(++m_nRun) + " ";
        host->runtime().runJS("console.log('" + tag + "' + (" + expression + "));");
        std::string found;
        host->runUntil([&] {
            for (auto& e : host->log().entries()) {
                const size_t at = e.find(tag);
                if (at != std::string::npos) {
                    found = e.substr(at + tag.size());
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    std::unique_ptr<EngineHost> host;
    int m_nRun = 0;
};

} // namespace

TEST_P(QuarnConfigObjectTest, ReadsTheThreadModeAndTheGLCapabilities) {
    EXPECT_EQ(eval("quarnConfig.threadMode"), std::to_string(GetParam()));
    const int caps = gGLCaps.load();
    EXPECT_EQ(caps & 0x60, 0x60); // version and extensions were read at GL start
    EXPECT_EQ(eval("quarnConfig.glCaps"), std::to_string(caps));
    EXPECT_EQ(
        eval("quarnConfig.getOS() + ' ' + quarnConfig.getRuntimeVersion() + ' ' + quarnConfig.getIsPlug()"),
        "Quarn-ios ios-quarn6-release-2.9.0 true");
    EXPECT_EQ(eval("quarnConfig.paramExt"), "");
}

TEST_P(QuarnConfigObjectTest, SetDebugLevelStoresTheLevelAndLoggingFollowsIt) {
    host->runtime().runJS("quarnConfig.setDebugLevel(2); console.log('below the info level');"
                          "quarnConfig.setDebugLevel(3); console.log('back');");
    ASSERT_TRUE(host->runUntilLogged("back"));
    EXPECT_FALSE(host->log().contains("below the info level"));
    // Taken unchanged: a negative level silences everything.
    host->runtime().runJS("quarnConfig.setDebugLevel(-4)");
    EXPECT_TRUE(host->runUntil([] { return gDebugLevel.load() == -4; }));
    gDebugLevel = 3;
}

TEST_P(QuarnConfigObjectTest, PacingSettersSetTheModeTheIntervalAndTheInputWindow) {
    struct Case {
        const char* script;
        int mode;
        int interval;
    };
    const Case cases[] = {
        {"quarnConfig.setLimitFPS(30)", 0, 32},
        {"quarnConfig.setLimitFPS(60)", 1, 32}, // 60 and up: the interval stays
        {"quarnConfig.setLimitFPS(0)", 0, -1},
        {"quarnConfig.setLimitFPS(20)", 0, 49},
        {"quarnConfig.setSlowFrame(true)", 0, 32},
        {"quarnConfig.setSlowFrame(false)", 1, 32},
        {"quarnConfig.setMouseFrame(500)", 2, 32},
    };
    for (const Case& c : cases) {
        eval(c.script);
        EXPECT_EQ(systemConfig().m_nPacingMode.load(), c.mode) << c.script;
        EXPECT_EQ(systemConfig().m_nPacingIntervalMs.load(), c.interval) << c.script;
    }
    EXPECT_EQ(systemConfig().m_dRecentInputWindowMs.load(), 500.0);
}

TEST_P(QuarnConfigObjectTest, TouchModeIsTheInputsBatchingFlag) {
    EXPECT_EQ(eval("quarnConfig.getTouchMode()"), "false");
    eval("quarnConfig.setTouchMode(true)");
    EXPECT_TRUE(JSInput::getInstance()->getTouchMode());
    EXPECT_EQ(eval("quarnConfig.getTouchMode()"), "true");
}

TEST_P(QuarnConfigObjectTest, TheSameObjectAndItsSettingsOutliveAReload) {
    JSQuarnConfig* before = JSQuarnConfig::getInstance();
    eval("quarnConfig.setScreenScale(2, 3, 4, 5), quarnConfig.setLimitFPS(30), quarnConfig.localizable = "
         "true");
    host->runtime().reloadUrl();
    ASSERT_TRUE(host->runUntil([&] {
        int n = 0;
        for (auto& e : host->log().entries())
            n += e.find("ready") != std::string::npos;
        return n >= 2;
    }));
    EXPECT_EQ(JSQuarnConfig::getInstance(), before);
    EXPECT_EQ(eval("quarnConfig.getScreenScaleW() + ',' + quarnConfig.getScreenScaleH()"), "2,3");
    EXPECT_EQ(eval("quarnConfig.localizable"), "true");
    EXPECT_EQ(systemConfig().m_nPacingIntervalMs.load(), 32);
    systemConfig().m_bLocalizable = false;
    eval("quarnConfig.setScreenScale(1, 1, 0, 0)");
}

TEST_P(QuarnConfigObjectTest, MemorySurveyReportGoesOnlyIntoTheAppsFolders) {
    const std::string inside = host::platform().cachesPath + "/survey";
    ASSERT_EQ(mkdir(inside.c_str(), 0755), 0);
    test::TempDir outside;
    eval("quarnConfig.enableMemorySurvey(true)");
    eval("quarnConfig.printAllMemorySurvey('" + inside + "/')");
    EXPECT_TRUE(fileExists(inside + "/memoryStatis.txt"));
    eval("quarnConfig.printAllMemorySurvey('" + outside.path() + "')");
    EXPECT_FALSE(fileExists(outside.path() + "/memoryStatis.txt"));
    eval("quarnConfig.enableMemorySurvey(false)");

    EXPECT_TRUE(JSQuarnConfig::memorySurveyDirectory((inside + "/../..").c_str()).empty());
    EXPECT_TRUE(JSQuarnConfig::memorySurveyDirectory("relative/dir").empty());
    EXPECT_EQ(JSQuarnConfig::memorySurveyDirectory(inside.c_str()), inside);
}

TEST_P(QuarnConfigObjectTest, CurlProxyIsLoggedWithoutItsCredentials) {
    eval("quarnConfig.setCurlProxy('http://user:secret@127.0.0.1:3128')");
    EXPECT_TRUE(host->log().contains("setCurlProxy"));
    EXPECT_FALSE(host->log().contains("secret"));
}

TEST_P(QuarnConfigObjectTest, AcceptedNoOpsLeaveTheDownloadRulesAlone) {
    JCDownloadMgr* downloads = JCDownloadMgr::getInstance();
    const std::string before = downloads->getFinalUrl("http://a.example/x.png");
    eval("quarnConfig.setDownloadReplaceExt('png', 'jpg'), quarnConfig.setDownloadIgnoreCRLR(true),"
         "quarnConfig.addChkIgnoreChksumExt('png'), quarnConfig.clearChkIgnoreChksumExt(),"
         "quarnConfig.setTouchMoveRange(3), quarnConfig.getScreenInch()");
    EXPECT_EQ(downloads->getFinalUrl("http://a.example/x.png"), before);
    EXPECT_EQ(eval("quarnConfig.getScreenScaleW()"), "1");
}

INSTANTIATE_TEST_SUITE_P(ThreadModes, QuarnConfigObjectTest, ::testing::Values(1, 2));

class QuarnConfigOrientationTest : public QuarnConfigObjectTest {
protected:
    void SetUp() override {
        EngineHost::Options o;
        o.widthPoints = 75;
        o.heightPoints = 133;
        start(o);
    }
};

TEST_P(QuarnConfigOrientationTest, AnOrientationCodeSetsTheSidesAndCallsResizeOnce) {
    host->runtime().runJS("var resizes = 0; quarn.setOnResize(function (w, h) { ++resizes; "
                          "console.log('resize ' + w + 'x' + h); });");
    const int32_t width = runtimeGlobals().screenWidth.load();
    const int32_t height = runtimeGlobals().screenHeight.load();
    ASSERT_EQ(std::min(width, height), 75);
    eval("quarnConfig.setScreenOrientation(11), quarnConfig.setScreenOrientation(-1)");
    EXPECT_EQ(runtimeGlobals().screenWidth.load(), width);
    EXPECT_EQ(runtimeGlobals().screenHeight.load(), height);
    EXPECT_FALSE(runtimeGlobals().resizePending.load());

    eval("quarnConfig.setScreenOrientation(1)"); // portrait
    EXPECT_EQ(runtimeGlobals().screenWidth.load(), 75);
    EXPECT_EQ(runtimeGlobals().screenHeight.load(), 133);
    ASSERT_TRUE(host->runUntilLogged("resize 75x133"));
    host->runFrames(3);
    EXPECT_EQ(eval("resizes"), "1");

    eval("quarnConfig.setScreenOrientation(0)"); // landscape
    EXPECT_EQ(runtimeGlobals().screenWidth.load(), 133);
    EXPECT_EQ(runtimeGlobals().screenHeight.load(), 75);
    ASSERT_TRUE(host->runUntilLogged("resize 133x75"));
    host->runFrames(3);
    EXPECT_EQ(eval("resizes"), "2");
}

INSTANTIATE_TEST_SUITE_P(ThreadModes, QuarnConfigOrientationTest, ::testing::Values(1, 2));
