// The memory survey in the running engine, in both thread modes: the report of a small game
// (two images and a request), and the nominal size each class a script makes registers with,
// a zip archive counting for nothing. The survey is switched on by the script after the start,
// so the report holds only what the test's script made, and the context goes while the survey
// is still on, so everything recorded is released again.
#include "core/JCMemorySurvey.h"
#include "host/Platform.h"
#include "media/ImageFixtures.h"
#include "support/EngineHost.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

using namespace orva;
using orva::test::EngineHost;

namespace {

class MemorySurveyTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        const test::Bytes png = test::pngRgba(2, 2, test::Bytes(16, 200));
        EngineHost::Options o;
        o.threadMode = GetParam();
        o.files = {{"game/index.js", "var kept = [];"
                                     "function loadImage(tag) { var i = new quarnImage(); kept.push(i);"
                                     " i.onload = function () { console.log('loaded ' + tag); };"
                                     " i.src = 'file://' + imagePath; }"
                                     "console.log('ready');"},
                   {"game/card.png", std::string(png.begin(), png.end())}};
        host = std::make_unique<EngineHost>(o);
        ASSERT_TRUE(host->runUntilLogged("ready"));
        m_strDir = host::platform().cachesPath + "/survey";
        ASSERT_EQ(mkdir(m_strDir.c_str(), 0755), 0);
        host->eval("imagePath = '" + host->package().file("game/card.png") + "', 1");
        host->eval("quarnConfig.enableMemorySurvey(true), 1");
    }
    void TearDown() override {
        host.reset();
        JCMemorySurvey::getInstance()->setEnable(false);
    }

    // The report's lines, written by the script's own call.
    std::vector<std::string> report() {
        host->eval("quarnConfig.printAllMemorySurvey('" + m_strDir + "'), 1");
        std::ifstream in(m_strDir + "/memoryStatis.txt", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::vector<std::string> lines;
        const std::string all = text.str();
        for (size_t at = 0; at < all.size();) {
            const size_t end = all.find("\r\n", at);
            if (end == std::string::npos) break;
            lines.push_back(all.substr(at, end - at));
            at = end + 2;
        }
        return lines;
    }

    std::unique_ptr<EngineHost> host;
    std::string m_strDir;
};

} // namespace

TEST_P(MemorySurveyTest, TwoImagesAndARequestMakeATenthOfAMegabyte) {
    host->eval("loadImage('a'), loadImage('b'), kept.push(new _XMLHttpRequest()), 1");
    ASSERT_TRUE(host->runUntilLogged("loaded a"));
    ASSERT_TRUE(host->runUntilLogged("loaded b"));
    std::vector<std::string> lines = report();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines.back(), "Dynamic Object memory around= 0.10MB");
    lines.pop_back();
    // The classes stand in the order of their objects' addresses.
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()),
              (std::set<std::string>{"count=2\t,class=image\t,size=1024,countSize=2048",
                                     "count=1\t,class=XMLHttpRequest\t,size=100000,countSize=100000"}));
}

TEST_P(MemorySurveyTest, EachScriptClassCountsItsNominalSize) {
    host->eval("loadImage('a'),"
               "kept.push(new _XMLHttpRequest(), new QuarnWebSocket('ws://127.0.0.1:9/'),"
               " new AppCache('http://127.0.0.1:9/game/'), new File('x.txt'), new FileReader(),"
               " new _DOMParser().parseFromString('<a b=\"c\"/>', 'text/xml').childNodes[0].attributes[0],"
               " new QuarnAudio(), new QuarnVideo(), new _textBitmap(), new QuarnInput(),"
               " orvagl.getShaderPrecisionFormat(0x8B31, 0x8DF2), new ZipFile()), 1");
    ASSERT_TRUE(host->runUntilLogged("loaded a"));
    std::map<std::string, int> sizes;
    for (const std::string& line : report()) {
        char name[64] = {};
        int count = 0, size = 0, total = 0;
        if (std::sscanf(line.c_str(), "count=%d\t,class=%63[^\t]\t,size=%d,countSize=%d", &count, name, &size,
                        &total) == 4)
            sizes[name] = size;
    }
    const std::map<std::string, int> expected = {
        {"image", 1024},       {"XMLHttpRequest", 100000},
        {"webSocket", 1024},   {"AppCache", 153},
        {"JsFile", 301},       {"JsFileReader", 86},
        {"DOMParser", 640000}, {"XmlNode", 64000},
        {"XmlAttr", 64000},    {"audio", 534},
        {"JSVideo", 296},      {"textBitmap", 10240},
        {"iOSEditBox", 208},   {"JSShaderPrecisionFormat", 64},
    };
    // Nothing else: a zip archive is not one of the counted classes.
    EXPECT_EQ(sizes, expected);
}

INSTANTIATE_TEST_SUITE_P(BothThreadModes, MemorySurveyTest, ::testing::Values(1, 2),
                         [](const auto& p) { return p.param == 1 ? "Single" : "Double"; });
