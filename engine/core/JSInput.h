// JSInput: delivers the platform's input (touches, mouse and key events, device motion and
// orientation, screen captures) to the script's handlers on the JS thread. Touches go at once,
// one task each, or, in touch mode, are batched and handed over once per script frame.
// Producers call it on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace orva {

struct inputEvent {
    char m_sType[256] = {};
    int32_t m_nType = 0;
    int32_t m_nUnused0 = 0;
    int32_t m_nX = 0;
    int32_t m_nY = 0;
    int32_t m_nKeyB = 0;
    int32_t m_nKeyA = 0;
    int32_t m_nMouse = 0;
    int32_t m_nUnused[7] = {};
    int32_t m_nTouchID = 0;
    int32_t m_nTouchCode = 0;
};

struct DeviceMotionEvent {
    char m_sType[256] = {};
    int32_t m_nType = 0;
    float ax = 0, ay = 0, az = 0;    // acceleration, gravity removed (m/s2)
    float agx = 0, agy = 0, agz = 0; // acceleration including gravity
    float ra = 0, rb = 0, rg = 0;    // rotation rate alpha, beta, gamma (deg/s)
    float interval = 0;              // ms
};

struct DeviceOrientationEvent {
    char m_sType[256] = {};
    int32_t m_nType = 0;
    float alpha = 0, beta = 0, gamma = 0;
};

class JSInput {
public:
    static JSInput* getInstance();

    bool onInputEvent(const inputEvent& event);
    bool onDeviceMotionEvent(const DeviceMotionEvent& event);
    bool onDeviceOrientationEvent(const DeviceOrientationEvent& event);
    // Takes ownership of the pixels (delete[]).
    void onCaptureScreen(uint8_t* pixels, int32_t length, int32_t width, int32_t height);
    void setTouchMode(bool on) { m_bTouchMode = on; }
    bool getTouchMode() const { return m_bTouchMode; }
    // The script frame's batch (touch mode): takes the touches that arrived since the last
    // frame and calls the touch handler once per entry, in arrival order.
    void swapTouchQueues();

private:
    JSInput();
    struct TouchEntry {
        int32_t code, id, x, y;
    };
    void post(std::function<void()> task);
    static void deliver(const inputEvent& event);

    // Set by the script (the JS thread in thread mode 2), read by the main thread's delivery.
    std::atomic<bool> m_bTouchMode{false};
    std::vector<TouchEntry> m_vPending;
    std::vector<TouchEntry> m_vDeliver;
    std::recursive_mutex m_InputLock;
};

} // namespace orva
