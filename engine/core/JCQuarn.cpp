#include "core/JCQuarn.h"

#include "core/JCLog.h"
#include "core/JCQuarnRender.h"
#include "core/JCRuntimeGlobals.h"
#include "core/JCScriptRuntime.h"
#include "core/JCSystemConfig.h"
#include "core/JCWorkerThread.h"
#include "platform/ios/CToObjectC.h"
#include "render/JCWebGLPlus.h"
#include "render/JSOrvaGL.h"
#include "resource/JCDownloadMgr.h"
#include "resource/JCFileResManager.h"
#include "resource/WebSocket.h"

#include <boost/filesystem.hpp>

#include <atomic>

namespace orva {

namespace {
std::atomic<JCQuarn*> s_pQuarn{nullptr};
std::atomic<JCWorkerThread*> s_pImageDecodeThread{nullptr};

void removeImageRestoreFiles(const std::string& folder) {
    namespace fs = boost::filesystem;
    boost::system::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        // A write cut short leaves its ".QuilletImg.tmp" behind.
        const bool restoreFile = path.extension() == ".QuilletImg" ||
                                 (path.extension() == ".tmp" && path.stem().extension() == ".QuilletImg");
        if (restoreFile && fs::is_regular_file(path, ec)) fs::remove(path, ec);
    }
}
} // namespace

JCQuarn* JCQuarn::instance() {
    return s_pQuarn;
}
JCWorkerThread* JCQuarn::imageDecodeThread() {
    return s_pImageDecodeThread;
}

JCQuarn::JCQuarn(int downloadThreadNum, int jsDebugMode, int jsDebugPort) {
    // 1. The command-target manager (a member) exists; publish the engine root.
    s_pQuarn = this;
    // 2. The per-thread slots are thread_local and need no creation; the history is empty.
    m_nCurrentHistoryIndex = -1;
    // 3. The app-cache root, there from the start as script is told its name; image restore
    // files left by an earlier run belong to no image.
    m_strAppCachePath = underCacheRoot("appCache");
    boost::system::error_code ec;
    boost::filesystem::create_directories(m_strAppCachePath, ec);
    if (ec) LOGE("JCQuarn: can't create %s", m_strAppCachePath.c_str());
    removeImageRestoreFiles(m_strAppCachePath);
    // 4. The "image decode" worker, started at once and published for the image decoder.
    m_pImageDecodeThread = std::make_unique<JCWorkerThread>();
    m_pImageDecodeThread->setName("image decode");
    m_pImageDecodeThread->start();
    s_pImageDecodeThread = m_pImageDecodeThread.get();
    // 5. The download manager and its threads.
    JCDownloadMgr* downloadMgr = JCDownloadMgr::getInstance();
    LOGI("download thread num = %d", downloadThreadNum);
    downloadMgr->init(downloadThreadNum);
    // 6. The resource manager over it; file:// loads stay inside the package and cache folders.
    m_pFileResManager = std::make_unique<JCFileResManager>(downloadMgr);
    m_pFileResManager->addAllowedRoot(runtimeGlobals().resourceRoot);
    m_pFileResManager->addAllowedRoot(runtimeGlobals().cacheRoot);
    // 7. The webglPlus layer for the thread mode.
    JCWebGLPlus* webglPlus = JCWebGLPlus::getInstance();
    webglPlus->init(systemConfig().m_nThreadMode);
    // 8. The script runtime.
    m_pScriptRuntime = std::make_unique<JCScriptRuntime>();
    // 9. The frame driver, in its process-wide owner.
    JCRuntimeGlobals& globals = runtimeGlobals();
    auto render =
        std::make_shared<JCQuarnRender>(webglPlus, m_pScriptRuntime->getRegisterFile(), globals.screenWidth,
                                        globals.screenHeight, globals.defaultFramebuffer, globals.glContextCurrent);
    // 10. The uniform setters over the frame driver's GL wrapper.
    webglPlus->bindUniformSetters(render->orvaGL());
    render->setFileResManager(m_pFileResManager.get());
    JSOrvaGL::setFrameCommandBuffers(&render->frameBuffers());
    JCQuarnRender::setInstance(std::move(render));
    // 12. The start script.
    m_strStartJS = "scripts/apploader.js";
    // 13. The script's command target: the manager in thread mode 2, the runtime itself in mode 1.
    IQuarnThreadCmdMgr* target =
        isSingleThreadMode() ? static_cast<IQuarnThreadCmdMgr*>(m_pScriptRuntime.get()) : &m_ThreadCmdMgr;
    m_pScriptRuntime->init(m_pFileResManager.get(), runtimeGlobals().fileSource, target);
    m_pFileResManager->setCmdMgr(target);
    // 14. Debug settings.
    m_nJSDebugPort = jsDebugPort;
    m_nJSDebugMode = jsDebugMode;
}

