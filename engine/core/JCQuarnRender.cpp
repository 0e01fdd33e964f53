/*
 * Runs the render side's frames and passes the command buffers between the script and render
 * threads through one semaphore, m_RenderSem, whose count is the state. swapFrame waits for idle,
 * swaps the buffers and marks a frame ready; renderFrame waits for that, dispatches and sets idle
 * again. runOnRenderThread uses the same hand-over for a single task. In single-thread mode
 * renderFrame skips the wait and runs the script loop itself. onGLReady needs a current GL
 * context, and clearAllData empties the render side for the next script context.
 */
#include "core/JCQuarnRender.h"

#include "core/JCLog.h"
#include "core/JCQuarnBridge.h"
#include "core/JCRuntimeGlobals.h"
#include "core/JCScriptRuntime.h"
#include "core/JCSystemConfig.h"
#include "core/JCTime.h"
#include "host/DisplayDriver.h"
#include "host/Platform.h"
#include "media/JCImageManager.h"
#include "render/JCOrvaGL.h"
#include "render/JCPerfDataRender.h"
#include "render/JCPerfHUD.h"
#include "render/JCRegister.h"
#include "render/JCWebGLPlus.h"

#include <GLES2/gl2.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace orva {

namespace {
std::shared_ptr<JCQuarnRender>& owner() {
    static std::shared_ptr<JCQuarnRender> s_owner;
    return s_owner;
}
std::atomic<JCQuarnRender*> s_render{nullptr};
} // namespace

JCQuarnRender* JCQuarnRender::instance() {
    return s_render;
}

void JCQuarnRender::setInstance(std::shared_ptr<JCQuarnRender> render) {
    // The raw pointer moves first: assigning the owner may destroy the old driver, whose
    // destructor clears s_render only if it still points to itself.
    s_render = render.get();
    owner() = std::move(render);
}

JCQuarnRender::JCQuarnRender(JCWebGLPlus* webglPlus, JCRegister* scriptRegisters, int32_t width,
                             int32_t height, uint32_t defaultFramebuffer, bool contextCurrent)
    : m_pImageManager(std::make_unique<JCImageManager>()), m_pWebGLPlus(webglPlus),
      m_Frames(systemConfig().m_nThreadMode), m_pPerfRender(std::make_unique<JCPerfDataRender>()) {
    m_RenderSem.setCount(STATE_IDLE);
    JCRegister* registers = scriptRegisters;
    // In single-thread mode both sides work on the script's register file; otherwise, or when
    // there is none, the driver makes and owns one.
    if (!isSingleThreadMode() || !registers) {
        m_pOwnRegisters = std::make_unique<JCRegister>(32);
        registers = m_pOwnRegisters.get();
    }
    JCScreenGeometry screen;
    screen.width = width;
    screen.height = height;
    m_pOrvaGL = std::make_unique<JCOrvaGL>(width, height, webglPlus->table(JCWebGLPlus::RenderTable),
                                           m_pImageManager.get(), &m_vIdTable, &m_vLocationTable, registers,
                                           webglPlus, defaultFramebuffer, screen, contextCurrent);
    JCOrvaGL::setCurrent(m_pOrvaGL.get());
    m_pOrvaGL->setPixelsCallback(&JCQuarnBridge::getPixelsRenderToJS);
}

JCQuarnRender::~JCQuarnRender() {
    JCQuarnRender* self = this;
    s_render.compare_exchange_strong(self, nullptr);
    if (JCOrvaGL::current() == m_pOrvaGL.get()) JCOrvaGL::setCurrent(nullptr);
}

void JCQuarnRender::setViewTarget(uint32_t framebuffer, int32_t width, int32_t height) {
    m_pOrvaGL->setDefaultFramebuffer(framebuffer);
    m_pOrvaGL->setScreenSize(width, height);
}

std::atomic<int32_t> gGLCaps{0};

int32_t JCQuarnRender::capsFrom(const char* version, const char* extensions) {
    // Bits 0x20 and 0x40 are set whatever the strings say, so a result is never 0 and glCaps can
    // take 0 as not known yet. PVRTC and ES 3 together give 0x72, neither gives 0x60, and a null
    // string counts as no match.
    int32_t caps = 0x20;
    if (extensions && std::strstr(extensions, "GL_IMG_texture_compression_pvrtc")) caps |= 0x02;
    if (version && std::strstr(version, "OpenGL ES 3.")) caps |= 0x10;
    return caps | 0x40;
}

