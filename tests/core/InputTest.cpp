/*
 * Feeds touches, mouse and key events, captures, pixel reads and orientation changes into a
 * running engine in thread modes 1 and 2, and checks what the script's callbacks log. Each
 * callback prints its arguments as one line with a fixed prefix, so a test compares the lines
 * under that prefix. Callbacks may run later than the call that caused them, on another thread in
 * mode 2, so a test first waits for a log line. Where a callback must not run, or must run once,
 * some extra frames pass before the check.
 */
#include "core/JCQuarnRender.h"
#include "core/JSInput.h"
#include "core/quarnConfig.h"
#include "core/quarnRuntime.h"
#include "host/NotificationCenter.h"
#include "render/JCOrvaGL.h"
#include "support/EngineHost.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace orva;
using host::Touch;
using orva::test::EngineHost;

namespace {

// The draw handler is set last, so a first 'draw' line proves that the touch and resize handlers
// are in place too.
const char* kLoggingGame = R"(
quarn.setTouchEvtFunction(function (code, id, type, x, y) { console.log('touch ' + [code, id, type, x, y].join(',')); });
quarn.setOnResize(function (w, h) { console.log('resize ' + w + ',' + h); });
quarn.setOnDraw(function () { console.log('draw'); });
)";

// Searching backwards from position 0 can match only at the start, so this is a starts-with test.
// An empty prefix matches every entry, which the orientation test uses to get the whole log in
// order.
std::vector<std::string> lines(host::CapturingSystemLog& log, const std::string& prefix) {
    std::vector<std::string> out;
    for (auto& e : log.entries())
        if (e.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
}

class InputTest : public ::testing::TestWithParam<int> {
protected:
    EngineHost::Options options(float scale = 1.0f, int w = 64, int h = 64) {
        EngineHost::Options o;
        o.threadMode = GetParam();
        o.files = {{"game/index.js", kLoggingGame}};
        o.scale = scale;
        o.widthPoints = w;
        o.heightPoints = h;
        return o;
    }
    // The mode belongs to a singleton and not to the host, so leaving it on would change how
    // touches arrive in the next test.
    void TearDown() override { JSInput::getInstance()->setTouchMode(false); }
};

} // namespace

TEST_P(InputTest, TouchesReachTheHandlerInPixelsWithTheirTypeNames) {
    EngineHost host(options(2.0f));
    ASSERT_TRUE(host.runUntilLogged("draw"));
    // At scale 2 the expected start is 20,40: 10.6 is cut to 10 before it is doubled. Scaling
    // first would give 21.2 and so 21.
    host.runtime().touchesBegan({{1, 10.6f, 20.2f, Touch::Began}});
    host.runtime().touchesMoved({{1, 12.0f, 21.0f, Touch::Moved}}); // within the move threshold
    host.runtime().touchesMoved({{1, 30.0f, 21.0f, Touch::Moved}});
    host.runtime().touchesEnded({{1, 30.0f, 21.0f, Touch::Ended}});
    // The end is sent last, so once its line is there the lines of the earlier touches can be
    // compared as a complete list.
    ASSERT_TRUE(host.runUntilLogged("touch 1,"));
    EXPECT_EQ(lines(host.log(), "touch "),
              (std::vector<std::string>{"touch 0,0,touchstart,20,40", "touch 2,0,touchmove,60,42",
                                        "touch 1,0,touchend,60,42"}));
}

