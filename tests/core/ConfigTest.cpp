/*
 * Checks the settings parser and the configuration object built on it, from raw text up to the
 * values the engine reads. The parser tests feed text or a file to JCIniFile and query keys. The
 * fixture tests write ini files into a temporary folder, point the platform's package path at it
 * and construct a quarnConfig, which loads them in its constructor. Results land partly in that
 * object and partly in the shared systemConfig(), so the fixture resets the thread mode and puts
 * the package path back.
 */
#include "core/JCSystemConfig.h"
#include "core/quarnConfig.h"
#include "host/Platform.h"
#include "host/test/CapturingSystemLog.h"
#include "resource/JCIniFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace orva;

// A repeated key keeps its first value: "key" stays "value" although "key=second" follows. A key
// with nothing after '=' answers null, just like a missing one, and '#' does not start a comment.
TEST(JCIniFile, ParsesPairsInFileOrder) {
    auto ini =
        JCIniFile::parse("  key = value \r\n\r\nnovalue=\nbare\n#comment=1\nkey=second\n  spaced=a b  \n");
    EXPECT_STREQ(ini->getValue("key"), "value");
    EXPECT_EQ(ini->getValue("novalue"), nullptr);
    EXPECT_EQ(ini->getValue("bare"), nullptr);
    EXPECT_STREQ(ini->getValue("#comment"), "1");
    EXPECT_STREQ(ini->getValue("spaced"), "a b");
    EXPECT_EQ(ini->getValue("missing"), nullptr);
    EXPECT_EQ(ini->getValue(nullptr), nullptr);
}

// The blank line counts, so the long line is number 3. It has 5 + 1100 = 1105 characters, above
// the limit of 1023.
TEST(JCIniFile, ALineLongerThan1023EndsParsingKeepingEarlierPairsAndSaysWhere) {
    test::TempDir dir;
    host::CapturingSystemLog log;
    dir.write("settings.ini", "a=1\r\n\r\nlong=" + std::string(1100, 'x') + "\nb=2\n");
    auto ini = JCIniFile::loadFile(dir.file("settings.ini").c_str());
    ASSERT_TRUE(ini);
    EXPECT_STREQ(ini->getValue("a"), "1");
    EXPECT_EQ(ini->getValue("b"), nullptr);
    EXPECT_EQ(log.linesFrom(dir.file("settings.ini")),
              std::vector<std::string>{
                  dir.file("settings.ini") +
                  ": line 3 is longer than 1023 characters; it and the lines after it are ignored"});
    EXPECT_EQ(JCIniFile::loadFile("/nonexistent/config.ini"), nullptr);
}

class QuarnConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The package path is process-wide and must be set before a test constructs its
        // quarnConfig, which reads from it.
        previous = host::platform().packagePath;
        host::platform().packagePath = dir.path();
        systemConfig().m_nThreadMode = 2;
    }
    void TearDown() override {
        host::platform().packagePath = previous;
        systemConfig().m_nThreadMode = 2;
    }
    test::TempDir dir;
    host::CapturingSystemLog log;
    std::string previous;
};

TEST_F(QuarnConfigTest, MissingFileKeepsEveryDefaultSilently) {
    quarnConfig config;
    EXPECT_EQ(systemConfig().m_nThreadMode, 2);
    EXPECT_EQ(config.m_nOrientationType, 30);
    EXPECT_FALSE(config.m_bNotification);
    EXPECT_TRUE(config.m_bCheckNetwork);
    EXPECT_FALSE(log.contains("读取ini"));
}

TEST_F(QuarnConfigTest, KeysAndMessages) {
    struct Case {
        std::string ini;
        int threadMode;
        int orientation;
        bool checkNetwork;
        std::vector<std::string> messages;
    };
    // A checkNetwork of 7 gives true, while 0 and -3 give false. Thread modes "3" and "abc" leave
    // the preset 2 in place. The messages must match exactly, including their uneven spacing.
    const Case cases[] = {
        {"gameID=g\ncheckNetwork=7\norientation=24\nnotification=1\nThreadMode=1\n",
         1,
         24,
         true,
         {">>>>>>Thread Mode = single"}},
        {"gameID=g\ncheckNetwork=0\norientation=0\nnotification=0\nThreadMode=2\n",
         2,
         0,
         false,
         {"读取ini orientation 错误", ">>>>>>Thread Mode = double"}},
        {"gameID=g\ncheckNetwork=-3\norientation=6\nnotification=0\nThreadMode=3\n",
         2,
         6,
         false,
         {">>>>>>Thread Mode = 2"}},
        {"ThreadMode=abc\n",
         2,
         30,
         true,
         {"读取ini gameID 错误", "读取ini checkNetworkd 错误", "读取ini orientation错误",
          "读取ini notification 错误", ">>>>>>Thread Mode = 2"}},
        {"gameID=g\n", 2, 30, true, {"读取ini ThreadMode错误"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        // The first case leaves mode 1 in the shared configuration, and the fallback cases expect
        // the 2 set here. Clearing the log keeps an earlier case's message from satisfying a later
        // one.
        systemConfig().m_nThreadMode = 2;
        log.clear();
        dir.write("config.ini", c.ini);
        quarnConfig config;
        EXPECT_EQ(systemConfig().m_nThreadMode, c.threadMode);
        EXPECT_EQ(config.m_nOrientationType, c.orientation);
        EXPECT_EQ(config.m_bCheckNetwork, c.checkNetwork);
        for (auto& m : c.messages)
            EXPECT_TRUE(log.contains(m)) << m;
    }
}

TEST_F(QuarnConfigTest, VersionsComeFromThePackageBundleInfo) {
    dir.write("Info.ini", "CFBundleShortVersionString=1.2.3\nCFBundleVersion=45\n");
    quarnConfig config;
    EXPECT_EQ(config.m_sAppVersion, "1.2.3");
    EXPECT_EQ(config.m_sAppLocalVersion, "45");
    EXPECT_TRUE(log.contains("当前应用软件版本:1.2.3"));
}
