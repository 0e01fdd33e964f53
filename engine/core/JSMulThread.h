// JSMulThread: thread mode 2, script on the JSCWorker thread. post() goes through the JS run
// loop as a one-shot timer (between ticks); the command target posts to the worker itself
// (at the start of the next tick).
#pragma once

#include "core/JSCWorker.h"
#include "core/JSThreadInterface.h"

namespace orva {

class JSMulThread : public JSThreadInterface {
public:
    void post(Task task) override;
    void on(int eventType, JCEventListener handler) override { m_Worker.on(eventType, std::move(handler)); }
    void start() override { m_Worker.start(); }
    void stop() override { m_Worker.stop(); }
    void initJS() override {}
    void uninitJS() override {}
    void setLoopFunc(std::function<bool()> loopFunc) override;
    JCWorkerThread* getWorkerThread() override { return &m_Worker; }
    void runLoopOnce() override { m_Worker.runOnce(); }
    void clearTasks() override {}

private:
    JSCWorker m_Worker;
};

} // namespace orva
