#include "core/JCQuarnRender.h"

#include "core/JCLog.h"
#include "core/JCScriptRuntime.h"
#include "core/JCSystemConfig.h"
#include "core/JCTime.h"

#include <chrono>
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
    s_render = render.get();
    owner() = std::move(render);
}

JCQuarnRender::JCQuarnRender() {
    m_RenderSem.setCount(STATE_IDLE);
}

JCQuarnRender::~JCQuarnRender() {
    JCQuarnRender* self = this;
    s_render.compare_exchange_strong(self, nullptr);
}

void JCQuarnRender::onGLReady() {}

void JCQuarnRender::onScriptThreadStart() {}

void JCQuarnRender::renderFrame() {
    const double start = getTickCountMs();
    if (isSingleThreadMode()) {
        JCScriptRuntime* runtime = JCScriptRuntime::s_JSRT;
        if (!m_bPaused && runtime && runtime->getThreadModel()) runtime->getThreadModel()->runLoopOnce();
        frameStatistics(start);
        pace(start);
        return;
    }
    if (!m_bPaused) {
        for (;;) {
            bool timedOut = false;
            if (m_RenderSem.waitPositiveFor(std::chrono::milliseconds(kFrameWaitMs), &timedOut) || timedOut)
                return;
            if (m_RenderSem.getCount() == STATE_TASK) {
                std::function<void()> task = std::move(m_fPendingTask);
                m_fPendingTask = nullptr;
                if (task) task();
                m_RenderSem.setCount(STATE_IDLE);
                continue;
            }
            break;
        }
    }
    frameStatistics(start);
    m_RenderSem.setCount(STATE_IDLE);
    pace(start);
}

void JCQuarnRender::frameStatistics(double start) {
    ++m_nFrameCount;
    if (m_dLastFrameStart > 0) m_dTimeSum += start - m_dLastFrameStart;
    m_dLastFrameStart = start;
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
    const int64_t sleepMs = int64_t(start - getTickCountMs() + config.m_nPacingIntervalMs);
    if (sleepMs >= 1) std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
}

void JCQuarnRender::swapFrame(double& r_frameTime, double& r_fps) {
    if (m_RenderSem.waitZero()) return;
    r_frameTime = m_dAverageFrameTime;
    r_fps = m_dFPS;
    m_RenderSem.setCount(STATE_FRAME_READY);
}

void JCQuarnRender::dispatchScriptFrameNow() {}

void JCQuarnRender::runOnRenderThread(const std::function<void()>& task) {
    if (isSingleThreadMode()) {
        task();
        return;
    }
    if (m_RenderSem.waitZero()) return;
    m_fPendingTask = task;
    m_RenderSem.setCount(STATE_TASK);
    m_RenderSem.waitZero();
}

void JCQuarnRender::clearAllData() {
    LOGI(">>>JCQuarnRender::clearAllData =%d", 0);
    m_bPaused = false;
}

} // namespace orva
