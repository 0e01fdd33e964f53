// Platform: the host services the engine and the app reach, one pointer per service. The
// host program fills it at start-up; tests swap in their doubles. Engine code never reaches
// a platform service any other way.
#pragma once

#include <atomic>
#include <functional>
#include <string>

namespace orva::host {

class RunLoop;
class SystemLog;
class AlertPresenter;
class Reachability;
class WebViewPresenter;
class MotionSensor;
class ScreenIdle;
class DialogPresenter;
class LaunchScreenPresenter;
class UrlOpener;
class SystemSound;
class Pasteboard;
class RatingPrompt;
class BackgroundTasks;
class DeviceInfo;
class SystemFonts;
class MicrophonePermission;
class DisplayDriver;

struct Platform {
    // The main thread's loop (UI work, GL). Workers read it to post their answers: whoever
    // installs a loop clears it, and stops the workers that post to it, before the loop goes.
    std::atomic<RunLoop*> mainLoop{nullptr};
    SystemLog* log = nullptr;                 // null: stderr
    AlertPresenter* alertPresenter = nullptr; // null: the logging presenter
    // Made by whoever needs one when null: the Linux monitor. Tests install a double.
    Reachability* reachability = nullptr;
    WebViewPresenter* webViewPresenter = nullptr; // null: the logging presenter
    MotionSensor* motionSensor = nullptr;         // null: no sensor (Linux)
    ScreenIdle* screenIdle = nullptr;             // null: the logging idle timer
    DeviceInfo* deviceInfo = nullptr;             // null: /proc, sysfs and uname
    SystemFonts* systemFonts = nullptr;           // null: fontconfig
    // The view's display driver (its refresh), for a frame asked for between refreshes;
    // null: none is asked for. Set and cleared by the host program around its main loop.
    std::atomic<DisplayDriver*> displayDriver{nullptr};

    // The app layer's presenters and system services; null: the headless ones.
    DialogPresenter* dialogPresenter = nullptr; // null: answers by policy
    LaunchScreenPresenter* launchScreen = nullptr;
    UrlOpener* urlOpener = nullptr;
    SystemSound* systemSound = nullptr;
    Pasteboard* pasteboard = nullptr; // null: kept in the process
    RatingPrompt* ratingPrompt = nullptr;
    BackgroundTasks* backgroundTasks = nullptr;
    MicrophonePermission* microphonePermission = nullptr; // null: answers by policy
    // Ends the process with the status; null: at once, without unwinding. Tests catch it.
    std::function<void(int status)> exitProcess;

    // The application package (read-only) and the Caches and Documents folders' stand-ins.
    std::string packagePath;
    std::string cachesPath;
    std::string documentsPath;
};

Platform& platform();

// Services with their defaults filled in.
SystemLog& systemLog();
AlertPresenter& alertPresenter();
// Ends the process through Platform::exitProcess.
void exitProcess(int status);

} // namespace orva::host
