// JSSingleThread: thread mode 1. Script runs on the thread that calls it (the main thread):
// the frame driver calls runLoopOnce from each draw callback, which runs the tasks posted
// since the last frame and then one script frame.
#pragma once

#include "core/JSContextHolder.h"
#include "core/JSThreadInterface.h"

#include <mutex>
#include <vector>

namespace orva {

class JSSingleThread : public JSThreadInterface {
public:
    void post(Task task) override;
    void on(int eventType, JCEventListener handler) override;
    void start() override;
    void stop() override;
    void initJS() override;
    void uninitJS() override;
    void setLoopFunc(std::function<bool()> loopFunc) override { m_fLoop = std::move(loopFunc); }
    JCWorkerThread* getWorkerThread() override { return nullptr; }
    void runLoopOnce() override;
    void clearTasks() override;

private:
    JSContextHolder m_ContextHolder;
    JCEventListener m_fOnStart;
    JCEventListener m_fOnExit;
    std::mutex m_TaskMutex;
    std::vector<Task> m_vTasks;
    std::function<bool()> m_fLoop;
};

} // namespace orva
