/*
 * Plays both the edit box and its user: update() keeps the latest scene for the test, while the
 * input methods feed TextInput::shared(). The keyboard height is set before registering and
 * restored after unregistering. Button taps aim at the last scene received, so a scene with a
 * laid-out button must have arrived first.
 */
#include "host/test/ScriptedEditBoxPresenter.h"

#include "host/TextInput.h"

namespace orva::host {

ScriptedEditBoxPresenter::ScriptedEditBoxPresenter(int keyboardHeight)
    : m_nPreviousKeyboardHeight(TextInput::shared().keyboardHeight()) {
    TextInput::shared().setKeyboardHeight(keyboardHeight);
    setEditBoxPresenter(this);
}

ScriptedEditBoxPresenter::~ScriptedEditBoxPresenter() {
    // Leaves the slot empty instead of restoring an earlier presenter, so instances do not nest.
    setEditBoxPresenter(nullptr);
    TextInput::shared().setKeyboardHeight(m_nPreviousKeyboardHeight);
}

void ScriptedEditBoxPresenter::update(const EditBoxScene& scene) {
    // Must compare before m_scene is overwritten; repeated updates of a visible bar do not count.
    if (scene.shown && !m_scene.shown) ++m_nShows;
    m_scene = scene;
}

void ScriptedEditBoxPresenter::type(const std::string& text) {
    // Splits UTF-8 by lead byte so that a character is inserted whole: 0xE7 lies between 0xE0 and
    // 0xF0, so three bytes go together. At the end of the text substr() takes just what is left.
    for (size_t i = 0; i < text.size();) {
        size_t len = 1;
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead >= 0xF0)
            len = 4;
        else if (lead >= 0xE0)
            len = 3;
        else if (lead >= 0xC0)
            len = 2;
        TextInput::shared().insertText(text.substr(i, len));
        i += len;
    }
}

void ScriptedEditBoxPresenter::paste(const std::string& text) {
    TextInput::shared().insertText(text);
}

void ScriptedEditBoxPresenter::compose(const std::string& text) {
    TextInput::shared().setMarkedText(text);
}

void ScriptedEditBoxPresenter::commit(const std::string& candidate) {
    TextInput::shared().insertText(candidate);
}

void ScriptedEditBoxPresenter::backspace() {
    TextInput::shared().deleteBackward();
}

void ScriptedEditBoxPresenter::pressReturn() {
    TextInput::shared().insertReturn();
}

void ScriptedEditBoxPresenter::tapButton() {
    const EditBoxRect& b = m_scene.button;
    const float x = b.x + b.width / 2, y = b.y + b.height / 2;
    TextInput::shared().routePointer({PointerEvent::Down, x, y});
    TextInput::shared().routePointer({PointerEvent::Up, x, y});
}

void ScriptedEditBoxPresenter::pressButtonAndDragOff() {
    const EditBoxRect& b = m_scene.button;
    const float x = b.x + b.width / 2, y = b.y + b.height / 2;
    TextInput::shared().routePointer({PointerEvent::Down, x, y});
    // 30 points before the button's y, so the release falls outside its rectangle.
    TextInput::shared().routePointer({PointerEvent::Move, x, b.y - 30});
    TextInput::shared().routePointer({PointerEvent::Up, x, b.y - 30});
}

void ScriptedEditBoxPresenter::tap(float x, float y) {
    TextInput::shared().routePointer({PointerEvent::Down, x, y});
    TextInput::shared().routePointer({PointerEvent::Up, x, y});
}

} // namespace orva::host