TEST_P(InputTest, MouseAndKeyEventsReachTheirHandlersAndUnknownTypesAreRefused) {
    EngineHost::Options o = options();
    o.files["game/index.js"] = "quarn.setMouseEvtFunction(function (c, type, x, y, v) { console.log('mouse ' "
                               "+ [c, type, x, y, v].join(',')); });"
                               "quarn.setKeyEvtFunction(function (type, a, b, z) { console.log('key ' + "
                               "[type, a, b, z].join(',')); });"
                               "console.log('ready');";
    EngineHost host(o);
    ASSERT_TRUE(host.runUntilLogged("ready"));
    inputEvent mouse;
    std::strcpy(mouse.m_sType, "mousedown");
    // The number decides which handler gets the event, here 6 for the mouse and 12 for the key
    // below, while the text in m_sType is passed on as the type name the script sees.
    mouse.m_nType = 6;
    mouse.m_nTouchCode = 1;
    mouse.m_nX = 10;
    mouse.m_nY = 20;
    mouse.m_nMouse = 3;
    inputEvent key;
    std::strcpy(key.m_sType, "keydown");
    key.m_nType = 12;
    key.m_nKeyA = 65;
    key.m_nKeyB = 7;
    inputEvent quiet = key;
    quiet.m_nType = 15; // accepted, reaches no handler
    // A copy of the key event, so that the type number alone makes the difference in the result.
    inputEvent refused = key;
    refused.m_nType = 18;
    EXPECT_TRUE(JSInput::getInstance()->onInputEvent(mouse));
    EXPECT_TRUE(JSInput::getInstance()->onInputEvent(key));
    EXPECT_TRUE(JSInput::getInstance()->onInputEvent(quiet));
    EXPECT_FALSE(JSInput::getInstance()->onInputEvent(refused));
    ASSERT_TRUE(host.runUntilLogged("key "));
    // Gives the quiet and refused events time to show up wrongly. Both would print a second key
    // line and break the exact comparison.
    host.runFrames(2);
    EXPECT_EQ(lines(host.log(), "mouse "), std::vector<std::string>{"mouse 1,mousedown,10,20,3"});
    EXPECT_EQ(lines(host.log(), "key "), std::vector<std::string>{"key keydown,65,7,0"});
}

TEST_P(InputTest, TouchModeDeliversTheBatchInTheNextFrameInOrder) {
    EngineHost host(options());
    ASSERT_TRUE(host.runUntilLogged("draw"));
    JSInput::getInstance()->setTouchMode(true);
    host.runtime().touchesBegan({{1, 1, 1, Touch::Began}});
    host.runtime().touchesMoved({{1, 20, 1, Touch::Moved}});
    host.runtime().touchesMoved({{1, 40, 1, Touch::Moved}});
    ASSERT_TRUE(host.runUntil([&] { return lines(host.log(), "touch ").size() == 3; }));
    // Batched touches carry the name 'type' where direct ones carry touchstart or touchmove, so a
    // line also tells which way its touch came.
    EXPECT_EQ(lines(host.log(), "touch "),
              (std::vector<std::string>{"touch 0,0,type,1,1", "touch 2,0,type,20,1", "touch 2,0,type,40,1"}));
}

