#include "core/JCLog.h"
#include "core/JCMemorySurvey.h"
#include "core/JCQuarn.h"
#include "core/JCQuarnRender.h"
#include "core/JCRuntimeGlobals.h"
#include "core/JCScriptRuntime.h"
#include "core/JCSystemConfig.h"
#include "core/JSInput.h"
#include "core/bindings/JSQuarnConfig.h"
#include "core/quarnRuntime.h"
#include "host/Platform.h"
#include "media/JCImageManager.h"
#include "resource/Curl.h"
#include "resource/JCDownloadMgr.h"
#include "resource/JCFileRes.h"
#include "resource/JCFileResManager.h"
#include "resource/ResourceTestUtil.h"
#include "resource/WebSocket.h"
#include "support/EngineHost.h"
#include "support/HttpTestServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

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
        setCurlProxyText("");
        setWebSocketProxyText("");
        JCMemorySurvey::getInstance()->setEnable(false);
    }

    std::string eval(const std::string& expression) { return host->eval(expression); }

    std::unique_ptr<EngineHost> host;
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
    eval("quarnConfig.printAllMemorySurvey('')"); // no folder: the engine's app-cache folder
    EXPECT_TRUE(fileExists(JCQuarn::instance()->getAppCachePath() + "/memoryStatis.txt"));
    eval("quarnConfig.enableMemorySurvey(false)");

    EXPECT_TRUE(JSQuarnConfig::memorySurveyDirectory((inside + "/../..").c_str()).empty());
    EXPECT_TRUE(JSQuarnConfig::memorySurveyDirectory("relative/dir").empty());
    EXPECT_EQ(JSQuarnConfig::memorySurveyDirectory(inside.c_str()), inside);
}

TEST_P(QuarnConfigObjectTest, CurlProxyTextsAreCheckedKeptAndNeverLoggedWithCredentials) {
    struct Case {
        const char* text; // a JS string literal's content
        bool kept;
        const char* logged;
    };
    const Case cases[] = {
        {"http://proxyuser9:secret7@127.0.0.1:3128", true, "setCurlProxy http://127.0.0.1:3128"},
        {"socks5://proxyuser9:secret7@[::1]:1080/", true, "setCurlProxy socks5://[::1]:1080"},
        // libcurl takes a proxy without a scheme, and passwords that a URL would encode.
        {"proxyuser9:secret7@127.0.0.1:3128", true, "setCurlProxy 127.0.0.1:3128"},
        {"127.0.0.1:3129", true, "setCurlProxy 127.0.0.1:3129"},
        {"http://proxyuser9:pw?secret7@127.0.0.1:3128", true, nullptr},
        {"http://proxyuser9:pw/secret7@127.0.0.1:3128", true, nullptr},
        {"http://proxyuser9:pw#secret7@127.0.0.1:3128", true, nullptr},
        {"http://proxyuser9:pw secret7@127.0.0.1:3128", false, nullptr},
        {"http://proxyuser9:pw\\tsecret7@127.0.0.1:3128", false, nullptr},
        {"http://127.0.0.1:3128\\r\\nX-proxyuser9: secret7", false, nullptr},
    };
    std::string kept;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        eval(std::string("quarnConfig.setCurlProxy('") + c.text + "')");
        if (c.kept) kept = c.text;
        // A refused text leaves the one kept before.
        EXPECT_EQ(getCurlProxyText(), kept);
        if (c.logged) {
            EXPECT_TRUE(host->log().contains(c.logged));
        }
    }
    EXPECT_TRUE(host->log().contains("setCurlProxy"));
    EXPECT_FALSE(host->log().contains("proxyuser9"));
    EXPECT_FALSE(host->log().contains("secret7"));
}

