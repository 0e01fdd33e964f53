/*
 * Runs script text boxes in a live engine and checks what their listeners log while a scripted
 * presenter types, taps and presses return. The script objects share one native box reached
 * through the runtime, and the focused one gets its events. Commands go from the script to the
 * main thread and events come back, across two threads in mode 2, so tests wait for a log line or
 * a state before they check further. The last two tests cover a focused box that is garbage
 * collected.
 */
#include "core/JCThreadLocals.h"
#include "core/quarnRuntime.h"
#include "host/TextInput.h"
#include "host/test/ScriptedEditBoxPresenter.h"
#include "platform/ios/JSIOSEditBox.h"
#include "platform/ios/OrvaEditBox.h"
#include "support/EngineHost.h"
#include "support/JSTestContext.h"

#include <gtest/gtest.h>

using namespace orva;
using orva::test::EngineHost;

namespace {

// Each logged line reads kind:tag:value. The listeners are plain functions that read this, so the
// tag shows which box the event was called on.
const char* kInputGame = R"(
var a = new QuarnInput(), b = new QuarnInput();
a.tag = 'a'; b.tag = 'b';
function report(kind) {
  return function () { console.log(kind + ':' + this.tag + ':' + this.getValue()); };
}
[a, b].forEach(function (box) {
  box.addEventListener('input', report('input'));
  box.addEventListener('enter', report('enter'));
  box.addEventListener('enterOut', report('enterOut'));
  box.addEventListener('change', report('change'));
});
console.log('ready');
)";

class EditBoxScriptTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        EngineHost::Options o;
        o.threadMode = GetParam();
        o.widthPoints = 320;
        o.heightPoints = 480;
        o.files = {{"game/index.js", kInputGame}};
        host = std::make_unique<EngineHost>(o);
        ASSERT_TRUE(host->runUntilLogged("ready"));
    }
    void run(const std::string& script) { host->runtime().runJS(script); }
    bool logged(const std::string& text) { return host->runUntilLogged(text); }
    OrvaEditBox& box() { return *host->runtime().m_pEditBox; }

    // Declared before the host, so it is in place when the engine starts and outlives it.
    host::ScriptedEditBoxPresenter presenter{216};
    std::unique_ptr<EngineHost> host;
};

} // namespace

TEST_P(EditBoxScriptTest, TypingReachesTheFocusedBoxWithItselfAsThis) {
    run("a.setValue('hi'); a.focus();");
    ASSERT_TRUE(host->runUntil([&] { return presenter.shown(); }));
    EXPECT_EQ(presenter.scene().text, "hi"); // the value went ahead of the focus
    ASSERT_TRUE(logged("input:a:hi"));       // showing the bar is an input event
    // Typing sends one input event for each character, hence hij and then hijk.
    presenter.type("jk");
    ASSERT_TRUE(logged("input:a:hij"));
    ASSERT_TRUE(logged("input:a:hijk"));
    presenter.tapButton();
    ASSERT_TRUE(logged("enter:a:hijk"));
    EXPECT_FALSE(presenter.shown());
    // Both kinds have listeners on both boxes, so their absence from the log means that no such
    // event was sent.
    EXPECT_FALSE(host->log().contains("enterOut:"));
    EXPECT_FALSE(host->log().contains("change:"));
    EXPECT_FALSE(host->log().contains(":b:"));
}

TEST_P(EditBoxScriptTest, ATapOutsideIsAnInputAndTheReturnKeyAnEnter) {
    run("a.focus();");
    ASSERT_TRUE(host->runUntil([&] { return presenter.shown(); }));
    presenter.type("x");
    // The point is near the top of the 320 x 480 screen, above the bar and the keyboard, so the
    // tap closes the bar.
    presenter.tap(10, 10);
    ASSERT_TRUE(logged("input:a:x"));
    // Gives a stray enter event time to show up before its absence is checked.
    host->runFrames(2);
    EXPECT_FALSE(host->log().contains("enter:a"));
    run("a.focus();");
    ASSERT_TRUE(host->runUntil([&] { return presenter.shown(); }));
    presenter.type("y");
    presenter.pressReturn();
    ASSERT_TRUE(logged("enter:a:xy"));
}

