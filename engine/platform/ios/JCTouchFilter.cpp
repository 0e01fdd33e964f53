/*
 * Scales touch records to pixels, filters out needless moves and sends the rest on as input
 * events. The slots carry the state between calls: a down fills one, moves are compared with it
 * and an up empties it. Unless another sender was given, what passes goes to sendTouchInputEvent,
 * which translates the touch code and delivers the event.
 */
#include "platform/ios/JCTouchFilter.h"

#include "core/JSInput.h"
#include "core/quarnRuntime.h"

#include <cstdlib>
#include <cstring>

namespace orva {

JCTouchFilter::JCTouchFilter(Sender sender)
    : m_fSend(sender ? std::move(sender) : Sender(sendTouchInputEvent)) {}

void JCTouchFilter::sendTouchEvent(const IOSTouch& touch, int32_t yOffset, float ratio) {
    const int32_t type = touch.type;
    const int count = touch.count < 0 ? 0 : touch.count > 10 ? 10 : touch.count;
    for (int i = 0; i < count; ++i) {
        int32_t x = int32_t(float(touch.x[i]) * ratio);
        int32_t y = int32_t(float(touch.y[i]) * ratio);
        if (x < 0) x = 0;
        if (y < 0) y = 0;
        const int32_t id = touch.id[i];
        bool send = true;
        if (type == 0 || type == 5) {
            for (MyTouchPt& slot : m_vSlots) {
                // With all ten slots taken the new finger gets none, but its event is still sent,
                // and its later moves go out unfiltered.
                if (slot.id >= 0) continue;
                slot = {id, 1, x, y};
                break;
            }
        } else if (type == 1) {
            // This code empties every slot, whichever finger it names; the state left behind
            // doesn't matter, as the next down overwrites it.
            for (MyTouchPt& slot : m_vSlots)
                slot = {-1, slot.state, 0, 0};
        } else if (type == 2) {
            for (MyTouchPt& slot : m_vSlots) {
                if (slot.id < 0 || slot.id != id) continue;
                if (slot.x == x && slot.y == y) {
                    send = false;
                } else if (slot.state == 2) {
                    slot.x = x;
                    slot.y = y;
                } else if (slot.state == 1) {
                    // The slot keeps the down point while moves are dropped, so a slow drag adds
                    // up. After a down at x = 100, a move to 110 is dropped and one to 111 is
                    // sent; from then on every change of position is sent.
                    if (std::abs(x - slot.x) > m_nMoveThreshold || std::abs(y - slot.y) > m_nMoveThreshold) {
                        slot.x = x;
                        slot.y = y;
                        slot.state = 2;
                    } else {
                        send = false;
                    }
                }
                break;
            }
        } else if (type == 6) {
            for (MyTouchPt& slot : m_vSlots)
                if (slot.id >= 0 && slot.id == id) slot = {-1, 0, 0, 0};
        }
        // The offset is added only here, so the slots compare positions without it.
        if (send) m_fSend(type, id > 10 ? 0 : id, x, y + yOffset);
    }
}

void sendTouchInputEvent(int32_t code, int32_t id, int32_t x, int32_t y) {
    static const struct {
        int32_t code;
        int32_t type;
        const char* name;
    } kTouches[] = {{0, 1, "touchstart"},
                    {1, 3, "touchend"},
                    {2, 2, "touchmove"},
                    {5, 4, "touchstart"},
                    {6, 5, "touchend"}};
    // A code that is not in the table produces no event.
    for (const auto& t : kTouches) {
        if (t.code != code) continue;
        inputEvent event;
        std::strncpy(event.m_sType, t.name, sizeof event.m_sType - 1);
        event.m_nType = t.type;
        event.m_nTouchCode = code;
        event.m_nTouchID = id;
        event.m_nX = x;
        event.m_nY = y;
        JSInput::getInstance()->onInputEvent(event);
        return;
    }
}

} // namespace orva
