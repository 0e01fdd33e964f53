/*
 * Checks the web view overlay at two levels: the OrvaWebView model driven directly, and the quarn
 * script calls run through a whole engine. In both, a ScriptedWebViewPresenter records frames,
 * loads, the current page and the hidden states, and the tests assert on those records. It is
 * declared before the view or engine that uses it, so it is built first and outlives them. Script
 * tests send code with runJS and then wait for its effect with runUntil or runUntilLogged.
 */
#include "core/quarnRuntime.h"
#include "host/NotificationCenter.h"
#include "host/test/ScriptedWebViewPresenter.h"
#include "platform/ios/OrvaWebView.h"
#include "support/EngineHost.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace orva;
using Frame = host::ScriptedWebViewPresenter::Frame;
using orva::test::EngineHost;

namespace {

// A 400 x 300 point screen at scale 2.
class WebViewModelTest : public ::testing::Test {
protected:
    host::ScriptedWebViewPresenter presenter;
    OrvaWebView view{[] { return OrvaWebView::Screen{400, 300, 2.0f}; }};
};

} // namespace

TEST_F(WebViewModelTest, StartsHiddenAtFullScreen) {
    EXPECT_TRUE(presenter.hidden());
    EXPECT_TRUE(view.isHidden());
    EXPECT_EQ(presenter.frames(), (std::vector<Frame>{{0, 0, 400, 300}}));
    EXPECT_TRUE(presenter.loads().empty());
}

TEST_F(WebViewModelTest, PixelRectanglesBecomePointFrames) {
    struct Case {
        int x, y, w, h;
        Frame frame;
    } cases[] = {
        {100, 50, 600, 400, {50, 25, 300, 200}},
        {0, 0, 0, 0, {0, 0, 400, 300}}, // no size: the whole screen
        {10, 20, 0, 101, {5, 10, 400, 50}},
        {0, 0, 1, 1, {0, 0, 400, 300}}, // half a point rounds to nothing, so full size again
    };
    // Neighbouring cases give different frames, so back() can match only if this pass set it.
    // Dividing by the scale drops the fraction, 101 / 2 = 50, and a width or height that comes to
    // zero takes the full screen side while x and y are kept.
    for (const Case& c : cases) {
        ASSERT_TRUE(view.showWebView("https://example.test/page", c.x, c.y, c.w, c.h, true));
        EXPECT_EQ(presenter.frames().back(), c.frame) << c.x << "," << c.y << " " << c.w << "x" << c.h;
        EXPECT_EQ((Frame{view.x(), view.y(), view.width(), view.height()}), c.frame);
    }
    EXPECT_FALSE(presenter.hidden());
}

TEST_F(WebViewModelTest, TheSameRectangleAgainLoadsAgainWithoutSettingTheFrame) {
    view.showWebView("http://example.test/a", 100, 50, 600, 400, false);
    const size_t frames = presenter.frames().size();
    view.showWebView("http://example.test/b", 100, 50, 600, 400, false);
    EXPECT_EQ(presenter.frames().size(), frames);
    EXPECT_EQ(presenter.loads(),
              (std::vector<std::string>{"http://example.test/a", "http://example.test/b"}));
    EXPECT_TRUE(presenter.closeButtonHidden());
}

TEST_F(WebViewModelTest, TheCloseButtonHidesAndBlanksAndALaterShowLoadsAfresh) {
    view.showWebView("https://example.test/a", 0, 0, 0, 0, true);
    EXPECT_FALSE(presenter.closeButtonHidden());
    ASSERT_TRUE(presenter.tapClose());
    EXPECT_TRUE(presenter.hidden());
    EXPECT_TRUE(view.isHidden());
    EXPECT_EQ(presenter.page(), "");
    view.showWebView("https://example.test/a", 0, 0, 0, 0, true);
    EXPECT_EQ(presenter.page(), "https://example.test/a");
    EXPECT_EQ(presenter.loads().size(), 2u);
}

TEST_F(WebViewModelTest, HideAndShowKeepThePage) {
    view.showWebView("https://example.test/a", 0, 0, 0, 0, true);
    view.setHidden(true);
    EXPECT_TRUE(presenter.hidden());
    view.setHidden(false);
    EXPECT_FALSE(presenter.hidden());
    EXPECT_EQ(presenter.page(), "https://example.test/a");
    EXPECT_EQ(presenter.loads().size(), 1u);
}

