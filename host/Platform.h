// Platform: the host services the engine and the app reach, one pointer per service. The
// host program fills it at start-up; tests swap in their doubles. Engine code never reaches
// a platform service any other way.
#pragma once

namespace orva::host {

class RunLoop;
class SystemLog;
class AlertPresenter;

struct Platform {
    RunLoop* mainLoop = nullptr;               // the main thread's loop (UI work, GL)
    SystemLog* log = nullptr;                  // null: stderr
    AlertPresenter* alertPresenter = nullptr;  // null: the logging presenter
};

Platform& platform();

// Services with their defaults filled in.
SystemLog& systemLog();
AlertPresenter& alertPresenter();

} // namespace orva::host
