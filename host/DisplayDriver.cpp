#include "host/DisplayDriver.h"

#include <GLES2/gl2.h>

namespace orva::host {

namespace {
// How often a paused window's events are read: enough to see it come back at once to the eye.
constexpr auto kPausedEventsInterval = std::chrono::milliseconds(100);
} // namespace

DisplayDriver::DisplayDriver(RunLoop& loop, GLView& view, double framesPerSecond)
    : m_loop(loop), m_view(view),
      m_interval(std::chrono::duration_cast<RunLoop::Clock::duration>(
          std::chrono::duration<double>(1.0 / (framesPerSecond > 0 ? framesPerSecond : 60.0)))) {}

DisplayDriver::~DisplayDriver() {
    stop();
}

void DisplayDriver::start(DrawCallback draw) {
    stop();
    m_fDraw = std::move(draw);
    m_bStarted = true;
    schedule();
}

void DisplayDriver::stop() {
    cancelTimers();
    m_bStarted = false;
}

void DisplayDriver::setPaused(bool paused) {
    if (paused == m_bPaused) return;
    m_bPaused = paused;
    if (m_bStarted) schedule();
}

void DisplayDriver::schedule() {
    cancelTimers();
    if (!m_bPaused) {
        // The first frame at once, as a display link's comes at the next refresh: a start is
        // not held up by a whole interval.
        m_timer = m_loop.addRepeatingTimer(
            m_interval, [this] { tick(); }, RunLoop::Clock::duration::zero());
    } else if (m_view.hasWindowEvents()) {
        m_eventsTimer = m_loop.addRepeatingTimer(kPausedEventsInterval, [this] { readEvents(); });
    }
}

void DisplayDriver::cancelTimers() {
    if (m_timer) m_loop.cancelTimer(m_timer);
    if (m_eventsTimer) m_loop.cancelTimer(m_eventsTimer);
    m_timer = 0;
    m_eventsTimer = 0;
}

void DisplayDriver::requestFrame() {
    m_loop.post([this] {
        if (m_timer) tick();
    });
}

void DisplayDriver::readEvents() {
    for (const PointerEvent& event : m_view.pollEvents())
        if (m_fPointer) m_fPointer(event);
    if (m_fEvents) m_fEvents();
}

void DisplayDriver::tick() {
    readEvents();
    // The events may have paused the loop (the window lost focus): not this frame either.
    if (!m_timer) return;
    if (!m_view.makeCurrent()) return;
    glBindFramebuffer(GL_FRAMEBUFFER, m_view.defaultFramebuffer());
    glViewport(0, 0, m_view.pixelWidth(), m_view.pixelHeight());
    if (m_fDraw) m_fDraw();
    m_view.present();
    ++m_nFrames;
    if (m_fPresented) m_fPresented();
}

} // namespace orva::host
