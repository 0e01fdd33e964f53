// JCTouchFilter: turns the runtime's IOSTouch records (points) into one input event per touch
// (pixels), keeps up to ten fingers, and drops moves that stay within the move threshold of
// the point where a finger went down, and moves to the same position. Main thread only.
#pragma once

#include <cstdint>
#include <functional>

namespace orva {

struct IOSTouch;

struct MyTouchPt {
    int32_t id = -1;
    int32_t state = 0; // 1 down, 2 moving, 0 released
    int32_t x = 0;
    int32_t y = 0;
};

class JCTouchFilter {
public:
    // Receives (touch code, touch id, x, y); by default sendTouchInputEvent.
    using Sender = std::function<void(int32_t code, int32_t id, int32_t x, int32_t y)>;

    explicit JCTouchFilter(Sender sender = nullptr);
    void sendTouchEvent(const IOSTouch& touch, int32_t yOffset, float ratio);

private:
    int32_t m_nMoveThreshold = 10;
    MyTouchPt m_vSlots[10];
    Sender m_fSend;
};

// Builds the input event of a filtered touch and hands it to input delivery.
void sendTouchInputEvent(int32_t code, int32_t id, int32_t x, int32_t y);

} // namespace orva
