// Captcha through the real thing: Ct4_Show: runs the kit's check (a scripted kit here) and
// Ct4_Show2: opens the web check's dialog over the scripted dialog presenter; the page's
// messages and the close button end it. The script sees oTj_Ct4_Ok and oTj_Ct4_Err.
#include "app/CaptchaHelper.h"
#include "support/ScriptReplies.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

using namespace orva;
using nlohmann::json;
using orva::test::AppHost;

namespace {

// Written into settings.ini by options(), expected at the kit, and searched for in the host's log,
// where it must not turn up.
constexpr const char* kCaptchaId = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";

// A session that plays no outcome of its own: verify() just counts, and the test then calls the
// delegate itself, so it decides which results arrive and in what order.
class ScriptedSession final : public app::Captcha4Session {
public:
    // Null until the code under test calls setDelegate(). The tests call straight through it.
    app::Captcha4SessionTaskDelegate* delegate = nullptr;
    int verifies = 0;
    void setDelegate(app::Captcha4SessionTaskDelegate* d) override { delegate = d; }
    void verify() override { ++verifies; }
};

// Hands out scripted sessions and keeps what it was asked for, so a test can check the id and
// configuration and reach the session the helper now owns.
class ScriptedKit final : public app::CaptchaKit {
public:
    std::string captchaId;
    app::Captcha4SessionConfiguration configuration;
    // Borrowed: the caller of sessionWithCaptchaID() owns the session, so this pointer is good
    // just as long as the helper keeps it. A further call overwrites it with the newer session.
    ScriptedSession* session = nullptr;
    std::unique_ptr<app::Captcha4Session>
    sessionWithCaptchaID(const std::string& id, const app::Captcha4SessionConfiguration& c) override {
        captchaId = id;
        configuration = c;
        auto made = std::make_unique<ScriptedSession>();
        // Taken before the return, which gives the ownership away.
        session = made.get();
        return made;
    }
};

// The helper is one shared instance for the whole process, so what a test leaves in it would reach
// the next one. SetUp() puts the scripted kit in, and TearDown() closes leftover dialogs and takes
// the kit out again.
class CaptchaTest : public ::testing::Test {
protected:
    // Has to come before a test makes its AppHost: the session is already there once the game has
    // started, before the script calls anything.
    void SetUp() override { app::CaptchaHelper::sharedInstance().setKit(&m_kit); }
    void TearDown() override {
        // Some tests end with a dialog still shown, and their AppHost is gone by now, so the
        // dialogs are closed through the helper.
        for (auto& d : app::CaptchaHelper::sharedInstance().openDialogs())
            d->dismiss();
        // The helper holds a plain pointer to m_kit, which dies with the fixture. It is cleared
        // before initClient(), so that call finds no kit to make another session from.
        app::CaptchaHelper::sharedInstance().setKit(nullptr);
        app::CaptchaHelper::sharedInstance().initClient(); // drops the session made with the scripted kit
    }
    // With withPage false the package has no index.html, which leaves the web check without a page
    // to open.
    AppHost::Options options(bool withPage = true) {
        AppHost::Options o;
        o.consentStored = true;
        o.files = {{"game/index.js", test::kReplyLoggingGame},
                   {"settings.ini", std::string("captchaId=") + kCaptchaId + "\n"}};
        if (withPage) o.files["index.html"] = "<html><head></head><body>check</body></html>";
        return o;
    }
    // Keeps the captcha replies in order of arrival, each as name, space, value. A comparison with
    // the full list therefore also catches extra replies and a wrong order.
    static std::vector<std::string> replies(AppHost& host) {
        std::vector<std::string> out;
        // rfind() with position 0 can match at the very start and nowhere else, so this is a
        // prefix test.
        for (const auto& r : test::scriptReplies(host))
            if (r.name.rfind("oTj_Ct4_", 0) == 0) out.push_back(r.name + " " + r.value);
        return out;
    }
    static std::string pageFile(AppHost& host) {
        return "file://" + boost::filesystem::absolute(host.package().file("index.html")).string();
    }
    // Builds a message that passes unless the test changes something: the result handler's name,
    // the main frame (true) and the page's own URL. A string given as body becomes a JSON string
    // and is not parsed, even when its text is JSON.
    static app::ScriptMessage fromPage(AppHost& host, json body, const char* name = "onSuccess") {
        return {name, std::move(body), true, pageFile(host) + "?param=abc"};
    }

