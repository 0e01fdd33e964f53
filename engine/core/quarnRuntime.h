// quarnRuntime: the platform object through which the host owns the engine. One per process,
// made on the main thread with the host's GL view; it records screen metrics and folders,
// creates the engine root once GL is ready, turns host touches into IOSTouch records, watches
// life-cycle, orientation, audio-interruption and reachability notifications, keeps the music
// player, and hosts the JS run loop of thread mode 2 (runJsLoop, runFunc).
#pragma once

#include "host/RunLoop.h"
#include "host/Touch.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orva {

namespace host {
class GLView;
class Reachability;
struct Notification;
} // namespace host

class JCQuarn;
class JCFileSource;
class OrvaAlert;
class OrvaWebView;
class Reflection;
class JCTouchFilter;
class JCMp3Player;
class OrvaEditBox;
class OrvaEditBoxDelegate;

// The touch record handed to the touch filter: positions in points.
struct IOSTouch {
    int32_t type;  // 0 first down, 1 last up, 2 move, 5 another down, 6 one up
    int32_t count; // valid entries, at most 10
    int32_t id[10];
    int32_t x[10];
    int32_t y[10];
};

class quarnRuntime {
public:
    using TouchSink = std::function<void(const IOSTouch&)>;
    // The resource layer's file-data handler: null keeps the bytes, else a new[] block whose
    // length it wrote through the pointer.
    using FileDataHandler = char* (*)(char* bytes, int32_t* r_length);

    quarnRuntime();
    ~quarnRuntime();
    quarnRuntime(const quarnRuntime&) = delete;
    quarnRuntime& operator=(const quarnRuntime&) = delete;

    // The most recently made instance, or null.
    static quarnRuntime* GetIOSQuarnRuntime();

    // Set-up with the host's view (size in points, scale) and, once GL is ready, the engine.
    void initWithView(host::GLView* view, int downloadThreadNum, const std::string& url,
                      const std::string& cacheDir = "", const std::string& localCacheDir = "");

    void renderFrame();
    // After renderFrame: the frame carried the game's own drawing (commands from its script).
    bool frameHeldGameDrawing() const;
    void touchesBegan(const std::vector<host::Touch>& allTouches);
    void touchesMoved(const std::vector<host::Touch>& allTouches);
    void touchesEnded(const std::vector<host::Touch>& allTouches);
    void touchesCancelled(const std::vector<host::Touch>& allTouches);
    void didReceiveMemoryWarning();
    void reloadUrl();
    std::string getRootCachePath() const { return m_nsRootCachePath; }
    std::string getResourcePath() const { return m_nsRootResourcePath; }
    // Installs the process-wide handler every loaded file's bytes pass through (null: none).
    void setFileDataHandler(FileDataHandler handler);
    // A native reply to script (the app's bridge answers this way); any thread.
    void callbackToJSWithClass(const std::string& className, const std::string& methodName,
                               const std::string* reply);

    // Called by engine code.
    void setScreenOrientation(int code);
    int checkNetworkState();
    void runJS(const std::string& script);
    void reset();

    // The JS run loop (thread mode 2), on the JS thread.
    void runJSLoopOnThisThread(const std::function<void()>& beforeRun);
    void runJsLoop();
    void runFunc(const std::function<void()>& task);
    void postToJSLoop(std::function<void()> task);

    // Tests watch the touch records here instead of the touch filter.
    void setTouchSink(TouchSink sink) { m_fTouchSink = std::move(sink); }

    host::GLView* m_pGLKView = nullptr;
    bool m_bEngineInited = false;
    bool m_bGLPending = false; // the view's context is still to be taken (main thread)
    host::Touch m_vTouch[10] = {};
    bool m_vTouchUsed[10] = {};
    int32_t m_nTouchCount = 0;
    int32_t m_nGLViewOffset = 0;
    float m_fRetinaValue = 1.0f;
    std::string m_nsRootResourcePath;
    std::string m_nsRootCachePath;
    double m_Resolution[2] = {0, 0}; // points: x is the width in the current orientation
    bool m_bIgnoreCurEvent = false;
    OrvaAlert* m_pOrvaAlert = nullptr;
    Reflection* m_pReflection = nullptr;
    OrvaWebView* m_pWebView = nullptr;   // the web-view overlay, made with the view
    JCMp3Player* m_pMp3Player = nullptr; // the music player, made with the view
    OrvaEditBox* m_pEditBox = nullptr;   // the one native edit box, made after the GL set-up
    OrvaEditBoxDelegate* m_pEditBoxDelegate = nullptr;
    int32_t m_nCurrentOrientation = -1;
    std::atomic<bool> m_bStopEngine{false};

private:
    void setQuarnRuntimeParam(host::GLView* view, int downloadThreadNum, const std::string& cacheDir,
                              const std::string& localCacheDir);
    void onGLReady(int width, int height, int downloadThreadNum, const std::string& cacheDir,
                   const std::string& localCacheDir);
    void initNetworkListener();
    // Main thread: the view's context, made in the background, becomes the renderer's (waits
    // for it); nothing once done, or when the context was there at the engine's start.
    void takeGLContext();
    void networkStateChange();
    // The resolution in points from the view's size, long side as width or as height.
    void setResolution(bool longSideIsWidth);
    void updateResolution();
    void orientChange(int orientation);
    void handleInterruption(const host::Notification& notification);
    void enterBackground();
    void enterForeground();
    int AddTouchToArray(const host::Touch& touch);
    int RemoveTouchToArray(const host::Touch& touch);
    int FindTouchToArray(const host::Touch& touch) const;
    void sendTouchEvent(const IOSTouch& touch);
    void HandleTouchEnd(const std::vector<host::Touch>& allTouches, bool cancelled);
    // The device orientation (1-4) as the view's aspect shows it.
    int deviceOrientation() const;

    std::unique_ptr<OrvaAlert> m_pAlertOwner;
    std::unique_ptr<Reflection> m_pReflectionOwner;
    std::unique_ptr<OrvaWebView> m_pWebViewOwner;
    std::unique_ptr<JCTouchFilter> m_pTouchFilter;
    std::unique_ptr<JCFileSource> m_pFileSource;
    std::unique_ptr<JCQuarn> m_pQuarn;
    std::unique_ptr<host::Reachability> m_pReachabilityOwner;
    host::Reachability* m_pNetworkListener = nullptr;
    TouchSink m_fTouchSink;
    int m_nDeviceOrientation = 0;
    bool m_bAppActive = true;
    bool m_bAudioResumePending = false;
    std::unique_ptr<JCMp3Player> m_pMp3PlayerOwner;
    std::unique_ptr<OrvaEditBoxDelegate> m_pEditBoxDelegateOwner;
    std::unique_ptr<OrvaEditBox> m_pEditBoxOwner;

    // The JS thread's loop and its tick timer, valid while that thread runs its loop.
    std::mutex m_JSLoopMutex;
    std::shared_ptr<host::RunLoop> m_pJSRunLoop;
    host::RunLoop::TimerId m_pNSTimer = 0;
};

} // namespace orva
