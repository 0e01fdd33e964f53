// DisplayDriver: calls a GL view's draw callback at the display rate on the main loop, like
// the platform's display link. Each frame: window events, make the context current, bind the
// default framebuffer, draw, present, then the presented callback. Headless views are paced the same way, so scripts see
// device-like timing.
#pragma once

#include "host/GLView.h"
#include "host/RunLoop.h"

#include <cstdint>
#include <functional>

namespace orva::host {

class DisplayDriver {
public:
    using DrawCallback = std::function<void()>;
    using PointerCallback = std::function<void(const PointerEvent&)>;

    DisplayDriver(RunLoop& loop, GLView& view, double framesPerSecond = 60.0);
    ~DisplayDriver();

    void setPointerCallback(PointerCallback callback) { m_fPointer = std::move(callback); }
    // Called after each frame is presented (frameCount() already counts it).
    void setPresentedCallback(DrawCallback callback) { m_fPresented = std::move(callback); }
    void start(DrawCallback draw);
    void stop();
    // From any thread: one frame now, between the display's regular ones (as a view asked to
    // display at once): the first frame a script thread hands over is shown without waiting
    // for the next refresh. Nothing while stopped.
    void requestFrame();
    uint64_t frameCount() const { return m_nFrames; }

private:
    void tick();

    RunLoop& m_loop;
    GLView& m_view;
    RunLoop::Clock::duration m_interval;
    RunLoop::TimerId m_timer = 0;
    DrawCallback m_fDraw;
    PointerCallback m_fPointer;
    DrawCallback m_fPresented;
    uint64_t m_nFrames = 0;
};

} // namespace orva::host
