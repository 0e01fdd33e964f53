// AppHost: the application as the host program launches it, in-process: a package in a temp
// folder (the real runtimeInit.js, apploader.js and strings files plus the test's own game
// files), temp cache and data folders, the scripted presenters (dialogs, alerts, the launch
// overlay, system services, background tasks), a scripted reachability monitor, the app's
// script bridge and its AppDelegate. The main loop runs on the test thread and drives the
// display frames of the game view once it exists. Refusing consent ends nothing: the exit
// status is recorded instead.
#pragma once

#include "app/AppDelegate.h"
#include "app/JSBridge.h"
#include "host/RunLoop.h"
#include "host/test/CapturingSystemLog.h"
#include "host/test/RecordingSystemUI.h"
#include "host/test/ScriptedAlertPresenter.h"
#include "host/test/ScriptedDialogPresenter.h"
#include "host/test/ScriptedReachability.h"
#include "support/TempDir.h"
#include "support/Timeouts.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace orva::test {

class AppHost {
public:
    struct Options {
        int threadMode = 2;
        std::map<std::string, std::string> files; // package-relative name -> content
        std::string url = "game/index.js";
        int widthPoints = 64;
        int heightPoints = 64;
        int networkStatus = 1;
        bool consentStored = false; // the preferences already hold the consent
        bool echoLog = false;
    };

    explicit AppHost(Options options);
    ~AppHost();

    // didFinishLaunchingWithOptions, then the posted work of that turn.
    void launch();
    // Runs the main loop (and display frames once the game view exists) until the predicate
    // holds or the timeout passes.
    bool runUntil(const std::function<bool()>& predicate, int timeoutMs = kStateWaitMs);
    bool runUntilLogged(const std::string& text, int timeoutMs = kStateWaitMs);
    void runFrames(int count);
    // Runs what is queued on the main loop now, without display frames.
    void drain();

    app::AppDelegate& app() { return *m_app; }
    app::ViewController& controller() { return *m_app->rootViewController(); }
    app::JSBridge& bridge() { return *m_bridge; }
    host::ScriptedDialogPresenter& dialogs() { return m_dialogs; }
    host::ScriptedAlertPresenter& alerts() { return m_alerts; }
    host::ScriptedReachability& reachability() { return m_reachability; }
    host::RecordingSystemUI& system() { return m_system; }
    host::CapturingSystemLog& log() { return m_log; }
    const TempDir& package() const { return m_package; }
    const TempDir& caches() const { return m_caches; }
    const TempDir& data() const { return m_data; }
    // The status the app asked to exit with; -1 while it has not.
    int exitStatus() const { return m_nExitStatus; }

private:
    host::CapturingSystemLog m_log;
    host::ScriptedReachability m_reachability;
    host::ScriptedDialogPresenter m_dialogs;
    host::ScriptedAlertPresenter m_alerts;
    host::RecordingSystemUI m_system;
    TempDir m_package;
    TempDir m_caches;
    TempDir m_data;
    std::unique_ptr<host::RunLoop> m_loop;
    std::unique_ptr<app::JSBridge> m_bridge;
    std::unique_ptr<app::AppDelegate> m_app;
    uint64_t m_nFrames = 0;
    int m_nExitStatus = -1;
};

} // namespace orva::test
