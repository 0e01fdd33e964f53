// JCScriptRuntime: hosts the game's JavaScript. It owns the thread model of the thread mode,
// starts and stops the JS context, evaluates the start-up scripts, runs one script frame per
// tick (draw, command submission, batched input, resize, audio housekeeping, frame), keeps
// the script's handlers, and is itself the command target in thread mode 1.
#pragma once

#include "core/IQuarnThreadCmdMgr.h"
#include "core/JSThreadInterface.h"
#include "core/bindings/JCOrderResManager.h"
#include "core/bindings/JSValueHandle.h"
#include "resource/JCUrl.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace orva {

class JCFileResManager;
class JCFileSource;
class JCRegister;

class JCScriptRuntime : public IQuarnThreadCmdMgr {
public:
    enum ThreadState : int32_t { STATE_STOPPED = 0, STATE_STARTING = 1, STATE_RUNNING = 2 };

    JCScriptRuntime();
    ~JCScriptRuntime() override;

    static JCScriptRuntime* s_JSRT;

    void init(JCFileResManager* resManager, JCFileSource* fileSource, IQuarnThreadCmdMgr* poster);
    void start(const char* startScript);
    void stop();
    // Stops, then starts the start script in a new context; beforeStart runs in between (the
    // engine root rebinds the command target there).
    void reload(const std::function<void()>& beforeStart = nullptr);

    // Runs on the script's thread after the context and its bindings are made, before the start
    // scripts (every start): thread mode 1 takes the GL context there, as its scripts may draw
    // in place.
    void setBeforeStartScripts(std::function<void()> hook) { m_fBeforeStartScripts = std::move(hook); }

    void onThreadStart();
    void onThreadExit();
    bool onUpdate();

    void callOnDraw(double frameTime);
    void submitFrame();
    // A frame without a draw handler: the script's commands are dropped, the engine's own
    // still reach the renderer.
    void submitUndrawnFrame();
    void resetCmdBuffers();

    // Posts through the thread model (one-shot timers in thread mode 2).
    void onNetworkStateChanged(int state);
    void onMemoryWarning();
    void onAudioResume();

    // The command target of thread mode 1: target 0 is the thread model's post.
    void postToJS(Task task) override;
    void postToThread1(Task) override {}
    void postToThread2(Task) override {}

    JSThreadInterface* getThreadModel() { return m_pScriptThread.get(); }
    JCRegister* getRegisterFile() { return m_pRegister.get(); }
    int32_t getThreadState() const { return m_nThreadState.load(); }
    int32_t getFrameCount() const { return m_nFrameCount; }

    // The script's handlers, filled by the setters of the quarn object.
    JSValueHandle m_pJSOnFrameFunction;
    JSValueHandle m_pJSOnDrawFunction;
    JSValueHandle m_pJSOnResizeFunction;
    JSValueHandle m_pJSOnBlurFunction;
    JSValueHandle m_pJSOnFocusFunction;
    JSValueHandle m_pJSMouseEvtFunction;
    JSValueHandle m_pJSKeyEvtFunction;
    JSValueHandle m_pJSTouchEvtFunction;
    JSValueHandle m_pJSDeviceMotionEvtFunction;
    JSValueHandle m_pJSCaptureScreenFunction;
    JSValueHandle m_pJSNetworkEvtFunction;
    JSValueHandle m_pJSOnBackPressedFunction;
    JSValueHandle m_pJSGetWorldTransformFunction;
    JSValueHandle m_pJSSetWorldTransformFunction;
    // The script's shared parameter buffer (quarn.setBuffer), kept protected.
    JSValueHandle m_SharedBuffer;
    // The page location the script last told (quarn.setHref); kept across reloads.
    JCUrl m_Location;

    std::string m_strStartJS;
    JCFileResManager* m_pFileResMgr = nullptr;
    JCFileSource* m_pFileSource = nullptr;
    IQuarnThreadCmdMgr* m_pPoster = nullptr;
    JCOrderResManager m_CallbackRefs;
    double m_dFPS = 60;
    double m_dFrameTime = 16;
    double m_dLastFrameTime = 0;

private:
    void releaseHandlers();
    bool runPackageScript(const char* name, const char* prefix, const char* suffix);

    std::unique_ptr<JCRegister> m_pRegister;
    std::unique_ptr<JSThreadInterface> m_pScriptThread;
    int32_t m_nFrameCount = 0;
    bool m_bDrawnOnce = false; // for the start-up timeline: the first draw handler call
    std::function<void()> m_fBeforeStartScripts;
    // A context has run here before: the renderer holds what the new one must not inherit.
    bool m_bStartedBefore = false;
    std::atomic<int32_t> m_nThreadState{STATE_STOPPED};
};

} // namespace orva
