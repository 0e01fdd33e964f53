// TextInput: the platform's keyboard and the responder that receives its text. A text control
// becomes first responder to get the keys; the keyboard then announces itself with
// kKeyboardWillShow (info "height" in points, "duration" in ms) and, once it is up,
// kKeyboardDidShow. An overlay laid over the game view (the keyboard bar) takes pointer
// events before the game while it is set. The window host feeds typed characters, paste,
// backspace and return in here; tests drive compositions and commits the same way. Main
// thread only.
#pragma once

#include "host/GLView.h"

#include <string>

namespace orva::host {

// What a text control hears from the keyboard. Texts are UTF-8.
class TextInputClient {
public:
    virtual ~TextInputClient() = default;
    // A typed character, a pasted text or a committed candidate (which replaces the
    // composition in progress).
    virtual void insertText(const std::string& text) = 0;
    // The input method's composition in progress; empty ends it with nothing inserted.
    virtual void setMarkedText(const std::string& text) = 0;
    // Commits the composition in progress as it stands.
    virtual void unmarkText() = 0;
    virtual void deleteBackward() = 0;
    // The keyboard's return key.
    virtual void insertReturn() = 0;
};

// Takes pointer events (points, view coordinates) before the game view.
class PointerOverlay {
public:
    virtual ~PointerOverlay() = default;
    // True when the overlay used the event.
    virtual bool handlePointer(const PointerEvent& event) = 0;
};

class TextInput {
public:
    static TextInput& shared();

    // The keyboard shows for a new first responder (a change of control counts: the
    // platform announces the keyboard again then).
    void becomeFirstResponder(TextInputClient* client);
    // Only the current first responder resigns; the keyboard goes away with it.
    void resignFirstResponder(TextInputClient* client);
    TextInputClient* firstResponder() const { return m_pFirstResponder; }
    bool isKeyboardShown() const { return m_pFirstResponder != nullptr; }

    // The on-screen keyboard's height in points: 0 for a window's physical keyboard.
    void setKeyboardHeight(int points) { m_nKeyboardHeight = points < 0 ? 0 : points; }
    int keyboardHeight() const { return m_nKeyboardHeight; }
    void setAnimationMs(int ms) { m_nAnimationMs = ms < 0 ? 0 : ms; }

    void setOverlay(PointerOverlay* overlay) { m_pOverlay = overlay; }
    void clearOverlay(PointerOverlay* overlay);
    // Hands the event to the overlay; false when there is none or it did not use it.
    bool routePointer(const PointerEvent& event);

    // The keyboard's keys, to the first responder (nothing without one).
    void insertText(const std::string& text);
    void setMarkedText(const std::string& text);
    void unmarkText();
    void deleteBackward();
    void insertReturn();

private:
    TextInput() = default;

    TextInputClient* m_pFirstResponder = nullptr;
    PointerOverlay* m_pOverlay = nullptr;
    int m_nKeyboardHeight = 0;
    int m_nAnimationMs = 250;
};

} // namespace orva::host
