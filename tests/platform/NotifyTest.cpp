/*
 * Checks local notifications from the schedule up to the script. A manager keeps entries in a
 * store file, works out their next times and hands due ones to the presenter, either when
 * deliverDue() is called or from a timer on a run loop. The first fixture gives it a temporary
 * folder, UTC and a clock moved by hand; the script tests use the shared manager in a live engine
 * on the real clock. Those tests need the notification switch in the shared configuration on, and
 * turn it off again at the end.
 */
#include "core/quarnConfig.h"
#include "core/quarnRuntime.h"
#include "host/Platform.h"
#include "host/test/RecordingNotificationPresenter.h"
#include "platform/ios/OrvaNotifyManager.h"
#include "support/EngineHost.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <boost/filesystem.hpp>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>

using namespace orva;
using orva::test::EngineHost;
using orva::test::TempDir;

namespace {

// 2024-01-31 10:00:00 UTC.
constexpr int64_t kJan31 = 1706695200000;

// A manager on a temp folder with a clock the test moves, in UTC.
class NotifyManagerTest : public ::testing::Test {
protected:
    // The zone is pinned because repeats by month and year follow the calendar, and the expected
    // times are written in UTC. tzset() makes the C library read the changed variable.
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        if (tz) m_previousTZ = tz;
        // Kept apart from the text so that an unset TZ is unset again afterwards, not set to an
        // empty string.
        m_hadTZ = tz != nullptr;
        setenv("TZ", "UTC", 1);
        tzset();
        manager = makeManager();
    }
    void TearDown() override {
        manager.reset();
        if (m_hadTZ)
            setenv("TZ", m_previousTZ.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::unique_ptr<OrvaNotifyManager> makeManager() {
        auto m = std::make_unique<OrvaNotifyManager>(data.path());
        // The clock reads the fixture's now, so moving now moves the manager's time, also for a
        // manager created later in the test.
        m->setClock([this] { return now; });
        return m;
    }
    std::string storeFile() const { return data.file(OrvaNotifyManager::kStoreFile); }
    // Ids come in the manager's order, which is the order of scheduling, not of due time.
    std::vector<int> ids() {
        std::vector<int> out;
        for (const OrvaNotifyEntry& e : manager->scheduled())
            out.push_back(e.id);
        return out;
    }

    TempDir data;
    int64_t now = kJan31;
    host::RecordingNotificationPresenter presenter;
    std::unique_ptr<OrvaNotifyManager> manager;

private:
    std::string m_previousTZ;
    bool m_hadTZ = false;
};

} // namespace

TEST_F(NotifyManagerTest, AOneShotFallsDueAfterWholeSecondsAndIsThenGone) {
    // 1999 ms counts as one whole second, so it falls due at 1000 ms: not yet at 999, but one
    // millisecond later.
    manager->setOnceNotify(1, 1999, "tick", "Title", "Body");
    now += 999;
    EXPECT_EQ(manager->deliverDue(), 0);
    now += 1;
    EXPECT_EQ(manager->deliverDue(), 1);
    ASSERT_EQ(presenter.shown().size(), 1u);
    const host::LocalNotification n = presenter.shown()[0];
    EXPECT_EQ(n.id, 1);
    EXPECT_EQ(n.ticker, "tick");
    EXPECT_EQ(n.title, "Title");
    EXPECT_EQ(n.body, "Body");
    EXPECT_EQ(n.badge, 1);
    EXPECT_TRUE(n.sound);
    EXPECT_EQ(presenter.badge(), 1);
    EXPECT_TRUE(manager->scheduled().empty());
    now += 100000;
    EXPECT_EQ(manager->deliverDue(), 0);
}

TEST_F(NotifyManagerTest, ADailyRepeatStartsAMinuteOnAndComesBackEachDay) {
    manager->setRepeatNotify(5, 60000, 2, "ticker", "title", "desc");
    ASSERT_EQ(manager->scheduled().size(), 1u);
    const OrvaNotifyEntry e = manager->scheduled()[0];
    EXPECT_EQ(e.fireTimeMs, kJan31 + 60000);
    EXPECT_EQ(e.repeatType, 2);
    EXPECT_EQ(e.badge, 1);
    now = kJan31 + 60000;
    EXPECT_EQ(manager->deliverDue(), 1);
    // Delivery moves the entry on by a day from its last due time instead of removing it.
    EXPECT_EQ(manager->scheduled().at(0).fireTimeMs, kJan31 + 60000 + 86400000);
    now += 86400000;
    EXPECT_EQ(manager->deliverDue(), 1);
    EXPECT_EQ(presenter.shown().size(), 2u);
}

TEST_F(NotifyManagerTest, RepeatsStepByTheirCalendarUnit) {
    // Types 0 to 5 step by year, month, day, hour, minute and second. Monthly steps count from the
    // anchor, not from the last time: 31 January leads to 29 February and then to 31 March, not 29
    // March.
    struct Case {
        int type;
        int64_t first, second; // the next two times after the anchor
    } cases[] = {
        {0, 1738317600000, 1769853600000}, // 2025-01-31, 2026-01-31
        {1, 1709200800000, 1711879200000}, // 2024-02-29 (the month's last day), 2024-03-31
        {2, kJan31 + 86400000, kJan31 + 2 * 86400000},
        {3, kJan31 + 3600000, kJan31 + 7200000},
        {4, kJan31 + 60000, kJan31 + 120000},
        {5, kJan31 + 1000, kJan31 + 2000},
    };
    for (const Case& c : cases) {
        OrvaNotifyEntry e;
        e.repeatType = c.type;
        e.anchorTimeMs = e.fireTimeMs = kJan31;
        // The result lies strictly after the second argument: asked from the anchor itself, it is
        // the first step beyond it.
        const int64_t first = OrvaNotifyManager::nextFireTime(e, kJan31);
        EXPECT_EQ(first, c.first) << c.type;
        EXPECT_EQ(OrvaNotifyManager::nextFireTime(e, first), c.second) << c.type;
    }
}

TEST_F(NotifyManagerTest, OtherRepeatTypesDoNotRepeat) {
    // These types are stored as -1, shown once and dropped like a one-shot.
    for (int type : {6, -1, 100}) {
        manager->setRepeatNotify(9, 0, type, "", "once", "");
        EXPECT_EQ(manager->scheduled().at(0).repeatType, -1) << type;
        EXPECT_EQ(manager->deliverDue(), 1);
        EXPECT_TRUE(manager->scheduled().empty()) << type;
    }
}

TEST_F(NotifyManagerTest, MissedTimesAreShownOnceAndTheRepeatMovesOnFromNow) {
    manager->setRepeatNotify(3, 0, 3, "", "hourly", "");
    // Ten and a half hours on, the hourly times 0 to 10 have all passed. One notification stands
    // for the eleven, and the next time stays on the anchor's grid at 11 hours, not an hour from
    // now.
    now = kJan31 + 10 * 3600000 + 1800000;
    EXPECT_EQ(manager->deliverDue(), 1);
    EXPECT_EQ(manager->scheduled().at(0).fireTimeMs, kJan31 + 11 * 3600000);
}

TEST_F(NotifyManagerTest, AnIdIsScheduledOnceAndCancelledByIdOrAll) {
    manager->setOnceNotify(5, 5000, "a", "first", "");
    manager->setOnceNotify(6, 6000, "b", "other", "");
    // Scheduling id 5 again removes its old entry and puts the new one last.
    manager->setOnceNotify(5, 7000, "c", "second", "");
    EXPECT_EQ(ids(), (std::vector<int>{6, 5}));
    EXPECT_EQ(manager->scheduled()[1].title, "second");

    manager->deleteOnceNotify(42);
    EXPECT_EQ(ids(), (std::vector<int>{6, 5}));
    manager->deleteOnceNotify(6);
    EXPECT_EQ(ids(), (std::vector<int>{5}));

    now += 7000;
    manager->deliverDue();
    manager->setOnceNotify(8, 1000, "", "", "");
    EXPECT_EQ(manager->badgeNumber(), 1);
    manager->deleteAllNotify();
    EXPECT_TRUE(manager->scheduled().empty());
    EXPECT_EQ(manager->badgeNumber(), 0);
    EXPECT_EQ(presenter.badge(), 0);
}

TEST_F(NotifyManagerTest, TheScheduleOutlivesTheManagerInAPrivateFile) {
    // The texts hold quotes, a backslash, a newline and characters beyond ASCII, which have to
    // come back from the store unchanged.
    manager->setRepeatNotify(5, 60000, 1, "t\"i\\c\nk", "</script>'\"", "ünïcødé 通知");
    manager->setOnceNotify(6, 1000, "", "", "");
    manager.reset();

    struct stat file {
    }, folder{};
    ASSERT_EQ(::stat(storeFile().c_str(), &file), 0);
    ASSERT_EQ(::stat(data.file("notifications").c_str(), &folder), 0);
    // Only the owner may read or write the file, and only the owner may enter the folder.
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    size_t files = 0;
    for (auto& e : boost::filesystem::directory_iterator(data.file("notifications")))
        files += boost::filesystem::is_regular_file(e.status()) ? 1 : 0;
    EXPECT_EQ(files, 1u); // no temporary file left behind

    manager = makeManager();
    ASSERT_EQ(ids(), (std::vector<int>{5, 6}));
    const OrvaNotifyEntry e = manager->scheduled()[0];
    EXPECT_EQ(e.ticker, "t\"i\\c\nk");
    EXPECT_EQ(e.title, "</script>'\"");
    EXPECT_EQ(e.body, "ünïcødé 通知");
    EXPECT_EQ(e.repeatType, 1);
    // Id 6 was due at 1000 ms and the repeating id 5 at 60000, so one call delivers both.
    now += 60000;
    EXPECT_EQ(manager->deliverDue(), 2);
}

TEST_F(NotifyManagerTest, AStoreThatDoesNotParseIsKeptAsideNotWiped) {
    // Each fails at a different point: syntax, the type of a field, the version, the range of a
    // time, and the kind of the outermost value.
    const std::string cases[] = {
        "{not json",
        R"({"version":1,"badge":0,"entries":[{"id":"5"}]})", // wrong type
        R"({"version":2,"badge":0,"entries":[]})",           // unknown version
        R"({"version":1,"badge":0,"entries":[{"id":1,"fire":-5,"anchor":0,"repeat":-1,"ticker":"",)"
        R"("title":"","body":"","badge":1}]})", // a time out of range
        R"([1,2,3])",
    };
    // The old manager is closed before the file is replaced, and a new one then meets the bad
    // content.
    manager.reset();
    int n = 0;
    for (const std::string& content : cases) {
        data.write(OrvaNotifyManager::kStoreFile, content);
        manager = makeManager();
        EXPECT_TRUE(manager->scheduled().empty()) << content;
        // Copies set aside earlier are not overwritten: the first goes to .bad, the next to
        // .bad.1, then .bad.2 and so on.
        const std::string aside = storeFile() + (n == 0 ? ".bad" : ".bad." + std::to_string(n));
        EXPECT_EQ(data.read(std::string(OrvaNotifyManager::kStoreFile) +
                            (n == 0 ? ".bad" : ".bad." + std::to_string(n))),
                  content)
            << aside;
        EXPECT_FALSE(boost::filesystem::exists(storeFile())) << content;
        // The next change starts a fresh store.
        manager->setOnceNotify(1, 1000, "", "", "");
        EXPECT_TRUE(boost::filesystem::exists(storeFile()));
        manager.reset();
        ++n;
    }
}

TEST_F(NotifyManagerTest, AtMostTheSoonestSixtyFourAreKept) {
    for (int id = 1; id <= 64; ++id)
        manager->setOnceNotify(id, int64_t(id) * 60000, "", "", "");
    // 1,000,000 seconds is more than 11 days, against 64 minutes for the latest entry held, so the
    // newcomer is the one dropped.
    manager->setOnceNotify(100, 1000000000, "", "", ""); // later than all: not kept
    EXPECT_EQ(manager->scheduled().size(), 64u);
    EXPECT_EQ(ids().back(), 64);
    manager->setOnceNotify(101, 1000, "", "", ""); // sooner than all: the latest goes
    EXPECT_EQ(manager->scheduled().size(), 64u);
    EXPECT_EQ(ids().back(), 101);
    const std::vector<int> kept = ids();
    // Id 64, the furthest off, made room; ids 1 to 63 and 101 are left.
    EXPECT_EQ(std::count(kept.begin(), kept.end(), 64), 0);
    EXPECT_EQ(std::count(kept.begin(), kept.end(), 63), 1);
}

TEST_F(NotifyManagerTest, LongTextsAreCutAtACharacterBoundary) {
    // One byte is left before the limit and the next character takes three in UTF-8, so it is
    // dropped whole and the title ends one byte short.
    std::string title = std::string(OrvaNotifyStore::kMaxTextBytes - 1, 'x') + "通知";
    manager->setOnceNotify(1, 1000, std::string(100000, 't'), title, "");
    const OrvaNotifyEntry e = manager->scheduled().at(0);
    EXPECT_EQ(e.ticker.size(), OrvaNotifyStore::kMaxTextBytes);
    EXPECT_EQ(e.title, std::string(OrvaNotifyStore::kMaxTextBytes - 1, 'x'));
}

TEST_F(NotifyManagerTest, ATimerOnTheMainLoopDeliversAndStopsWithTheLoop) {
    // The hand-moved clock stands still during the test, but a start of 0 is due at once.
    manager->setOnceNotify(1, 0, "", "due", "");
    {
        host::RunLoop loop;
        manager->startDelivery(&loop);
        // Measured in real time, so that the loop ends even if nothing is delivered.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        loop.addRepeatingTimer(std::chrono::milliseconds(10), [&] {
            if (!presenter.shown().empty() || std::chrono::steady_clock::now() > deadline) loop.stop();
        });
        loop.run();
        EXPECT_EQ(presenter.shown().size(), 1u);
        loop.end();
    }
    manager->stopDelivery(); // the loop is gone: nothing to cancel
}

