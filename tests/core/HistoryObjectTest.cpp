/*
 * Drives the script's history object inside a running engine in thread modes 1 and 2 and compares
 * it with the list, index and preset URL on the native side. A go, back or forward picks an entry,
 * makes its URL the preset URL and restarts the loader, which starts that game and pushes the URL
 * again. A test therefore counts a game's start lines before it navigates and waits for one more.
 */
#include "core/JCQuarn.h"
#include "core/JCRuntimeGlobals.h"
#include "core/JCSystemConfig.h"
#include "core/quarnRuntime.h"
#include "support/EngineHost.h"
#include "support/JSTestContext.h"
#include "support/MainLoopThread.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace orva;
using orva::test::EngineHost;

namespace {

// Three games; each says which one started, so a reload shows the URL the loader chose.
std::string game(const char* name) {
    return std::string("console.log('started ") + name + "');";
}

class HistoryObjectTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        EngineHost::Options o;
        o.threadMode = GetParam();
        o.url = "game/a.js";
        o.files = {{"game/a.js", game("a")}, {"game/b.js", game("b")}, {"game/c.js", game("c")}};
        host = std::make_unique<EngineHost>(o);
        ASSERT_TRUE(host->runUntilLogged("started a"));
    }
    void TearDown() override { host.reset(); }

    std::string eval(const std::string& expression) { return host->eval(expression); }
    // Counts over the whole log, which these tests do not clear, so a restart of a game that
    // already ran shows as a higher count.
    size_t starts(const std::string& name) {
        const auto& entries = host->log().entries();
        return size_t(std::count_if(entries.begin(), entries.end(), [&](const std::string& e) {
            return e.find("started " + name) != std::string::npos;
        }));
    }
    // Runs the script, then waits for the reload's loader to start the game.
    void goAndWait(const std::string& script, const std::string& game, size_t startsBefore) {
        // The caller's count is taken before this runs. Taken after runJS it could already include
        // the new start, and the wait would then never be met.
        host->runtime().runJS(script);
        ASSERT_TRUE(host->runUntil([&] { return starts(game) > startsBefore; })) << script;
    }

    std::unique_ptr<EngineHost> host;
};

} // namespace

TEST_P(HistoryObjectTest, TheLoaderPushesItsUrlAndAPushOfTheSameUrlIsDropped) {
    EXPECT_EQ(eval("history.length"), "1");
    EXPECT_EQ(JCQuarn::instance()->getHistory(), std::vector<std::string>{"game/a.js"});
    eval("history._push('game/a.js')");
    EXPECT_EQ(eval("history.length"), "1");
    EXPECT_EQ(JCQuarn::instance()->getHistoryIndex(), 0);
}

TEST_P(HistoryObjectTest, GoRestartsTheLoaderOnTheChosenEntryAndClampsToTheEnds) {
    eval("history._push('game/b.js'), history._push('game/c.js')");
    ASSERT_EQ(eval("history.length"), "3");

    // The two pushes moved the index to 2 without loading anything, so -2 lands on entry 0.
    goAndWait("history.go(-2)", "a", starts("a"));
    EXPECT_EQ(systemConfig().getPresetUrl(), "game/a.js");
    // The loader's push of A drops the entries after it.
    EXPECT_EQ(eval("history.length"), "1");

    eval("history._push('game/b.js'), history._push('game/c.js')");
    // Index 2 minus 10 is below the list and is held at 0.
    goAndWait("history.go(-10)", "a", starts("a"));
    EXPECT_EQ(JCQuarn::instance()->getHistoryIndex(), 0);

    eval("history._push('game/b.js')");
    goAndWait("history.back()", "a", starts("a"));
    EXPECT_EQ(systemConfig().getPresetUrl(), "game/a.js");
}

TEST_P(HistoryObjectTest, ForwardAtTheLastEntryReloadsTheSameUrl) {
    eval("history._push('game/b.js')");
    // Index 1 is the last of two entries, so one step forward stays at 1. The loader's push then
    // equals the current entry and is dropped, which leaves the list as it was.
    goAndWait("history.forward()", "b", starts("b"));
    EXPECT_EQ(systemConfig().getPresetUrl(), "game/b.js");
    EXPECT_EQ(JCQuarn::instance()->getHistory(), (std::vector<std::string>{"game/a.js", "game/b.js"}));
    EXPECT_EQ(JCQuarn::instance()->getHistoryIndex(), 1);
}

INSTANTIATE_TEST_SUITE_P(ThreadModes, HistoryObjectTest, ::testing::Values(1, 2));

// Before any push, and with no engine root at all.
TEST(HistoryObjectNoLoaderTest, LengthIsZeroBeforeThePushAndGoOnAnEmptyListKeepsThePresetUrl) {
    test::MainLoopThread main;
    test::TempDir dir;
    runtimeGlobals().cacheRoot = dir.path();
    {
        test::JSTestContext js;
        EXPECT_EQ(js.evalString("history.length"), "0"); // no engine root: nothing to read
        js.evalString("history.go(1); history._push('x')");
    }
    // The push of 'x' came before this root existed, so the length of 0 read below also shows that
    // it was not kept for later.
    auto root = std::make_unique<JCQuarn>(3, 0, 0);
    {
        test::JSTestContext js;
        EXPECT_EQ(js.evalString("history.length"), "0");
        systemConfig().setPresetUrl("unchanged");
        js.evalString("history.go(3)");
        EXPECT_EQ(systemConfig().getPresetUrl(), "unchanged");
        EXPECT_EQ(root->getHistoryIndex(), 0);
        EXPECT_EQ(js.evalString("history.length"), "0");
    }
    // The root is destroyed on the main loop's thread, while that loop is still running.
    main.runSync([&] { root.reset(); });
}