TEST_P(EditBoxScriptTest, AllBoxesShareOneNativeBoxAndEventsGoWhereTheFocusIs) {
    run("a.focus();");
    ASSERT_TRUE(logged("input:a:"));
    presenter.type("1");
    ASSERT_TRUE(logged("input:a:1"));
    run("b.focus();");
    ASSERT_TRUE(logged("input:b:1")); // b sees what was typed for a
    presenter.type("2");
    ASSERT_TRUE(logged("input:b:12"));
    // Blur from a box that does not hold the focus still clears it.
    run("a.blur(); console.log('blurred');");
    ASSERT_TRUE(logged("blurred"));
    ASSERT_TRUE(host->runUntil([&] { return !presenter.shown(); }));
    // Cleared so that the checks below see only what is logged once no script box has the focus.
    host->log().clear();
    // The cursor command shows the native box without focusing a script box.
    run("b.setCursorPosition(3);");
    ASSERT_TRUE(host->runUntil([&] { return presenter.shown(); }));
    presenter.type("3");
    presenter.tapButton();
    host->runFrames(3);
    EXPECT_FALSE(host->log().contains("input:"));
    EXPECT_FALSE(host->log().contains("enter:"));
    // Both boxes read 123, as getValue() and value give the text of the shared native box.
    EXPECT_EQ(host->eval("a.getValue() + '/' + b.value"), "123/123");
}

TEST_P(EditBoxScriptTest, AValueSetThisFrameReadsBackOnceThenTheNativeOne) {
    run("a.focus();");
    ASSERT_TRUE(host->runUntil([&] { return presenter.shown(); }));
    presenter.type("typed");
    presenter.tapButton();
    ASSERT_TRUE(logged("enter:a:typed"));
    // The first read returns the value just set in this frame and uses it up; the second one gets
    // the native text.
    run("a.setValue('set'); var r1 = a.getValue(), r2 = a.getValue(); console.log('reads ' + r1 + ',' + "
        "r2);");
    ASSERT_TRUE(logged("reads set,"));
    // The second read asks the native box; in thread mode 2 the main thread may have applied
    // the new value by then.
    if (GetParam() == 1) {
        // With one thread the native command cannot run until this script has ended, so the second
        // read still gives the old text.
        EXPECT_TRUE(host->log().contains("reads set,typed"));
    }
    EXPECT_EQ(host->eval("a.value"), "set"); // a later frame: the command has been applied
}

TEST_P(EditBoxScriptTest, PropertiesKeepWhatTheScriptSetAndCommandsReachTheNativeBox) {
    // JSON.stringify makes the empty style visible as two quotes in the joined text.
    EXPECT_EQ(host->eval("[a.left, a.top, a.width, a.height, a.opacity, a.visible, JSON.stringify(a.style), "
                         "a.getForbidEdit()].join(' ')"),
              "0 0 0 0 1 false \"\" false");
    run("a.setPos(3, 4); a.setSize(100, 30); a.setScale(2, 0.5); a.opacity = 0.5; a.visible = true;"
        "a.style = 'left:1px'; a.setForbidEdit(true); a.setMaxLength(7); a.setType('password');"
        "a.setNumberOnly(true); a.setRegular('[0-9]'); a.setPrompt('pin'); a.setReturnKeyType(7);"
        "a.setKeyboardType(4); a.setMultiAble(true); a.setFont('x'); a.setPadding(1, 2, 3, 4);"
        "a.setColor('#ff0000'); a.setFontSize(20);");
    ASSERT_TRUE(host->runUntil([&] { return box().getKeyboardType() == 4; }));
    EXPECT_EQ(box().getMaxLength(), 7);
    EXPECT_TRUE(box().isPassword());
    EXPECT_TRUE(box().isNumberOnly());
    EXPECT_TRUE(box().hasCompiledRegular());
    EXPECT_EQ(box().getPlaceholder(), "pin");
    EXPECT_EQ(box().getReturnKeyType(), 7);
    EXPECT_TRUE(box().isMultiable());
    EXPECT_TRUE(box().isFOrbidEdit());
    EXPECT_EQ(
        host->eval("[a.left, a.top, a.width, a.height, a.opacity, a.visible, a.style, a.getForbidEdit()]"
                   ".join(' ')"),
        "3 4 100 30 0.5 true left:1px true");
    run("a.setType('Password'); a.setForbidEdit(false); a.setMultiAble(false);");
    // Each setter is its own task on the main thread: wait for the last one.
    ASSERT_TRUE(host->runUntil([&] { return !box().isMultiable(); }));
    // The type name is matched with case, so 'Password' turns password entry off instead of
    // keeping it.
    EXPECT_FALSE(box().isPassword());
    EXPECT_FALSE(box().isFOrbidEdit());
}

