// OrvaEditBoxDelegate: the edit box's watcher of the keyboard. While the keyboard comes up
// (between its will-show and did-show notifications) the game view's touches are dropped, so
// the tap that brought the keyboard does not also reach the game. It also records the device
// orientation and screen scale, which nothing reads. Main thread.
#pragma once

#include <cstdint>

namespace orva {

class quarnRuntime;

class OrvaEditBoxDelegate {
public:
    explicit OrvaEditBoxDelegate(quarnRuntime* runtime) : m_pRuntime(runtime) {}

    void keyboardWasShown();
    void keyboardWasShownEnd();
    void orientChange(int32_t orientation);
    void setRetinaValue(float value) { m_fRetinaValue = value; }

private:
    quarnRuntime* m_pRuntime;
    int32_t m_nOrientation = 0;
    int32_t m_nPreOrientation = 0;
    float m_fRetinaValue = 1.0f;
};

} // namespace orva