JCQuarn::~JCQuarn() {
    // No decode may finish into a script runtime that is gone (in thread mode 1 the runtime is
    // its command target): the worker stops first, and is freed last, as a thread that read
    // its pointer may still post to it (a stopped worker drops the post).
    s_pImageDecodeThread = nullptr;
    if (m_pImageDecodeThread) m_pImageDecodeThread->stop();
    // Nor a download: their completions post to the runtime too. The manager itself stays until
    // the runtime is gone, as the script's objects reach it as they go.
    JCDownloadMgr::getInstance()->shutdown();
    // Then the script thread: it may be waiting on the frame driver to take a frame.
    m_pScriptRuntime.reset();
    // The game's sockets closed with its context; their handshakes end within their time-out.
    if (!WebSocket::waitForReleased(gWebSocketCloseTimeoutMs.load() + 1000))
        LOGW("JCQuarn: WebSocket connections still closing at the engine's end");
    JSOrvaGL::setFrameCommandBuffers(nullptr);
    JCQuarnRender::setInstance(nullptr);
    JCQuarn* self = this;
    s_pQuarn.compare_exchange_strong(self, nullptr);
    m_pFileResManager.reset();
    JCDownloadMgr::delInstance();
    JCWebGLPlus::releaseInstance();
    m_pImageDecodeThread.reset();
}

void JCQuarn::onAppStart() {
    m_strLocalStoragePath = underCacheRoot("localstorage/");
    boost::system::error_code ec;
    boost::filesystem::create_directories(m_strLocalStoragePath, ec);
    if (ec) LOGE("JCQuarn::onAppStart can't create %s", m_strLocalStoragePath.c_str());
    if (!isSingleThreadMode())
        m_ThreadCmdMgr.setThread(0, m_pScriptRuntime->getThreadModel()->getWorkerThread());
    m_pScriptRuntime->start(m_strStartJS.c_str());
}

void JCQuarn::reload() {
    LOGI("JCQuarn::reload start...");
    m_ThreadCmdMgr.stop();
    // The command target is bound again before the new context's loader can post anything.
    m_pScriptRuntime->reload([this] {
        m_ThreadCmdMgr.reset();
        if (!isSingleThreadMode())
            m_ThreadCmdMgr.setThread(0, m_pScriptRuntime->getThreadModel()->getWorkerThread());
    });
    LOGI("JCQuarn::reload end.");
}

void JCQuarn::runMainThreadCmd(int cmd, int, int) {
    switch (cmd) {
    case CMD_RELOAD:
        reload();
        break;
    case CMD_HISTORY_BACK:
        historyBack();
        break;
    case CMD_CLEAR_RENDER_DATA:
        if (JCQuarnRender* render = JCQuarnRender::instance()) render->clearAllData();
        break;
    case CMD_RESET_CMD_TARGETS:
        m_ThreadCmdMgr.reset();
        break;
    default:
        break;
    }
}

void JCQuarn::postCmdToMainThread(int cmd, int param1, int param2) {
    CToObjectCPostCmdToMainThread(cmd, param1, param2);
}

int JCQuarn::getHistoryLength() const {
    return int(m_vHistoryUrls.size());
}

void JCQuarn::historyGo(int n) {
    // The JS run loop ends at its next tick; the reload below starts the chosen URL.
    CToObjectCStopJSLoop();
    const int64_t count = int64_t(m_vHistoryUrls.size());
    int64_t target = int64_t(m_nCurrentHistoryIndex) + n;
    int64_t index = target < count ? target : count - 1;
    if (index < 1) index = 0;
    m_nCurrentHistoryIndex = int32_t(index);
    if (index < count) systemConfig().setPresetUrl(m_vHistoryUrls[size_t(index)]);
    postCmdToMainThread(CMD_RELOAD, 0, 0);
}

void JCQuarn::pushHistory(const std::string& url) {
    ++m_nCurrentHistoryIndex;
    m_vHistoryUrls.resize(size_t(m_nCurrentHistoryIndex) + 1);
    m_vHistoryUrls[size_t(m_nCurrentHistoryIndex)] = url;
    const size_t n = m_vHistoryUrls.size();
    if (n >= 2 && m_vHistoryUrls[n - 1] == m_vHistoryUrls[n - 2]) {
        m_vHistoryUrls.pop_back();
        --m_nCurrentHistoryIndex;
    }
}

} // namespace orva
