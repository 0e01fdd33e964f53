// The dialog frame's touch rules and the privacy dialog's content.
#include "app/DialogBase.h"
#include "app/LanguageHelper.h"
#include "app/MainScreen.h"
#include "app/PrivacyDialog.h"
#include "host/Platform.h"
#include "host/UserDefaults.h"
#include "host/test/ScriptedDialogPresenter.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace orva;

namespace {

// Runs dialogs without an app: the platform's paths point at temporary directories, the language
// files are copies of the real ones, and shown dialogs land in the scripted presenter, where tests
// press and touch them. Platform, language and screen are process-wide, which is why TearDown()
// puts values back.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        package.write("lang/en.ini", test::sourceFile("package/lang/en.ini"));
        package.write("lang/zh-Hans.ini", test::sourceFile("package/lang/zh-Hans.ini"));
        host::platform().packagePath = package.path();
        host::platform().documentsPath = data.path();
        // Records the status instead of ending the process, so a test can press Refuse and carry
        // on.
        host::platform().exitProcess = [this](int status) { exitStatus = status; };
        // Comes after the package path is set, since the language files lie under it.
        app::LanguageHelper::shared().setLanguage("en");
        // Saved before the next line overwrites it; TearDown() restores it.
        screen = app::MainScreen::get();
        // The fixed size that the centred positions below are worked out from.
        app::MainScreen::get() = {640, 360, 1};
    }
    void TearDown() override {
        // The function captured this fixture and must not outlive it.
        host::platform().exitProcess = nullptr;
        app::LanguageHelper::shared().setLanguage("");
        app::MainScreen::get() = screen;
    }

    test::TempDir package, data;
    host::ScriptedDialogPresenter presenter;
    // -1 means that no exit was asked for; Refuse reports 0, so the two can be told apart.
    int exitStatus = -1;
    app::MainScreen screen;
};

} // namespace

// The panel is 200 x 100 centred on 640 x 360: from (220, 130) to (420, 230).
TEST_F(DialogTest, ATapOutsideThePanelCancelsADragOrAStartInsideDoesNot) {
    struct Case {
        double x0, y0, x1, y1;
        bool closeOutside;
        bool cancels;
    };
    // The limit of 30 points holds for each axis by itself: (10, 10) to (40, 40) is about 42
    // points in a straight line and still counts as a tap, while 31 points along one axis does
    // not.
    const Case cases[] = {
        {10, 10, 10, 10, true, true},      // a tap outside
        {10, 10, 40, 40, true, true},      // moved 30 points: still a tap
        {10, 10, 41, 10, true, false},     // moved 31 points in x: a drag
        {10, 10, 10, 41, true, false},     // in y
        {300, 200, 10, 10, true, false},   // started inside, ended outside
        {300, 200, 300, 200, true, false}, // inside
        {219, 130, 219, 130, true, true},  // just left of the panel
        {220, 130, 220, 130, true, false}, // its corner belongs to it
        {10, 10, 10, 10, false, false},    // taps outside switched off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1);
        // Made as a shared_ptr because a shown dialog keeps itself alive. The rectangle's origin
        // 0, 0 is replaced by the centred position on show().
        auto dialog = std::make_shared<app::DialogBase>("frame", host::DialogRect{0, 0, 200, 100});
        dialog->setCloseOnTouchOutside(c.closeOutside);
        dialog->show();
        EXPECT_EQ(dialog->model().mainView.x, 220);
        EXPECT_EQ(dialog->model().mainView.y, 130);
        ASSERT_TRUE(presenter.touch(c.x0, c.y0, c.x1, c.y1));
        EXPECT_EQ(!dialog->isShown(), c.cancels);
        // The presenter has to agree with the dialog: a cancelled one is gone from the screen too.
        EXPECT_EQ(presenter.top() == nullptr, c.cancels);
        // Clears the screen for the next case when the touch did not cancel; after a cancel it
        // runs on a dialog that is already closed.
        dialog->dismiss();
    }
}