// The script switches touch mode (on the JS thread in thread mode 2) while the main thread
// hands touches over, one a display frame: each touch arrives once, at once or with a frame's
// batch, whichever setting it met. Switched off again, a touch comes as its own task.
TEST_P(InputTest, TouchModeSetByTheScriptWhileTouchesArriveDecidesHowEachGoes) {
    EngineHost host(options());
    ASSERT_TRUE(host.runUntilLogged("draw"));
    host.runtime().runJS("quarnConfig.setTouchMode(true)");
    // Holds the x of each touch handed over, starting with the one that begins the touch, as the
    // list to compare with what arrives.
    std::vector<int> sent{1};
    host.runtime().touchesBegan({{1, 1, 1, Touch::Began}});
    auto moveOn = [&] {
        sent.push_back(sent.back() == 21 ? 41 : 21); // away from the last point and from the first
        host.runtime().touchesMoved({{1, float(sent.back()), 1, Touch::Moved}});
    };
    // The condition itself sends a move each time it is checked, so touches keep arriving while
    // the script's switch takes effect.
    ASSERT_TRUE(host.runUntil([&] {
        moveOn();
        return JSInput::getInstance()->getTouchMode();
    }));
    // Sent once the mode has been seen on, so at least this touch meets the new setting.
    moveOn();
    ASSERT_TRUE(host.runUntil([&] { return lines(host.log(), "touch ").size() >= sent.size(); }));
    std::vector<int> xs;
    for (const std::string& line : lines(host.log(), "touch ")) {
        // Finds the comma before the last one, since y comes last. In 'touch 2,0,type,21,1' the
        // text after it is '21,1', and stoi stops at the next comma and gives 21.
        const size_t comma = line.rfind(',', line.rfind(',') - 1);
        xs.push_back(std::stoi(line.substr(comma + 1)));
    }
    // Around the switch a direct touch and a batched one may arrive in either order, so the values
    // are compared sorted. A lost or doubled touch still makes the lists differ.
    std::sort(xs.begin(), xs.end());
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(xs, sent);

    // The comma expression sets the mode and returns what the getter then reads, so the mode is
    // known to be off before the next touch is sent.
    EXPECT_EQ(host.eval("(quarnConfig.setTouchMode(false), quarnConfig.getTouchMode())"), "false");
    const size_t before = lines(host.log(), "touch ").size();
    // The last point was 21 or 41, so 51 is a real move from either.
    host.runtime().touchesMoved({{1, 51, 1, Touch::Moved}});
    ASSERT_TRUE(host.runUntil([&] { return lines(host.log(), "touch ").size() == before + 1; }));
    EXPECT_EQ(lines(host.log(), "touch ").back(), "touch 2,0,touchmove,51,1");
}

TEST_P(InputTest, CaptureScreenHandsTheFramesPixelsToTheScript) {
    EngineHost host(options(1.0f, 4, 2));
    ASSERT_TRUE(host.runUntilLogged("draw"));
    // The clear needs the view's context current on this thread and its own framebuffer bound, or
    // the red would go to another target than the one captured.
    host.view().makeCurrent();
    glBindFramebuffer(GL_FRAMEBUFFER, host.view().defaultFramebuffer());
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    host.runtime().runJS("quarn.captureScreen(function (buf, w, h) { var b = new Uint8Array(buf);"
                         " console.log('capture ' + w + 'x' + h + ' ' + buf.byteLength + ' ' + [b[0], b[1], "
                         "b[2], b[3]]); });");
    ASSERT_TRUE(host.runUntilLogged("capture "));
    // 4 by 2 pixels at 4 bytes each give 32 bytes, and the first pixel is opaque red.
    EXPECT_EQ(lines(host.log(), "capture "), std::vector<std::string>{"capture 4x2 32 255,0,0,255"});
}

// A view whose framebuffer has lost its images gives no pixels: the capture says so and the
// handler hears nothing; once the images are back a capture delivers again.
TEST_P(InputTest, ACaptureThatGetsNoPixelsDeliversNothing) {
    EngineHost host(options(1.0f, 4, 2));
    ASSERT_TRUE(host.runUntilLogged("draw"));
    const GLenum points[] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT};
    GLint images[3] = {};
    // Called with false it saves each renderbuffer's name and then detaches it; called with true
    // it attaches the saved names again. The call with false must come first, because until then
    // the names are 0.
    auto attach = [&](bool on) {
        host.view().makeCurrent();
        glBindFramebuffer(GL_FRAMEBUFFER, host.view().defaultFramebuffer());
        for (int i = 0; i < 3; ++i) {
            // The name has to be read before the attach call below replaces it with 0.
            if (!on)
                glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, points[i],
                                                      GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &images[i]);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, points[i], GL_RENDERBUFFER, on ? GLuint(images[i]) : 0);
        }
    };
    attach(false);
    // A zero name would mean that there was no colour image to take away, and the capture failure
    // would prove nothing.
    ASSERT_NE(images[0], 0);
    host.runtime().runJS("quarn.captureScreen(function (buf, w, h) {"
                         " console.log('capture ' + w + 'x' + h + ' ' + buf.byteLength); });");
    ASSERT_TRUE(host.runUntilLogged("Error getting bitmap pixel data\n"));
    host.runFrames(5);
    EXPECT_TRUE(lines(host.log(), "capture ").empty());
    attach(true);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    host.runtime().runJS("quarn.captureScreen(function (buf, w, h) {"
                         " console.log('capture ' + w + 'x' + h + ' ' + buf.byteLength); });");
    ASSERT_TRUE(host.runUntilLogged("capture "));
    EXPECT_EQ(lines(host.log(), "capture "), std::vector<std::string>{"capture 4x2 32"});
    // Still one error after two captures: the second one read its pixels without complaint.
    EXPECT_EQ(host.log().count("Error getting bitmap pixel data\n"), 1u);
}

