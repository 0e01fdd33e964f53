/*
 * Drives start-up and the life cycle: the constructor subscribes to four host notifications, and
 * didFinishLaunchingWithOptions() builds the view and then takes one of two paths. With consent
 * stored, the services start at once; otherwise the privacy dialog's callback starts them later.
 * m_bServicesStarted ties the parts together: it keeps the start to a single run, decides whether
 * a link is queued or handed over, and tells the destructor whether there is anything to stop.
 * Callbacks that can outlive the object reach it through a weak reference to m_pSelf.
 */
#include "app/AppDelegate.h"

#include "app/AppServices.h"
#include "app/JSBridge.h"
#include "app/JsonText.h"
#include "app/LocalServices.h"
#include "app/MainScreen.h"
#include "app/ServiceSettings.h"
#include "app/UserDataHelper.h"
#include "core/JCLog.h"
#include "host/NotificationCenter.h"
#include "host/ScreenIdle.h"
#include "host/UrlOpener.h"

#include <atomic>

namespace orva::app {

namespace {

std::atomic<AppDelegate*> s_shared{nullptr};

// A link as the log may show it: no query, fragment or user part (tokens travel there), and
// not the messaging app id, which universal links carry in their path.
std::string linkForLog(const std::string& url) {
    std::string text = host::urlWithoutSecrets(url);
    const std::string appId = serviceSetting("wechatAppId");
    // An empty id matches at every position, so the loop below would keep inserting stars and
    // never end.
    if (appId.empty()) return text;
    // The search resumes one past the star just written: with the id abc, x-abc-abc becomes
    // x-*-abc and then x-*-*.
    for (size_t at = text.find(appId); at != std::string::npos; at = text.find(appId, at + 1))
        text.replace(at, appId.size(), "*");
    return text;
}

} // namespace

AppDelegate::AppDelegate(ViewController::Config config) : m_config(std::move(config)) {
    s_shared = this;
    auto& center = host::NotificationCenter::defaultCenter();
    center.addObserver(this, host::kWillResignActive,
                       [this](const host::Notification&) { applicationWillResignActive(); });
    center.addObserver(this, host::kDidBecomeActive,
                       [this](const host::Notification&) { applicationDidBecomeActive(); });
    center.addObserver(this, host::kDidEnterBackground,
                       [this](const host::Notification&) { applicationDidEnterBackground(); });
    center.addObserver(this, host::kWillEnterForeground,
                       [this](const host::Notification&) { applicationWillEnterForeground(); });
}

AppDelegate::~AppDelegate() {
    // First, because the four observers capture this and must not run during the teardown below.
    host::NotificationCenter::defaultCenter().removeObserver(this);
    if (m_pPrivacyDialog) m_pPrivacyDialog->dismiss();
    m_pRootViewController.reset();
    // Their threads post to the main loop, which goes after this.
    if (m_bServicesStarted) stopLocalServices();
    AppDelegate* self = this;
    // Clears the pointer only if it still names this object, so a delegate constructed later stays
    // registered. The local copy is needed because a failed exchange writes into its first
    // argument.
    s_shared.compare_exchange_strong(self, nullptr);
}

AppDelegate* AppDelegate::shared() {
    return s_shared;
}

bool AppDelegate::didFinishLaunchingWithOptions() {
    // The window and its root view controller; loading the view sets up GL.
    m_pRootViewController = std::make_unique<ViewController>(m_config);
    m_pRootViewController->viewDidLoad();
    const MainScreen& screen = MainScreen::get();
    m_window.width = screen.width;
    m_window.height = screen.height;

    const bool agreed = UserDataHelper::getBoolValue(PrivacyDialog::kAgreeMark);
    if (agreed) {
        // Consent given before: the services, then the network gate.
        startServices();
        m_pRootViewController->showOrvaView();
    }
    host::screenIdle().setIdleTimerDisabled(true);
    m_pLaunchView = std::make_unique<LaunchView>(0, 0, screen.width, screen.height);
    m_pLaunchView->addToRootView();
    // Comes last so that the dialog lies over the launch view added just before.
    if (!agreed) showPrivacyDialog();
    return true;
}

void AppDelegate::showPrivacyDialog() {
    m_pPrivacyDialog = std::make_shared<PrivacyDialog>(host::DialogRect{0, 0, 320, 385});
    // The delegate isn't held by a shared_ptr, so m_pSelf stands in for its lifetime: once it is
    // destroyed, lock() gives null and the callback does nothing.
    std::weak_ptr<AppDelegate*> self = m_pSelf;
    m_pPrivacyDialog->show([self] {
        auto alive = self.lock();
        if (!alive) return;
        AppDelegate* app = *alive;
        // The outside kits start only once the user has agreed.
        app->startServices();
        if (app->m_pRootViewController) app->m_pRootViewController->showOrvaView();
    });
}

void AppDelegate::startServices() {
    if (m_bServicesStarted) return;
    m_bServicesStarted = true;
    installLocalServices();
    AppServices& services = appServices();
    services.objectStorage->initOSS();
    services.dns->initResolver();
    services.share->registerApp();
    services.voice->createEnginePoll();
    // The app may have resigned before the user agreed.
    if (!m_bActive) services.voice->pauseEnginePoll();
    services.captcha->initClient();
    // Links that opened the app before the user agreed.
    std::vector<std::function<bool()>> links = std::move(m_vPendingLinks);
    m_vPendingLinks.clear();
    // Oldest first. The results are dropped, since handToKit() already answered true when it
    // queued each link.
    for (const auto& handOver : links)
        handOver();
}

bool AppDelegate::handToKit(std::function<bool()> handOver) {
    if (!m_bServicesStarted) {
        m_vPendingLinks.push_back(std::move(handOver));
        return true;
    }
    return handOver();
}

bool AppDelegate::handleOpenURL(const std::string& url) {
    // The URL is captured by value, as a queued hand-over runs after the caller's string may be
    // gone.
    return handToKit([url] { return appServices().share->handleOpenURL(url); });
}

bool AppDelegate::openURL(const std::string& url, const OpenURLOptions&) {
    return handleOpenURL(url);
}

bool AppDelegate::openURL(const std::string& url, const std::string&, const std::string&) {
    return handleOpenURL(url);
}

bool AppDelegate::continueUserActivity(const UserActivity& activity) {
    logInfo("UserActivity : %s", linkForLog(activity.webpageURL).c_str());
    return handToKit([activity] { return appServices().share->handleOpenUniversalLink(activity); });
}

void AppDelegate::applicationWillResignActive() {
    // Remembered as well as acted on: startServices() reads it to pause a poll created while the
    // app is inactive.
    m_bActive = false;
    appServices().voice->pauseEnginePoll();
}

void AppDelegate::applicationDidBecomeActive() {
    m_bActive = true;
    appServices().voice->resumeEnginePoll();
}

void AppDelegate::applicationDidEnterBackground() {
    m_bInBackground = true;
    JSBridge::sharedInstance()->callJSMethod("oTj_TabSys", JsonText().add("v", 0).str());
    // Only the expiration callback below sets the id back to kInvalid, so entering the background
    // again before that asks for no second task.
    if (m_kBackgroundTask != host::BackgroundTasks::kInvalid) return;
    std::weak_ptr<AppDelegate*> self = m_pSelf;
    m_kBackgroundTask = host::backgroundTasks().begin([self] {
        auto alive = self.lock();
        if (!alive) return;
        AppDelegate* app = *alive;
        if (app->m_kBackgroundTask != host::BackgroundTasks::kInvalid)
            host::backgroundTasks().end(app->m_kBackgroundTask);
        app->m_kBackgroundTask = host::BackgroundTasks::kInvalid;
    });
}

void AppDelegate::applicationWillEnterForeground() {
    m_bInBackground = false;
    JSBridge::sharedInstance()->callJSMethod("oTj_TabSys", JsonText().add("v", 1).str());
}

} // namespace orva::app
