/*
 * Exercises the native text box without a script engine: the box with its value, limits and
 * filters, the bar above the keyboard that shows it, and the parsing of style strings. Value,
 * placeholder and password type reach the bar at the next show, whereas filters act at once. Tests
 * therefore mostly set the box up, show it, act through the scripted presenter and then read the
 * scene or the box. setFocus(false) hides the bar, so that one test can run several cases on the
 * same box.
 */
#include "host/TextInput.h"
#include "host/test/CapturingSystemLog.h"
#include "host/test/ScriptedEditBoxPresenter.h"
#include "platform/ios/CToObjectCIOS.h"
#include "platform/ios/OrvaEditBox.h"
#include "platform/ios/UIKeyboardTopView.h"

#include <gtest/gtest.h>

using namespace orva;

namespace {

// A 320 x 480 point screen and a 216-point keyboard.
class EditBoxModelTest : public ::testing::Test {
protected:
    void show() { box.setFocus(true); }
    std::string text() { return presenter.scene().text; }

    host::ScriptedEditBoxPresenter presenter{216};
    OrvaEditBox box{nullptr, nullptr, 2.0f, 320, 480};
    // Refers to the bar that box hands out, so it has to be declared, and thereby initialised,
    // after box.
    UIKeyboardTopView& bar = *box.keyboardTopView();
};

} // namespace

TEST_F(EditBoxModelTest, TheBarStartsHiddenAndRidesOnTheKeyboardWhenShown) {
    EXPECT_TRUE(bar.isHidden());
    EXPECT_FALSE(host::TextInput::shared().isKeyboardShown());
    box.setValue("hello");
    show();
    const host::EditBoxScene& s = presenter.scene();
    ASSERT_TRUE(s.shown);
    EXPECT_EQ(s.text, "hello");
    EXPECT_FALSE(s.multiLine);
    // Bar 50 high, moved up by the keyboard and itself.
    EXPECT_EQ(s.bar, (host::EditBoxRect{0, 480 - 216 - 50, 320, 50}));
    EXPECT_EQ(s.control, (host::EditBoxRect{5, 480 - 266 + 5, 205, 40}));
    EXPECT_EQ(s.button, (host::EditBoxRect{215, 480 - 266 + 5, 100, 40}));
    EXPECT_EQ(s.buttonTitle, "done");
    EXPECT_TRUE(host::TextInput::shared().isKeyboardShown());

    // y = 20 lies above the bar's top at 214, so this counts as a tap outside.
    presenter.tap(100, 20);
    EXPECT_FALSE(presenter.shown());
    EXPECT_FALSE(host::TextInput::shared().isKeyboardShown());
    EXPECT_EQ(bar.translationY(), 0);
}

TEST_F(EditBoxModelTest, TheButtonTitleFollowsTheReturnKeyType) {
    // Numbers outside 0 to 11 get the same title as 0. The bar is hidden after each case, so that
    // the next show() puts up the new title.
    const struct {
        int type;
        const char* title;
    } cases[] = {{0, "return"},         {1, "go"},        {2, "search"},  {3, "join"},   {4, "next"},
                 {5, "route"},          {6, "search"},    {7, "send"},    {8, "search"}, {9, "done"},
                 {10, "EmergencyCall"}, {11, "continue"}, {12, "return"}, {-1, "return"}};
    for (const auto& c : cases) {
        box.setReturnKeyType(c.type);
        show();
        EXPECT_EQ(presenter.scene().buttonTitle, c.title) << c.type;
        box.setFocus(false);
    }
}

TEST_F(EditBoxModelTest, MultiLineUsesTheTextViewItsButtonSaysDoneAndReturnAddsANewline) {
    box.setMultiAble(true);
    // In a single-line box this type would title the button send; with the text view the title
    // stays done.
    box.setReturnKeyType(7);
    box.setPlaceholder("say something");
    show();
    host::EditBoxScene s = presenter.scene();
    EXPECT_TRUE(s.multiLine);
    EXPECT_EQ(s.buttonTitle, "done");
    EXPECT_EQ(s.bar.height, 140);
    EXPECT_EQ(s.bar.y, 480 - 216 - 140);
    EXPECT_EQ(s.button.y, s.bar.y + 50); // centred in the bar
    EXPECT_EQ(s.placeholder, "say something");

    presenter.type("a");
    EXPECT_EQ(presenter.scene().placeholder, ""); // the label fades once there is text
    // In the text view return inserts a newline and the bar stays; in a single-line box it would
    // finish the input.
    presenter.pressReturn();
    presenter.type("b");
    EXPECT_TRUE(presenter.shown());
    EXPECT_EQ(text(), "a\nb");
    EXPECT_EQ(box.getValue(), "a\nb");
    presenter.tapButton();
    EXPECT_FALSE(presenter.shown());
    EXPECT_EQ(box.getValue(), "a\nb");
}

