// DisplayDriver: calls a GL view's draw callback at the display rate on the main loop, like
// the platform's display link. Each frame: window events, make the context current, bind the
// default framebuffer, draw, present, then the presented callback. Headless views are paced the
// same way, so scripts see device-like timing. Paused (the app is not active), it draws nothing.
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
    // Called after each read of the window's events (before each frame; a few times a second
    // while paused).
    void setEventsCallback(DrawCallback callback) { m_fEvents = std::move(callback); }
    void start(DrawCallback draw);
    void stop();
    // Paused, no frame is drawn: no draw callback, no GL work, requestFrame does nothing and
    // frameCount() waits. Only a window's events are still read, a few times a second, so that
    // its return (focus, restore) and its close are seen. Resumed, the next frame comes at once.
    void setPaused(bool paused);
    // From any thread: one frame now, between the display's regular ones (as a view asked to
    // display at once): the first frame a script thread hands over is shown without waiting
    // for the next refresh. Nothing while stopped or paused.
    void requestFrame();
    uint64_t frameCount() const { return m_nFrames; }

private:
    // The frame timer while running; while paused, the events timer of a window.
    void schedule();
    void cancelTimers();
    void readEvents();
    void tick();

    RunLoop& m_loop;
    GLView& m_view;
    RunLoop::Clock::duration m_interval;
    RunLoop::TimerId m_timer = 0;
    RunLoop::TimerId m_eventsTimer = 0;
    DrawCallback m_fDraw;
    PointerCallback m_fPointer;
    DrawCallback m_fPresented;
    DrawCallback m_fEvents;
    uint64_t m_nFrames = 0;
    bool m_bStarted = false;
    bool m_bPaused = false;
};

} // namespace orva::host
