// AppDelegate: the application's start-up and life cycle on the main thread. Launching
// makes the window and the root view controller (whose view is the game view), shows the
// launch overlay over it and, until the user has agreed once, the privacy dialog above
// that; the outside services start and the network gate opens only after consent. Leaving
// for the background and coming back are told to the script (oTj_TabSys 0 and 1), with at
// most one background task held; resigning and becoming active pause and resume the voice
// poll. Links that open the app (its link scheme, universal links) go to the messaging kit.
// The life-cycle events arrive as the host's notifications. What comes before the
// services or the script are there is kept: the poll starts paused while the app is inactive,
// and the script learns the state it joins. One per process.
#pragma once

#include "app/AppServices.h"
#include "app/AppWindow.h"
#include "app/LaunchView.h"
#include "app/PrivacyDialog.h"
#include "app/ViewController.h"
#include "host/BackgroundTasks.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orva::app {

class AppDelegate {
public:
    explicit AppDelegate(ViewController::Config config);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The application's delegate, or null.
    static AppDelegate* shared();

    bool didFinishLaunchingWithOptions();
    void showPrivacyDialog();
    void applicationWillResignActive();
    void applicationDidBecomeActive();
    void applicationDidEnterBackground();
    void applicationWillEnterForeground();
    void applicationWillTerminate() {}

    // Links that open the app, handed to the messaging kit: true when it took them. One that
    // comes before the services have started (before consent) is kept and handed to the kit
    // once they have; it counts as taken.
    using OpenURLOptions = std::map<std::string, std::string>;
    bool handleOpenURL(const std::string& url);
    bool openURL(const std::string& url, const OpenURLOptions& options);
    bool openURL(const std::string& url, const std::string& sourceApplication, const std::string& annotation);
    bool continueUserActivity(const UserActivity& activity);

    AppWindow& window() { return m_window; }
    LaunchView* launchView() { return m_pLaunchView.get(); }
    ViewController* rootViewController() { return m_pRootViewController.get(); }
    const std::shared_ptr<PrivacyDialog>& privacyDialog() const { return m_pPrivacyDialog; }
    host::BackgroundTasks::TaskId backgroundTask() const { return m_kBackgroundTask; }
    bool isInBackground() const { return m_bInBackground; }

private:
    // The outside kits, in their launch order; once, after consent.
    void startServices();
    // Runs the hand-over now, or once the services have started.
    bool handToKit(std::function<bool()> handOver);

    ViewController::Config m_config;
    AppWindow m_window;
    std::unique_ptr<ViewController> m_pRootViewController;
    std::unique_ptr<LaunchView> m_pLaunchView;
    std::shared_ptr<PrivacyDialog> m_pPrivacyDialog;
    host::BackgroundTasks::TaskId m_kBackgroundTask = host::BackgroundTasks::kInvalid;
    bool m_bServicesStarted = false;
    std::vector<std::function<bool()>> m_vPendingLinks;
    bool m_bActive = true;
    bool m_bInBackground = false;
    // The background task's expiration may come after this object is gone.
    std::shared_ptr<AppDelegate*> m_pSelf = std::make_shared<AppDelegate*>(this);
};

} // namespace orva::app
