// UIKeyboardTopView: the keyboard bar of the native edit box. A white bar with a single-line
// text field (or a multi-line text view) and a confirm button rides on top of the keyboard;
// the overlay it sits in covers the game view while it is shown, so a tap anywhere else ends
// the input. It fills its control from OrvaEditBox when shown, filters every change by the
// edit box's rules (forbid edit, numbers only, the pattern per inserted piece), cuts committed
// text to the maximum length, and tells the focused script box through JSIOSEditBox: "input"
// on showing, after each completed change and on a tap outside, "enter" on confirm. The host
// keyboard (host::TextInput) types into the control; a presenter draws the scene. Main thread.
#pragma once

#include "host/EditBoxPresenter.h"
#include "host/TextInput.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orva {

class OrvaEditBox;

class UIKeyboardTopView : public host::PointerOverlay {
public:
    using Rect = host::EditBoxRect;
    using RGB = host::EditBoxRGB;

    static constexpr RGB kSystemBlue{0, 122, 255};
    static constexpr RGB kPressedBlue{18, 150, 245};

    // One text control of the bar: what the platform's text field or text view holds.
    class Control : public host::TextInputClient {
    public:
        Control(UIKeyboardTopView* bar, bool multiLine) : m_pBar(bar), m_bMultiLine(multiLine) {}
        void insertText(const std::string& text) override;
        void setMarkedText(const std::string& text) override;
        void unmarkText() override;
        void deleteBackward() override;
        void insertReturn() override;

        bool hasMarkedText() const { return !m_Marked.empty(); }
        std::string text() const;
        std::string markedText() const;

        Rect m_Frame;
        std::u32string m_Text;
        std::u32string m_Marked;
        bool m_bHidden = false;
        bool m_bSecure = false;
        bool m_bOneTimeCode = false;
        std::string m_sPlaceholder;
        int64_t m_nReturnKeyType = 0;
        int64_t m_nKeyboardType = 0;

    private:
        UIKeyboardTopView* m_pBar;
        bool m_bMultiLine;
    };

    // The screen size in points lays the bar out once.
    UIKeyboardTopView(OrvaEditBox* editBox, int screenWidth, int screenHeight);
    ~UIKeyboardTopView() override;
    UIKeyboardTopView(const UIKeyboardTopView&) = delete;
    UIKeyboardTopView& operator=(const UIKeyboardTopView&) = delete;

    void setFocus(bool focus);
    void setupTextField();
    void setupTextView();
    static std::string getButtonTitle(int64_t type);
    void layoutEntryWithHeight(float height);
    void finishInput(bool enter);
    void updateJSInput(bool enter);
    void updateJSInputWithContent(const std::string* content, bool enter);
    void postToJS(bool enter);
    // Whether a change whose replacement is the text may happen.
    bool checkInputContent(const std::u32string& replacement) const;
    // The text cut to the maximum length, or none when no cut is needed.
    std::optional<std::u32string> checkInputString(const std::u32string& text) const;
    void keyboardWillShow(float keyboardHeight, int durationMs);
    void touchesBegan();
    void confirmBtnTouchDown();
    void confirmBtnTouchUp();
    void confirmBtnDragIn();
    void confirmBtnDragOut();
    void textFieldAllChanged();
    void textViewDidChange();
    void setHidden(bool hidden);

    bool handlePointer(const host::PointerEvent& event) override;

    // The state the presenter draws.
    host::EditBoxScene scene() const;
    bool isHidden() const { return m_bHidden; }
    float translationY() const { return m_fTranslateY; }
    const Rect& barFrame() const { return m_BgFrame; }
    const Rect& buttonFrame() const { return m_BtnFrame; }
    const std::string& buttonTitle() const { return m_sButtonTitle; }
    RGB buttonColor() const { return m_BtnColor; }
    Control& textField() { return m_TextField; }
    Control& textView() { return m_TextView; }
    const std::string& placeholderLabelText() const { return m_sPlaceholderLabel; }
    float placeholderLabelAlpha() const { return m_fPlaceholderAlpha; }

private:
    friend class Control;
    Control& activeControl();
    // A piece of text typed into a control, through the filter; true when it went in.
    bool insertPiece(Control& control, const std::u32string& piece);
    void afterChange(Control& control);
    // The composition becomes text (through the filter) as the control resigns.
    void commitComposition(Control& control);
    // Screen frames, with the bar's move applied.
    Rect onScreen(const Rect& inBar) const;
    void present() const;

    OrvaEditBox* m_pOrvaEditBox;
    float m_fScreenWidth;
    float m_fScreenHeight;
    bool m_bHidden = true;
    float m_fTranslateY = 0;
    Rect m_BgFrame;
    Rect m_BtnFrame;
    std::string m_sButtonTitle;
    RGB m_BtnColor = kSystemBlue;
    Control m_TextField{this, false};
    Control m_TextView{this, true};
    std::string m_sPlaceholderLabel;
    float m_fPlaceholderAlpha = 1;
    bool m_bTrackingButton = false;
};

} // namespace orva
