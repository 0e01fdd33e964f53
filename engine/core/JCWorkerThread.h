// JCWorkerThread: a named thread that either runs posted tasks one by one from a blocking
// queue, or, once a loop function is set, repeatedly runs the tasks posted since its last
// turn and then the loop function. It emits event 0 when its body starts and event 1 when
// it ends. The "image decode" worker and the JS thread (JSCWorker) are built on it.
#pragma once

#include "core/JCDataThread.h"
#include "core/JCEventEmitter.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace orva {

class JCWorkerThread : public JCEventEmitter {
public:
    using Task = std::function<void()>;
    enum Event : int32_t { EVT_THREAD_STARTED = 0, EVT_THREAD_EXITING = 1, EVT_COUNT = 2 };

    explicit JCWorkerThread(bool startNow = false);
    ~JCWorkerThread() override;

    void setName(const std::string& name);
    const std::string& getName() const { return m_sName; }
    // Only before start: afterwards tasks would be split over two queues (throws).
    void setLoopFunc(std::function<bool()> loopFunc);

    virtual void start();
    // Joins the thread: never call it from the worker itself.
    virtual void stop();
    // Dropped while stopped.
    virtual void post(Task task);
    void runThreadTasks();

    bool isStopped() const { return m_bStopped.load(); }
    bool isStarted() const { return m_bStarted.load(); }

protected:
    virtual void run();
    virtual void threadMain();

    std::function<bool()> m_fLoopFunc;
    std::mutex m_ThreadTasksMutex;
    std::vector<Task> m_ThreadTasks;
    JCDataThread<Task> m_FuncQueue;
    std::atomic<bool> m_bStarted{false};
    std::string m_sName;
    bool m_bStopOnDestruction = true;
    std::atomic<bool> m_bStopped{false};
};

} // namespace orva
