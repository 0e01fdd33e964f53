/*
 * Lays out a consent screen from localized strings and turns its two buttons into outcomes. The
 * constructor fills the main view in bands: a title on top, the linked text in the middle and a
 * 50-high button row at the bottom. A press arrives in onButton as the id given there, and leads
 * either to the stored mark and the agree block or to the end of the process.
 */
#include "app/PrivacyDialog.h"

#include "app/LanguageWrapper.h"
#include "app/UserDataHelper.h"
#include "host/Platform.h"

namespace orva::app {

namespace {

constexpr uint32_t kTextColor = 0x282828;  // (40, 40, 40)
constexpr uint32_t kRuleColor = 0xE7E7E7;  // (231, 231, 231)
constexpr uint32_t kAgreeColor = 0xC72246; // (199, 34, 70)

std::string text(const char* key) {
    return LanguageWrapper::LocalizedString(key);
}

} // namespace

PrivacyDialog::PrivacyDialog(host::DialogRect mainView) : DialogBase("privacy", mainView) {
    setCloseOnTouchOutside(false);
    const double w = mainView.width, h = mainView.height;
    host::DialogElement title;
    title.kind = host::DialogElement::Label;
    title.id = "title";
    title.frame = {0, 11, w, 40};
    title.text = text("VORN.Privacy.Title");
    title.fontSize = 18;
    title.bold = true;
    title.color = kTextColor;
    addViewToMainView(title);
    // The text ends 10 above the button row: with h = 400 it runs from 50 to 340, and the row
    // starts at 350.
    addViewToMainView(buildContent({15, 50, w - 30, h - 110}));
    host::DialogElement rule;
    rule.kind = host::DialogElement::Rule;
    rule.color = kRuleColor;
    rule.frame = {0, h - 50, w, 1};
    addViewToMainView(rule);
    rule.frame = {w / 2, h - 50, 1, 50};
    addViewToMainView(rule);
    host::DialogElement refuse;
    refuse.kind = host::DialogElement::Button;
    refuse.id = "refuse";
    refuse.frame = {0, h - 50, w / 2, 50};
    refuse.text = text("VORN.Privacy.RefuseButton");
    refuse.fontSize = 16;
    refuse.color = kTextColor;
    addViewToMainView(refuse);
    // Starts from the refuse button, so kind and font size carry over; a change made to refuse
    // above reaches this one too.
    host::DialogElement agree = refuse;
    agree.id = "agree";
    agree.frame = {w / 2, h - 50, w / 2, 50};
    agree.text = text("VORN.Privacy.AgreeButton");
    agree.bold = true;
    agree.color = kAgreeColor;
    addViewToMainView(agree);
}

host::DialogElement PrivacyDialog::buildContent(const host::DialogRect& frame) {
    const std::string t1 = text("VORN.Privacy.Tip1"), ua = text("VORN.Privacy.UserAgreement"),
                      andText = text("VORN.Privacy.And"), pp = text("VORN.Privacy.PrivacyPolicy"),
                      t2 = text("VORN.Privacy.Tip2");
    host::DialogElement content;
    content.kind = host::DialogElement::Text;
    content.id = "content";
    content.frame = frame;
    content.text = t1 + ua + andText + pp + t2;
    content.fontSize = 14;
    content.color = kTextColor;
    // Link ranges are byte offsets into content.text, so they must follow the order of the
    // concatenation above. With t1, ua and andText of 10, 5 and 3 bytes, the links start at 10 and
    // 18.
    content.links.push_back({t1.size(), ua.size(), text("VORN.Privacy.UserAgreementUrl")});
    content.links.push_back(
        {t1.size() + ua.size() + andText.size(), pp.size(), text("VORN.Privacy.PrivacyPoicyUrl")});
    return content;
}

void PrivacyDialog::show(std::function<void()> agreeBlock) {
    // Kept before the dialog appears, so a press finds the block in place.
    m_fAgreeBlock = std::move(agreeBlock);
    DialogBase::show();
}

void PrivacyDialog::onButton(const std::string& buttonId) {
    if (buttonId == "agree")
        agreeBtnTouchUp();
    else if (buttonId == "refuse")
        refuseBtnTouchUp();
}

void PrivacyDialog::agreeBtnTouchUp() {
    // Stored before the block runs, so code started by the block already finds the consent
    // recorded.
    UserDataHelper::saveBoolValue(true, kAgreeMark);
    if (m_fAgreeBlock) m_fAgreeBlock();
    dismiss();
}

void PrivacyDialog::refuseBtnTouchUp() {
    host::exitProcess(0);
}

} // namespace orva::app
