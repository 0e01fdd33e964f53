/*
 * Runs a game on the host platform: it measures the view, starts the engine on it and then passes
 * host events on to the renderer and the script runtime. Setup goes from initWithView through
 * setQuarnRuntimeParam to onGLReady, which builds the engine; a graphics context not ready by then
 * is picked up later by takeGLContext. Orientation codes 1 to 4, filtered by the mask in
 * quarnConfig, decide the resolution in points and the pixel size in the runtime globals. Touches
 * get a slot in a table of ten and leave as typed records. The script thread sits in
 * runJSLoopOnThisThread, whose timer ticks the worker until a stop is seen.
 */
#include "core/quarnRuntime.h"

#include "core/JCLog.h"
#include "core/JCQuarn.h"
#include "core/JCQuarnRender.h"
#include "core/JCRuntimeGlobals.h"
#include "core/JCScriptRuntime.h"
#include "core/JCSystemConfig.h"
#include "core/JCThreadLocals.h"
#include "core/JSCWorker.h"
#include "core/quarnConfig.h"
#include "host/AudioOutput.h"
#include "host/GLView.h"
#include "host/NotificationCenter.h"
#include "host/Platform.h"
#include "host/Reachability.h"
#include "media/JCAudioManager.h"
#include "media/JCAudioWavPlayer.h"
#include "media/JCMp3Player.h"
#include "platform/ios/CToObjectC.h"
#include "platform/ios/CToObjectCIOS.h"
#include "platform/ios/JCTouchFilter.h"
#include "platform/ios/OrvaAlert.h"
#include "platform/ios/OrvaEditBox.h"
#include "platform/ios/OrvaEditBoxDelegate.h"
#include "platform/ios/OrvaNotifyManager.h"
#include "platform/ios/OrvaWebView.h"
#include "platform/ios/Reflection.h"
#include "resource/JCFileRes.h"
#include "resource/JCIosFileSource.h"
#include "resource/JCServerFileCache.h"

#include <AL/alc.h>

#include <algorithm>
#include <cmath>