    test::AppServicesGuard m_services;
    ScriptedKit m_kit;
};

// Plays four outcomes through the delegate, two results and two errors, and expects three replies.
TEST_F(CaptchaTest, TheKitsOutcomesReachTheScript) {
    AppHost host(options());
    ASSERT_TRUE(test::startReplyGame(host));
    ASSERT_TRUE(m_kit.session);
    EXPECT_EQ(m_kit.captchaId, kCaptchaId);
    EXPECT_FALSE(m_kit.configuration.backgroundUserInteractionEnable);
    test::runScriptAndSettle(host, "call('Ct4_Show:', {})");
    EXPECT_EQ(m_kit.session->verifies, 1);
    app::Captcha4Session& s = *m_kit.session;
    m_kit.session->delegate->didReceive(s, "1", json{{"lot_number", "ln-1"}, {"pass_token", "pt"}});
    // Status "0" is not a pass and gives the script no reply at all, so ln-2 is missing from the
    // expected list.
    m_kit.session->delegate->didReceive(s, "0", json{{"lot_number", "ln-2"}});
    // The second field goes out as msg and the third as desc, next to the code.
    m_kit.session->delegate->didReceiveError(s, {"-14460", "network", json{{"detail", "timeout"}}});
    // Absent fields are left out of the reply instead of being sent as null.
    m_kit.session->delegate->didReceiveError(s, {"42", std::nullopt, std::nullopt});
    ASSERT_TRUE(test::waitScriptReplies(host, "oTj_Ct4_Err", 2));
    // The wait above ends at the second error. These extra frames give an unwanted reply, such as
    // one for status "0", time to show up before the exact comparison.
    host.runFrames(6);
    EXPECT_EQ(replies(host),
              (std::vector<std::string>{
                  R"(oTj_Ct4_Ok {"lot_number":"ln-1","pass_token":"pt"})",
                  R"(oTj_Ct4_Err {"code":"-14460","desc":{"detail":"timeout"},"msg":"network"})",
                  R"(oTj_Ct4_Err {"code":"42"})",
              }));
    for (const std::string& e : host.log().entries())
        EXPECT_EQ(e.find(kCaptchaId), std::string::npos) << e;
}

TEST_F(CaptchaTest, WithoutAKitTheNativeCheckDoesNothing) {
    // Undoes SetUp() before the host starts, so no session is made at launch.
    app::CaptchaHelper::sharedInstance().setKit(nullptr);
    AppHost host(options());
    ASSERT_TRUE(test::startReplyGame(host));
    EXPECT_EQ(app::CaptchaHelper::sharedInstance().captchaSession(), nullptr);
    test::runScriptAndSettle(host, "call('Ct4_Show:', {})");
    // The script hears nothing in this case, not even an error.
    EXPECT_TRUE(replies(host).empty());
}

// Opens the dialog, checks its address and layout, feeds it messages that must not count, and ends
// it with one that does.
TEST_F(CaptchaTest, TheWebCheckPassesOnlyWithATextFromThePackagedPage) {
    AppHost host(options());
    ASSERT_TRUE(test::startReplyGame(host));
    test::runScriptAndSettle(host, "call('Ct4_Show2:', {EncryptedSceneId: 'abc'})");
    auto dialogs = app::CaptchaHelper::sharedInstance().openDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    app::CaptchaDialog& dialog = *dialogs[0];
    // The script's EncryptedSceneId arrives as the page's param value.
    EXPECT_EQ(dialog.pageUrl(), pageFile(host) + "?param=abc");
    EXPECT_EQ(dialog.messageHandlerNames(), (std::vector<std::string>{"onSuccess", "onBodyHeightChanged"}));
    // The panel 350 x 470, the web view below the close button's row.
    const host::ScriptedDialogPresenter::Shown* shown = host.dialogs().top();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->model.mainView.width, 350);
    EXPECT_EQ(shown->model.mainView.height, 470);
    // The frame checks sit inside the loop's if and would be skipped without a web element; these
    // flags make a missing element fail.
    bool hasWeb = false, hasClose = false;
    for (const host::DialogElement& e : shown->model.elements) {
        if (e.kind == host::DialogElement::Web) {
            hasWeb = true;
            EXPECT_EQ(e.text, dialog.pageUrl());
            // Across, 5 + 340 leaves 5 of the panel's 350 on the right; down, 30 + 430 leaves 10
            // of its 470 at the bottom.
            EXPECT_EQ(e.frame.x, 5);
            EXPECT_EQ(e.frame.y, 30);
            EXPECT_EQ(e.frame.width, 340);
            EXPECT_EQ(e.frame.height, 430);
        }
        if (e.kind == host::DialogElement::Button && e.id == "close") hasClose = true;
    }
    EXPECT_TRUE(hasWeb);
    EXPECT_TRUE(hasClose);

