// Location, sharing and the live-video page through the real thing: the script's reqGps:,
// shareUrl:, callWXCS:, shareImg: and live_start: reach the services, which drive scripted
// stand-ins for the location manager, the messaging kit, the share sheet and the live view.
#include "app/LocalMessagingKit.h"
#include "app/LocationService.h"
#include "app/ShareServices.h"
#include "core/JCBase64.h"
#include "resource/JCImageIO.h"
#include "support/ScriptReplies.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace orva;
using orva::test::AppHost;

namespace {

// The tests play the system's part through change() or the stored delegate. Starts, stops and
// permission requests are counted instead of kept as a state, so a redundant call by the service
// shows as a number that is too high.
class ScriptedLocationManager final : public app::LocationManager {
public:
    // Null until the service registers itself. change() and the tests use it unchecked, so the
    // service must hold this manager before they do.
    app::LocationManagerDelegate* delegate = nullptr;
    // The state of a fresh install. A test for another permission overwrites it before the
    // script's request.
    int status = kNotDetermined;
    int permissionRequests = 0;
    int starts = 0;
    int stops = 0;
    bool best = false;
    double filter = 0;

    void setDelegate(app::LocationManagerDelegate* d) override { delegate = d; }
    void setDesiredAccuracyBest() override { best = true; }
    void setDistanceFilter(double metres) override { filter = metres; }
    int authorizationStatus() override { return status; }
    void requestWhenInUseAuthorization() override { ++permissionRequests; }
    void startUpdatingLocation() override { ++starts; }
    void stopUpdatingLocation() override { ++stops; }
    // The status is stored before the delegate hears of it, so a call of authorizationStatus()
    // from inside the callback already gets the new value.
    void change(int newStatus) {
        status = newStatus;
        delegate->didChangeAuthorizationStatus(newStatus);
    }
};

class LocationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The service is shared by the whole process. It needs this test's manager before a host
        // starts and must lose it in TearDown, because m_manager ends with the fixture.
        app::LocationService::sharedInstance().setManager(&m_manager);
        app::appServices().location = &app::LocationService::sharedInstance();
    }
    void TearDown() override { app::LocationService::sharedInstance().setManager(nullptr); }
    AppHost::Options options() {
        AppHost::Options o;
        // With the consent stored, the host reaches the game without stopping at the agreement
        // dialog.
        o.consentStored = true;
        o.files = {{"game/index.js", test::kReplyLoggingGame}};
        return o;
    }
    // Reads what the game script logged, so a fix counts only once it has travelled all the way
    // from the manager's delegate to the script.
    static std::vector<std::string> fixes(AppHost& host) {
        std::vector<std::string> out;
        for (const auto& r : test::scriptRepliesNamed(host, "oTj_OnGps"))
            out.push_back(r.value);
        return out;
    }

    test::AppServicesGuard m_services;
    ScriptedLocationManager m_manager;
};

TEST_F(LocationTest, AFreshInstallAsksThenDeliversOneFix) {
    AppHost host(options());
    ASSERT_TRUE(test::startReplyGame(host));
    // With the permission undetermined, the request sets accuracy and filter and asks the user,
    // but starts stays 0 until the answer comes through the delegate.
    test::runScriptAndSettle(host, "call('reqGps:', {})");
    EXPECT_TRUE(m_manager.best);
    EXPECT_EQ(m_manager.filter, 10);
    EXPECT_EQ(m_manager.permissionRequests, 1);
    EXPECT_EQ(m_manager.starts, 0);
    // Allowing starts the updates without another request; a second request adds nothing.
    m_manager.change(app::LocationManager::kWhenInUse);
    EXPECT_EQ(m_manager.starts, 1);
    test::runScriptAndSettle(host, "call('reqGps:', {})");
    // Still 1: a request made while updates run joins them instead of starting them again.
    EXPECT_EQ(m_manager.starts, 1);
    // An error is kept, not reported, and the updates go on.
    m_manager.delegate->didFailWithError(1);
    EXPECT_EQ(app::LocationService::sharedInstance().status(), 1);
    EXPECT_TRUE(app::LocationService::sharedInstance().isUpdating());
    m_manager.delegate->didUpdateLocations({{31.2304, 121.4737}, {39.9042, 116.4074}});
    // One batch ends the updates, which makes the request a one-shot fix although the manager
    // could go on delivering.
    EXPECT_EQ(m_manager.stops, 1);
    ASSERT_TRUE(test::waitScriptReplies(host, "oTj_OnGps", 1));
    // The extra frames give an unwanted second reply time to arrive. Without them, the count of
    // one below could pass too early.
    host.runFrames(6);
    ASSERT_EQ(fixes(host).size(), 1u);
    // The last location of the batch.
    EXPECT_NE(fixes(host)[0].find("39.9042"), std::string::npos) << fixes(host)[0];
    EXPECT_NE(fixes(host)[0].find("116.4074"), std::string::npos) << fixes(host)[0];
    // Idle and permitted: one more one-shot fix.
    test::runScriptAndSettle(host, "call('reqGps:', {})");
    // The count goes from 1 to 2 because the delivered batch had stopped the first updates.
    EXPECT_EQ(m_manager.starts, 2);
}