TEST_F(WebViewModelTest, OnlyHttpAndHttpsPagesOpen) {
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.test/x",
                            "about:blank", "data:text/html,hi", "http://", "", "example.test/page"}) {
        EXPECT_FALSE(view.showWebView(url, 0, 0, 0, 0, true)) << url;
        view.loadUrl(url);
    }
    EXPECT_TRUE(presenter.loads().empty());
    EXPECT_TRUE(presenter.hidden());
    EXPECT_TRUE(view.showWebView("HTTPS://example.test/", 0, 0, 0, 0, true));
}

TEST(WebViewPresenterLifetime, ACloseTapAfterTheModelIsGoneDoesNothing) {
    host::ScriptedWebViewPresenter presenter;
    {
        // The block ends the model's life before the presenter's. Page and visibility are then set
        // on the presenter directly, so a handler that still hid or blanked the overlay would
        // change them.
        OrvaWebView view([] { return OrvaWebView::Screen{10, 10, 1.0f}; });
    }
    presenter.setHidden(false);
    presenter.loadUrl("https://example.test/other");
    EXPECT_TRUE(presenter.tapClose()); // the handler is still set, its model is not
    EXPECT_FALSE(presenter.hidden());
    EXPECT_EQ(presenter.page(), "https://example.test/other");
}

namespace {

class WebViewScriptTest : public ::testing::TestWithParam<int> {
protected:
    // GetParam() is the thread mode, 1 or 2. Waiting for "ready" makes sure game/index.js has run
    // before a test sends its own script. At scale 2 the 160 x 90 points are 320 x 180 pixels.
    void SetUp() override {
        EngineHost::Options o;
        o.threadMode = GetParam();
        o.scale = 2.0f;
        o.widthPoints = 160;
        o.heightPoints = 90;
        o.files = {{"game/index.js", "console.log('ready');"}};
        host = std::make_unique<EngineHost>(o);
        ASSERT_TRUE(host->runUntilLogged("ready"));
    }
    // Observers a test added go, even when it stops early.
    void TearDown() override { host::NotificationCenter::defaultCenter().removeObserver(this); }
    void run(const std::string& script) { host->runtime().runJS(script); }

    host::ScriptedWebViewPresenter presenter; // before the engine, which makes its overlay with it
    std::unique_ptr<EngineHost> host;
};

} // namespace

TEST_P(WebViewScriptTest, ScriptOpensHidesShowsAndClosesTheOverlay) {
    // Script rectangles are in pixels: 20, 40, 100, 60 at scale 2 become the frame 10, 20, 50, 30.
    // The last argument, false, hides the close button.
    run("quarn.setExternalLinkEx('https://example.test/shop', 20, 40, 100, 60, false);");
    ASSERT_TRUE(host->runUntil([&] { return presenter.page() == "https://example.test/shop"; }));
    EXPECT_FALSE(presenter.hidden());
    EXPECT_TRUE(presenter.closeButtonHidden());
    EXPECT_EQ(presenter.frames().back(), (Frame{10, 20, 50, 30}));
    EXPECT_TRUE(host->log().contains(">>>>showExternalWebview url=https://example.test/shop"));

    run("quarn.hideWebview();");
    ASSERT_TRUE(host->runUntil([&] { return presenter.hidden(); }));
    run("quarn.showWebview();");
    ASSERT_TRUE(host->runUntil([&] { return !presenter.hidden(); }));
    EXPECT_EQ(presenter.loads().size(), 1u);

    // While the overlay is visible this call is answered with a log line, which must not repeat
    // the parameter. The test with the hidden overlay expects an announcement instead.
    run("quarn.callWebviewJS('onPay', '{\"secret\":1}', 'done');");
    ASSERT_TRUE(host->runUntilLogged("callWebviewJS is not implemented"));
    EXPECT_FALSE(host->log().contains("secret"));

    run("quarn.closeExternalLink();");
    // Hiding and blanking are two changes, so the wait covers both; checking the page after
    // waiting for hidden alone could come too early.
    ASSERT_TRUE(host->runUntil([&] { return presenter.hidden() && presenter.page().empty(); }));

    run("quarn.setExternalLink('http://example.test/help');");
    ASSERT_TRUE(host->runUntil([&] { return presenter.page() == "http://example.test/help"; }));
    const double* screen = host->runtime().m_Resolution;
    EXPECT_EQ(presenter.frames().back(), (Frame{0, 0, int(screen[0]), int(screen[1])}));
    EXPECT_EQ(screen[0] * screen[1], 160.0 * 90.0);
    EXPECT_FALSE(presenter.closeButtonHidden());
}

