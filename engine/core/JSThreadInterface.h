// JSThreadInterface: how the script runtime drives its JavaScript, whatever the thread mode.
// JSSingleThread (mode 1) runs script on the caller's thread, the main thread inside the draw
// callback; JSMulThread (mode 2) runs it on the "JavaScript Main" thread with a 16 ms tick.
#pragma once

#include "core/JCEventEmitter.h"

#include <functional>

namespace orva {

class JCWorkerThread;

class JSThreadInterface {
public:
    using Task = std::function<void()>;
    enum EventType { EVT_START = 0, EVT_EXIT = 1 };

    virtual ~JSThreadInterface() = default;
    virtual void post(Task task) = 0;
    virtual void on(int eventType, JCEventListener handler) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void initJS() = 0;
    virtual void uninitJS() = 0;
    virtual void setLoopFunc(std::function<bool()> loopFunc) = 0;
    virtual JCWorkerThread* getWorkerThread() = 0;
    virtual void runLoopOnce() = 0;
    virtual void clearTasks() = 0;
};

} // namespace orva
