// AppDelegate: the application's start-up and life cycle on the main thread. Launching
// makes the window and the root view controller (whose view is the game view), shows the
// launch overlay over it and, until the user has agreed once, the privacy dialog above
// that; the outside services start and the network gate opens only after consent. Leaving
// for the background and coming back are told to the script (oTj_TabSys 0 and 1), with at
// most one background task held; resigning and becoming active pause and resume the voice
// poll. The life-cycle events arrive as the host's notifications. What comes before the
// services or the script are there is kept: the poll starts paused while the app is inactive,
// and the script learns the state it joins. One per process.
#pragma once

#include "app/AppWindow.h"
#include "app/LaunchView.h"
#include "app/PrivacyDialog.h"
#include "app/ViewController.h"
#include "host/BackgroundTasks.h"

#include <memory>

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

    AppWindow& window() { return m_window; }
    LaunchView* launchView() { return m_pLaunchView.get(); }
    ViewController* rootViewController() { return m_pRootViewController.get(); }
    const std::shared_ptr<PrivacyDialog>& privacyDialog() const { return m_pPrivacyDialog; }
    host::BackgroundTasks::TaskId backgroundTask() const { return m_kBackgroundTask; }
    bool isInBackground() const { return m_bInBackground; }

private:
    // The outside kits, in their launch order; once, after consent.
    void startServices();

    ViewController::Config m_config;
    AppWindow m_window;
    std::unique_ptr<ViewController> m_pRootViewController;
    std::unique_ptr<LaunchView> m_pLaunchView;
    std::shared_ptr<PrivacyDialog> m_pPrivacyDialog;
    host::BackgroundTasks::TaskId m_kBackgroundTask = host::BackgroundTasks::kInvalid;
    bool m_bServicesStarted = false;
    bool m_bActive = true;
    bool m_bInBackground = false;
    // The background task's expiration may come after this object is gone.
    std::shared_ptr<AppDelegate*> m_pSelf = std::make_shared<AppDelegate*>(this);
};

} // namespace orva::app
