#include "core/JCScriptRuntime.h"

#include "host/AudioOutput.h"
#include "host/StartupTimeline.h"

#include "core/JCLog.h"
#include "core/JCQuarn.h"
#include "core/JCQuarnRender.h"
#include "core/JCRuntimeGlobals.h"
#include "core/JCSystemConfig.h"
#include "core/JCThreadLocals.h"
#include "core/JCTime.h"
#include "core/JSInput.h"
#include "core/JSMulThread.h"
#include "core/JSRun.h"
#include "core/JSSingleThread.h"
#include "core/bindings/JSCBindings.h"
#include "core/bindings/JSCallbackFuncObj.h"
#include "core/bindings/exportJSGlobals.h"
#include "host/AudioOutput.h"
#include "media/JCAudioManager.h"
#include "media/JCAudioWavPlayer.h"
#include "platform/ios/CToObjectC.h"
#include "render/JCArrayBufferEntry.h"
#include "render/JCPerfHUD.h"
#include "render/JCRegister.h"
#include "render/JCWebGLPlus.h"
#include "render/JSArrayBufferRef.h"
#include "render/JSOrvaGL.h"
#include "resource/JCDownloadMgr.h"
#include "resource/JCFileResManager.h"
#include "resource/JCFileSource.h"
#include "resource/JsFile.h"
#include "resource/JsFileReader.h"

#include <chrono>
#include <memory>
#include <thread>