TEST_F(LocationTest, DeniedShowsTheSettingsPromptEachTimeAndRestrictedNothing) {
    // Set before the host exists, so that the script's very first request already meets the
    // denial.
    m_manager.status = app::LocationManager::kDenied;
    AppHost host(options());
    ASSERT_TRUE(test::startReplyGame(host));
    test::runScriptAndSettle(host, "call('reqGps:', {}); call('reqGps:', {})");
    const auto alerts = host.alerts().shown();
    // Both requests came in one script line, and each still gets its own prompt.
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].title, "Location");
    EXPECT_EQ(alerts[0].message, "Allow the game to use your location in the system settings.");
    EXPECT_EQ(m_manager.starts, 0);

    m_manager.status = app::LocationManager::kRestricted;
    test::runScriptAndSettle(host, "call('reqGps:', {})");
    // The two alerts are those of the denied requests. The restricted one added none.
    EXPECT_EQ(host.alerts().shown().size(), 2u);
    // Neither counter ever goes down, so a sum of zero proves both are zero.
    EXPECT_EQ(m_manager.starts + m_manager.permissionRequests, 0);
    EXPECT_TRUE(fixes(host).empty());

    // Updating, then a change to denied: stopped, and the prompt.
    m_manager.change(app::LocationManager::kAlways);
    // The change to a permitted status starts the updates by itself; no new script request was
    // made after the restricted one.
    EXPECT_TRUE(app::LocationService::sharedInstance().isUpdating());
    m_manager.change(app::LocationManager::kDenied);
    EXPECT_FALSE(app::LocationService::sharedInstance().isUpdating());
    EXPECT_EQ(m_manager.stops, 1);
    EXPECT_EQ(host.alerts().shown().size(), 3u);
}

// Keeps each request in the order it came, so the tests can compare what the services built.
// Registration succeeds for any input here; LocalMessagingKitTest covers the checks of id and
// link.
class RecordingKit final : public app::MessagingKit {
public:
    std::vector<std::string> registrations; // "app id|universal link"
    std::vector<app::SendMessageToWXReq> shares;
    std::vector<app::WXOpenCustomerServiceReq> chats;
    std::vector<std::string> links; // "url ..." or "activity ...", in order
    // The kit's answer to an opened link. Switching it shows that the app returns the kit's answer
    // and not a constant.
    bool takes = true;
    bool registerApp(const std::string& appId, const std::string& universalLink) override {
        registrations.push_back(appId + "|" + universalLink);
        return true;
    }
    void sendReq(const app::SendMessageToWXReq& r) override { shares.push_back(r); }
    void sendReq(const app::WXOpenCustomerServiceReq& r) override { chats.push_back(r); }
    bool handleOpenURL(const std::string& url, app::WXApiDelegate* delegate) override {
        links.push_back("url " + url);
        // The answer also depends on the delegate: a link passed on with anything but the shared
        // manager is answered with false. The link is recorded before that, whatever the answer
        // is.
        return takes && delegate == &app::WXApiManager::sharedManager();
    }
    bool handleOpenUniversalLink(const app::UserActivity& activity, app::WXApiDelegate* delegate) override {
        links.push_back("activity " + activity.webpageURL);
        return takes && delegate == &app::WXApiManager::sharedManager();
    }
};