namespace {
std::mutex s_capsMutex;
std::function<int32_t()> s_capsProvider;
} // namespace

int32_t JCQuarnRender::glCaps() {
    if (const int32_t caps = gGLCaps.load()) return caps;
    std::lock_guard lock(s_capsMutex);
    // Tested again under the lock, as another thread may have filled it meanwhile. The provider
    // runs with the mutex held, so it must not call setGLCapsProvider or glCaps itself.
    if (s_capsProvider && gGLCaps.load() == 0) gGLCaps = s_capsProvider();
    return gGLCaps.load();
}

void JCQuarnRender::setGLCapsProvider(std::function<int32_t()> provider) {
    std::lock_guard lock(s_capsMutex);
    s_capsProvider = std::move(provider);
}

void JCQuarnRender::onGLReady() {
    m_pOrvaGL->queryContext();
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    LOGI("OpenGL ES version [%s]", version ? version : "");
    gGLCaps = capsFrom(version, reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)));
}

void JCQuarnRender::onScriptThreadStart() {
    // Back to false, so renderFrame polls without waiting until the new context has swapped its
    // first frame.
    m_bScriptFrameSeen = false;
    m_pImageManager->resetImageIDs();
    // The new context's ids start at 1; the render side is emptied by clearAllData.
    m_pWebGLPlus->table(JCWebGLPlus::ScriptTable)->clearAll();
    m_pWebGLPlus->table(JCWebGLPlus::SyncTable)->clearAll();
}

void JCQuarnRender::renderFrame() {
    const double start = getTickCountMs();
    m_bFrameHeldScript = false;
    if (isSingleThreadMode()) {
        JCScriptRuntime* runtime = JCScriptRuntime::s_JSRT;
        if (!m_bPaused && runtime && runtime->getThreadModel()) runtime->getThreadModel()->runLoopOnce();
        // Native commands of a frame that had no root encoder to go out with (image deletions):
        // without this they would wait for good.
        if (m_Frames.deferredBuffer().used() > 0) m_Frames.dispatchCmdBuffersNow(nullptr, 0, true);
        m_bFrameHeldScript = m_Frames.takeScriptCommandsDispatched();
        frameStatistics(start);
        const double sample = perfSample();
        afterDispatch();
        perfFrameEnd(sample);
        pace(start);
        return;
    }
    // The buffers change hands only while the state says so: with nothing ready the frame is
    // skipped. Paused (a reload) only means not waiting for the script.
    const auto wait = std::chrono::milliseconds(m_bPaused || !m_bScriptFrameSeen ? 0 : kFrameWaitMs);
    // A task does not use up the frame: after running one, the loop waits again, with the full
    // time, for the script's buffers. On a time-out nothing is dispatched or counted.
    for (;;) {
        bool timedOut = false;
        if (m_RenderSem.waitPositiveFor(wait, &timedOut) || timedOut) return;
        if (m_RenderSem.getCount() != STATE_TASK) break;
        std::function<void()> task = std::move(m_fPendingTask);
        m_fPendingTask = nullptr;
        if (task) task();
        // Set only after the task has run, as this is what lets runOnRenderThread return.
        m_RenderSem.setCount(STATE_IDLE);
    }
    frameStatistics(start);
    const double sample = perfSample();
    JCPerfHUD::addBarEntry(JCPerfHUD::PHUD_BAR_GL_WAIT, start, 0, float(sample - start));
    m_Frames.renderFrame();
    m_bFrameHeldScript = m_Frames.takeScriptCommandsDispatched();
    afterDispatch();
    // From here swapFrame may take the buffers, so the dispatch has to be finished above.
    m_RenderSem.setCount(STATE_IDLE);
    perfFrameEnd(sample);
    pace(start);
}

void JCQuarnRender::afterDispatch() {
    if (m_nFrameCount % 60 == 0) m_pImageManager->update(m_nFrameCount);
}

double JCQuarnRender::perfSample() {
    const double now = getTickCountMs();
    JCPerfHUD::updateData(JCPerfHUD::PHUD_FRAME_DELAY,
                          m_dLastPerfSample > 0 ? float(now - m_dLastPerfSample) : 0.0f);
    m_dLastPerfSample = now;
    return now;
}

