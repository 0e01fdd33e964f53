/*
 * Records which text control has the keyboard and which overlay sits above the view, and forwards
 * input to them. Gaining the responder role posts the will-show notification at once and normally
 * the did-show one later through the main loop. Both pointers are unowned, so a client or overlay
 * must be withdrawn before it is destroyed.
 */
#include "host/TextInput.h"

#include "host/NotificationCenter.h"
#include "host/Platform.h"
#include "host/RunLoop.h"

#include <chrono>

namespace orva::host {

TextInput& TextInput::shared() {
    static TextInput s_input;
    return s_input;
}

void TextInput::becomeFirstResponder(TextInputClient* client) {
    if (!client || client == m_pFirstResponder) return;
    m_pFirstResponder = client;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.post({kKeyboardWillShow, {{"height", m_nKeyboardHeight}, {"duration", m_nAnimationMs}}});
    // "Did show" comes once the keyboard's animation is over.
    auto didShow = [] { NotificationCenter::defaultCenter().post({kKeyboardDidShow, {}}); };
    RunLoop* loop = platform().mainLoop;
    // Without a main loop, or with one that has ended, did-show goes out before this call returns.
    if (!loop || !loop->postDelayed(didShow, std::chrono::milliseconds(m_nAnimationMs))) didShow();
}

void TextInput::resignFirstResponder(TextInputClient* client) {
    // A late resign from a control already replaced must not take the keyboard from its successor.
    if (client && client == m_pFirstResponder) m_pFirstResponder = nullptr;
}

void TextInput::clearOverlay(PointerOverlay* overlay) {
    if (overlay == m_pOverlay) m_pOverlay = nullptr;
}

bool TextInput::routePointer(const PointerEvent& event) {
    return m_pOverlay && m_pOverlay->handlePointer(event);
}

void TextInput::insertText(const std::string& text) {
    if (m_pFirstResponder) m_pFirstResponder->insertText(text);
}

void TextInput::setMarkedText(const std::string& text) {
    if (m_pFirstResponder) m_pFirstResponder->setMarkedText(text);
}

void TextInput::unmarkText() {
    if (m_pFirstResponder) m_pFirstResponder->unmarkText();
}

void TextInput::deleteBackward() {
    if (m_pFirstResponder) m_pFirstResponder->deleteBackward();
}

void TextInput::insertReturn() {
    if (m_pFirstResponder) m_pFirstResponder->insertReturn();
}

} // namespace orva::host