// Holds only the last presentation, because present() replaces the items instead of appending to
// them.
class RecordingSheet final : public app::ShareSheet {
public:
    std::vector<app::Picture> items;
    bool popover = false;
    void present(const std::vector<app::Picture>& shown, bool anchored, std::function<void()> done) override {
        items = shown;
        popover = anchored;
        // Called before present() returns, as if the user had closed the sheet at once, so the
        // caller's completion runs inside its own call.
        done();
    }
};

// Showing, loading and removing go into one list, because the order between them is part of what
// the test checks.
class RecordingLiveView final : public app::LiveViewPresenter {
public:
    std::vector<std::string> events;
    std::function<void()> onClose;
    void setHidden(bool hidden) override { events.push_back(hidden ? "hide" : "show"); }
    void createWebView(Frame c, const std::string& url) override {
        // The conversion to int drops fractions of a point, so an expected entry must be built
        // with the same conversion.
        events.push_back("create " + std::to_string(int(c.width)) + "x" + std::to_string(int(c.height)) +
                         " " + url);
    }
    void loadUrl(const std::string& url) override { events.push_back("load " + url); }
    void removeWebView() override { events.push_back("remove"); }
    // Kept so that a test can run it in place of the user's tap on the close button.
    void setCloseHandler(std::function<void()> handler) override { onClose = std::move(handler); }
};

class ShareTest : public ::testing::Test {
protected:
    void SetUp() override {
        app::WXApiManager::sharedManager().setKit(&m_kit);
        app::ShareServices::sharedInstance().setShareSheet(&m_sheet);
        app::LiveViewHelper::sharedInstance().setPresenter(&m_live);
        app::appServices().share = &app::ShareServices::sharedInstance();
    }
    // The three singletons outlive the fixture and hold pointers to its members, so each one is
    // cleared. The pad flag goes back too, or the picture test would change the sheet for the
    // tests after it.
    void TearDown() override {
        app::WXApiManager::sharedManager().setKit(nullptr);
        app::ShareServices::sharedInstance().setShareSheet(nullptr);
        app::ShareServices::sharedInstance().setIsPad(false);
        app::LiveViewHelper::sharedInstance().setPresenter(nullptr);
    }
    AppHost::Options options() {
        AppHost::Options o;
        o.consentStored = true;
        // The two messaging settings come back in RecordingKit::registrations as one entry, joined
        // by a bar.
        o.files = {{"game/index.js", test::kReplyLoggingGame},
                   {"settings.ini",
                    "wechatAppId=wx0123456789abcdef\nwechatUniversalLink=https://links.example/app/\n"}};
        return o;
    }

    test::AppServicesGuard m_services;
    RecordingKit m_kit;
    RecordingSheet m_sheet;
    RecordingLiveView m_live;
};

TEST_F(ShareTest, WebPagesGoToAChatOnlyForPlatformOne) {
    AppHost host(options());
    ASSERT_TRUE(test::startReplyGame(host));
    EXPECT_EQ(m_kit.registrations,
              (std::vector<std::string>{"wx0123456789abcdef|https://links.example/app/"}));
    // Replies of any name are counted, so the comparison at the end would also notice one under an
    // unexpected name.
    const size_t before = test::scriptReplies(host).size();
    // Platform 1 must give scene 0, a chat. Platforms 0 and 2 and the call without a platform must
    // give scene 1, the timeline. The customer service call goes out as a request of another type
    // and so lands in chats.
    test::runScriptAndSettle(
        host, "call('shareUrl:', {platform: 1, url: 'https://game.example/r?u=1', title: 'T', desc: 'D'});"
              "call('shareUrl:', {platform: 0, url: 'u0'}); call('shareUrl:', {platform: 2, url: 'u2'});"
              "call('shareUrl:', {url: 'u-none'});"
              "call('callWXCS:', {corpId: 'ww42', url: 'https://work.example/kf'})");
    ASSERT_EQ(m_kit.shares.size(), 4u);
    EXPECT_EQ(m_kit.shares[0].scene, 0);
    EXPECT_FALSE(m_kit.shares[0].bText);
    EXPECT_EQ(m_kit.shares[0].message.webpageUrl, "https://game.example/r?u=1");
    EXPECT_EQ(m_kit.shares[0].message.title, "T");
    EXPECT_EQ(m_kit.shares[0].message.description, "D");
    EXPECT_EQ(m_kit.shares[0].message.thumbImage, "share.png");
    // Entries 1 to 3 are platform 0, platform 2 and no platform, in the order of the calls. The
    // URL in the message tells which one failed.
    for (size_t i = 1; i < 4; ++i)
        EXPECT_EQ(m_kit.shares[i].scene, 1) << m_kit.shares[i].message.webpageUrl;
    ASSERT_EQ(m_kit.chats.size(), 1u);
    EXPECT_EQ(m_kit.chats[0].corpid, "ww42");
    EXPECT_EQ(m_kit.chats[0].url, "https://work.example/kf");
    // No results for the script.
    EXPECT_EQ(test::scriptReplies(host).size(), before);
}