TEST_F(NotifyManagerTest, TheLoopIsWokenWhenTheSoonestNotificationFallsDue) {
    host::RunLoop loop;
    manager->startDelivery(&loop);
    // The steps build on one another, so their order matters. With now standing still, id 1 at
    // 5999 ms leaves exactly 5000 to wait; id 2 brings that down to 1000, id 3 at 7000 changes
    // nothing, and deleting id 2 brings back the 5000 of id 1.
    struct Step {
        const char* what;
        std::function<void()> change;
        int64_t waitMs;
    };
    const Step steps[] = {
        {"one due in 5 s", [&] { manager->setOnceNotify(1, 5999, "", "", ""); }, 5000},
        {"a sooner one", [&] { manager->setRepeatNotify(2, 1999, 4, "", "", ""); }, 1000},
        {"a later one", [&] { manager->setOnceNotify(3, 7000, "", "", ""); }, 1000},
        {"the soonest deleted", [&] { manager->deleteOnceNotify(2); }, 5000},
        {"one due already", [&] { manager->setOnceNotify(4, -3000, "", "", ""); }, 0},
        // Far or none: looked at again before long, as the wall clock may jump.
        {"nothing scheduled", [&] { manager->deleteAllNotify(); }, OrvaNotifyManager::kLongestWaitMs},
        {"one in an hour", [&] { manager->setOnceNotify(5, 3600000, "", "", ""); },
         OrvaNotifyManager::kLongestWaitMs},
    };
    for (const Step& step : steps) {
        // The wake is set at some moment during the change, so it must lie between the two
        // readings plus the wait.
        const auto before = host::RunLoop::Clock::now();
        step.change();
        const auto after = host::RunLoop::Clock::now();
        const auto wake = manager->nextWake();
        ASSERT_TRUE(wake) << step.what;
        EXPECT_GE(*wake, before + std::chrono::milliseconds(step.waitMs)) << step.what;
        EXPECT_LE(*wake, after + std::chrono::milliseconds(step.waitMs)) << step.what;
    }
    loop.end();
    EXPECT_FALSE(manager->nextWake());
}

