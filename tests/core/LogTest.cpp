/*
 * Checks logging, alerts and the memory survey against a captured log and a scripted alert
 * presenter. Log macros compare a global level with their own thresholds and write to the log,
 * show an alert, or both. Alerts wait in a queue served by the main loop, so a test drains that
 * loop before it looks at the presenter. The survey keeps objects by address and reports them
 * grouped by class.
 */
#include "core/JCLog.h"
#include "core/JCMemorySurvey.h"
#include "core/quarnRuntime.h"
#include "host/test/CapturingSystemLog.h"
#include "host/test/ScriptedAlertPresenter.h"
#include "support/MainLoopThread.h"
#include "support/TempDir.h"

#include "platform/ios/CToObjectC.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using namespace orva;

namespace {

// A main loop, a runtime owning the alert queue, a captured log and a scripted presenter.
class LogTest : public ::testing::Test {
protected:
    // The level is global, so it is set before each test and put back after it, whatever the test
    // left in it.
    void SetUp() override { gDebugLevel = 3; }
    void TearDown() override { gDebugLevel = 3; }

    // Every alert shown since the last call, dismissing each so the next queued one shows.
    std::vector<std::string> alerts() {
        // Lets the alerts already posted reach the presenter before any are dismissed.
        main.drain();
        std::vector<std::string> texts;
        main.runSync([&] {
            // Each dismissal brings up the next queued alert, so the loop ends when none is left
            // to dismiss.
            while (presenter.dismiss(0)) {
            }
            auto shown = presenter.shown();
            // The presenter's list keeps dismissed alerts, so m_seen marks where the new ones
            // start.
            for (size_t i = m_seen; i < shown.size(); ++i)
                texts.push_back(shown[i].message);
            m_seen = shown.size();
        });
        return texts;
    }

    size_t m_seen = 0;
    test::MainLoopThread main;
    quarnRuntime runtime;
    host::CapturingSystemLog log;
    host::ScriptedAlertPresenter presenter;
};

} // namespace

TEST_F(LogTest, EachKindIsLoggedAndAlertedAtItsThresholds) {
    struct Case {
        int level;
        bool errorLogged, errorAlert, warnLogged, warnAlert, infoLogged;
    };
    // Errors are logged from level 1 and alerted from 4, warnings logged from 2 and alerted from
    // 5. Info is logged from 3 and alerted at no level in the table.
    const Case cases[] = {
        {0, false, false, false, false, false}, {1, true, false, false, false, false},
        {2, true, false, true, false, false},   {3, true, false, true, false, true},
        {4, true, true, true, false, true},     {5, true, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level));
        log.clear();
        gDebugLevel = c.level;
        LOGE("err %d", c.level);
        LOGW("warn %d", c.level);
        LOGI("info %d", c.level);
        const std::string n = std::to_string(c.level);
        EXPECT_EQ(log.contains("err " + n), c.errorLogged);
        EXPECT_EQ(log.contains("warn " + n), c.warnLogged);
        EXPECT_EQ(log.contains("info " + n), c.infoLogged);
        // Called on every round so that the queue is empty before the next level. The level number
        // in each text also keeps the rounds apart.
        auto shown = alerts();
        EXPECT_EQ(std::count(shown.begin(), shown.end(), "err " + n), c.errorAlert ? 1 : 0);
        EXPECT_EQ(std::count(shown.begin(), shown.end(), "warn " + n), c.warnAlert ? 1 : 0);
        EXPECT_EQ(std::count(shown.begin(), shown.end(), "info " + n), 0);
    }
}

TEST_F(LogTest, AlertsQueueAndShowOneAtATimeTitledAlertWithOK) {
    CToObjectCAlert("first");
    CToObjectCAlert("second");
    main.drain();
    main.runSync([&] {
        ASSERT_EQ(presenter.shown().size(), 1u);
        EXPECT_EQ(presenter.shown()[0].title, "alert");
        EXPECT_EQ(presenter.shown()[0].buttons, std::vector<std::string>{"OK"});
        // The second alert appears only after this, though both were queued before the drain.
        presenter.dismiss(0);
        ASSERT_EQ(presenter.shown().size(), 2u);
        EXPECT_EQ(presenter.shown()[1].message, "second");
    });
}

TEST_F(LogTest, LongAlertTextsUseTheHeapBufferAndAreCutAt4095) {
    // 1023 characters and their terminator fill 1024 bytes, and 1024 characters need one byte
    // more. 4095 is the longest text kept whole, and 6000 is cut to it.
    for (size_t len : {size_t(1023), size_t(1024), size_t(4095), size_t(6000)}) {
        alertFormatted("%s", std::string(len, 'x').c_str());
    }
    auto shown = alerts();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].size(), 1023u);
    EXPECT_EQ(shown[1].size(), 1024u);
    EXPECT_EQ(shown[2].size(), 4095u);
    EXPECT_EQ(shown[3].size(), 4095u);
}

TEST_F(LogTest, ScriptTextWithPercentSignsIsLoggedVerbatim) {
    // The text must not be used as a format: %s and %n would then read arguments that were not
    // passed.
    logString("100% %s %n");
    LOGE("%s", "50%d");
    EXPECT_TRUE(log.contains("100% %s %n"));
    EXPECT_TRUE(log.contains("50%d"));
}

TEST_F(LogTest, MemorySurveyReportsClassesInAddressOrderWithTheTotal) {
    JCMemorySurvey survey;
    test::TempDir dir;
    // Only the addresses matter. They rise with the index, which fixes the order of the report:
    // image at element 1 comes before XMLHttpRequest at element 2.
    int objects[4];
    survey.newClass("image", 1024, &objects[0]); // created while off: not recorded
    survey.printAll(dir.path());
    EXPECT_FALSE(std::ifstream(dir.file("memoryStatis.txt")).good());
    auto entries = log.entries();
    ASSERT_GE(entries.size(), 2u);
    EXPECT_NE(entries[entries.size() - 2].find("JCMemorySurvey::printAll error enable=false."),
              std::string::npos);
    EXPECT_NE(entries.back().find("You can set it by method. 'quarn.config.enableMemorySurvey(true);'"),
              std::string::npos);

    survey.setEnable(true);
    // The error shows that the object created while the survey was off is unknown to it.
    survey.releaseClass("image", &objects[0]);
    EXPECT_TRUE(log.contains("JCMemorySurvey::releaseClass error className=image,p_nThis="));
    survey.newClass("image", 1024, &objects[1]);
    survey.newClass("XMLHttpRequest", 100000, &objects[2]);
    survey.newClass("image", 1024, &objects[3]);
    // The same address again is an error and is not counted, so the report has two images and not
    // three.
    survey.newClass("image", 1024, &objects[3]);
    EXPECT_TRUE(log.contains("JCMemorySurvey::newClass error"));

    // 2 times 1024 plus 100000 is 102048 bytes, which prints as 0.10MB.
    const std::string report = survey.printAll(dir.path());
    EXPECT_EQ(report, "count=2\t,class=image\t,size=1024,countSize=2048\r\n"
                      "count=1\t,class=XMLHttpRequest\t,size=100000,countSize=100000\r\n"
                      "Dynamic Object memory around= 0.10MB\r\n");
    EXPECT_EQ(dir.read("memoryStatis.txt"), report);
}
