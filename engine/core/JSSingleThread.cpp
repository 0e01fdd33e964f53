/*
 * Keeps tasks posted under a mutex and runs them, followed by the loop function, on whichever
 * thread calls runLoopOnce. Start and stop only call the handlers given to on(), so those must be
 * set first.
 */
#include "core/JSSingleThread.h"

#include "core/JCLog.h"
#include "host/StartupTimeline.h"

namespace orva {

void JSSingleThread::post(Task task) {
    std::lock_guard lock(m_TaskMutex);
    m_vTasks.push_back(std::move(task));
}

void JSSingleThread::on(int eventType, JCEventListener handler) {
    if (eventType == EVT_START)
        m_fOnStart = std::move(handler);
    else if (eventType == EVT_EXIT)
        m_fOnExit = std::move(handler);
    else
        LOGE("JSSingleThread on() event type error");
}

void JSSingleThread::start() {
    if (m_fOnStart) m_fOnStart(std::make_shared<JCEventBase>(JCEventBase{EVT_START}));
}

void JSSingleThread::stop() {
    if (m_fOnExit) m_fOnExit(std::make_shared<JCEventBase>(JCEventBase{EVT_EXIT}));
}

void JSSingleThread::initJS() {
    clearTasks();
    host::startupMark("script: thread running");
    m_ContextHolder.init();
    host::startupMark("script: context made");
}

// Queued tasks are dropped before the context is released, so none of them runs against a later
// context.
void JSSingleThread::uninitJS() {
    clearTasks();
    m_ContextHolder.release();
}

void JSSingleThread::runLoopOnce() {
    std::vector<Task> tasks;
    {
        std::lock_guard lock(m_TaskMutex);
        // Tasks run outside the lock, so one may call post; what it adds waits for the next call.
        tasks.swap(m_vTasks);
    }
    for (auto& task : tasks)
        task();
    if (m_fLoop) m_fLoop();
}

void JSSingleThread::clearTasks() {
    std::lock_guard lock(m_TaskMutex);
    m_vTasks.clear();
}

} // namespace orva