// WebSockets take their proxy as libwebsockets does: host:port, nothing more.
TEST_P(QuarnConfigObjectTest, WebSocketProxyTextsAreHostAndPortAndNeverCarryCredentials) {
    struct Case {
        const char* text; // a JS string literal's content
        bool kept;
    };
    const Case cases[] = {
        {"127.0.0.1:3129", true},
        {"proxy.example:8080", true},
        {"[::1]:1080", true},
        {"proxyuser9:secret7@127.0.0.1:3129", false},
        {"http://127.0.0.1:3129", false},
        {"http://proxyuser9:secret7@127.0.0.1:3129", false},
        {"socks5://127.0.0.1:1080", false},
        {"127.0.0.1", false},
        {"127.0.0.1:99999", false},
        {"127.0.0.1 :3129", false},
        {"127.0.0.1:3129\\r\\nX-proxyuser9: secret7", false},
        {"127.0.0.1:31\\t29", false},
        {"", true}, // clears it
    };
    std::string kept;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        eval(std::string("quarnConfig.setWebsocketProxy('") + c.text + "')");
        if (c.kept) {
            kept = c.text;
            EXPECT_TRUE(host->log().contains(std::string("setWebsocketProxy:") + c.text));
        }
        // A refused text leaves the one kept before.
        EXPECT_EQ(getWebSocketProxyText(), kept);
        EXPECT_EQ(JSQuarnConfig::getInstance()->m_strWebsocketProxy, kept);
    }
    EXPECT_TRUE(host->log().contains("setWebsocketProxy: not a host:port text"));
    EXPECT_FALSE(host->log().contains("proxyuser9"));
    EXPECT_FALSE(host->log().contains("secret7"));
    eval("quarnConfig.setWebsocketProxy('127.0.0.1:3129')");
    eval("quarnConfig.setWebsocketProxy(null)"); // no host:port text: nothing changes
    EXPECT_EQ(getWebSocketProxyText(), "127.0.0.1:3129");
}

TEST_P(QuarnConfigObjectTest, CurlProxySetFromScriptCarriesTheDownloadsAfterIt) {
    // The loopback test server stands in for the proxy: it gets the whole URL in the request line.
    test::HttpTestServer proxy;
    ASSERT_TRUE(proxy.start());
    proxy.route("/via-proxy.txt", test::HttpResponse::text(200, "proxied"));
    // With a scheme and without one, as libcurl takes both.
    for (const char* scheme : {"http://", ""}) {
        const std::string text = scheme + std::string("proxyuser9:pw-secret7@127.0.0.1:") + std::to_string(proxy.port());
        SCOPED_TRACE(scheme);
        eval("quarnConfig.setCurlProxy('" + text + "')");
        ASSERT_EQ(getCurlProxyText(), text);
        // Download threads started after the call, and the engine's own, already running.
        JCDownloadMgr later;
        later.init(1);
        const std::pair<const char*, JCDownloadMgr*> managers[] = {
            {"threads started later", &later}, {"running threads", JCDownloadMgr::getInstance()}};
        for (const auto& [name, downloads] : managers) {
            SCOPED_TRACE(name);
            proxy.clearRequests();
            test::DownloadCollector c;
            downloads->download("http://origin.invalid/via-proxy.txt", 0, nullptr, c.callback(name), 5);
            ASSERT_TRUE(c.waitFor(1, 8000));
            EXPECT_EQ(c.first().curlCode, 0);
            EXPECT_EQ(c.first().httpStatus, 200);
            EXPECT_EQ(c.first().data, "proxied");
            const auto seen = proxy.requestsFor("/via-proxy.txt");
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0].absoluteUrl, "http://origin.invalid/via-proxy.txt");
            EXPECT_EQ(seen[0].header("Proxy-Authorization"), "Basic cHJveHl1c2VyOTpwdy1zZWNyZXQ3");
        }
    }
    EXPECT_FALSE(host->log().contains("pw-secret7"));
    EXPECT_FALSE(host->log().contains("proxyuser9"));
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