namespace {

class NotifyScriptTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        // The switch goes on before the engine starts, since script calls change nothing in the
        // schedule while it is off.
        quarnConfig::GetInstance()->m_bNotification = true;
        EngineHost::Options o;
        o.threadMode = GetParam();
        o.files = {{"game/index.js", "console.log('ready');"}};
        host = std::make_unique<EngineHost>(o);
        ASSERT_TRUE(host->runUntilLogged("ready"));
    }
    void TearDown() override {
        host.reset();
        quarnConfig::GetInstance()->m_bNotification = false;
    }
    void run(const std::string& script) { host->runtime().runJS(script); }
    std::vector<OrvaNotifyEntry> scheduled() { return OrvaNotifyManager::GetInstance()->scheduled(); }

    host::RecordingNotificationPresenter presenter;
    std::unique_ptr<EngineHost> host;
};

} // namespace

TEST_P(NotifyScriptTest, TheScriptSchedulesIntoTheDataFolderAndADueOneIsShown) {
    EXPECT_EQ(OrvaNotifyManager::GetInstance()->storePath(),
              host::platform().documentsPath + "/" + OrvaNotifyManager::kStoreFile);
    run("quarnNotify.setRepeatNotify(5, 3600000, 2, 'tick', 'Daily', 'Come back'); console.log('set');");
    ASSERT_TRUE(host->runUntilLogged("set"));
    EXPECT_TRUE(
        host->log().contains("JSNotify::setRepeatNotify "
                             "id=5,startTime=3600000,type=2,tickerText=tick,titleText=Daily,desc=Come back"));
    ASSERT_EQ(scheduled().size(), 1u);
    EXPECT_EQ(scheduled()[0].repeatType, 2);
    EXPECT_TRUE(boost::filesystem::exists(OrvaNotifyManager::GetInstance()->storePath()));

    // A start of 0 is due at once, so the main loop delivers it without a call to deliverDue();
    // the daily entry is left.
    run("quarnNotify.setOnceNotify(7, 0, 't', 'Now', 'Due at once');");
    ASSERT_TRUE(host->runUntil([&] { return presenter.shown().size() == 1; }));
    EXPECT_EQ(presenter.shown()[0].title, "Now");
    EXPECT_EQ(scheduled().size(), 1u);

    run("quarnNotify.deleteOnceNotify(5); console.log('deleted');");
    ASSERT_TRUE(host->runUntilLogged("deleted"));
    EXPECT_TRUE(scheduled().empty());
    run("quarnNotify.setOnceNotify(8, 60000, '', '', ''); quarnNotify.deleteAllNotify(); "
        "console.log('all');");
    ASSERT_TRUE(host->runUntilLogged("all"));
    EXPECT_TRUE(scheduled().empty());
}