TEST_F(DialogTest, AShownDialogKeepsItselfUntilDismissedAndStaysCentredWhenResized) {
    // Watches the dialog without keeping it alive, so the checks see who else holds it.
    std::weak_ptr<app::DialogBase> weak;
    {
        auto dialog = std::make_shared<app::DialogBase>("frame", host::DialogRect{5, 5, 100, 50});
        dialog->showCloseBtn();
        dialog->show();
        weak = dialog;
    }
    // The local pointer is gone here, so the dialog lives on through being shown.
    ASSERT_FALSE(weak.expired());
    weak.lock()->resizeWindow(300, 200);
    // Refers to the presenter's own model, so it must not be used once the close button has been
    // pressed.
    const host::DialogModel& shown = presenter.top()->model;
    // Centred again for the new size: (640 - 300) / 2 = 170 and (360 - 200) / 2 = 80.
    EXPECT_EQ(shown.mainView.x, 170);
    EXPECT_EQ(shown.mainView.y, 80);
    EXPECT_EQ(shown.mainView.width, 300);
    // The close button cancels.
    ASSERT_EQ(shown.elements.size(), 1u);
    // 70 is 30 points from the right edge of the first width, 100. Resizing to 300 recentres the
    // panel but leaves its elements where they were.
    EXPECT_EQ(shown.elements[0].frame.x, 70); // placed for the first width
    ASSERT_TRUE(presenter.press("close"));
    // Closing has to let go of the last reference, or the dialog would leak.
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(presenter.top(), nullptr);
}

TEST_F(DialogTest, ThePrivacyDialogShowsTheLocalizedConsentWithTwoLinks) {
    auto dialog = std::make_shared<app::PrivacyDialog>(host::DialogRect{0, 0, 320, 385});
    bool agreed = false;
    dialog->show([&] { agreed = true; });
    const host::DialogModel& m = presenter.top()->model;
    EXPECT_EQ(m.name, "privacy");
    EXPECT_FALSE(dialog->closeTouchOutside());
    // Copies of the elements by id, so they stay usable after the dialog closes. A missing id
    // yields a blank element, which fails the comparisons instead of crashing.
    std::map<std::string, host::DialogElement> byId;
    for (const auto& e : m.elements)
        if (!e.id.empty()) byId[e.id] = e;
    EXPECT_EQ(byId["title"].text, "Privacy and User Agreement");
    EXPECT_EQ(byId["refuse"].text, "Refuse");
    // The two buttons share the panel's width of 320: Refuse takes the left 160 and Agree starts
    // at 160. Agree's top at 335 leaves 50 of the height of 385.
    EXPECT_EQ(byId["refuse"].frame.width, 160);
    EXPECT_EQ(byId["agree"].frame.x, 160);
    EXPECT_EQ(byId["agree"].frame.y, 335);
    const host::DialogElement& content = byId["content"];
    EXPECT_EQ(content.frame.height, 275);
    // Asserted, because the lines below index both links.
    ASSERT_EQ(content.links.size(), 2u);
    // A link is a start and a length in the content text. Cutting that range out shows that the
    // offsets fit the localized wording.
    EXPECT_EQ(content.text.substr(content.links[0].start, content.links[0].length), "User Agreement");
    EXPECT_EQ(content.links[0].url, "https://quarn.example/agreement.html");
    EXPECT_EQ(content.text.substr(content.links[1].start, content.links[1].length), "Privacy Policy");
    EXPECT_EQ(content.links[1].url, "https://quarn.example/privacy.html");
    EXPECT_NE(content.text.find("read the User Agreement and the Privacy Policy."), std::string::npos);

    // Outside taps do nothing; agreeing stores the mark, runs the block and closes.
    presenter.touch(5, 5, 5, 5);
    ASSERT_NE(presenter.top(), nullptr);
    presenter.press("agree");
    EXPECT_TRUE(agreed);
    EXPECT_EQ(presenter.top(), nullptr);
    EXPECT_TRUE(host::UserDefaults::standard().boolForKey("PRIVACY_AGREE_MARK"));
    // Agreeing must not ask the process to exit.
    EXPECT_EQ(exitStatus, -1);
}

TEST_F(DialogTest, ThePrivacyDialogSpeaksTheUsersLanguage) {
    app::LanguageHelper::shared().setLanguage("zh-Hans");
    auto dialog = std::make_shared<app::PrivacyDialog>(host::DialogRect{0, 0, 320, 385});
    // An empty block will do, as this test refuses and never agrees.
    dialog->show({});
    std::string agree;
    for (const auto& e : presenter.top()->model.elements)
        if (e.id == "agree") agree = e.text;
    EXPECT_EQ(agree, "同意");
    // The replaced exitProcess returns, so the code after the press still runs: refusing asks for
    // exit with status 0 and stores no consent mark.
    presenter.press("refuse");
    EXPECT_EQ(exitStatus, 0);
    EXPECT_FALSE(host::UserDefaults::standard().boolForKey("PRIVACY_AGREE_MARK"));
    dialog->dismiss();
}