TEST_F(EditBoxModelTest, TheFiltersDecideEachInsertedPiece) {
    enum Action { Type, Paste, Backspace, ReturnInView };
    // The pattern is searched for in each inserted piece, not in the whole text: under ^[a-z]+$
    // typing abc goes in as three pieces of one letter, while pasting ab1 is one piece and is
    // refused whole. ^a|b$ accepts cb because its second alternative, b at the end, matches by
    // itself.
    struct Case {
        const char* name;
        bool numberOnly;
        bool forbidEdit;
        const char* pattern; // null: none
        const char* start;
        Action action;
        const char* input;
        const char* expected;
    } cases[] = {
        {"numbers: a letter is refused", true, false, nullptr, "", Type, "1a2", "12"},
        {"numbers: a paste with a letter is refused whole", true, false, nullptr, "", Paste, "12a", ""},
        {"numbers: a paste of digits goes in", true, false, nullptr, "", Paste, "0815", "0815"},
        {"numbers: deleting is accepted", true, false, nullptr, "12", Backspace, "", "1"},
        {"numbers: a newline in the text view is accepted", true, false, nullptr, "1", ReturnInView, "",
         "1\n"},
        {"pattern: a digit in, a letter out", false, false, "[0-9]", "", Type, "7x", "7"},
        {"pattern: per piece, not the whole text", false, false, "^[a-z]+$", "", Paste, "ab1", ""},
        {"pattern: each typed piece matches", false, false, "^[a-z]+$", "", Type, "abc", "abc"},
        {"pattern: text already there is not tested again", false, false, "[0-9]", "xy", Type, "5", "xy5"},
        {"pattern: case-insensitive", false, false, "^[a-c]$", "", Type, "ABCD", "ABC"},
        {"pattern: whole characters", false, false, "[\\u4e00-\\u9fa5]", "", Type, "a中b文", "中文"},
        {"pattern: one that does not compile refuses nothing", false, false, "([", "", Type, "x1", "x1"},
        {"pattern: one with a back-reference is not run and refuses nothing", false, false, "(x)\\1", "",
         Type, "ab", "ab"},
        {"pattern: an alternation stays inside the pattern", false, false, "^a|b$", "", Paste, "cb", "cb"},
        {"forbid edit: typing is refused", false, true, nullptr, "ab", Type, "c", "ab"},
        {"forbid edit: deleting is refused", false, true, nullptr, "ab", Backspace, "", "ab"},
    };
    // One box serves all cases, so every setting is written again each time; an empty pattern
    // removes the last one.
    for (const Case& c : cases) {
        box.setNumberOnly(c.numberOnly);
        box.setForbidEdit(c.forbidEdit);
        box.setRegular(c.pattern ? c.pattern : "");
        box.setMultiAble(c.action == ReturnInView);
        box.setValue(c.start);
        show();
        switch (c.action) {
        case Type:
            presenter.type(c.input);
            break;
        case Paste:
            presenter.paste(c.input);
            break;
        case Backspace:
            presenter.backspace();
            break;
        case ReturnInView:
            presenter.pressReturn();
            break;
        }
        EXPECT_EQ(text(), c.expected) << c.name;
        box.setFocus(false);
    }
}

TEST_F(EditBoxModelTest, MaxLengthCutsTheCommittedTextAndACompositionNeverReachesTheValue) {
    box.setMaxLength(5);
    show();
    // Seven letters exceed the limit of five, yet text still being composed is not cut; the limit
    // applies at the commit.
    presenter.compose("yiersan");
    EXPECT_EQ(presenter.scene().markedText, "yiersan");
    EXPECT_EQ(box.getValue(), ""); // nothing uncommitted in the value
    presenter.commit("一二三四五六七");
    EXPECT_EQ(text(), "一二三四五");
    EXPECT_EQ(presenter.scene().markedText, "");
    EXPECT_EQ(box.getValue(), "一二三四五");
    presenter.type("x");
    EXPECT_EQ(text(), "一二三四五");
    box.setFocus(false);

    // A character outside the basic plane is two units and is never split.
    box.setMaxLength(3);
    box.setValue("");
    show();
    // a and b take one unit each and the emoji two, four in all against a limit of 3, so the emoji
    // is left out whole.
    presenter.type("ab😀");
    EXPECT_EQ(text(), "ab");
    box.setFocus(false);

    // Both 0 and -1 mean no limit.
    for (int unlimited : {0, -1}) {
        box.setMaxLength(unlimited);
        box.setValue("");
        show();
        presenter.paste(std::string(300, 'z'));
        EXPECT_EQ(text().size(), 300u) << unlimited;
        box.setFocus(false);
    }
}