// Whole seconds: due a second on, shown then, not at the next tick of a once-a-second check.
TEST_P(NotifyScriptTest, TheMainLoopWakesWhenTheSoonestNotificationFallsDue) {
    // The schedule counts in the wall clock's whole milliseconds: a wake may come up to 1 ms
    // before the call plus the start time.
    const auto wakesAfter = [&](int id, int startMs, int64_t wakeMs) {
        const std::string tag = "set " + std::to_string(id);
        const auto before = host::RunLoop::Clock::now();
        run("quarnNotify.setOnceNotify(" + std::to_string(id) + ", " + std::to_string(startMs) +
            ", 't', 'Soon', ''); console.log('" + tag + "');");
        EXPECT_TRUE(host->runUntilLogged(tag));
        const auto after = host::RunLoop::Clock::now();
        const auto wake = OrvaNotifyManager::GetInstance()->nextWake();
        EXPECT_TRUE(wake) << id;
        // If there is no wake, value_or gives before, which fails this check without reading an
        // empty optional. ASSERT macros cannot be used here, as the lambda returns a value.
        EXPECT_GE(wake.value_or(before), before + std::chrono::milliseconds(wakeMs - 1)) << id;
        EXPECT_LE(wake.value_or(after), after + std::chrono::milliseconds(wakeMs)) << id;
        return before;
    };
    // The later one goes first: the wake at 3 s then has to be brought forward to 1 s when id 7 is
    // added.
    wakesAfter(8, 3999, 3000);
    const auto scheduled = wakesAfter(7, 1999, 1000);
    ASSERT_TRUE(host->runUntil([&] { return presenter.shown().size() == 1; }));
    EXPECT_EQ(presenter.shown()[0].id, 7);
    EXPECT_GE(host::RunLoop::Clock::now(), scheduled + std::chrono::milliseconds(999));
}