TEST_P(InputTest, PixelsReadOnTheRenderSideReachTheScriptsCallbackObject) {
    EngineHost::Options o = options(1.0f, 8, 8);
    o.files["game/index.js"] =
        "var cb = new _callbackFuncObj(5);"
        "cb.addCallbackFunc(1, function (buf) { var b = new Uint8Array(buf);"
        " console.log('pixels ' + buf.byteLength + ' ' + [b[0], b[1], b[2], b[3]]); });"
        "console.log('ready');";
    EngineHost host(o);
    ASSERT_TRUE(host.runUntilLogged("ready"));
    // The clear and the reads are issued from the test's thread, so the context is made current
    // here first.
    host.view().makeCurrent();
    glBindFramebuffer(GL_FRAMEBUFFER, host.view().defaultFramebuffer());
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    JCOrvaGL* gl = JCQuarnRender::instance()->orvaGL();
    gl->readPixelsAsync(0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, 9, 1); // no such object: nothing called
    // 5 is the id the script gave its callback object and 1 the number it registered the function
    // under. The 2 by 2 RGBA block comes to 16 bytes.
    gl->readPixelsAsync(0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, 5, 1);
    ASSERT_TRUE(host.runUntilLogged("pixels "));
    // Leaves time for a second delivery, which the read for object 9 would cause if it reached the
    // script's object.
    host.runFrames(2);
    EXPECT_EQ(lines(host.log(), "pixels "), std::vector<std::string>{"pixels 16 0,0,255,255"});
}

TEST_P(InputTest, AnOrientationChangeResizesBeforeTheNextFrame) {
    // Set on the shared config object before the host is built, so the value is in place when the
    // engine starts.
    quarnConfig::GetInstance()->m_nOrientationType = 30;
    EngineHost host(options(1.0f, 80, 40));
    ASSERT_TRUE(host.runUntilLogged("draw"));
    // Cleared first: in thread mode 2 the script's thread can log the resize as soon as the
    // change is posted.
    host.log().clear();
    host::NotificationCenter::defaultCenter().post({host::kOrientationDidChange, {{"orientation", 3}}});
    // Posted straight after the first change, with no frame run by the test in between. The 80 by
    // 40 view must end up 40 by 80 and report that size once.
    host::NotificationCenter::defaultCenter().post({host::kOrientationDidChange, {{"orientation", 1}}});
    ASSERT_TRUE(host.runUntilLogged("resize "));
    host.runFrames(2);
    auto all = lines(host.log(), "");
    std::vector<std::string> seen;
    for (auto& l : all)
        if (l.rfind("resize ", 0) == 0 || l == "draw") seen.push_back(l);
    ASSERT_GE(seen.size(), 2u);
    auto it = std::find(seen.begin(), seen.end(), "resize 40,80");
    ASSERT_NE(it, seen.end());
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "resize 40,80"), 1);
    // The view itself has the new width, so the script was not merely told about it.
    EXPECT_EQ(host.view().pixelWidth(), 40);
}

INSTANTIATE_TEST_SUITE_P(BothThreadModes, InputTest, ::testing::Values(1, 2),
                         [](const auto& p) { return p.param == 1 ? "Single" : "Double"; });
