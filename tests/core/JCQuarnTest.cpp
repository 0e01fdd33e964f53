/*
 * Tests the engine root without a game: its paths and decode worker, the history list, and the
 * reload command. The history only records URLs and moves an index here; no loader runs, so a test
 * makes the loader's push itself. The root needs the cache folder set before it is built and is
 * destroyed on the main loop's thread.
 */
#include "core/JCQuarn.h"
#include "core/JCRuntimeGlobals.h"
#include "core/JCSystemConfig.h"
#include "core/JCWorkerThread.h"
#include "support/MainLoopThread.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

using namespace orva;

// The members are destroyed in reverse order, so the main loop and the folder outlast the root,
// which TearDown has already released.
class JCQuarnTest : public ::testing::Test {
protected:
    void SetUp() override {
        runtimeGlobals().cacheRoot = dir.path();
        root = std::make_unique<JCQuarn>(3, 0, 0);
    }
    void TearDown() override {
        main.runSync([&] { root.reset(); });
    }

    test::MainLoopThread main;
    test::TempDir dir;
    std::unique_ptr<JCQuarn> root;
};

TEST_F(JCQuarnTest, PublishesItselfAndTheImageDecodeWorker) {
    EXPECT_EQ(JCQuarn::instance(), root.get());
    ASSERT_NE(JCQuarn::imageDecodeThread(), nullptr);
    EXPECT_EQ(JCQuarn::imageDecodeThread()->getName(), "image decode");
    EXPECT_EQ(root->getStartScript(), "scripts/apploader.js");
    EXPECT_EQ(root->getAppCachePath(), dir.path() + "/appCache");
    root->onAppStart();
    // Read after onAppStart, which the test calls before it expects the folder to exist on disk.
    EXPECT_EQ(root->getLocalStoragePath(), dir.path() + "/localstorage/");
    EXPECT_TRUE(boost::filesystem::is_directory(root->getLocalStoragePath()));
}

TEST_F(JCQuarnTest, HistoryPushAndGoFollowTheBrowserRules) {
    EXPECT_EQ(root->getHistoryLength(), 0);
    root->pushHistory("A");
    root->pushHistory("A");
    EXPECT_EQ(root->getHistoryLength(), 1);
    EXPECT_EQ(root->getHistoryIndex(), 0);
    root->pushHistory("B");
    root->pushHistory("C");
    // From index 2, -10 is held at 0; from there +10 is held at 2, the last of the three entries.
    root->historyGo(-10);
    EXPECT_EQ(root->getHistoryIndex(), 0);
    root->historyGo(+10);
    EXPECT_EQ(root->getHistoryIndex(), 2);
    root->historyGo(-2);
    EXPECT_EQ(systemConfig().getPresetUrl(), "A"); // the URL the reload's loader starts
    root->pushHistory("A"); // the loader pushes what it starts: later entries go
    EXPECT_EQ(root->getHistory(), std::vector<std::string>{"A"});
    EXPECT_EQ(root->getHistoryIndex(), 0);
}

TEST_F(JCQuarnTest, GoOnAnEmptyHistorySetsIndexZero) {
    systemConfig().setPresetUrl("unchanged");
    root->historyGo(3);
    EXPECT_EQ(systemConfig().getPresetUrl(), "unchanged");
    EXPECT_EQ(root->getHistoryIndex(), 0);
    EXPECT_EQ(root->getHistoryLength(), 0);
}

TEST_F(JCQuarnTest, ReloadKeepsHistoryAndWorkersAndResetsCommandTargets) {
    JCWorkerThread js;
    js.start();
    root->pushHistory("A");
    // Makes the worker the target for tasks posted to the script's thread, so that the reload has
    // something to clear.
    root->getThreadCmdMgr().setThread(0, &js);
    JCWorkerThread* decoder = JCQuarn::imageDecodeThread();
    main.runSync([&] {
        root->runMainThreadCmd(JCQuarn::CMD_RELOAD, 0, 0);
        root->runMainThreadCmd(12345, 0, 0); // not a command: nothing
    });
    EXPECT_EQ(root->getHistoryLength(), 1);
    EXPECT_EQ(JCQuarn::imageDecodeThread(), decoder);
    EXPECT_FALSE(decoder->isStopped());
    // Atomic because a task that did get through would raise it on the worker's thread.
    std::atomic<int> ran{0};
    root->getThreadCmdMgr().postToJS([&] { ++ran; }); // target cleared by the reload
    js.stop();
    EXPECT_EQ(ran, 0);
}