TEST_P(NotifyScriptTest, MissingArgumentsAreRefusedAndTheSwitchSilencesEverything) {
    // The call with three arguments schedules nothing, and the try swallows any exception it
    // throws. The one with six goes through: the sixth argument is ignored and the result is
    // undefined.
    run("try { quarnNotify.setOnceNotify(1, 1000, 'only three'); } catch (e) {}"
        "console.log('typeof ' + typeof quarnNotify.setOnceNotify(2, 1000, 'a', 'b', 'c', 'extra'));");
    ASSERT_TRUE(host->runUntilLogged("typeof undefined"));
    ASSERT_EQ(scheduled().size(), 1u);
    EXPECT_EQ(scheduled()[0].id, 2);

    quarnConfig::GetInstance()->m_bNotification = false;
    // deleteAllNotify is still logged, but neither call changes the schedule, so id 2 stays.
    run("quarnNotify.setOnceNotify(3, 1000, 'a', 'b', 'c'); quarnNotify.deleteAllNotify(); "
        "console.log('off');");
    ASSERT_TRUE(host->runUntilLogged("off"));
    EXPECT_TRUE(host->log().contains("JSNotify::deleteAllNotify"));
    ASSERT_EQ(scheduled().size(), 1u);
    EXPECT_EQ(scheduled()[0].id, 2);
}

