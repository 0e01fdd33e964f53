// EditBoxPresenter: shows the keyboard bar of the native edit box over the game view. The
// bar's model (the engine's keyboard bar) decides everything and hands the presenter a
// whole scene after each change; the presenter only draws it. Main thread only. Headless,
// showing and hiding go to the log (never the text: it may be a password).
#pragma once

#include <cstdint>
#include <string>

namespace orva::host {

struct EditBoxRect {
    float x = 0, y = 0, width = 0, height = 0;
    bool contains(float px, float py) const {
        return px >= x && py >= y && px < x + width && py < y + height;
    }
    bool operator==(const EditBoxRect&) const = default;
};

struct EditBoxRGB {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const EditBoxRGB&) const = default;
};

// Frames in points, in the game view's coordinates, with the bar's move onto the keyboard
// already applied.
struct EditBoxScene {
    bool shown = false;
    EditBoxRect bar;
    EditBoxRect control; // the text field, or the text view when multiLine
    bool multiLine = false;
    bool secure = false;
    std::string text;        // committed text of the control
    std::string markedText;  // the composition in progress, drawn after the text
    std::string placeholder; // drawn while text and composition are empty
    EditBoxRect button;
    std::string buttonTitle;
    EditBoxRGB buttonColor;
    int keyboardType = 0;
};

class EditBoxPresenter {
public:
    virtual ~EditBoxPresenter() = default;
    virtual void update(const EditBoxScene& scene) = 0;
};

// The installed presenter, or the logging one.
EditBoxPresenter& editBoxPresenter();
// Null puts the logging one back.
void setEditBoxPresenter(EditBoxPresenter* presenter);
EditBoxPresenter& loggingEditBoxPresenter();

} // namespace orva::host