TEST_P(EditBoxScriptTest, TheFiltersSetFromScriptApplyToTyping) {
    run("a.setNumberOnly(true); a.setMaxLength(4); a.focus();");
    ASSERT_TRUE(host->runUntil([&] { return presenter.shown(); }));
    // Typing 1a2 leaves 12, as the a is refused; 34x is refused whole because of its letter; 3456
    // would make 123456 and is cut to four characters, 1234.
    presenter.type("1a2");
    presenter.paste("34x");
    presenter.paste("3456");
    presenter.tapButton();
    ASSERT_TRUE(logged("enter:a:1234"));
}

TEST_P(EditBoxScriptTest, TheFocusedBoxOfAnEndedContextHearsNothingAfterAReload) {
    run("a.focus();");
    ASSERT_TRUE(logged("input:a:"));
    run("reloadJS();");
    // The first ready came from SetUp, so the second one shows that the script has run again after
    // the reload.
    ASSERT_TRUE(host->runUntil([&] { return host->log().count("ready") >= 2; }, 10000));
    // The native box and its bar live on; what is typed now has no script box to go to.
    ASSERT_TRUE(presenter.shown());
    // Drops the old context's input lines, which would fail the checks below.
    host->log().clear();
    presenter.type("z");
    presenter.tapButton();
    host->runFrames(3);
    EXPECT_EQ(host->eval("'still running'"), "still running");
    EXPECT_FALSE(host->log().contains("input:"));
    EXPECT_FALSE(host->log().contains("enter:"));
    // The new context's boxes hear the bar once one of them has the focus.
    run("b.focus();");
    // The z typed while no box had the focus was kept by the native box.
    ASSERT_TRUE(logged("input:b:z"));
}

INSTANTIATE_TEST_SUITE_P(BothThreadModes, EditBoxScriptTest, ::testing::Values(1, 2),
                         [](const auto& p) { return p.param == 1 ? "Single" : "Double"; });

TEST(EditBoxScriptEvents, AnEventQueuedForABoxThatIsThenCollectedIsDropped) {
    // In thread mode 1 the script runs on this thread, so the test can collect between the
    // event's posting and its run.
    host::ScriptedEditBoxPresenter presenter{216};
    EngineHost::Options o;
    o.threadMode = 1;
    o.files = {{"game/index.js", "var c = new QuarnInput();"
                                 "c.addEventListener('input', function () { console.log('heard'); });"
                                 "c.focus(); console.log('ready');"}};
    EngineHost host(o);
    // The first heard comes from the bar being shown, so the count starts at 1.
    ASSERT_TRUE(host.runUntil([&] { return host.log().count("heard") == 1; }));
    host.runtime().runJS("c = null; console.log('let go');");
    ASSERT_TRUE(host.runUntilLogged("let go"));
    // Dropping the script's reference does not clear the focus by itself; the collection does.
    ASSERT_NE(JSIOSEditBox::focusedBox(), nullptr);
    // Order matters: the event is posted while the box lives, the box is collected, and only then
    // do frames run the queued event, which must find no box.
    JSIOSEditBox::onInput();
    JSSynchronousGarbageCollectForDebugging(tls::currentJSContext());
    EXPECT_EQ(JSIOSEditBox::focusedBox(), nullptr);
    host.runFrames(3);
    EXPECT_EQ(host.log().count("heard"), 1u);
}

TEST(EditBoxScriptObject, ADestroyedFocusedBoxLeavesNoFocus) {
    test::JSTestContext js;
    // The inner function makes gone unreachable once it returns, while kept stays alive through
    // its global variable.
    js.eval("var kept = new QuarnInput(); (function () { var gone = new QuarnInput(); gone.focus(); })();");
    EXPECT_NE(JSIOSEditBox::focusedBox(), nullptr);
    js.gc();
    EXPECT_EQ(JSIOSEditBox::focusedBox(), nullptr);
    js.eval("kept.focus()");
    EXPECT_NE(JSIOSEditBox::focusedBox(), nullptr);
    js.eval("kept.blur()");
    EXPECT_EQ(JSIOSEditBox::focusedBox(), nullptr);
}