    // Taps outside do not close it; messages that do not pass are ignored.
    ASSERT_TRUE(host.dialogs().touch(1, 1, 1, 1));
    struct Case {
        const char* what;
        app::ScriptMessage message;
    };
    // Each entry breaks one condition of a passing message: the handler name, a text body, the
    // main frame or the page's URL. The height message does come from a registered handler, but it
    // is no result.
    const Case ignored[] = {
        {"height", fromPage(host, "300", "onBodyHeightChanged")},
        {"number body", fromPage(host, 12)},
        {"object body", fromPage(host, json{{"token", "t"}})},
        {"sub-frame", {"onSuccess", "t", false, pageFile(host) + "?param=abc"}},
        {"another page", {"onSuccess", "t", true, "https://elsewhere.example/index.html"}},
        {"another file", {"onSuccess", "t", true, "file:///tmp/index.html"}},
    };
    for (const Case& c : ignored) {
        SCOPED_TRACE(c.what);
        dialog.userContentControllerDidReceiveScriptMessage(c.message);
        EXPECT_TRUE(dialog.isShown());
    }
    // Lets a wrongly sent reply get through to the script before the list is checked for being
    // empty.
    host.runFrames(6);
    EXPECT_TRUE(replies(host).empty());

    // The body is a JSON string whose text is itself JSON. The script receives that text as it is,
    // without another layer of quotes.
    dialog.userContentControllerDidReceiveScriptMessage(fromPage(host, R"({"captcha_output":"x"})"));
    EXPECT_FALSE(dialog.isShown());
    ASSERT_TRUE(test::waitScriptReplies(host, "oTj_Ct4_Ok", 1));
    EXPECT_EQ(replies(host), (std::vector<std::string>{R"(oTj_Ct4_Ok {"captcha_output":"x"})"}));
}

TEST_F(CaptchaTest, ClosingTheDialogReportsMinusOne) {
    AppHost host(options());
    ASSERT_TRUE(test::startReplyGame(host));
    // Two calls, two dialogs; without the key the parameter is empty.
    test::runScriptAndSettle(host, "call('Ct4_Show2:', {}); call('Ct4_Show2:', {EncryptedSceneId: 'k2'})");
    auto dialogs = app::CaptchaHelper::sharedInstance().openDialogs();
    ASSERT_EQ(dialogs.size(), 2u);
    // Index 0 is the dialog of the first call, the one without EncryptedSceneId; its page still
    // loads.
    EXPECT_EQ(dialogs[0]->pageUrl(), pageFile(host) + "?param=");
    // One press for each of the two dialogs, and each press gives its own error reply.
    ASSERT_TRUE(host.dialogs().press("close"));
    ASSERT_TRUE(host.dialogs().press("close"));
    ASSERT_TRUE(test::waitScriptReplies(host, "oTj_Ct4_Err", 2));
    EXPECT_EQ(replies(host),
              (std::vector<std::string>{R"(oTj_Ct4_Err {"code":"-1"})", R"(oTj_Ct4_Err {"code":"-1"})"}));
    EXPECT_TRUE(app::CaptchaHelper::sharedInstance().openDialogs().empty());
}

// Two ways to end up without an address: the package lacks the page, or the id cannot be used.
// Both times the dialog still opens, with an empty page URL.
TEST_F(CaptchaTest, WithoutThePageOrWithAnUnusableIdNothingLoads) {
    {
        AppHost host(options(false));
        ASSERT_TRUE(test::startReplyGame(host));
        test::runScriptAndSettle(host, "call('Ct4_Show2:', {EncryptedSceneId: 'abc'})");
        auto dialogs = app::CaptchaHelper::sharedInstance().openDialogs();
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0]->pageUrl(), "");
        // No page, nothing to trust.
        dialogs[0]->userContentControllerDidReceiveScriptMessage(
            {"onSuccess", "t", true, "file://" + host.package().file("index.html")});
        EXPECT_TRUE(dialogs[0]->isShown());
        // Closed by hand, because the second half expects to find exactly one open dialog.
        dialogs[0]->dismiss();
    }
    AppHost host(options());
    ASSERT_TRUE(test::startReplyGame(host));
    // The page is in the package this time, so the space in the id is what leaves the URL empty.
    test::runScriptAndSettle(host, "call('Ct4_Show2:', {EncryptedSceneId: 'a b'})");
    auto dialogs = app::CaptchaHelper::sharedInstance().openDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0]->pageUrl(), "");
    EXPECT_TRUE(dialogs[0]->isShown());
}

} // namespace
