// ScriptedEditBoxPresenter: records the keyboard bar's scenes for a test to read, and drives
// the keyboard like a user: typing, pasting, composing and committing with an input method,
// backspace and return, tapping the bar's button or somewhere outside it. Installs itself as
// the edit-box presenter for its lifetime. Main thread.
#pragma once

#include "host/EditBoxPresenter.h"

#include <string>
#include <vector>

namespace orva::host {

class ScriptedEditBoxPresenter final : public EditBoxPresenter {
public:
    // The on-screen keyboard's height in points while this presenter is installed.
    explicit ScriptedEditBoxPresenter(int keyboardHeight = 216);
    ~ScriptedEditBoxPresenter() override;

    void update(const EditBoxScene& scene) override;

    const EditBoxScene& scene() const { return m_scene; }
    bool shown() const { return m_scene.shown; }
    // How often the bar went from hidden to shown.
    int shows() const { return m_nShows; }

    // One character at a time, as typed.
    void type(const std::string& text);
    // All at once, as pasted.
    void paste(const std::string& text);
    // The input method's composition, then the candidate it commits.
    void compose(const std::string& text);
    void commit(const std::string& candidate);
    void backspace();
    void pressReturn();
    // A press and release at the centre of the bar's button.
    void tapButton();
    // A press that slides off the button before the release.
    void pressButtonAndDragOff();
    // A tap at a point of the view (points), the game's area above the bar by default.
    void tap(float x = 1, float y = 1);

private:
    EditBoxScene m_scene;
    int m_nShows = 0;
    int m_nPreviousKeyboardHeight;
};

} // namespace orva::host
