// Background time on Linux: the process keeps running, so tasks only log and never expire.
#include "host/BackgroundTasks.h"
#include "host/Platform.h"
#include "host/SystemLog.h"

#include <string>

namespace orva::host {
namespace {

class LoggingBackgroundTasks final : public BackgroundTasks {
public:
    TaskId begin(std::function<void()>) override {
        const TaskId id = m_nNext++;
        systemLog().write("[background] task " + std::to_string(id) + " begun");
        return id;
    }
    void end(TaskId id) override { systemLog().write("[background] task " + std::to_string(id) + " ended"); }

private:
    TaskId m_nNext = 1;
};

} // namespace

BackgroundTasks& backgroundTasks() {
    static LoggingBackgroundTasks s_logging;
    BackgroundTasks* tasks = platform().backgroundTasks;
    return tasks ? *tasks : s_logging;
}

} // namespace orva::host
