/*
 * Ties the app's lifecycle, its network gate and the game engine to one GL view. Lifecycle
 * notifications set two flags that together decide whether the draw loop is paused. viewDidLoad
 * must come before showOrvaView, because the first non-zero network status delivered through the
 * bridge builds the runtime on the view made there. From then on frames, touches and memory
 * warnings pass straight through to that runtime.
 */
#include "app/ViewController.h"

#include "app/JSBridge.h"
#include "app/LanguageWrapper.h"
#include "app/MainScreen.h"
#include "app/Utils.h"
#include "core/JCLog.h"
#include "core/quarnConfig.h"
#include "core/quarnRuntime.h"
#include "host/DisplayDriver.h"
#include "host/NotificationCenter.h"
#include "host/Platform.h"
#include "host/StartupTimeline.h"
#include "host/SystemLog.h"

namespace orva::app {

ViewController::ViewController(Config config) : m_config(std::move(config)) {
    auto& center = host::NotificationCenter::defaultCenter();
    // Each notification writes one flag and the pause state is then worked out from both. On
    // return, kWillEnterForeground clears m_bAppInBackground but the loop stays paused until
    // kDidBecomeActive sets m_bAppActive. The callbacks hold this, so the destructor has to remove
    // the observer.
    auto observe = [&](const char* name, bool ViewController::*state, bool value) {
        center.addObserver(this, name, [this, state, value](const host::Notification&) {
            this->*state = value;
            applyPause();
        });
    };
    observe(host::kWillResignActive, &ViewController::m_bAppActive, false);
    observe(host::kDidBecomeActive, &ViewController::m_bAppActive, true);
    observe(host::kDidEnterBackground, &ViewController::m_bAppInBackground, true);
    observe(host::kWillEnterForeground, &ViewController::m_bAppInBackground, false);
}

// Process-wide slot that carries a view from prestartBackgroundView, which runs before a
// controller exists, to viewDidLoad.
std::unique_ptr<host::GLView>& ViewController::prestartedView() {
    static std::unique_ptr<host::GLView> s_view;
    return s_view;
}

std::unique_ptr<host::GLView> ViewController::startBackgroundView(const host::GLViewConfig& view) {
    host::startupMark("GL view: start");
    // Logged from the view's thread once its context is made.
    return host::createHeadlessGLViewInBackground(view, [](host::GLView* made, const std::string&) {
        host::startupMark("GL view: context made");
        logMade(made);
    });
}

void ViewController::prestartBackgroundView(const host::GLViewConfig& view) {
    prestartedView() = startBackgroundView(view);
}

void ViewController::logMade(host::GLView* view) {
    if (!view) {
        logInfo("iOS OpenGL ES 2.0 context created failed");
        return;
    }
    logInfo(view->glesMajorVersion() >= 3 ? "iOS OpenGL ES 3.0 context created" : "iOS OpenGL ES 2.0 context created");
    // A headless 1334 by 750 view with a robust ES 3 context gives "GL view: headless 1334x750,
    // OpenGL ES 3, robust".
    host::systemLog().write(std::string("GL view: ") + view->kind() + " " + std::to_string(view->pixelWidth()) +
                            "x" + std::to_string(view->pixelHeight()) + ", OpenGL ES " +
                            std::to_string(view->glesMajorVersion()) + (view->robustAccess() ? ", robust" : ""));
}

ViewController::~ViewController() {
    host::NotificationCenter::defaultCenter().removeObserver(this);
    // The bridge's delegate captures this, so it must be gone before the members are torn down.
    if (m_bRegistered)
        if (JSBridge* bridge = JSBridge::sharedInstance()) bridge->unregisterDelegates();
    // The engine goes before the context it draws with.
    m_pQuarnRuntime.reset();
    if (m_pGLKView) m_pGLKView->makeCurrent();
    m_pGLKView.reset();
}

void ViewController::viewDidLoad() {
    std::string error;
    if (m_config.headless && m_config.viewInBackground) {
        // Moving out empties the slot, so a later controller starts a view of its own instead of
        // finding this one.
        m_pGLKView = std::move(prestartedView());
        if (!m_pGLKView) m_pGLKView = startBackgroundView(m_config.view);
    } else {
        host::startupMark("GL view: start");
        if (!m_config.headless) m_pGLKView = host::createWindowGLView(m_config.view, &error);
        // Also the fallback when a window was wanted but could not be made, so a non-headless
        // config can still end up with a headless view.
        if (!m_pGLKView) m_pGLKView = host::createHeadlessGLView(m_config.view, &error);
        host::startupMark("GL view: context made");
        logMade(m_pGLKView.get());
        // Without a view, MainScreen keeps the values it had.
        if (!m_pGLKView) return;
        m_pGLKView->makeCurrent();
    }
    MainScreen& screen = MainScreen::get();
    screen.scale = m_pGLKView->scale();
    // Pixels become points here: 1334 pixels at scale 2 give a width of 667.
    screen.width = m_pGLKView->pixelWidth() / screen.scale;
    screen.height = m_pGLKView->pixelHeight() / screen.scale;
}

void ViewController::showOrvaView() {
    JSBridge* bridge = JSBridge::sharedInstance();
    m_bRegistered = true;
    bridge->registerDelegates([this](int status) { onNetworkStatus(status); });
}

void ViewController::onNetworkStatus(int status) {
    // Later status changes, including a loss of network, have no effect once the engine has been
    // started.
    if (m_bIsStartedOrva) return;
    if (status != 0) {
        // Set before the runtime is built, so a status arriving during construction cannot start a
        // second one.
        m_bIsStartedOrva = true;
        if (m_pNoNetworkAlert && m_pNoNetworkAlert->isPresented()) m_pNoNetworkAlert->dismiss();
        m_pNoNetworkAlert.reset();
        // The configuration (and with it the thread mode) is fixed before the engine exists.
        host::startupMark("engine: start");
        quarnConfig::GetInstance();
        m_pQuarnRuntime = std::make_unique<quarnRuntime>();
        // The runtime gets a plain pointer; the view stays owned by this controller and must
        // outlive it.
        m_pQuarnRuntime->initWithView(m_pGLKView.get(), m_config.downloadThreadNum, m_config.entryUrl);
        host::startupMark("engine: made, script started");
        return;
    }
    const std::string title = LanguageWrapper::LocalizedString("VORN.Network.Error.Title");
    m_pNoNetworkAlert = Utils::alertWithTitle(
        &title, LanguageWrapper::LocalizedString("VORN.Network.Error.Content"), nullptr);
}

void ViewController::setDrawLoop(host::DisplayDriver* drawLoop) {
    m_pDrawLoop = drawLoop;
    // Applied at once, so a loop attached after the app went to the background starts out paused.
    // Passing null detaches the loop, and later notifications then change only the flags.
    applyPause();
}

void ViewController::applyPause() {
    if (m_pDrawLoop) m_pDrawLoop->setPaused(isPaused());
}

void ViewController::glkViewDrawInRect() {
    if (m_pQuarnRuntime) m_pQuarnRuntime->renderFrame();
}

bool ViewController::frameHeldGameDrawing() const {
    // False until the runtime exists, so frames presented before then do not count as game frames.
    return m_pQuarnRuntime && m_pQuarnRuntime->frameHeldGameDrawing();
}

void ViewController::touchesBegan(const std::vector<host::Touch>& touches) {
    if (m_pQuarnRuntime) m_pQuarnRuntime->touchesBegan(touches);
}

void ViewController::touchesMoved(const std::vector<host::Touch>& touches) {
    if (m_pQuarnRuntime) m_pQuarnRuntime->touchesMoved(touches);
}

void ViewController::touchesEnded(const std::vector<host::Touch>& touches) {
    if (m_pQuarnRuntime) m_pQuarnRuntime->touchesEnded(touches);
}

void ViewController::touchesCancelled(const std::vector<host::Touch>& touches) {
    if (m_pQuarnRuntime) m_pQuarnRuntime->touchesCancelled(touches);
}

void ViewController::didReceiveMemoryWarning() {
    if (m_pQuarnRuntime) m_pQuarnRuntime->didReceiveMemoryWarning();
}

int ViewController::supportedInterfaceOrientations() const {
    // Read from the configuration, not the runtime, so the answer does not depend on the engine
    // having started.
    return quarnConfig::GetInstance()->m_nOrientationType;
}

} // namespace orva::app
