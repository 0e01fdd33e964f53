// BackgroundTasks: the platform's extra running time after the app enters the background.
// begin() returns a task id (never 0) and keeps the expiration handler, which the platform
// calls on the main thread when the time is up; end() gives the time back. Main thread only.
// A desktop process is never suspended, so on Linux tasks are logged and never expire.
#pragma once

#include <cstdint>
#include <functional>

namespace orva::host {

class BackgroundTasks {
public:
    using TaskId = uint64_t;
    static constexpr TaskId kInvalid = 0;

    virtual ~BackgroundTasks() = default;
    virtual TaskId begin(std::function<void()> expirationHandler) = 0;
    virtual void end(TaskId id) = 0;
};

// The platform's tasks, or the logging ones when none are installed.
BackgroundTasks& backgroundTasks();

} // namespace orva::host
