#include "host/DisplayDriver.h"

#include <GLES2/gl2.h>

namespace orva::host {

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
    // The first frame at once, as a display link's comes at the next refresh: a start is not
    // held up by a whole interval.
    m_timer = m_loop.addRepeatingTimer(
        m_interval, [this] { tick(); }, RunLoop::Clock::duration::zero());
}

void DisplayDriver::stop() {
    if (m_timer) m_loop.cancelTimer(m_timer);
    m_timer = 0;
}

void DisplayDriver::requestFrame() {
    m_loop.post([this] {
        if (m_timer) tick();
    });
}

void DisplayDriver::tick() {
    for (const PointerEvent& event : m_view.pollEvents())
        if (m_fPointer) m_fPointer(event);
    if (!m_view.makeCurrent()) return;
    glBindFramebuffer(GL_FRAMEBUFFER, m_view.defaultFramebuffer());
    glViewport(0, 0, m_view.pixelWidth(), m_view.pixelHeight());
    if (m_fDraw) m_fDraw();
    m_view.present();
    ++m_nFrames;
    if (m_fPresented) m_fPresented();
}

} // namespace orva::host
