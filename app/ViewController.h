// ViewController: the root view controller. It owns the game view and its GL context, opens
// the network gate once consent is given (showOrvaView), creates the engine's runtime entry
// object on the first reachable status (once per process), and forwards the view's draw
// callback, touches and memory warnings to it; before the runtime exists they are dropped.
// Without network it shows the no-network alert and waits. While the app is not active its
// view's draw loop is paused. Main thread only.
#pragma once

#include "app/AlertController.h"
#include "host/GLView.h"
#include "host/Touch.h"

#include <memory>
#include <string>
#include <vector>

namespace orva {
class quarnRuntime;
}

namespace orva::host {
class DisplayDriver;
}

namespace orva::app {

class ViewController {
public:
    struct Config {
        host::GLViewConfig view;
        bool headless = false; // never a window
        // Headless: the view's context is made on a thread of its own while the launch and the
        // engine's start go on (the first frame waits for it).
        bool viewInBackground = false;
        std::string entryUrl;  // the game's entry script
        int downloadThreadNum = 3;
    };

    explicit ViewController(Config config);
    ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // Makes the game view and its context (ES 3.0, else 2.0); without either there is no view.
    void viewDidLoad();
    // Headless with the view in the background: its context can be started before the
    // application is made (the host program does so first thing); the next viewDidLoad takes it.
    static void prestartBackgroundView(const host::GLViewConfig& view);
    void showOrvaView();

    // The draw loop that calls glkViewDrawInRect (the host's display driver, or none). As the
    // platform's controller does by default, it is paused while the app is not active or is in
    // the background (no draw callback, no GL work) and resumed once the app is active again.
    void setDrawLoop(host::DisplayDriver* drawLoop);
    bool isPaused() const { return !m_bAppActive || m_bAppInBackground; }

    void glkViewDrawInRect();
    // After glkViewDrawInRect: the frame drawn carried the game's own drawing.
    bool frameHeldGameDrawing() const;
    void touchesBegan(const std::vector<host::Touch>& touches);
    void touchesMoved(const std::vector<host::Touch>& touches);
    void touchesEnded(const std::vector<host::Touch>& touches);
    void touchesCancelled(const std::vector<host::Touch>& touches);
    void didReceiveMemoryWarning();
    int supportedInterfaceOrientations() const;
    bool shouldAutorotate() const { return false; }
    bool prefersHomeIndicatorAutoHidden() const { return true; }
    void update() {}

    host::GLView* glView() { return m_pGLKView.get(); }
    quarnRuntime* runtime() { return m_pQuarnRuntime.get(); }
    bool isStartedOrva() const { return m_bIsStartedOrva; }
    const std::shared_ptr<AlertController>& noNetworkAlert() const { return m_pNoNetworkAlert; }

private:
    // The log lines of a made view (or of none).
    static void logMade(host::GLView* view);
    static std::unique_ptr<host::GLView> startBackgroundView(const host::GLViewConfig& view);
    static std::unique_ptr<host::GLView>& prestartedView();
    void onNetworkStatus(int status);
    void applyPause();

    Config m_config;
    std::unique_ptr<host::GLView> m_pGLKView; // the view owns its context
    std::unique_ptr<quarnRuntime> m_pQuarnRuntime;
    std::shared_ptr<AlertController> m_pNoNetworkAlert;
    bool m_bIsStartedOrva = false;
    bool m_bRegistered = false;
    host::DisplayDriver* m_pDrawLoop = nullptr;
    bool m_bAppActive = true;
    bool m_bAppInBackground = false;
};

} // namespace orva::app