INSTANTIATE_TEST_SUITE_P(BothThreadModes, NotifyScriptTest, ::testing::Values(1, 2),
                         [](const auto& p) { return p.param == 1 ? "Single" : "Double"; });

// The clear at start comes before the game's first script, which may schedule at once.
TEST_P(NotifyScriptTest, WhatTheFirstScriptSchedulesOutlivesTheClearAtStart) {
    // SetUp has already started an engine; it has to go so that a fresh start, with its clear,
    // runs the new script.
    host.reset();
    EngineHost::Options o;
    o.threadMode = GetParam();
    o.files = {{"game/index.js", "quarnNotify.setOnceNotify(4, 3600000, '', 'from the loader', '');"
                                 "console.log('scheduled');"}};
    host = std::make_unique<EngineHost>(o);
    ASSERT_TRUE(host->runUntilLogged("scheduled"));
    host->runFrames(2);
    ASSERT_EQ(scheduled().size(), 1u);
    EXPECT_EQ(scheduled()[0].id, 4);
}

TEST(NotifyAtStart, TheEngineClearsAnEarlierScheduleAtStartOnlyWithTheSwitchOn) {
    host::RecordingNotificationPresenter presenter;
    for (bool on : {false, true}) {
        TempDir package, data;
        test::writeStartScripts(package);
        package.write("game/index.js", "");
        {
            // Lives only in this block: what the engine finds later comes from the store file in
            // data.
            OrvaNotifyManager earlier(data.path());
            earlier.setOnceNotify(1, 3600000, "", "from an earlier run", "");
        }
        host::Platform& platform = host::platform();
        platform.packagePath = package.path();
        platform.cachesPath = data.path();
        // The folder the earlier manager wrote to, so the engine's manager finds its entry.
        platform.documentsPath = data.path();
        host::RunLoop loop;
        platform.mainLoop = &loop;
        quarnConfig::GetInstance()->m_bNotification = on;
        std::string error;
        auto view = host::createHeadlessGLView({}, &error);
        ASSERT_TRUE(view) << error;
        auto runtime = std::make_unique<quarnRuntime>();
        runtime->initWithView(view.get(), 1, "game/index.js");
        EXPECT_EQ(OrvaNotifyManager::GetInstance()->scheduled().size(), on ? 0u : 1u) << on;
        // Taken down in this order: the runtime before the view it was given, and the platform's
        // pointer to the loop before the loop leaves scope.
        runtime.reset();
        view.reset();
        platform.mainLoop = nullptr;
        quarnConfig::GetInstance()->m_bNotification = false;
    }
}
