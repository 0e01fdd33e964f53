// JSCWorker: the "JavaScript Main" thread of thread mode 2. Its body makes the thread's JS
// context, emits "started" (the runtime's onThreadStart), runs the JS run loop with its 16 ms
// tick until the entry object's stop flag ends it, emits "exiting" and releases the context.
#pragma once

#include "core/JCWorkerThread.h"
#include "core/JSContextHolder.h"

namespace orva {

class JSCWorker : public JCWorkerThread {
public:
    JSCWorker();
    ~JSCWorker() override;

    void stop() override;
    // One tick: the tasks posted since the last one, then the loop function (a script frame).
    bool runOnce();

protected:
    void run() override;
    void threadMain() override;

private:
    JSContextHolder m_ContextHolder;
};

} // namespace orva