TEST_F(EditBoxModelTest, ACompositionCanBeEditedCommittedAsTypedOrDropped) {
    show();
    presenter.type("a");
    presenter.compose("ni");
    presenter.compose("nih");
    presenter.backspace(); // edits the composition, not the text
    EXPECT_EQ(presenter.scene().markedText, "ni");
    EXPECT_EQ(text(), "a");
    presenter.pressReturn(); // return commits the composition as it stands
    EXPECT_TRUE(presenter.shown());
    EXPECT_EQ(text(), "ani");
    presenter.compose("hao");
    presenter.compose("");
    EXPECT_EQ(text(), "ani");
    // Hiding commits what is being composed, through the filters.
    presenter.compose("ma");
    // The tap hides the bar, and the pending ma joins ani to give anima.
    presenter.tap();
    EXPECT_EQ(box.getValue(), "anima");
}

TEST_F(EditBoxModelTest, TheConfirmButtonFinishesOnlyWhenReleasedOnIt) {
    show();
    presenter.type("ok");
    // Leaving the button before the release cancels the press, and its colour goes back to the
    // normal blue.
    presenter.pressButtonAndDragOff();
    EXPECT_TRUE(presenter.shown());
    EXPECT_EQ(presenter.scene().buttonColor, UIKeyboardTopView::kSystemBlue);
    // A tap on the text control keeps the bar.
    const host::EditBoxRect& c = presenter.scene().control;
    presenter.tap(c.x + 2, c.y + 2);
    EXPECT_TRUE(presenter.shown());
    // Down and up are sent separately, so the pressed colour can be seen between them.
    host::TextInput::shared().routePointer(
        {host::PointerEvent::Down, presenter.scene().button.x + 1, presenter.scene().button.y + 1});
    EXPECT_EQ(presenter.scene().buttonColor, UIKeyboardTopView::kPressedBlue);
    host::TextInput::shared().routePointer(
        {host::PointerEvent::Up, presenter.scene().button.x + 1, presenter.scene().button.y + 1});
    EXPECT_FALSE(presenter.shown());
    EXPECT_EQ(box.getValue(), "ok");
}

TEST_F(EditBoxModelTest, StateCommandsShowAtTheNextShowButFiltersActAtOnce) {
    show();
    box.setValue("late");
    box.setPlaceholder("hint");
    box.setPasswordType(true);
    // The bar was already on screen when the value and the password type were set, so it shows
    // neither yet.
    EXPECT_EQ(text(), "");
    EXPECT_FALSE(presenter.scene().secure);
    box.setNumberOnly(true);
    // The number filter is in force without a new show: the a is refused.
    presenter.type("a1");
    EXPECT_EQ(text(), "1");
    box.setFocus(false);
    box.setValue("");
    show();
    EXPECT_TRUE(presenter.scene().secure);
    EXPECT_TRUE(bar.textField().m_bOneTimeCode);
    EXPECT_EQ(presenter.scene().placeholder, "hint");
}

TEST_F(EditBoxModelTest, TheValueIsValidBoundedTextWithoutSixPerEmSpaces) {
    box.setValue("ni\u2006hao\u2006");
    EXPECT_EQ(box.getValue(), "nihao");
    // 0xC3 opens a two-byte sequence and 0x28 cannot continue it. Invalid UTF-8 empties the whole
    // value instead of being mended.
    box.setValue("bad \xC3\x28 text");
    EXPECT_EQ(box.getValue(), "");
    box.setPlaceholder("\xED\xA0\x80"); // a surrogate written as UTF-8
    EXPECT_EQ(box.getPlaceholder(), "");
    box.setValue(std::string(OrvaEditBox::kMaxTextUnits + 10, 'a'));
    EXPECT_EQ(box.getValue().size(), OrvaEditBox::kMaxTextUnits);
}