// Every entry through which a link opens the app hands it to the kit and answers as the kit
// did; one that comes while the user has not agreed yet waits for the kit's registration.
TEST_F(ShareTest, LinksThatOpenTheAppGoToTheKitOnceItIsRegistered) {
    AppHost::Options o = options();
    // Without the stored consent the launch stops at the dialog, before the kit is registered.
    o.consentStored = false;
    AppHost host(o);
    host.launch();
    ASSERT_NE(host.dialogs().top(), nullptr);
    const std::string early = "wx0123456789abcdef://resp?errCode=0";
    // The app answers true although the kit has not seen the link yet, so this answer cannot be
    // the kit's.
    EXPECT_TRUE(host.app().openURL(early, app::AppDelegate::OpenURLOptions{}));
    EXPECT_TRUE(m_kit.links.empty());
    // Agreeing registers the kit and then hands over the waiting link, so both show as soon as
    // press() returns.
    ASSERT_TRUE(host.dialogs().press("agree"));
    ASSERT_EQ(m_kit.registrations.size(), 1u);
    EXPECT_EQ(m_kit.links, (std::vector<std::string>{"url " + early}));

    const std::string universal = "https://links.example/app/wx0123456789abcdef/resp?code=secret";
    // Both rounds send the same four links and differ only in the kit's answer, which must come
    // back from each entry point.
    for (const bool takes : {true, false}) {
        SCOPED_TRACE(takes);
        m_kit.takes = takes;
        // Drops the early link before the first round and that round's four links before the
        // second.
        m_kit.links.clear();
        EXPECT_EQ(host.app().handleOpenURL("a://1"), takes);
        EXPECT_EQ(host.app().openURL("a://2", app::AppDelegate::OpenURLOptions{}), takes);
        EXPECT_EQ(host.app().openURL("a://3", "com.example.source", ""), takes);
        EXPECT_EQ(host.app().continueUserActivity({universal}), takes);
        // The kit gets the universal link whole, with its query. Only the log line checked below
        // is shortened.
        EXPECT_EQ(m_kit.links,
                  (std::vector<std::string>{"url a://1", "url a://2", "url a://3", "activity " + universal}));
    }
    // The activity's link is logged without its query and without the app id.
    EXPECT_TRUE(host.log().contains("UserActivity : https://links.example/app/*/resp"));
    EXPECT_FALSE(host.log().contains("secret"));
    EXPECT_FALSE(host.log().contains("wx0123456789abcdef"));
}

// Only the error code is kept. An empty list means that no response was delivered at all.
class RecordingResponses final : public app::WXApiDelegate {
public:
    std::vector<int> codes;
    void onResp(const app::BaseResp& r) override { codes.push_back(r.errCode); }
};