namespace orva {

JCScriptRuntime* JCScriptRuntime::s_JSRT = nullptr;

namespace {

bool runScript(const char* text, const char* sourceName) {
    return __JSRun::Run(text ? text : "", sourceName);
}
void reportException(JSContextRef, JSValueRef exception) {
    __JSRun::OutputException(exception);
}

} // namespace

JCScriptRuntime::JCScriptRuntime() : m_pRegister(std::make_unique<JCRegister>(32)) {
    s_JSRT = this;
    JSCBindings::setScriptRunner(&runScript);
    JSCBindings::setExceptionReporter(&reportException);
    JSCallbackFuncObj::setOrderResManager(&m_CallbackRefs);
    // Probing for a sound card takes a while: the device opens meanwhile, the first sound waits
    // for it. While the GL context is still being made (in the background) the probe waits for
    // it, started by the entry object when the renderer takes the context: it loads the sound
    // systems' libraries, and a load waits for the GL driver's, and makes the start slower.
    if (runtimeGlobals().glContextCurrent) host::openAudioOutputInBackground();
    JCAudioManager::getInstance();
    if (isSingleThreadMode())
        m_pScriptThread = std::make_unique<JSSingleThread>();
    else
        m_pScriptThread = std::make_unique<JSMulThread>();
    m_pScriptThread->on(JSThreadInterface::EVT_START, [this](JCEventPtr) { onThreadStart(); });
    m_pScriptThread->on(JSThreadInterface::EVT_EXIT, [this](JCEventPtr) { onThreadExit(); });
}

JCScriptRuntime::~JCScriptRuntime() {
    if (m_pScriptThread) {
        CToObjectCStopJSLoop();
        stop();
    }
    m_pScriptThread.reset();
    JSCBindings::setScriptRunner(nullptr);
    JSCBindings::setExceptionReporter(nullptr);
    JSCallbackFuncObj::setOrderResManager(nullptr);
    // The facade outlives this engine; its resource manager goes with it.
    if (JCAudioManager* audio = JCAudioManager::peekInstance()) audio->setFileResManager(nullptr);
    // The device's background open ends (and logs its choice) while this engine's log is there.
    host::audioOutput();
    if (s_JSRT == this) s_JSRT = nullptr;
}

void JCScriptRuntime::init(JCFileResManager* resManager, JCFileSource* fileSource,
                           IQuarnThreadCmdMgr* poster) {
    m_pFileResMgr = resManager;
    JCAudioManager::getInstance()->setFileResManager(resManager);
    m_pFileSource = fileSource;
    m_pPoster = poster;
}

void JCScriptRuntime::postToJS(Task task) {
    m_pScriptThread->post(std::move(task));
}

void JCScriptRuntime::start(const char* startScript) {
    LOGI("Start js %s", startScript ? startScript : "");
    m_strStartJS = startScript ? startScript : "";
    m_pScriptThread->initJS();
    m_pScriptThread->setLoopFunc([this] { return onUpdate(); });
    m_nThreadState = STATE_STARTING;
    m_pScriptThread->start();
}

bool JCScriptRuntime::runPackageScript(const char* name, const char* prefix, const char* suffix) {
    if (!m_pFileSource) return false;
    char* bytes = nullptr;
    int32_t length = 0;
    if (!m_pFileSource->loadFileContentNew(name, bytes, length) || !bytes) return false;
    std::unique_ptr<char[]> owner(bytes);
    std::string text;
    text.reserve(size_t(length) + 128);
    if (prefix) text += prefix;
    text.append(bytes, size_t(length));
    if (suffix) text += suffix;
    __JSRun::Run(text);
    return true;
}

void JCScriptRuntime::onThreadStart() {
    LOGI("js thread started.");
    m_nThreadState = STATE_RUNNING;
    JSGlobalContextRef ctx = tls::currentJSContext();
    JCPerfHUD::resetCounters();
    m_CallbackRefs.clear();
    if (JCQuarnRender* render = JCQuarnRender::instance()) render->onScriptThreadStart();
    resetCmdBuffers();
    host::startupMark("script: render side reset");
    JsFile::exportJS();
    JsFileReader::exportJS();
    exportJSGlobals(ctx);
    host::startupMark("script: bindings made");
    if (m_fBeforeStartScripts) m_fBeforeStartScripts();
    __JSRun::Run("var getExePath=getExePath||function(){return null;}");
    runPackageScript("scripts/runtimeInit.js", nullptr, nullptr);
    host::startupMark("script: runtimeInit.js run");
    runPackageScript(m_strStartJS.c_str(), "(function(window){\n'use strict';\n",
                     "\n})(window);\n//@ sourceURL=apploader.js");
    host::startupMark("script: loader and game script run");
    __JSRun::Run("gc();gc();gc();");
    host::startupMark("script: start collections done");
}

bool JCScriptRuntime::onUpdate() {
    const double t0 = getTickCountMs();
    ++m_nFrameCount;
    m_dLastFrameTime = t0;
    callOnDraw(t0);
    JSInput::getInstance()->swapTouchQueues();
    if (runtimeGlobals().resizePending.exchange(false))
        m_pJSOnResizeFunction.callWith2Ints(runtimeGlobals().screenWidth, runtimeGlobals().screenHeight);
    // Audio housekeeping: finished effects end on one frame of three, idle waves go on the next.
    const int32_t audioPhase = m_nFrameCount % 3;
    if (audioPhase == 0)
        JCAudioManager::getInstance()->update();
    else if (audioPhase == 1)
        JCAudioManager::getInstance()->m_pWavPlayer->autoGarbageCollection();
    m_pJSOnFrameFunction.call();
    JSCBindings::drainPendingUnprotects();
    const float elapsed = float(getTickCountMs() - t0);
    JCPerfHUD::updateData(JCPerfHUD::PHUD_JS_DELAY, elapsed);
    JCPerfHUD::addBarEntry(JCPerfHUD::PHUD_BAR_JS, t0, 0, elapsed);
    return true;
}

void JCScriptRuntime::callOnDraw(double frameTime) {
    if (m_pJSOnDrawFunction.isEmpty()) {
        submitUndrawnFrame();
        return;
    }
    const bool first = !m_bDrawnOnce;
    m_bDrawnOnce = true;
    if (first) host::startupMark("script: first draw handler call");
    m_pJSOnDrawFunction.callWithArgs(frameTime);
    submitFrame();
    if (first) host::startupMark("script: first drawn frame handed over");
}

// Nothing runs what a script that does not draw puts in its command buffers, so it is dropped
// each frame rather than kept to pile up. The image hand-overs and deletions among it still go
// to the renderer, which alone lets the records and their pixels go.
void JCScriptRuntime::submitUndrawnFrame() {
    JCQuarnRender* render = JCQuarnRender::instance();
    if (!render) return;
    JSArrayBufferRef::refreshBorrowedBuffers();
    JSOrvaGL* gl = JSOrvaGL::peekInstance();
    JCArrayBufferEntry* root = gl ? gl->rootEncoder() : nullptr;
    JCFrameCommandBuffers& frames = render->frameBuffers();
    frames.dropScriptCommands(root ? root->m_pData : nullptr, root ? size_t(root->m_nLength) : 0);
    // Mode 1: the frame driver runs the deferred commands after the script frame.
    if (isSingleThreadMode()) return;
    frames.submitFrame(nullptr, 0);
    render->swapFrame(-1, 0, m_dFrameTime, m_dFPS);
}

void JCScriptRuntime::submitFrame() {
    JCQuarnRender* render = JCQuarnRender::instance();
    JSOrvaGL* gl = JSOrvaGL::peekInstance();
    if (!render || !gl) return;
    // Buffers may have been detached or replaced since the last frame.
    JSArrayBufferRef::refreshBorrowedBuffers();
    int32_t frame = 0, syncCount = 0;
    if (JCWebGLPlus::getInstance()->countFrame(gl->m_nFrameAndSyncCountArrayBufferID, &frame, &syncCount)) {
        gl->m_nFrameCount = frame;
        gl->m_nFrameSyncCount = syncCount;
    }
    JCArrayBufferEntry* root = gl->rootEncoder();
    uint8_t* encoder = root ? root->m_pData : nullptr;
    const size_t length = root ? size_t(root->m_nLength) : 0;
    JCFrameCommandBuffers& frames = render->frameBuffers();
    if (isSingleThreadMode()) {
        if (encoder) frames.dispatchCmdBuffersNow(encoder, length, true);
        return;
    }
    frames.submitFrame(encoder, length);
    render->swapFrame(gl->m_nSyncArrayBufferID, syncCount, m_dFrameTime, m_dFPS);
}

void JCScriptRuntime::resetCmdBuffers() {
    JCQuarnRender* render = JCQuarnRender::instance();
    if (!render) return;
    // The frame and deferred buffers belong to the script side between swaps.
    render->frameBuffers().frameBuffer().clear();
    render->frameBuffers().deferredBuffer().clear();
    // The renderer drops the previous context's GL objects and leaves its pause, and is done
    // before the new script runs: what its first run enters (images, videos, text bitmaps)
    // must not be cleared with the old context's records. The first context has no previous
    // one: the renderer is new, nothing is there to drop, and it is not waited for (thread
    // mode 2: a display frame would run the task; the GL context may still be being made).
    const bool first = !m_bStartedBefore;
    m_bStartedBefore = true;
    if (JCQuarn::instance() && !first) render->runOnRenderThread([render] { render->clearAllData(); });
}

void JCScriptRuntime::stop() {
    LOGI("Stop js start...");
    // The new thread marks itself running first thing; a thread that never came up must not
    // hold the main thread here for good.
    for (int i = 0; i < 100 && m_nThreadState == STATE_STARTING; ++i) {
        LOGI("stop: wait for thread to start...");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    JCQuarnRender* render = JCQuarnRender::instance();
    // A JS thread blocked handing over a frame or a synchronous task is released first.
    if (render) render->releaseScriptWaits();
    m_pScriptThread->stop();
    m_pScriptThread->uninitJS();
    if (render) render->resumeScriptWaits();
    LOGI("Stop js end.");
}

void JCScriptRuntime::releaseHandlers() {
    for (JSValueHandle* h :
         {&m_pJSOnFrameFunction, &m_pJSOnDrawFunction, &m_pJSOnResizeFunction, &m_pJSOnBlurFunction,
          &m_pJSOnFocusFunction, &m_pJSMouseEvtFunction, &m_pJSKeyEvtFunction, &m_pJSTouchEvtFunction,
          &m_pJSDeviceMotionEvtFunction, &m_pJSCaptureScreenFunction, &m_pJSNetworkEvtFunction,
          &m_pJSOnBackPressedFunction, &m_pJSGetWorldTransformFunction, &m_pJSSetWorldTransformFunction,
          &m_SharedBuffer})
        h->reset();
}

void JCScriptRuntime::onThreadExit() {
    if (m_nThreadState == STATE_STOPPED) return;
    LOGI("js thread exiting...");
    m_nThreadState = STATE_STOPPED;
    releaseHandlers();
    // The context's sounds end with it; its objects will tell nobody.
    JCAudioManager::clearAllWav();
    JCAudioManager::getInstance()->stopMp3();
    JCAudioManager::getInstance()->pauseMp3();
    m_CallbackRefs.clear();
    JSCBindings::onThreadExit();
}

void JCScriptRuntime::reload(const std::function<void()>& beforeStart) {
    JCQuarnRender* render = JCQuarnRender::instance();
    if (render) render->setPaused(true);
    stop();
    // The old game's transfers and resources go with its context.
    JCDownloadMgr* downloads = JCDownloadMgr::getInstance();
    downloads->stopCurTask();
    downloads->clearAllQueues();
    downloads->resetUrlRules();
    if (m_pFileResMgr) m_pFileResMgr->clearAllRes();
    if (beforeStart) beforeStart();
    start(m_strStartJS.c_str());
    if (isSingleThreadMode() && JCQuarn::instance())
        CToObjectCPostCmdToMainThread(JCQuarn::CMD_RESET_CMD_TARGETS, 0, 0);
}

void JCScriptRuntime::onNetworkStateChanged(int state) {
    postToJS([this, state] { m_pJSNetworkEvtFunction.callWithInt(state); });
}

void JCScriptRuntime::onMemoryWarning() {
    postToJS([] { __JSRun::Run("gc()"); });
}

void JCScriptRuntime::onAudioResume() {
    postToJS([] {
        JCAudioManager* audio = JCAudioManager::getInstance();
        if (!audio->getMp3Mute() && !audio->getMp3Stopped()) audio->resumeMp3();
    });
}

} // namespace orva
