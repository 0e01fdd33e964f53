// Start-up as the user meets it: consent, the launch overlay, the network gate and the
// engine in the game view, and the life cycle told to the script.
#include "app/AppDelegate.h"
#include "app/JSBridge.h"
#include "app/PrivacyDialog.h"
#include "core/quarnConfig.h"
#include "core/quarnRuntime.h"
#include "host/NotificationCenter.h"
#include "host/UserDefaults.h"
#include "support/AppHost.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

using namespace orva;
using orva::test::AppHost;

namespace {

// The smallest game. It installs the callback before logging 'game running', so once a test has
// seen that line, platform messages show up in the log as 'reply <name> <value>'.
const char* kGame = R"JS(
quarn.platCallBack = function (r) { console.log('reply ' + r.mName + ' ' + r.v); };
console.log('game running');
)JS";

AppHost::Options gameOptions() {
    AppHost::Options o;
    o.files = {{"game/index.js", kGame}};
    return o;
}

// Permission bits without the file type, so 0100600 gives 0600; -1 on failure, which matches no
// expected mode.
int modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

} // namespace

// Before consent the overlay and the dialog are up but no runtime exists; pressing "agree" closes
// the dialog, starts the service kits and creates the runtime.
TEST(AppStartupTest, FirstLaunchAsksForConsentAboveTheOverlayAndStartsOnlyAfterAgreeing) {
    AppHost host(gameOptions());
    host.launch();
    EXPECT_TRUE(host.system().launchVisible);
    EXPECT_EQ(host.system().launchLayout, "VornAppLaunch");
    ASSERT_NE(host.dialogs().top(), nullptr);
    EXPECT_EQ(host.dialogs().top()->model.name, "privacy");
    EXPECT_EQ(host.controller().runtime(), nullptr);
    EXPECT_FALSE(host.log().contains("not available")); // no service kit has started
    // Draw callbacks and touches before the engine exists are dropped.
    host.runFrames(3);
    host.controller().touchesBegan({{1, 10, 10, host::Touch::Began}});
    // A tap outside the dialog does not close it.
    host.dialogs().touch(2, 2, 2, 2);
    ASSERT_NE(host.dialogs().top(), nullptr);

    ASSERT_TRUE(host.dialogs().press("agree"));
    EXPECT_EQ(host.dialogs().top(), nullptr);
    EXPECT_TRUE(host.log().contains("public DNS: not available"));
    ASSERT_NE(host.controller().runtime(), nullptr);
    EXPECT_TRUE(host.runUntilLogged("game running"));
    EXPECT_TRUE(host.system().launchVisible); // until initShell:

    // Agreeing must store the mark in a file that only its owner can read, inside a folder only
    // the owner can enter.
    const host::UserDefaults defaults = host::UserDefaults::standard();
    EXPECT_TRUE(defaults.boolForKey(app::PrivacyDialog::kAgreeMark));
    EXPECT_EQ(modeOf(defaults.path()), 0600);
    EXPECT_EQ(modeOf(host.data().file("Preferences")), 0700);
}

// Refusal exits with status 0 and leaves no stored mark, no runtime and no sign of a service kit
// in the log.
TEST(AppStartupTest, RefusingEndsTheProcessAndStoresNothing) {
    AppHost host(gameOptions());
    host.launch();
    ASSERT_TRUE(host.dialogs().press("refuse"));
    EXPECT_EQ(host.exitStatus(), 0);
    EXPECT_FALSE(host::UserDefaults::standard().boolForKey(app::PrivacyDialog::kAgreeMark));
    EXPECT_EQ(host.controller().runtime(), nullptr);
    EXPECT_FALSE(host.log().contains("not available"));
}

// With consent stored, the runtime already exists when launch() returns, before any frames are run
// here, and the overlay is still visible.
TEST(AppStartupTest, StoredConsentStartsTheEngineBeforeTheOverlayWithoutADialog) {
    auto o = gameOptions();
    o.consentStored = true;
    AppHost host(o);
    host.launch();
    EXPECT_TRUE(host.dialogs().shown().empty());
    ASSERT_NE(host.controller().runtime(), nullptr);
    EXPECT_TRUE(host.system().launchVisible);
    EXPECT_TRUE(host.runUntilLogged("game running"));
}

