/*
 * Runs one editing session between the edit box, the host keyboard and the script. setFocus(true)
 * copies the edit box's value into the text field or text view and makes it first responder. Typed
 * pieces then pass through insertPiece and its checks to afterChange, which cuts the text, redraws
 * and writes the value back before telling the script. Text still being composed is kept apart in
 * m_Marked and is drawn but not sent. Finishing goes through finishInput, which must release focus
 * first so that a pending composition is in the text when it is read.
 */
#include "platform/ios/UIKeyboardTopView.h"

#include "host/NotificationCenter.h"
#include "platform/ios/EditBoxText.h"
#include "platform/ios/JSIOSEditBox.h"
#include "platform/ios/OrvaEditBox.h"

namespace orva {

namespace {

constexpr float kFieldHeight = 40;
constexpr float kViewHeight = 130;
constexpr float kButtonWidth = 100;
constexpr float kButtonHeight = 40;

std::u32string decoded(const std::string& text) {
    std::u32string out;
    decodeUtf8Strict(text, out);
    return out;
}

} // namespace

// --- The controls ----------------------------------------------------------------------------

std::string UIKeyboardTopView::Control::text() const {
    return encodeUtf8(m_Text);
}

std::string UIKeyboardTopView::Control::markedText() const {
    return encodeUtf8(m_Marked);
}

void UIKeyboardTopView::Control::insertText(const std::string& text) {
    std::u32string piece;
    // Malformed UTF-8 and empty text are dropped before they can disturb a composition in
    // progress.
    if (!decodeUtf8Strict(text, piece) || piece.empty()) return;
    m_pBar->insertPiece(*this, piece);
}

void UIKeyboardTopView::Control::setMarkedText(const std::string& text) {
    std::u32string piece;
    if (!decodeUtf8Strict(text, piece)) return;
    // A composition is a change of the control too; only the committed piece is filtered
    // by the rules for text.
    if (!m_pBar->m_pOrvaEditBox || m_pBar->m_pOrvaEditBox->isFOrbidEdit()) return;
    // An over-long composition is ignored and the former one stays. An empty piece is accepted
    // only when there is a composition to clear, since otherwise nothing would change.
    if (piece.size() > OrvaEditBox::kMaxTestedLength || (piece.empty() && m_Marked.empty())) return;
    m_Marked = piece;
    m_pBar->afterChange(*this);
}

void UIKeyboardTopView::Control::unmarkText() {
    if (m_Marked.empty()) return;
    // A copy is needed: insertPiece takes its piece by reference and clears m_Marked before using
    // it.
    const std::u32string piece = m_Marked;
    m_pBar->insertPiece(*this, piece);
}

void UIKeyboardTopView::Control::deleteBackward() {
    // Deleting eats the composition before the committed text, one code point at a time.
    if (!m_Marked.empty()) {
        m_Marked.pop_back();
        m_pBar->afterChange(*this);
        return;
    }
    // An empty replacement passes the number and pattern rules, so for a deletion this asks just
    // whether editing is forbidden.
    if (m_Text.empty() || !m_pBar->checkInputContent(U"")) return;
    m_Text.pop_back();
    m_pBar->afterChange(*this);
}

void UIKeyboardTopView::Control::insertReturn() {
    // Return during a composition commits it, as the platform's input methods do.
    if (hasMarkedText()) {
        unmarkText();
        return;
    }
    // The text view takes the newline as typed text; only its button finishes.
    if (m_bMultiLine)
        m_pBar->insertPiece(*this, U"\n");
    else
        m_pBar->finishInput(true);
}

// --- The bar ---------------------------------------------------------------------------------

UIKeyboardTopView::UIKeyboardTopView(OrvaEditBox* editBox, int screenWidth, int screenHeight)
    : m_pOrvaEditBox(editBox), m_fScreenWidth(float(screenWidth)), m_fScreenHeight(float(screenHeight)) {
    const float w = m_fScreenWidth;
    // The bar rests just below the screen's bottom edge; keyboardWillShow lifts it by a
    // translation and leaves this frame's position alone.
    m_BgFrame = {0, m_fScreenHeight, w, kFieldHeight + 10};
    // The 115 is the 100-point button plus three gaps of 5. On a 375-point screen the field spans
    // 5 to 265 and the button 270 to 370.
    m_TextField.m_Frame = {5, 5, w - 115, kFieldHeight};
    m_TextView.m_Frame = {5, 5, w - 115, kViewHeight};
    m_TextView.m_bHidden = true;
    m_BtnFrame = {w - 105, 5, kButtonWidth, kButtonHeight};
    // The callback captures this, so the destructor has to remove the observer.
    host::NotificationCenter::defaultCenter().addObserver(
        this, host::kKeyboardWillShow, [this](const host::Notification& n) {
            const long height = n.info.count("height") ? n.info.at("height") : 0;
            const long duration = n.info.count("duration") ? n.info.at("duration") : 0;
            keyboardWillShow(float(height), int(duration));
        });
}

UIKeyboardTopView::~UIKeyboardTopView() {
    host::NotificationCenter::defaultCenter().removeObserver(this);
    host::TextInput& input = host::TextInput::shared();
    // The shared text input must let go of both controls and the overlay, as they are members of
    // this object or the object itself.
    input.resignFirstResponder(&m_TextField);
    input.resignFirstResponder(&m_TextView);
    input.clearOverlay(this);
}

UIKeyboardTopView::Control& UIKeyboardTopView::activeControl() {
    return m_pOrvaEditBox && m_pOrvaEditBox->isMultiable() ? m_TextView : m_TextField;
}

void UIKeyboardTopView::setFocus(bool focus) {
    if (!m_pOrvaEditBox) return;
    host::TextInput& input = host::TextInput::shared();
    if (focus) {
        if (m_pOrvaEditBox->isMultiable())
            setupTextView();
        else
            setupTextField();
        // Announces the input without writing a value, since the control was just filled from the
        // edit box.
        postToJS(false);
        setHidden(false);
        return;
    }
    // Both controls are tried, because the edit box may have switched between single and multiple
    // lines since the focus was given.
    for (Control* control : {&m_TextView, &m_TextField}) {
        if (input.firstResponder() != control) continue;
        // The composition is committed to the control alone; the edit box gets the text when
        // finishInput goes on to updateJSInput.
        commitComposition(*control);
        input.resignFirstResponder(control);
    }
    m_fTranslateY = 0;
    setHidden(true);
}

void UIKeyboardTopView::setupTextField() {
    Control& field = m_TextField;
    field.m_Text = decoded(m_pOrvaEditBox->getValue());
    // A composition left from an earlier session must not show up in the new one.
    field.m_Marked.clear();
    field.m_nReturnKeyType = m_pOrvaEditBox->getReturnKeyType();
    field.m_nKeyboardType = m_pOrvaEditBox->getKeyboardType();
    // The one-time-code content type keeps the platform from offering saved passwords.
    field.m_bSecure = m_pOrvaEditBox->isPassword();
    field.m_bOneTimeCode = field.m_bSecure;
    field.m_sPlaceholder = m_pOrvaEditBox->getPlaceholder();
    m_sButtonTitle = getButtonTitle(field.m_nReturnKeyType);
    layoutEntryWithHeight(kFieldHeight);
    field.m_bHidden = false;
    // This flag does more than hide the view: scene() reads it to decide which control is drawn.
    m_TextView.m_bHidden = true;
    host::TextInput::shared().becomeFirstResponder(&field);
    present();
}

void UIKeyboardTopView::setupTextView() {
    Control& view = m_TextView;
    view.m_Text = decoded(m_pOrvaEditBox->getValue());
    view.m_Marked.clear();
    view.m_nKeyboardType = m_pOrvaEditBox->getKeyboardType();
    view.m_bSecure = m_pOrvaEditBox->isPassword();
    // Return types a newline here, so the button carries the fixed title at index 9, "done",
    // instead of following the return key type.
    m_sButtonTitle = getButtonTitle(9);
    layoutEntryWithHeight(kViewHeight);
    m_sPlaceholderLabel = m_pOrvaEditBox->getPlaceholder();
    // The text view's placeholder is a separate label, switched through its alpha; the text field
    // keeps its placeholder as a property.
    m_fPlaceholderAlpha = view.m_Text.empty() ? 1 : 0;
    m_TextField.m_bHidden = true;
    view.m_bHidden = false;
    host::TextInput::shared().becomeFirstResponder(&view);
    present();
}

std::string UIKeyboardTopView::getButtonTitle(int64_t type) {
    // The app's translations are not part of the engine: the key is its own title.
    static const char* const kKeys[] = {"return", "go",   "search", "join", "next",          "route",
                                        "search", "send", "search", "done", "EmergencyCall", "continue"};
    // A type outside 0 to 11 falls back to the first title: 7 gives "send", 12 gives "return".
    return kKeys[type >= 0 && type <= 11 ? type : 0];
}

void UIKeyboardTopView::layoutEntryWithHeight(float height) {
    m_BgFrame.height = height + 10;
    // Centres the button in the bar. A 40-point field gives a 50-point bar and y = 25 - 20 = 5;
    // the 130-point view gives 140 and y = 70 - 20 = 50.
    m_BtnFrame.y = m_BgFrame.height / 2 - m_BtnFrame.height / 2;
}

void UIKeyboardTopView::finishInput(bool enter) {
    // The order matters: setFocus(false) commits the composition, and updateJSInput then reads the
    // finished text.
    setFocus(false);
    updateJSInput(enter);
}

void UIKeyboardTopView::updateJSInput(bool enter) {
    updateJSInputWithContent(nullptr, enter);
}

void UIKeyboardTopView::updateJSInputWithContent(const std::string* content, bool enter) {
    if (!m_pOrvaEditBox) return;
    // The value is stored before the event goes out, so a script handler that reads the box finds
    // the new text. Null content means the text of the control in use.
    m_pOrvaEditBox->setValue(content ? *content
                                     : (m_pOrvaEditBox->isMultiable() ? m_TextView : m_TextField).text());
    postToJS(enter);
}

void UIKeyboardTopView::postToJS(bool enter) {
    if (enter)
        JSIOSEditBox::onEnter();
    else
        JSIOSEditBox::onInput();
}

bool UIKeyboardTopView::checkInputContent(const std::u32string& replacement) const {
    if (!m_pOrvaEditBox || m_pOrvaEditBox->isFOrbidEdit()) return false;
    // A deletion has no characters to test, so it stops after the forbid-edit rule.
    if (replacement.empty()) return true;
    // One bad character refuses the whole piece: "12" passes and "1a" does not. Newlines are let
    // through for the text view, and the pattern below still applies.
    if (m_pOrvaEditBox->isNumberOnly()) {
        for (char32_t c : replacement)
            if (!(c >= U'0' && c <= U'9') && c != U'\n') return false;
    }
    return m_pOrvaEditBox->IsInputValid(replacement);
}

std::optional<std::u32string> UIKeyboardTopView::checkInputString(const std::u32string& text) const {
    const int32_t max = m_pOrvaEditBox ? m_pOrvaEditBox->getMaxLength() : 0;
    // A maximum of 0 or less means no limit. Length is counted in UTF-16 units, so with a maximum
    // of 5, four letters and an emoji of two units make 6 and are cut back to the four letters.
    if (max <= 0 || utf16Length(text) <= size_t(max)) return std::nullopt;
    // A cut never splits a character: a pair that would straddle the limit goes whole.
    return cutToUtf16Units(text, size_t(max));
}

bool UIKeyboardTopView::insertPiece(Control& control, const std::u32string& piece) {
    const bool composing = control.hasMarkedText();
    // The piece takes the place of the composition, so the marked text goes first, even when the
    // piece is then refused.
    control.m_Marked.clear();
    bool inserted = false;
    if (checkInputContent(piece)) {
        const size_t used = utf16Length(control.m_Text);
        // This cap holds whatever maximum the edit box sets; that smaller limit is applied later,
        // in afterChange. The comparison keeps the unsigned subtraction from wrapping when the
        // text is already over the cap.
        const size_t room = used < OrvaEditBox::kMaxTextUnits ? OrvaEditBox::kMaxTextUnits - used : 0;
        const std::u32string fitting = cutToUtf16Units(piece, room);
        control.m_Text += fitting;
        inserted = !fitting.empty();
    }
    // The control changed when text went in or a composition went away.
    if (inserted || composing) afterChange(control);
    return inserted;
}

// Works like insertPiece but without afterChange: no redraw and no event to the script, which are
// left to the caller. For that reason it applies the maximum length itself.
void UIKeyboardTopView::commitComposition(Control& control) {
    if (!control.hasMarkedText()) return;
    const std::u32string piece = control.m_Marked;
    control.m_Marked.clear();
    if (!checkInputContent(piece)) return;
    control.m_Text += piece;
    if (auto cut = checkInputString(control.m_Text)) control.m_Text = *cut;
}

void UIKeyboardTopView::afterChange(Control& control) {
    if (&control == &m_TextView)
        textViewDidChange();
    else
        textFieldAllChanged();
}

void UIKeyboardTopView::textFieldAllChanged() {
    Control& field = m_TextField;
    // While composing, the control is just redrawn; the length cut and the script's event wait
    // until the composition is committed or deleted.
    if (field.hasMarkedText()) {
        present();
        return;
    }
    // Cut before drawing and sending, so that the screen, the edit box and the script agree on the
    // text.
    if (auto cut = checkInputString(field.m_Text)) field.m_Text = *cut;
    present();
    updateJSInput(false);
}

void UIKeyboardTopView::textViewDidChange() {
    Control& view = m_TextView;
    // The label disappears as soon as a composition starts, before there is any committed text.
    m_fPlaceholderAlpha = view.m_Text.empty() && view.m_Marked.empty() ? 1 : 0;
    if (view.hasMarkedText()) {
        present();
        return;
    }
    if (auto cut = checkInputString(view.m_Text)) view.m_Text = *cut;
    present();
    updateJSInput(false);
}

void UIKeyboardTopView::keyboardWillShow(float keyboardHeight, int) {
    // The platform animates over the duration; the scene shows where the bar ends up.
    m_fTranslateY = -(keyboardHeight + m_BgFrame.height);
    present();
}

void UIKeyboardTopView::touchesBegan() {
    // A tap outside keeps what was typed and reports it as "input", not "enter".
    finishInput(false);
}

void UIKeyboardTopView::confirmBtnTouchDown() {
    m_BtnColor = kPressedBlue;
    present();
}

void UIKeyboardTopView::confirmBtnDragIn() {
    m_BtnColor = kPressedBlue;
    present();
}

void UIKeyboardTopView::confirmBtnDragOut() {
    m_BtnColor = kSystemBlue;
    present();
}

void UIKeyboardTopView::confirmBtnTouchUp() {
    // The colour is reset before finishing, so the next session does not open with a pressed
    // button.
    m_BtnColor = kSystemBlue;
    finishInput(true);
}

void UIKeyboardTopView::setHidden(bool hidden) {
    m_bHidden = hidden;
    host::TextInput& input = host::TextInput::shared();
    if (hidden)
        input.clearOverlay(this);
    else
        input.setOverlay(this);
    present();
}

// Turns a frame relative to the bar into screen points. Hit testing and drawing both use it, so
// touches match what is shown while the bar is raised.
UIKeyboardTopView::Rect UIKeyboardTopView::onScreen(const Rect& inBar) const {
    return {m_BgFrame.x + inBar.x, m_BgFrame.y + m_fTranslateY + inBar.y, inBar.width, inBar.height};
}

bool UIKeyboardTopView::handlePointer(const host::PointerEvent& e) {
    if (m_bHidden) return false;
    const Rect button = onScreen({m_BtnFrame.x, m_BtnFrame.y, m_BtnFrame.width, m_BtnFrame.height});
    const bool inButton = button.contains(e.xPoints, e.yPoints);
    switch (e.kind) {
    case host::PointerEvent::Down: {
        if (inButton) {
            // Move and Up act only after a press that began on the button, so sliding onto it from
            // elsewhere does not confirm.
            m_bTrackingButton = true;
            confirmBtnTouchDown();
            break;
        }
        const Control& control = m_pOrvaEditBox && m_pOrvaEditBox->isMultiable() ? m_TextView : m_TextField;
        // The text control keeps its own touches; the rest of the overlay ends the input.
        if (!control.m_bHidden && onScreen(control.m_Frame).contains(e.xPoints, e.yPoints)) break;
        touchesBegan();
        break;
    }
    case host::PointerEvent::Move:
        if (!m_bTrackingButton) break;
        // The current colour doubles as the inside-or-outside state, so a redraw happens when the
        // finger crosses the edge and not on each move.
        if (inButton && m_BtnColor != kPressedBlue)
            confirmBtnDragIn();
        else if (!inButton && m_BtnColor != kSystemBlue)
            confirmBtnDragOut();
        break;
    case host::PointerEvent::Up:
        if (!m_bTrackingButton) break;
        // Tracking ends wherever the finger lifts; a release outside the button cancels the press
        // and leaves the input open.
        m_bTrackingButton = false;
        if (inButton) confirmBtnTouchUp();
        break;
    }
    // While shown, the bar claims the event even when nothing reacted to it; when hidden it
    // returns false above.
    return true;
}

host::EditBoxScene UIKeyboardTopView::scene() const {
    host::EditBoxScene s;
    s.shown = !m_bHidden;
    s.bar = onScreen({0, 0, m_BgFrame.width, m_BgFrame.height});
    // Follows the control that was last set up, not the edit box's present mode, so the drawing
    // fits the control that was filled.
    const bool multi = !m_TextView.m_bHidden;
    const Control& control = multi ? m_TextView : m_TextField;
    s.control = onScreen(control.m_Frame);
    s.multiLine = multi;
    s.secure = control.m_bSecure;
    s.text = control.text();
    s.markedText = control.markedText();
    if (multi) {
        if (m_fPlaceholderAlpha > 0) s.placeholder = m_sPlaceholderLabel;
    } else {
        s.placeholder = control.m_sPlaceholder;
    }
    s.button = onScreen(m_BtnFrame);
    s.buttonTitle = m_sButtonTitle;
    s.buttonColor = m_BtnColor;
    s.keyboardType = int(control.m_nKeyboardType);
    return s;
}

void UIKeyboardTopView::present() const {
    // Sends a full snapshot of the state, so callers need not track which part changed.
    host::editBoxPresenter().update(scene());
}

} // namespace orva