TEST(LocalMessagingKitTest, RegistersOnlyAUsableAppIdAndLink) {
    struct Case {
        const char* appId;
        const char* link;
        bool registers;
    };
    // An id may not be empty or hold a colon or slash. A link may be left out; otherwise it needs
    // https, a host and a path ending in a slash, with no query and no control characters. The
    // last two cases carry such characters in the path.
    for (const Case& c :
         {Case{"wx42", "", true}, Case{"wx42", "https://links.example/app/", true}, Case{"", "", false},
          Case{"wx:42", "", false}, Case{"wx/42", "", false},
          Case{"wx42", "http://links.example/app/", false}, Case{"wx42", "https://links.example/app", false},
          Case{"wx42", "https://links.example/app/?x=1/", false}, Case{"wx42", "https:///", false},
          Case{"wx42", "https://a/\x01\x1b[31mX/", false}, Case{"wx42", "https://a/\x7f/", false}}) {
        SCOPED_TRACE(std::string(c.appId) + " " + c.link);
        // A new kit for each case, so that isRegistered() cannot still be true from an earlier
        // success.
        app::LocalMessagingKit kit;
        EXPECT_EQ(kit.registerApp(c.appId, c.link), c.registers);
        EXPECT_EQ(kit.isRegistered(), c.registers);
    }
}

TEST(LocalMessagingKitTest, TakesBackOnlyItsOwnLinks) {
    struct Case {
        const char* link;
        bool universal;
        int code; // 1: not taken
    };
    RecordingResponses delegate;
    app::LocalMessagingKit unregistered;
    // The link is well formed for wx42, yet a kit without a registration has no id to compare it
    // with and takes nothing.
    EXPECT_FALSE(unregistered.handleOpenURL("wx42://resp?errCode=0", &delegate));
    app::LocalMessagingKit kit;
    ASSERT_TRUE(kit.registerApp("wx42", "https://links.example/app/"));
    // The scheme matches in any letter case but must be the whole id, so wx4 and wx42x fail. A
    // missing, non-numeric or too large errCode still counts as a response and arrives as -1;
    // 99999999999 does not fit 32 bits. Each entry point takes only its own kind of link: the
    // plain form fails as a universal link and the other way round.
    for (const Case& c :
         {Case{"wx42://resp?errCode=0", false, 0}, Case{"WX42://resp?errCode=-2", false, -2},
          Case{"wx42://resp?a=1&errCode=-4", false, -4}, Case{"wx42://resp", false, -1},
          Case{"wx42://resp?errCode=x", false, -1}, Case{"wx42://resp?errCode=99999999999", false, -1},
          Case{"wx42://req?errCode=0", false, 1}, Case{"wx4://resp", false, 1},
          Case{"wx42x://resp", false, 1}, Case{"https://links.example/app/wx42/resp", false, 1},
          Case{"https://links.example/app/wx42/resp?errCode=-3", true, -3},
          Case{"https://links.example/app/wx43/resp?errCode=0", true, 1},
          Case{"https://other.example/app/wx42/resp?errCode=0", true, 1},
          Case{"wx42://resp?errCode=0", true, 1}}) {
        SCOPED_TRACE(c.link);
        // The delegate is shared by all cases, so codes left from the previous one would spoil the
        // comparison.
        delegate.codes.clear();
        const bool taken = c.universal ? kit.handleOpenUniversalLink({c.link}, &delegate)
                                       : kit.handleOpenURL(c.link, &delegate);
        EXPECT_EQ(taken, c.code != 1);
        // A link that is not taken must also leave the delegate uncalled. The value 1 can serve as
        // the mark because no case expects it as a real code.
        EXPECT_EQ(delegate.codes, c.code == 1 ? std::vector<int>{} : std::vector<int>{c.code});
    }
}