TEST_P(QuarnConfigObjectTest, DownloadOptionsReachTheDownloadManager) {
    JCDownloadMgr* downloads = JCDownloadMgr::getInstance();
    struct Case {
        const char* script;
        const char* finalUrl; // the rnd tail is matched by its prefix
    };
    const Case cases[] = {
        {"quarnConfig.setDownloadTail(2, 'v=7')", "http://a.example/game/x.png?v=7"},
        {"quarnConfig.setDownloadTail(5, 'v=7')", "http://a.example/game/x.png?rnd="},
        {"quarnConfig.setDownloadTail(0, ''), quarnConfig.setDownloadPathReplace('game', '/cdn/game/')",
         "http://a.example/cdn/game/x.png"},
    };
    for (const Case& c : cases) {
        eval(c.script);
        const std::string url = downloads->getFinalUrl("http://a.example/game/x.png");
        EXPECT_EQ(url.substr(0, std::strlen(c.finalUrl)), c.finalUrl) << c.script;
        if (std::strstr(c.finalUrl, "rnd=")) {
            EXPECT_GT(url.size(), std::strlen(c.finalUrl)) << c.script;
        }
    }
    downloads->resetUrlRules();

    eval("quarnConfig.setDownloadUnmask('.DAT', 0x1ff, 2)"); // low 8 bits, extension in lower case
    char bytes[3] = {0x0f, 0x0f, 0x0f};
    downloads->unmask("http://a.example/x.dat", bytes, 3);
    EXPECT_EQ(std::string(bytes, 3), std::string("\xf0\xf0\x0f", 3));
    eval("quarnConfig.setDownloadUnmask('.dat', 0x100, 2)"); // a zero mask removes the entry
    downloads->unmask("http://a.example/x.dat", bytes, 3);
    EXPECT_EQ(std::string(bytes, 3), std::string("\xf0\xf0\x0f", 3));
    eval("quarnConfig.setDownloadUnmask('.dat', 1, 1), quarnConfig.resetDownloadUnmask()");
    downloads->unmask("http://a.example/x.dat", bytes, 3);
    EXPECT_EQ(bytes[0], char(0xf0));

    eval("quarnConfig.setDownloadVersionString('v')");
    EXPECT_EQ(JCFileRes::downloadVersionPrefix(), "v=");
    eval("quarnConfig.setDownloadVersionString('')");
    EXPECT_EQ(JCFileRes::downloadVersionPrefix(), "");

    eval("quarnConfig.setDownloadNoResponseTimeout(700), quarnConfig.setDownloadConnTimeout(3),"
         "quarnConfig.setDownloadOptTimeout(9), quarnConfig.enableEncodeURI(false)");
    EXPECT_EQ(gDownloadNoResponseTimeout.load(), 700);
    EXPECT_EQ(gDownloadConnTimeout.load(), 3);
    EXPECT_EQ(gDownloadOptTimeout.load(), 9);
    EXPECT_FALSE(gEncodeURI.load());
    gDownloadNoResponseTimeout = 15000;
    gDownloadConnTimeout = 0;
    gDownloadOptTimeout = 0;
    gEncodeURI = true;

    eval("quarnConfig.urlIgnoreCase = true");
    EXPECT_TRUE(JCQuarn::instance()->getFileResManager()->ignoreCase());
    EXPECT_EQ(eval("quarnConfig.getUrlIgnoreCase()"), "true");
    eval("quarnConfig.setUrlIgnoreCase(false)");
    EXPECT_EQ(eval("quarnConfig.urlIgnoreCase"), "false");
}

TEST_P(QuarnConfigObjectTest, ImageReleaseTimeReachesTheImageManagerInEitherMode) {
    JCImageManager* images = JCQuarnRender::instance()->imageManager();
    eval("quarn.setOnDraw(function () {}), quarnConfig.setImageReleaseSpaceTime(4321)");
    // Mode 2 carries it in the frame's commands: the render side applies it.
    EXPECT_TRUE(host->runUntil([&] { return images->releaseSpaceTime() == 4321; }));
}

TEST_P(QuarnConfigObjectTest, DeviceFactsAndEngineFolders) {
    EXPECT_GT(std::stoi(eval("quarnConfig.getUsedMem()")), 0);
    EXPECT_GT(std::stod(eval("quarnConfig.getTotalMem()")), 0.0);
    EXPECT_EQ(eval("quarnConfig.getStoragePath()"), JCQuarn::instance()->getLocalStoragePath());
    EXPECT_EQ(eval("quarnConfig.getStoragePath().slice(-13)"), "localstorage/");
    // Folders are joined once: no "//" in what the script is told.
    EXPECT_EQ(eval("[quarnConfig.getStoragePath(), quarn.getCachePath()].join(' ').indexOf('//')"), "-1");
    eval("quarnConfig.JSDebugPort = 9229");
    EXPECT_EQ(JCQuarn::instance()->m_nJSDebugPort, 9229);
    // The device texts come from the platform (their checks are the platform tests').
    EXPECT_EQ(eval("JSON.parse(quarnConfig.getDeviceInfo()).os"), "ios");
    JCQuarn::instance()->m_nJSDebugPort = 0;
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

// Mode 1 runs one script frame per display frame, so an extra one shows in the counts.
class QuarnConfigFrameTest : public QuarnConfigObjectTest {};

TEST_P(QuarnConfigFrameTest, UseChoreographerRunsOneExtraScriptFrame) {
    JCScriptRuntime* rt = JCScriptRuntime::s_JSRT;
    host->runFrames(2);
    const int64_t before = int64_t(rt->getFrameCount()) - int64_t(host->displayFrames());
    host->runtime().runJS("quarnConfig.useChoreographer(0)");
    host->runFrames(4);
    EXPECT_EQ(int64_t(rt->getFrameCount()) - int64_t(host->displayFrames()), before + 1);
}

INSTANTIATE_TEST_SUITE_P(SingleThread, QuarnConfigFrameTest, ::testing::Values(1));