void JCQuarnRender::perfFrameEnd(double sample) {
    // Measured before drawAll, so the cost of that drawing is not part of this frame's work.
    const float work = float(getTickCountMs() - sample);
    JCPerfHUD::updateData(JCPerfHUD::PHUD_RENDER_DELAY, work);
    JCPerfHUD::addBarEntry(JCPerfHUD::PHUD_BAR_RENDER, sample, 0, work);
    if (m_fPerfShowValue.load() != 0) m_pPerfRender->drawAll(*m_pOrvaGL);
}

void JCQuarnRender::frameStatistics(double start) {
    ++m_nFrameCount;
    if (m_dLastFrameStart > 0) m_dTimeSum += start - m_dLastFrameStart;
    m_dLastFrameStart = start;
    // m_dTimeSum gathers the gaps between frame starts in milliseconds: ten gaps of 16 make 160,
    // which gives 10000 / 160 = 62.5 frames a second and an average of 16.
    if (m_nFrameCount % 10 == 0) {
        m_dFPS = m_dTimeSum > 0 ? 10000.0 / m_dTimeSum : 0;
        m_dAverageFrameTime = m_dTimeSum / 10;
        m_dTimeSum = 0;
    }
}

void JCQuarnRender::pace(double start) {
    const JCSystemConfig& config = systemConfig();
    const int32_t mode = config.m_nPacingMode;
    if (mode == 1) return;
    if (mode == 2 && start - m_dLastInputTime.load() < config.m_dRecentInputWindowMs.load()) return;
    // What is left of the interval, counted from the frame's start: with an interval of 33 ms and
    // 12 ms used, it sleeps 21. A frame that overran gives a negative value and no sleep.
    const int64_t sleepMs = int64_t(start - getTickCountMs() + config.m_nPacingIntervalMs);
    if (sleepMs >= 1) std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
}

void JCQuarnRender::swapFrame(int32_t syncListId, int32_t syncCount, double& r_frameTime, double& r_fps) {
    const double waitStart = getTickCountMs();
    // Waits until the render thread is done with the buffers. A true result leaves at once, with
    // no swap and with r_frameTime and r_fps untouched.
    if (m_RenderSem.waitZero()) return;
    JCPerfHUD::addBarEntry(JCPerfHUD::PHUD_BAR_JS_WAIT, waitStart, 0, float(getTickCountMs() - waitStart));
    m_Frames.swapFrame(m_pWebGLPlus, syncListId, syncCount);
    // The render thread updates both averages only after it has seen a ready frame, so they are
    // read before the state changes below.
    r_frameTime = m_dAverageFrameTime;
    r_fps = m_dFPS;
    const bool first = !m_bScriptFrameSeen.exchange(true);
    m_RenderSem.setCount(STATE_FRAME_READY);
    // A context's first frame is shown at once, not at the display's next refresh.
    if (first)
        if (host::DisplayDriver* display = host::platform().displayDriver.load()) display->requestFrame();
}

void JCQuarnRender::runOnRenderThread(const std::function<void()>& task) {
    if (isSingleThreadMode()) {
        task();
        return;
    }
    // The first wait gets the slot once a pending frame or task is done; the second holds the
    // caller until renderFrame has run the task. The render thread must not come here, as it would
    // wait for its own next frame.
    if (m_RenderSem.waitZero()) return;
    m_fPendingTask = task;
    m_RenderSem.setCount(STATE_TASK);
    m_RenderSem.waitZero();
}

void JCQuarnRender::clearAllData() {
    LOGI(">>>JCQuarnRender::clearAllData =%d", int(gettid()));
    m_pPerfRender->release();
    m_pOrvaGL->releaseAllGLObjects();
    m_pImageManager->clearAllImages();
    // In thread mode 1 the render side is the script's own table, which the new context has
    // already emptied at its start and may have filled again since: leave it alone.
    JCArrayBufferManager* renderTable = m_pWebGLPlus->table(JCWebGLPlus::RenderTable);
    if (renderTable != m_pWebGLPlus->table(JCWebGLPlus::ScriptTable)) renderTable->clearAll();
    m_vIdTable.clear();
    m_vLocationTable.clear();
    // With the pause over, renderFrame waits for the script again once a first frame has been
    // seen.
    m_bPaused = false;
}

} // namespace orva