TEST_F(ShareTest, APictureGoesToTheSheetAndAnythingElseGetsTheAlert) {
    // 3 by 2 pixels at 4 bytes each make the 24 bytes.
    app::Picture p{3, 2, std::vector<uint8_t>(24, 200)};
    size_t length = 0;
    uint8_t* png = convertBitmapToPng(p.rgba.data(), 3, 2, length);
    // Base64 turns each started group of 3 bytes into 4 characters, and one more character is
    // reserved: 10 bytes need 4 * 4 + 1 = 17. The next line cuts the text to the length that was
    // really written.
    std::string text(4 * ((length + 2) / 3) + 1, '\0');
    text.resize(size_t(base64Encode(text.data(), png, length)));
    // The buffer is released with std::free, and only after the encoder has read it.
    std::free(png);
    text.insert(10, "\n"); // a line break inside is skipped

    // On a pad the sheet has to be anchored, which arrives as the popover flag checked below.
    app::ShareServices::sharedInstance().setIsPad(true);
    AppHost host(options());
    ASSERT_TRUE(test::startReplyGame(host));
    test::runScriptAndSettle(host, "call('shareImg:', {img64: '" + std::string("") + "'})");
    test::runScriptAndSettle(host, "call('shareImg:', {img64: 'bm90IGEgcGljdHVyZQ=='})");
    const auto alerts = host.alerts().shown();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[1].title, "Notice");
    EXPECT_EQ(alerts[1].message, "The picture could not be shared.");
    // The sheet must stay untouched by both failing calls, so that the single item found later can
    // only come from the real picture.
    EXPECT_TRUE(m_sheet.items.empty());
    // dump() writes the line break as an escape, so the text can stand inside a one-line script
    // call and still reach the service with the break in it.
    nlohmann::json params = {{"img64", text}};
    test::runScriptAndSettle(host, "call('shareImg:', " + params.dump() + ")");
    ASSERT_EQ(m_sheet.items.size(), 1u);
    EXPECT_EQ(m_sheet.items[0].width, 3);
    EXPECT_EQ(m_sheet.items[0].height, 2);
    EXPECT_TRUE(m_sheet.popover);
    // Still the two alerts from before: a picture that reaches the sheet brings none.
    EXPECT_EQ(host.alerts().shown().size(), 2u);
}

TEST_F(ShareTest, TheLiveViewClosesAndComesBackWithAFreshPage) {
    AppHost::Options o = options();
    o.widthPoints = 200;
    o.heightPoints = 300;
    AppHost host(o);
    host.launch();
    // The insets are set between the launch and the game's ready line, before the script opens the
    // live view, because the view takes its frame from them.
    host.app().window().safeAreaTop = 44;
    host.app().window().safeAreaBottom = 34;
    ASSERT_TRUE(host.runUntilLogged("game ready"));
    test::runScriptAndSettle(
        host, "call('live_start:', {}); call('live_start:', {vidUrl: 'https://live.example/1'})");
    app::LiveView* view = app::LiveViewHelper::sharedInstance().liveView();
    ASSERT_TRUE(view);
    const double width = host.app().window().width, height = host.app().window().height;
    // The container starts below the top inset and ends above the bottom one. In a window 300
    // high, that leaves 300 - 44 - 34 = 222.
    EXPECT_EQ(view->container().y, 44);
    EXPECT_EQ(view->container().height, height - 44 - 34);
    EXPECT_EQ(view->closeButton().x, width - 45);
    // 10 below the container's top edge, 44 + 10.
    EXPECT_EQ(view->closeButton().y, 54);
    EXPECT_TRUE(view->consumesTouches());
    // A second start while shown loads into the same page view.
    test::runScriptAndSettle(host, "call('live_start:', {vidUrl: 'https://live.example/2'})");
    ASSERT_TRUE(m_live.onClose);
    // Closing removes the page and then hides the view. The hidden view must stop taking touches,
    // or the game under it would get none.
    m_live.onClose();
    EXPECT_TRUE(view->hidden());
    EXPECT_FALSE(view->consumesTouches());
    test::runScriptAndSettle(host, "call('live_start:', {vidUrl: 'https://live.example/3'})");
    // The view object itself is reused. Only the page in it is new, which is why the third address
    // is created and not loaded.
    EXPECT_EQ(app::LiveViewHelper::sharedInstance().liveView(), view);
    // 78 is the sum of the two insets, 44 + 34.
    const std::string size = std::to_string(int(width)) + "x" + std::to_string(int(height - 78));
    // There is one create for the first address and none for the call without vidUrl. The second
    // address appears as a load because its page was still there; after the remove, the third
    // needs a create again.
    EXPECT_EQ(m_live.events,
              (std::vector<std::string>{"show", "create " + size + " https://live.example/1",
                                        "load https://live.example/2", "show", "remove", "hide",
                                        "create " + size + " https://live.example/3", "show"}));
}

} // namespace