TEST_P(WebViewScriptTest, ANonHttpUrlFromScriptOpensNothing) {
    run("quarn.setExternalLink('file:///etc/passwd'); quarn.setExternalLinkEx('javascript:1', 0, 0, 0, 0, "
        "true);"
        " console.log('asked');");
    // The message follows both calls in the same script, so they have been made by now. The extra
    // frames give work they may have posted time to reach the presenter.
    ASSERT_TRUE(host->runUntilLogged("asked"));
    host->runFrames(3);
    EXPECT_TRUE(presenter.loads().empty());
    EXPECT_TRUE(presenter.hidden());
}

// The announcement carries the call as script text; evaluated, it calls the function once
// with the parameter as it was, whatever quotes, backslashes or line ends the parameter holds.
TEST_P(WebViewScriptTest, CallWebviewJSWhileHiddenAnnouncesTheCallAsScriptText) {
    // The observer may run on a different thread from the polling below, so both take this lock
    // before touching announced.
    std::mutex mutex;
    std::vector<std::string> announced;
    host::NotificationCenter::defaultCenter().addObserver(this, "quarnCallOrvaBroswerJS",
                                                          [&](const host::Notification& n) {
                                                              std::lock_guard lock(mutex);
                                                              announced.push_back(n.object);
                                                          });
    // Two layers of escaping apply, C++ and then JavaScript, so params[3] ends up as just a
    // backslash and a quote. f logs the position of its parameter in params, which is -1 if the
    // text changed on the way, and how often it has run.
    run("var params = ['[]', '{\"k\":\"v\\\\\"q\",\"p\":\"C:\\\\\\\\dir\"}', 'a\\\\', '\\\\\"',"
        " '\"); evil(); (\"', 'line\\nend\\r\\u2028\\u2029\\u0001', 'secret77'];"
        "var calls = 0;"
        "function evil() { console.log('evil ran'); }"
        "function f(p) { ++calls; console.log('f ' + params.indexOf(p) + ' ' + calls); }"
        "console.log('defined');");
    ASSERT_TRUE(host->runUntilLogged("defined"));
    struct Case {
        int index;
        const char* text; // what the announcement holds
    };
    const Case cases[] = {
        {0, R"(f("[]");)"},
        {1, R"(f("{\"k\":\"v\\\"q\",\"p\":\"C:\\\\dir\"}");)"},
        {2, R"(f("a\\");)"},
        {3, R"(f("\\\"");)"},
        {4, R"(f("\"); evil(); (\"");)"},
        {5, R"(f("line\u000aend\u000d\u2028\u2029\u0001");)"},
        {6, R"(f("secret77");)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        run("quarn.callWebviewJS('f', params[" + std::to_string(c.index) + "], 'cb');");
        std::string text;
        ASSERT_TRUE(host->runUntil([&] {
            std::lock_guard lock(mutex);
            if (announced.empty()) return false;
            text = announced.back();
            announced.clear();
            return true;
        }));
        EXPECT_EQ(text, c.text);
        // One call, with the very parameter.
        run(text);
        // calls goes up by one on each run of f, so case 2 must log "f 2 3"; a second run in an
        // earlier case would make the number too high.
        const std::string expected = "f " + std::to_string(c.index) + " " + std::to_string(c.index + 1);
        ASSERT_TRUE(host->runUntilLogged(expected)) << text;
    }
    host->runFrames(2);
    EXPECT_FALSE(host->log().contains("evil ran"));
    EXPECT_FALSE(host->log().contains("callWebviewJS is not implemented"));
    EXPECT_FALSE(host->log().contains("secret77")); // the parameter never reaches the log
}

INSTANTIATE_TEST_SUITE_P(BothThreadModes, WebViewScriptTest, ::testing::Values(1, 2),
                         [](const auto& p) { return p.param == 1 ? "Single" : "Double"; });
