// JCQuarnRender: the render side of the engine, on the main thread. Each display frame it
// either runs the script frame itself (thread mode 1) or dispatches the command buffer the
// JS thread handed over with swapFrame (thread mode 2); it runs synchronous tasks for the JS
// thread, measures the frame rate, updates the image manager, draws the performance overlay
// (feeding its built-in series) and applies frame pacing.
// The render state is a semaphore count: 0 idle, 1 frame ready, 2 synchronous task.
#pragma once

#include "core/JCSemaphore.h"
#include "render/JCFrameCommandBuffers.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace orva {

class JCFileResManager;
class JCImageManager;
class JCOrvaGL;
class JCPerfDataRender;
class JCRegister;
class JCWebGLPlus;

// GL capability flags read by the script (quarnConfig.glCaps); set by the probe at GL start.
extern std::atomic<int32_t> gGLCaps;

class JCQuarnRender {
public:
    enum RenderState : int32_t { STATE_IDLE = 0, STATE_FRAME_READY = 1, STATE_TASK = 2 };

    // The GL wrapper draws into the host view's framebuffer of the given pixel size. In thread
    // mode 1 the renderer shares the script runtime's register file.
    // Without a current context (the view's is still being made) the GL wrapper reads the
    // context at onGLReady.
    JCQuarnRender(JCWebGLPlus* webglPlus, JCRegister* scriptRegisters, int32_t width, int32_t height,
                  uint32_t defaultFramebuffer, bool contextCurrent = true);
    ~JCQuarnRender();

    // The one instance, held by the process-wide owner.
    static JCQuarnRender* instance();
    static void setInstance(std::shared_ptr<JCQuarnRender> render);

    // The context is current: the GL wrapper reads it, and the capabilities are set from it.
    void onGLReady();
    // The capability flags of a context with this GL_VERSION and GL_EXTENSIONS.
    static int32_t capsFrom(const char* version, const char* extensions);
    // quarnConfig.glCaps: the flags, or, while the context is still being made, what the
    // provider (set by the engine's entry object, null to clear) says once it is.
    static int32_t glCaps();
    static void setGLCapsProvider(std::function<int32_t()> provider);
    void renderFrame();
    // JS thread, thread mode 2: hands the frame (already in the frame buffer) over once the
    // renderer is idle, with the changed sync-to-render ArrayBuffers the script listed.
    void swapFrame(int32_t syncListId, int32_t syncCount, double& r_frameTime, double& r_fps);
    // The host view's framebuffer and size, before each frame (they change with a resize).
    void setViewTarget(uint32_t framebuffer, int32_t width, int32_t height);
    // Runs the task on the render thread and returns when it has run (or was refused at stop).
    void runOnRenderThread(const std::function<void()>& task);
    void clearAllData();
    void setPaused(bool paused) { m_bPaused = paused; }
    bool isPaused() const { return m_bPaused; }
    void setLastInputTime(double ms) { m_dLastInputTime = ms; }
    // The performance overlay is drawn after each rendered frame while this is not 0
    // (PerfShow, from any thread).
    void setPerfShowValue(float value) { m_fPerfShowValue = value; }
    float perfShowValue() const { return m_fPerfShowValue; }
    JCPerfDataRender* perfRender() { return m_pPerfRender.get(); }
    // The start of a new script context: the render-side resets it asks for.
    void onScriptThreadStart();

    // Stop and reload: release a JS thread blocked in swapFrame or runOnRenderThread, and
    // make the state idle again once that thread has ended.
    void releaseScriptWaits() { m_RenderSem.stop(); }
    void resumeScriptWaits() {
        m_RenderSem.reset();
        m_fPendingTask = nullptr;
    }

    JCFrameCommandBuffers& frameBuffers() { return m_Frames; }
    JCOrvaGL* orvaGL() { return m_pOrvaGL.get(); }
    JCImageManager* imageManager() { return m_pImageManager.get(); }
    // The resource manager image records reload their pixels through (set by the engine root).
    void setFileResManager(JCFileResManager* manager) { m_pFileResManager = manager; }
    JCFileResManager* fileResManager() const { return m_pFileResManager; }
    int64_t getFrameCount() const { return m_nFrameCount; }
    // Main thread, after renderFrame: whether the frame carried script commands (the game's own
    // drawing), dispatched by this frame or since the one before (a mode-1 flush between frames).
    bool frameHeldScriptCommands() const { return m_bFrameHeldScript; }
    double getFPS() const { return m_dFPS; }
    int32_t getRenderState() { return m_RenderSem.getCount(); }

    // How long a mode-2 display frame waits for the JS thread before it is skipped (nothing
    // dispatched, no statistics). Until a script context has handed over its first frame there is
    // nothing to wait for: its start scripts are still running.
    static constexpr int kFrameWaitMs = 20;

private:
    void frameStatistics(double start);
    // The overlay's sample: series 0 gets the time since the previous one.
    double perfSample();
    // After the frame's work: series 1 and the render bar from the sample, then the overlay.
    void perfFrameEnd(double sample);
    void afterDispatch();
    void pace(double start);

    std::atomic<float> m_fPerfShowValue{0};
    std::unique_ptr<JCImageManager> m_pImageManager;
    JCFileResManager* m_pFileResManager = nullptr;
    std::vector<uint32_t> m_vIdTable;
    std::vector<int32_t> m_vLocationTable;
    std::unique_ptr<JCRegister> m_pOwnRegisters;
    std::unique_ptr<JCOrvaGL> m_pOrvaGL;
    JCWebGLPlus* m_pWebGLPlus;
    JCFrameCommandBuffers m_Frames;
    std::atomic<bool> m_bPaused{false};
    std::atomic<bool> m_bScriptFrameSeen{false};
    int64_t m_nFrameCount = 0;
    bool m_bFrameHeldScript = false;
    JCSemaphore m_RenderSem;
    std::unique_ptr<JCPerfDataRender> m_pPerfRender;
    std::function<void()> m_fPendingTask;
    double m_dFPS = 0;
    double m_dTimeSum = 0;
    double m_dAverageFrameTime = 0;
    double m_dLastFrameStart = 0;
    double m_dLastPerfSample = 0;
    std::atomic<double> m_dLastInputTime{0};
};

} // namespace orva