TEST_F(EditBoxModelTest, PatternsAndPiecesPastTheirBoundsAreNotRunThroughTheMatcher) {
    // The two bounds fail in opposite ways: a pattern that is too long is not compiled and lets
    // everything in, while a piece that is too long is refused even though its letters would
    // match.
    box.setRegular(std::string(OrvaEditBox::kMaxPatternLength + 1, 'a'));
    EXPECT_FALSE(box.hasCompiledRegular());
    EXPECT_TRUE(box.IsInputValid(U"anything"));
    box.setRegular("[a-z]");
    EXPECT_TRUE(box.hasCompiledRegular());
    EXPECT_FALSE(box.IsInputValid(std::u32string(OrvaEditBox::kMaxTestedLength + 1, U'a')));
    EXPECT_TRUE(box.IsInputValid(std::u32string(OrvaEditBox::kMaxTestedLength, U'a')));
}

TEST_F(EditBoxModelTest, APatternThatBacktracksBadlyStillDecidesALongPieceInOnePass) {
    // Tried start by start with backtracking, this pattern takes time exponential in the run of
    // a's; in one pass it is decided at once.
    box.setRegular("(a|aa)*c");
    ASSERT_TRUE(box.hasCompiledRegular());
    // One short of the limit, so that run plus one character is exactly kMaxTestedLength and is
    // decided by the matcher, not by the length check.
    const std::u32string run(OrvaEditBox::kMaxTestedLength - 1, U'a');
    EXPECT_FALSE(box.IsInputValid(run));
    EXPECT_TRUE(box.IsInputValid(run + U"c"));
    // The search is unanchored and the group may repeat zero times, so the c alone is a match.
    EXPECT_TRUE(box.IsInputValid(U"xc"));
    // Anchors keep their meaning within the piece.
    box.setRegular("^(a+)+$");
    EXPECT_FALSE(box.IsInputValid(run + U"!"));
    EXPECT_TRUE(box.IsInputValid(run));
    EXPECT_FALSE(box.IsInputValid(U"!a"));
}

TEST(EditBoxStyle, ItemsAreHandledInOrderUntilOneCannotBeSplit) {
    // A split error ends the parsing, so there is at most one; an unknown key is counted and
    // skipped. In a:1;b:2;c;d:4 the unknown a and b give two key errors, c has no colon and stops
    // the rest, and d is not reached.
    struct Case {
        const char* style;
        size_t splitErrors;
        size_t keyErrors;
    } cases[] = {
        {"left:10px;top:20px;font-size:24px", 0, 0},
        {"left:10px;", 0, 0},             // a trailing separator adds nothing
        {"left:10px;;top:3px", 1, 0},     // an empty item stops the rest
        {";left:1px", 1, 0},              // so does an empty first item
        {"", 1, 0},                       // an empty text is one empty item
        {"left", 1, 0},                   // no ":"
        {"left:", 1, 0},                  // nothing after it
        {"left::", 0, 0},                 // an empty value
        {"color:red;width:3px", 0, 1},    // an unknown key is skipped
        {"Left:1px;top:1px", 0, 1},       // keys are case-sensitive
        {"a:1;b:2;c;d:4", 1, 2},          // errors before the stop are all reported
        {"left:1px:extra;top:2px", 0, 0}, // further parts are ignored
    };
    OrvaEditBox box(nullptr, nullptr, 1.0f, 100, 100);
    for (const Case& c : cases) {
        host::CapturingSystemLog log;
        CToObjectCIOS::setEditBoxStyle(box, c.style);
        EXPECT_EQ(log.count("objectC setEditBoxStyle error1"), c.splitErrors) << c.style;
        EXPECT_EQ(log.count("editBox paserStyle error"), c.keyErrors) << c.style;
    }
}

TEST(EditBoxStyle, ValuesLoseTheirTwoCharacterUnitAndReadLikeAtoi) {
    // Values longer than two characters lose their last two, whatever they are: 10px is read as
    // 10, but 123 as 1. 12 and 1 are too short to cut. Reading stops at the first character that
    // cannot belong to the number, so 3x4 gives 3, and text without a leading number gives 0.
    const struct {
        const char* value;
        int expected;
    } cases[] = {{"10px", 10}, {"-4px", -4}, {" 7pt", 7}, {"12", 12},   {"1", 1},   {"123", 1},
                 {"px", 0},    {"", 0},      {"abpx", 0}, {"3x4px", 3}, {"+8em", 8}};
    for (const auto& c : cases)
        EXPECT_EQ(CToObjectCIOS::styleValueToInt(c.value), c.expected) << c.value;
}