namespace orva {

namespace {
std::atomic<quarnRuntime*> s_instance{nullptr};
} // namespace

quarnRuntime::quarnRuntime()
    : m_pAlertOwner(std::make_unique<OrvaAlert>()), m_pReflectionOwner(std::make_unique<Reflection>()) {
    m_pOrvaAlert = m_pAlertOwner.get();
    m_pReflection = m_pReflectionOwner.get();
    m_fRetinaValue = 1.0f;
    // The runtime made last is the one GetIOSQuarnRuntime hands out.
    s_instance = this;
}

quarnRuntime::~quarnRuntime() {
    // Observers go first: their callbacks hold this object and the edit box delegate as plain
    // pointers, so a notification arriving during the teardown must not find them registered.
    host::NotificationCenter::defaultCenter().removeObserver(this);
    if (m_pEditBoxDelegateOwner) host::NotificationCenter::defaultCenter().removeObserver(m_pEditBoxDelegate);
    OrvaNotifyManager::GetInstance()->stopDelivery();
    m_pEditBox = nullptr;
    m_pEditBoxDelegate = nullptr;
    if (m_pNetworkListener) m_pNetworkListener->stopNotifier();
    // The engine is destroyed while the music player and the file source still exist, because its
    // threads can use both until they have ended.
    m_pQuarn.reset();
    JCQuarnRender::setGLCapsProvider(nullptr);
    // The JS thread, the music's only caller, has ended with the engine.
    m_pMp3Player = nullptr;
    m_pMp3PlayerOwner.reset();
    runtimeGlobals().fileSource = nullptr;
    m_pFileSource.reset();
    // Cleared only if it still names this object; a runtime constructed in the meantime has put
    // itself there and must stay reachable.
    quarnRuntime* self = this;
    s_instance.compare_exchange_strong(self, nullptr);
}

quarnRuntime* quarnRuntime::GetIOSQuarnRuntime() {
    return s_instance;
}

void quarnRuntime::initWithView(host::GLView* view, int downloadThreadNum, const std::string& url,
                                const std::string& cacheDir, const std::string& localCacheDir) {
    if (!url.empty()) systemConfig().setPresetUrl(url);
    setQuarnRuntimeParam(view, downloadThreadNum, cacheDir, localCacheDir);
    // No orientation has been reported yet. With -1 the first notice in orientChange differs from
    // the current one and is recorded, but counts as a turn from neither portrait nor landscape.
    m_nCurrentOrientation = -1;
    m_bStopEngine = false;
}

void quarnRuntime::setQuarnRuntimeParam(host::GLView* view, int downloadThreadNum,
                                        const std::string& cacheDir, const std::string& localCacheDir) {
    // Pixels per point. Sizes read from the view are divided by it, and the engine's screen size
    // is multiplied by it again.
    m_fRetinaValue = view ? view->scale() : 1.0f;
    m_pGLKView = view;
    m_nsRootResourcePath = host::platform().packagePath;
    // One '/' after the folder, however it was given.
    std::string caches = host::platform().cachesPath;
    while (caches.size() > 1 && caches.back() == '/')
        caches.pop_back();
    m_nsRootCachePath = caches + "/";
    quarnConfig* config = quarnConfig::GetInstance();
    logInfo("AppVersion=%s", config->m_sAppVersion.c_str());
    // The schedule lives on across runs unless the game asks for it to be cleared at start, which
    // must come before its script runs and schedules anew.
    OrvaNotifyManager* notify = OrvaNotifyManager::GetInstance();
    if (config->m_bNotification) notify->deleteAllNotify();
    m_pTouchFilter = std::make_unique<JCTouchFilter>();
    m_nTouchCount = 0;

    // The screen in points; the configuration's mask says whether its long side is the width.
    m_nDeviceOrientation = deviceOrientation();
    const int mask = config->m_nOrientationType;
    // 0x18 covers orientations 3 and 4 (landscape), 6 covers 1 and 2 (portrait). Landscape is
    // tested first, so the default mask 30, which has both, makes the long side the width.
    if (mask & 0x18)
        setResolution(true);
    else if (mask & 6)
        setResolution(false);
    // The web view, music player and edit box are made once and kept if setup runs again. The web
    // view asks for the screen through a callback, so it gets the resolution of that moment, also
    // after a rotation.
    if (!m_pWebViewOwner) {
        m_pWebViewOwner = std::make_unique<OrvaWebView>([this] {
            return OrvaWebView::Screen{int(m_Resolution[0]), int(m_Resolution[1]), m_fRetinaValue};
        });
        m_pWebView = m_pWebViewOwner.get();
    }
    if (!m_pMp3PlayerOwner) {
        m_pMp3PlayerOwner = std::make_unique<JCMp3Player>();
        m_pMp3Player = m_pMp3PlayerOwner.get();
    }
    initNetworkListener();
    // The resolution is in points and the engine wants pixels: 667 x 375 at scale 2 is passed as
    // 1334 x 750.
    onGLReady(int(m_Resolution[0] * m_fRetinaValue), int(m_Resolution[1] * m_fRetinaValue), downloadThreadNum,
              cacheDir, localCacheDir);
    m_nGLViewOffset = 0;
    if (!m_pEditBoxOwner) {
        // The delegate comes before the edit box, whose constructor takes it; the box keeps to
        // this one delegate while both live in this object.
        m_pEditBoxDelegateOwner = std::make_unique<OrvaEditBoxDelegate>(this);
        m_pEditBoxDelegate = m_pEditBoxDelegateOwner.get();
        m_pEditBoxDelegate->setRetinaValue(m_fRetinaValue);
        m_pEditBoxOwner = std::make_unique<OrvaEditBox>(view, m_pEditBoxDelegate, m_fRetinaValue,
                                                        int(m_Resolution[0]), int(m_Resolution[1]));
        m_pEditBox = m_pEditBoxOwner.get();
        auto& keyboard = host::NotificationCenter::defaultCenter();
        OrvaEditBoxDelegate* delegate = m_pEditBoxDelegate;
        keyboard.addObserver(delegate, host::kKeyboardWillShow,
                             [delegate](const host::Notification&) { delegate->keyboardWasShown(); });
        keyboard.addObserver(delegate, host::kKeyboardDidShow,
                             [delegate](const host::Notification&) { delegate->keyboardWasShownEnd(); });
        keyboard.addObserver(delegate, host::kOrientationDidChange, [delegate](const host::Notification& n) {
            delegate->orientChange(int32_t(n.info.count("orientation") ? n.info.at("orientation") : 0));
        });
    }
    // What falls due while this run goes on is shown.
    notify->startDelivery(host::platform().mainLoop);

    auto& center = host::NotificationCenter::defaultCenter();
    center.addObserver(this, host::kOrientationDidChange, [this](const host::Notification& n) {
        orientChange(int(n.info.count("orientation") ? n.info.at("orientation") : 0));
    });
    center.addObserver(this, host::kAudioInterruption,
                       [this](const host::Notification& n) { handleInterruption(n); });
    center.addObserver(this, host::kDidBecomeActive,
                       [this](const host::Notification& n) { handleInterruption(n); });
    center.addObserver(this, host::kWillResignActive,
                       [this](const host::Notification&) { m_bAppActive = false; });
    center.addObserver(this, host::kDidEnterBackground,
                       [this](const host::Notification&) { enterBackground(); });
    center.addObserver(this, host::kWillEnterForeground,
                       [this](const host::Notification&) { enterForeground(); });
    center.addObserver(this, host::kDidReceiveMemoryWarning,
                       [this](const host::Notification&) { didReceiveMemoryWarning(); });
}

void quarnRuntime::onGLReady(int width, int height, int downloadThreadNum, const std::string& cacheDir,
                             const std::string& localCacheDir) {
    // One engine per runtime: a repeated setup leaves the running engine and its globals
    // untouched.
    if (m_pQuarn) return;
    logInfo("=============onGLReady width=%d,height=%d", width, height);
    JCRuntimeGlobals& globals = runtimeGlobals();
    globals.screenWidth = width;
    globals.screenHeight = height;
    // A view whose context is still being made (on a thread of its own) is not waited for: the
    // engine and its script start meanwhile, and the renderer takes the context at the first
    // frame (thread mode 1: before the start scripts, which may draw in place).
    const bool contextReady = !m_pGLKView || (m_pGLKView->made() && m_pGLKView->makeCurrent());
    // Without a view the context counts as ready, so nothing is left for takeGLContext to fetch.
    m_bGLPending = !contextReady;
    globals.glContextCurrent = contextReady;
    globals.defaultFramebuffer = m_pGLKView && contextReady ? m_pGLKView->defaultFramebuffer() : 0;
    if (m_bGLPending) {
        gGLCaps = 0;
        host::GLView* view = m_pGLKView;
        // The view's version and extension strings are read when the provider is called, not here,
        // where the context may not exist yet. The provider holds the bare view pointer and is
        // withdrawn in takeGLContext or the destructor.
        JCQuarnRender::setGLCapsProvider([view] {
            return JCQuarnRender::capsFrom(view->glVersion().c_str(), view->glExtensions().c_str());
        });
    }
    // cacheDir is appended as it stands, the root already ending in '/': a root of "/c/" and
    // "game" give "/c/game".
    globals.cacheRoot = cacheDir.empty() ? m_nsRootCachePath : m_nsRootCachePath + cacheDir;
    globals.localCacheDir = localCacheDir;
    JCServerFileCache::removeLeftovers(globals.cacheRoot);
    globals.resourceRoot = m_nsRootResourcePath + "/";
    globals.packageCacheRoot = globals.resourceRoot + "cache";
    // Paths and file source are in the globals before the engine is constructed, so its start can
    // already read files through them.
    m_pFileSource = std::make_unique<JCIosFileSource>(globals.resourceRoot);
    globals.fileSource = m_pFileSource.get();
    m_pQuarn = std::make_unique<JCQuarn>(downloadThreadNum, 0, 0);
    // Must be set before onAppStart, which starts the script. In single-thread mode the start
    // scripts may draw at once, so the context has to be taken just ahead of them.
    if (m_bGLPending && isSingleThreadMode())
        m_pQuarn->getScriptRuntime()->setBeforeStartScripts([this] { takeGLContext(); });
    m_pQuarn->onAppStart();
    // With a pending context this call is left to takeGLContext, which makes it once the context
    // is current.
    if (!m_bGLPending)
        if (JCQuarnRender* render = JCQuarnRender::instance()) render->onGLReady();
    m_bEngineInited = true;
}

void quarnRuntime::takeGLContext() {
    if (!m_bGLPending) return;
    // Cleared before the attempt, so the work below happens once, whether called from the
    // start-script hook or from the first renderFrame; later frames return at the test above.
    m_bGLPending = false;
    JCQuarnRender* render = JCQuarnRender::instance();
    // The order counts: wait for the view's context, make it current, and only then ask for its
    // framebuffer and tell the renderer.
    if (m_pGLKView && m_pGLKView->waitUntilMade() && m_pGLKView->makeCurrent() && render) {
        render->setViewTarget(m_pGLKView->defaultFramebuffer(), m_pGLKView->pixelWidth(),
                              m_pGLKView->pixelHeight());
        render->onGLReady();
    }
    JCQuarnRender::setGLCapsProvider(nullptr);
    // Held back until now (see JCScriptRuntime).
    host::openAudioOutputInBackground();
}

void quarnRuntime::initNetworkListener() {
    host::NotificationCenter::defaultCenter().addObserver(
        this, host::kReachabilityChanged, [this](const host::Notification&) { networkStateChange(); });
    // A monitor supplied by the platform is used but not owned. Otherwise one is made here and
    // kept in m_pReachabilityOwner, so that the plain pointer stays valid.
    m_pNetworkListener = host::platform().reachability;
    if (!m_pNetworkListener) {
        m_pReachabilityOwner = host::reachabilityForInternetConnection();
        m_pNetworkListener = m_pReachabilityOwner.get();
    }
    // Started after the observer is in place, so a change reported right at the start is not
    // missed.
    m_pNetworkListener->startNotifier();
    checkNetworkState();
}

int quarnRuntime::checkNetworkState() {
    // The kind of connection is not told apart: a status other than 0 gives 5, and 0 or a missing
    // monitor gives 0.
    const bool reachable = m_pNetworkListener && m_pNetworkListener->currentReachabilityStatus() != 0;
    logInfo(reachable ? ">>>>>>>checkNetworkState 有网络" : ">>>>>>>checkNetworkState 没有网络");
    return reachable ? 5 : 0;
}

void quarnRuntime::networkStateChange() {
    const int state = checkNetworkState();
    if (JCScriptRuntime* runtime = JCScriptRuntime::s_JSRT) runtime->onNetworkStateChanged(state);
}

void quarnRuntime::renderFrame() {
    takeGLContext();
    JCQuarnRender* render = JCQuarnRender::instance();
    if (!render) return;
    // Passed anew for each frame, because updateResolution can resize the view between two frames.
    if (m_pGLKView)
        render->setViewTarget(m_pGLKView->defaultFramebuffer(), m_pGLKView->pixelWidth(),
                              m_pGLKView->pixelHeight());
    render->renderFrame();
}

bool quarnRuntime::frameHeldGameDrawing() const {
    JCQuarnRender* render = JCQuarnRender::instance();
    return render && render->frameHeldScriptCommands();
}

void quarnRuntime::didReceiveMemoryWarning() {
    if (JCScriptRuntime* runtime = JCScriptRuntime::s_JSRT) {
        runtime->onMemoryWarning();
        runtime->onMemoryWarning();
    }
}

void quarnRuntime::reloadUrl() {
    JCScriptRuntime* runtime = JCScriptRuntime::s_JSRT;
    if (!runtime) return;
    CToObjectCStopJSLoop();
    runtime->reload();
}

void quarnRuntime::setFileDataHandler(FileDataHandler handler) {
    JCFileRes::setFileDataHandler(handler);
}

void quarnRuntime::runJS(const std::string& script) {
    JCScriptRuntime* runtime = JCScriptRuntime::s_JSRT;
    // Before the script runtime has a poster the script is dropped, not kept for later.
    if (!runtime || !runtime->m_pPoster) return;
    // The text is captured by value, since it is evaluated on the script side after the caller's
    // string may be gone.
    runtime->m_pPoster->postToJS([script] { evalScriptString(script); });
}

void quarnRuntime::reset() {
    if (m_pOrvaAlert) m_pOrvaAlert->reset();
    if (m_pReflection) m_pReflection->clearReflectionObjects();
}

void quarnRuntime::callbackToJSWithClass(const std::string& className, const std::string& methodName,
                                         const std::string* reply) {
    JCScriptRuntime* runtime = JCScriptRuntime::s_JSRT;
    // A null reply stays a null pointer further on, so that no reply can be told from an empty
    // one.
    const nlohmann::json value = reply ? nlohmann::json(*reply) : nlohmann::json();
    m_pReflection->callbackToJSWithClassName(className, methodName, reply ? &value : nullptr,
                                             runtime ? runtime->m_pPoster : nullptr);
}

// --- Orientation ---------------------------------------------------------------------------

int quarnRuntime::deviceOrientation() const {
    // The remembered orientation wins. Failing that, the view's shape decides: 1334 x 750 gives 3,
    // 750 x 1334 gives 1, and a square view counts as 3.
    if (m_nDeviceOrientation) return m_nDeviceOrientation;
    if (!m_pGLKView) return 1;
    return m_pGLKView->pixelWidth() >= m_pGLKView->pixelHeight() ? 3 : 1;
}

// Sets the permitted orientations as a mask and, where the code demands it, the current one. Mask
// bits are 1 << orientation: code 0 permits just 3 (mask 8) and selects it, code 8 permits just 4
// (mask 16). An unknown code leaves both alone and merely works out the resolution again.
void quarnRuntime::setScreenOrientation(int code) {
    quarnConfig* config = quarnConfig::GetInstance();
    const int device = deviceOrientation();
    switch (code) {
    case 0:
        config->m_nOrientationType = 8;
        m_nDeviceOrientation = 3;
        break;
    case 1:
        config->m_nOrientationType = 2;
        m_nDeviceOrientation = 1;
        break;
    case 2:
    case 4:
    case 10:
        // 30 permits the four orientations, so the device stays as it is held.
        config->m_nOrientationType = 30;
        break;
    case 6:
        config->m_nOrientationType = 24;
        // Both landscape directions are permitted (24 = 8 + 16), so a device already in one keeps
        // it; only from portrait is 3 chosen. Code 7 does the same for portrait with 1.
        if (device != 3 && device != 4) m_nDeviceOrientation = 3;
        break;
    case 7:
        config->m_nOrientationType = 6;
        if (device != 1 && device != 2) m_nDeviceOrientation = 1;
        break;
    case 8:
        config->m_nOrientationType = 16;
        m_nDeviceOrientation = 4;
        break;
    case 9:
        config->m_nOrientationType = 4;
        m_nDeviceOrientation = 2;
        break;
    default:
        break;
    }
    updateResolution();
}

void quarnRuntime::setResolution(bool longSideIsWidth) {
    if (!m_pGLKView) return;
    // Sorting the sides by length makes the result independent of how the view lies now: 750 x
    // 1334 pixels at scale 2 give 667 x 375 or 375 x 667 as asked.
    const double w = m_pGLKView->pixelWidth() / m_fRetinaValue,
                 h = m_pGLKView->pixelHeight() / m_fRetinaValue;
    m_Resolution[0] = longSideIsWidth ? std::max(w, h) : std::min(w, h);
    m_Resolution[1] = longSideIsWidth ? std::min(w, h) : std::max(w, h);
}

void quarnRuntime::updateResolution() {
    if (!m_pGLKView) return;
    const int device = deviceOrientation();
    if (device != 1 && device != 2 && device != 3 && device != 4) return;
    // The width before the change, in points. It is compared after rounding, so a fraction left by
    // the scale does not cause a resize; a view of 375 x 667 with orientation 3 becomes 667 x 375.
    const double w = m_pGLKView->pixelWidth() / m_fRetinaValue;
    setResolution(device == 3 || device == 4);
    // The host view follows the device, as the platform rotates its view.
    if (std::lround(m_Resolution[0]) != std::lround(w))
        m_pGLKView->resize(int(std::lround(m_Resolution[0])), int(std::lround(m_Resolution[1])));
}

void quarnRuntime::orientChange(int o) {
    if (o < 1 || o > 4 || o == m_nCurrentOrientation) return;
    // An orientation outside the mask is ignored before anything is stored: with mask 24,
    // orientation 1 tests 24 & 2, which is 0.
    if (!(quarnConfig::GetInstance()->m_nOrientationType & (1 << o))) return;
    const int previous = m_nCurrentOrientation;
    m_nCurrentOrientation = o;
    m_nDeviceOrientation = o;
    JCRuntimeGlobals& g = runtimeGlobals();
    const int32_t a = g.screenWidth, b = g.screenHeight;
    // Only a change between portrait and landscape alters the size. Turning from 1 to 2, or the
    // first notice after the start (previous is -1), is remembered and goes no further.
    const bool toLandscape = (o == 3 || o == 4) && (previous == 1 || previous == 2);
    const bool toPortrait = (o == 1 || o == 2) && (previous == 3 || previous == 4);
    if (!toLandscape && !toPortrait) return;
    // Taken by maximum and minimum, not swapped, so a size that already lies the right way is
    // kept: 750 x 1334 and 1334 x 750 both become 1334 x 750 for landscape.
    g.screenWidth = toLandscape ? std::max(a, b) : std::min(a, b);
    g.screenHeight = toLandscape ? std::min(a, b) : std::max(a, b);
    g.resizePending = true;
    updateResolution();
}

// --- Life cycle ----------------------------------------------------------------------------

// OpenAL's context goes while another app holds the audio, and comes back when the
// interruption ends with the app active (or, failing that, when the app becomes active).
void quarnRuntime::handleInterruption(const host::Notification& n) {
    if (n.name == host::kDidBecomeActive) {
        m_bAppActive = true;
        // An ordinary activation, with no interruption that ended while the app was inactive,
        // needs no audio work.
        if (!m_bAudioResumePending) return;
        m_bAudioResumePending = false;
    } else {
        // 1 is the beginning of an interruption and 0 its end; a notice without a type becomes -1
        // and is ignored below.
        const long type = n.info.count("type") ? n.info.at("type") : -1;
        if (type == 1) {
            // Attached first, so a later first play can't make the context current again.
            JCAudioManager::getInstance()->m_pWavPlayer->attach();
            alcMakeContextCurrent(nullptr);
            return;
        }
        if (type != 0) return;
        if (!m_bAppActive) {
            m_bAudioResumePending = true;
            return;
        }
    }
    // Reached by an interruption ending in the active app and by an activation that makes up for
    // one. The script is told after the context is current again, so that sounds it starts have
    // one.
    alcMakeContextCurrent(JCAudioManager::getInstance()->m_pWavPlayer->getContext());
    if (JCScriptRuntime* runtime = JCScriptRuntime::s_JSRT) runtime->onAudioResume();
}

void quarnRuntime::enterBackground() {
    callScriptOnBlur();
}

void quarnRuntime::enterForeground() {
    callScriptOnFocus();
}

// --- Touches -------------------------------------------------------------------------------

int quarnRuntime::AddTouchToArray(const host::Touch& touch) {
    if (m_nTouchCount >= 10) return -1;
    for (int i = 0; i < 10; ++i) {
        // The lowest free slot is taken, and its index serves as the touch's id in the records.
        // With slots 0 and 2 in use a new finger gets 1; an eleventh finger gets -1.
        if (m_vTouchUsed[i]) continue;
        m_vTouch[i] = touch;
        m_vTouchUsed[i] = true;
        ++m_nTouchCount;
        return i;
    }
    return -1;
}

// Matches by identity, not position, since a finger moves while it keeps its slot.
int quarnRuntime::FindTouchToArray(const host::Touch& touch) const {
    if (m_nTouchCount == 0) return -1;
    for (int i = 0; i < 10; ++i)
        if (m_vTouchUsed[i] && m_vTouch[i].identity == touch.identity) return i;
    return -1;
}

int quarnRuntime::RemoveTouchToArray(const host::Touch& touch) {
    if (m_nTouchCount == 0) return -1;
    const int slot = FindTouchToArray(touch);
    if (slot < 0) {
        // An unknown touch means the table no longer agrees with the host, so it is emptied whole.
        // The next touch then begins a new gesture instead of counting as a further finger.
        std::fill(std::begin(m_vTouchUsed), std::end(m_vTouchUsed), false);
        m_nTouchCount = 0;
        return -1;
    }
    m_vTouchUsed[slot] = false;
    --m_nTouchCount;
    return slot;
}

namespace {

// Unused entries carry id -1 and position -100, so they can't be mistaken for slot 0 at the
// origin. The count starts at 0 and grows as entries are filled.
IOSTouch emptyRecord(int32_t type) {
    IOSTouch r{};
    r.type = type;
    for (int i = 0; i < 10; ++i) {
        r.id[i] = -1;
        r.x[i] = -100;
        r.y[i] = -100;
    }
    return r;
}

void fillEntry(IOSTouch& r, int entry, int slot, const host::Touch& touch) {
    r.id[entry] = slot;
    r.x[entry] = int32_t(touch.x); // truncated toward zero
    r.y[entry] = int32_t(touch.y);
}

} // namespace

void quarnRuntime::touchesBegan(const std::vector<host::Touch>& allTouches) {
    if (allTouches.empty()) return;
    // No finger was down, so this starts a gesture. Three fingers landing together take slots 0, 1
    // and 2; slot 0 goes out alone as type 0, then 1 and 2 share one record of type 5.
    if (m_nTouchCount == 0) {
        IOSTouch r = emptyRecord(0);
        int first = -1;
        for (size_t i = 0; i < allTouches.size(); ++i) {
            const int slot = AddTouchToArray(allTouches[i]);
            if (i == 0) first = slot;
        }
        if (first < 0) return;
        fillEntry(r, 0, first, allTouches[0]);
        r.count = 1;
        sendTouchEvent(r);
        // Further fingers of the same event are reported as pointer-downs.
        if (allTouches.size() > 1) {
            IOSTouch more = emptyRecord(5);
            for (size_t i = 1; i < allTouches.size() && more.count < 10; ++i) {
                const int slot = FindTouchToArray(allTouches[i]);
                if (slot >= 0) fillEntry(more, more.count++, slot, allTouches[i]);
            }
            if (more.count) sendTouchEvent(more);
        }
        return;
    }
    IOSTouch r = emptyRecord(5);
    for (const host::Touch& touch : allTouches) {
        // The list can also hold fingers that were down before; they have a slot already and must
        // not be reported or counted again.
        if (FindTouchToArray(touch) >= 0) continue;
        const int slot = AddTouchToArray(touch);
        if (slot >= 0 && r.count < 10) fillEntry(r, r.count++, slot, touch);
    }
    sendTouchEvent(r);
}

void quarnRuntime::touchesMoved(const std::vector<host::Touch>& allTouches) {
    IOSTouch r = emptyRecord(2);
    for (size_t i = 0; i < allTouches.size() && i < 10; ++i) {
        // The entry follows the order of the list while the id carries the slot, so a finger is to
        // be recognised by id and not by entry. A touch without a slot gets id -1.
        fillEntry(r, int(i), FindTouchToArray(allTouches[i]), allTouches[i]);
        r.count = int32_t(i + 1);
    }
    sendTouchEvent(r);
}

void quarnRuntime::touchesEnded(const std::vector<host::Touch>& allTouches) {
    HandleTouchEnd(allTouches, false);
}

void quarnRuntime::touchesCancelled(const std::vector<host::Touch>& allTouches) {
    HandleTouchEnd(allTouches, true);
}

// Splits the lifted fingers by what remains. With slots 0 and 1 down and both ending in one call,
// removing the first leaves one finger, so slot 0 goes into the type 6 record; removing the second
// leaves none, so slot 1 goes into the type 1 record.
void quarnRuntime::HandleTouchEnd(const std::vector<host::Touch>& allTouches, bool cancelled) {
    IOSTouch pointerUp = emptyRecord(6);
    IOSTouch lastUp = emptyRecord(1);
    lastUp.count = 1;
    for (const host::Touch& touch : allTouches) {
        // On a normal end the list may include fingers still resting on the screen, so the phase
        // decides; a cancel takes the whole list whatever the phases.
        if (!cancelled && touch.phase != host::Touch::Ended) continue;
        const int slot = RemoveTouchToArray(touch);
        if (slot < 0) {
            logInfo("Can't find this touch pointer！！");
            continue;
        }
        if (m_nTouchCount > 0) {
            if (pointerUp.count < 10) fillEntry(pointerUp, pointerUp.count++, slot, touch);
        } else {
            fillEntry(lastUp, 0, slot, touch);
            break;
        }
    }
    // Pointer-ups go out before the last up, which closes the gesture.
    if (pointerUp.count) sendTouchEvent(pointerUp);
    if (m_nTouchCount == 0) sendTouchEvent(lastUp);
}

void quarnRuntime::sendTouchEvent(const IOSTouch& touch) {
    if (m_bIgnoreCurEvent) return;
    // A sink, when set, takes the place of the filter: it receives the record as it is, without
    // the view offset and scale that the filter is given.
    if (m_fTouchSink)
        m_fTouchSink(touch);
    else if (m_pTouchFilter)
        m_pTouchFilter->sendTouchEvent(touch, m_nGLViewOffset, m_fRetinaValue);
}

// --- The JS run loop -----------------------------------------------------------------------

void quarnRuntime::runJSLoopOnThisThread(const std::function<void()>& beforeRun) {
    m_bStopEngine = false;
    // Shared ownership keeps the loop alive in this function even if the member is cleared or
    // replaced meanwhile.
    auto loop = std::make_shared<host::RunLoop>();
    {
        std::lock_guard lock(m_JSLoopMutex);
        m_pJSRunLoop = loop;
        m_pNSTimer = loop->addRepeatingTimer(
            std::chrono::duration_cast<host::RunLoop::Clock::duration>(std::chrono::duration<float>(0.016f)),
            [this] { runJsLoop(); }, host::RunLoop::Clock::duration::zero());
    }
    // The first tick comes as soon as the start scripts have run: the game's first frame is not
    // held back a whole interval. Posts made while they run (a network change) queue on the loop.
    if (beforeRun) beforeRun();
    // Blocks until a tick of runJsLoop stops the loop; what follows is the cleanup.
    loop->run();
    loop->end();
    std::lock_guard lock(m_JSLoopMutex);
    // Only this call's own loop is cleared, as a newer run may have stored its loop in the member
    // by now.
    if (m_pJSRunLoop == loop) {
        m_pJSRunLoop.reset();
        m_pNSTimer = 0;
    }
}

void quarnRuntime::runJsLoop() {
    auto* worker = dynamic_cast<JSCWorker*>(tls::currentWorkerThread());
    // One tick is one turn of the worker, done before the stop is examined, so the tick that sees
    // the stop has still run a turn.
    if (worker) worker->runOnce();
    // The worker's own stop counts too: a stop that came before this loop began cleared no flag.
    if (!m_bStopEngine && !(worker && worker->isStopped())) return;
    // The alert and reflection objects are reset on the main thread. The runtime is looked up
    // again there instead of capturing this, because it may be gone when the task runs.
    CToObjectCIOS::performOnMainThread([] {
        if (quarnRuntime* runtime = GetIOSQuarnRuntime()) runtime->reset();
    });
    std::lock_guard lock(m_JSLoopMutex);
    if (!m_pJSRunLoop) return;
    // The timer is cancelled before the stop, so no further tick comes and run can return in
    // runJSLoopOnThisThread.
    m_pJSRunLoop->cancelTimer(m_pNSTimer);
    m_pJSRunLoop->stop();
}

void quarnRuntime::runFunc(const std::function<void()>& task) {
    // The stop is checked when the task's turn comes, not when it was posted, so tasks still
    // queued at a stop are skipped.
    if (!m_bStopEngine && task) task();
}

void quarnRuntime::postToJSLoop(std::function<void()> task) {
    std::lock_guard lock(m_JSLoopMutex);
    // Outside a run there is no loop, and the task is dropped. The mutex keeps the loop from being
    // taken away between this test and the post.
    if (!m_pJSRunLoop) return;
    m_pJSRunLoop->post([this, task = std::move(task)] { runFunc(task); });
}

} // namespace orva