// Status 0 holds the engine back behind an alert. The first non-zero status closes that alert and
// starts the engine, once.
TEST(AppStartupTest, WithoutNetworkTheAlertWaitsAndTheEngineStartsOnceTheNetworkComes) {
    auto o = gameOptions();
    o.consentStored = true;
    o.networkStatus = 0;
    AppHost host(o);
    host.launch();
    EXPECT_EQ(host.controller().runtime(), nullptr);
    ASSERT_EQ(host.alerts().shown().size(), 1u);
    EXPECT_EQ(host.alerts().shown()[0].title, "No network");
    EXPECT_EQ(host.alerts().shown()[0].buttons, std::vector<std::string>{"OK"});
    EXPECT_TRUE(host.alerts().isOpen());

    host.reachability().setStatus(1);
    // The engine need not exist as soon as setStatus() returns, so the host is run until it does.
    ASSERT_TRUE(host.runUntil([&] { return host.controller().runtime() != nullptr; }));
    EXPECT_FALSE(host.alerts().isOpen());
    // The presenter sets this flag only in close(), which tells the app's own closing apart from a
    // user's dismissal.
    EXPECT_TRUE(host.alerts().shown()[0].closedByCode);
    // Kept to prove later that the same runtime is still in place.
    quarnRuntime* runtime = host.controller().runtime();
    EXPECT_TRUE(host.runUntilLogged("game running"));

    // Later changes reach only the script: no second engine, no alert.
    host.reachability().setStatus(0);
    // Frames run after each change give a wrong restart or a second alert time to appear.
    host.runFrames(4);
    host.reachability().setStatus(2);
    host.runFrames(4);
    EXPECT_EQ(host.controller().runtime(), runtime);
    EXPECT_EQ(host.alerts().shown().size(), 1u);
}

// Once the user has dismissed the alert there is no open box to close by ticket, so the flag stays
// false, and the engine must still start when the network returns.
TEST(AppStartupTest, TheNoNetworkAlertClosedByTheUserIsNotClosedAgain) {
    auto o = gameOptions();
    o.consentStored = true;
    o.networkStatus = 0;
    AppHost host(o);
    host.launch();
    ASSERT_TRUE(host.alerts().dismiss(0));
    host.reachability().setStatus(1);
    ASSERT_TRUE(host.runUntil([&] { return host.controller().runtime() != nullptr; }));
    EXPECT_FALSE(host.alerts().shown()[0].closedByCode);
}

// Follows the background and foreground notifications to the script, and checks that one
// background task at a time is held across them.
TEST(AppStartupTest, TheLifeCycleReachesTheScriptAfterInitShellWithOneBackgroundTask) {
    auto o = gameOptions();
    o.consentStored = true;
    AppHost host(o);
    host.launch();
    ASSERT_TRUE(host.runUntilLogged("game running"));
    auto& center = host::NotificationCenter::defaultCenter();
    center.post({host::kDidEnterBackground, {}}); // before initShell: dropped
    center.post({host::kWillEnterForeground, {}});
    // Lets a stray reply reach the log before its absence is checked. The background task, unlike
    // the script message, begins even before initShell:.
    host.runFrames(6);
    EXPECT_FALSE(host.log().contains("reply oTj_TabSys"));
    EXPECT_EQ(host.system().begun.size(), 1u);

    // The script itself makes the call; it takes the overlay down and brings the first reply, with
    // v 1.
    host.controller().runtime()->runJS(
        "quarn.callMethod(-1, true, 'JSBridge', 'initShell:', JSON.stringify(['{}']))");
    ASSERT_TRUE(host.runUntilLogged("reply oTj_TabSys {\"v\":1}"));
    EXPECT_FALSE(host.system().launchVisible);
    // The reply from initShell: is the same text as the foreground reply awaited below, so without
    // clearing, that wait would succeed at once.
    host.log().clear();
    center.post({host::kDidEnterBackground, {}});
    ASSERT_TRUE(host.runUntilLogged("reply oTj_TabSys {\"v\":0}"));
    center.post({host::kWillEnterForeground, {}});
    ASSERT_TRUE(host.runUntilLogged("reply oTj_TabSys {\"v\":1}"));
    // The first task still runs: no second one; it ends only at its expiration.
    EXPECT_EQ(host.system().begun.size(), 1u);
    EXPECT_TRUE(host.system().ended.empty());
    // Expiring task 1 ends it, and only then does entering the background begin a second one.
    ASSERT_TRUE(host.system().expire(1));
    EXPECT_EQ(host.system().ended, std::vector<host::BackgroundTasks::TaskId>{1});
    center.post({host::kDidEnterBackground, {}});
    EXPECT_EQ(host.system().begun.size(), 2u);
}

TEST(AppStartupTest, TheViewControllerKeepsTheConfiguredOrientationAndNeverRotates) {
    auto o = gameOptions();
    o.consentStored = true;
    AppHost host(o);
    host.launch();
    quarnConfig* config = quarnConfig::GetInstance();
    // The config is shared by the whole process, so the value is put back. The check in between is
    // an EXPECT, which does not return early and skip the restore.
    const int saved = config->m_nOrientationType;
    config->m_nOrientationType = 0x18;
    EXPECT_EQ(host.controller().supportedInterfaceOrientations(), 0x18);
    config->m_nOrientationType = saved;
    EXPECT_FALSE(host.controller().shouldAutorotate());
    EXPECT_TRUE(host.controller().prefersHomeIndicatorAutoHidden());
}
