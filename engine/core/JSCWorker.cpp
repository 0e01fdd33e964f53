#include "core/JSCWorker.h"

#include "core/JCThreadLocals.h"
#include "host/StartupTimeline.h"
#include "platform/ios/CToObjectC.h"

namespace orva {

JSCWorker::JSCWorker() : JCWorkerThread(false) {
    setName("JavaScript Main");
}

JSCWorker::~JSCWorker() {
    JSCWorker::stop();
}

void JSCWorker::stop() {
    // The thread leaves its run loop only at a tick that sees the stop flag; every reload path
    // sets it first, and setting it here too means a stop can never wait on a loop that runs on.
    if (!isStopped()) CToObjectCStopJSLoop();
    JCWorkerThread::stop();
}

bool JSCWorker::runOnce() {
    runThreadTasks();
    return m_fLoopFunc ? m_fLoopFunc() : true;
}

void JSCWorker::threadMain() {
    host::startupMark("script: thread running");
    m_ContextHolder.init();
    host::startupMark("script: context made");
    m_ContextHolder.terminateWhen([](void* self) { return static_cast<JSCWorker*>(self)->isStopped(); },
                                  this);
    run();
    m_ContextHolder.release();
}

void JSCWorker::run() {
    tls::setCurrentWorkerThread(this);
    // The start event runs the start script: the JS run loop is there before it.
    CToObjectCRunJSLoop([this] { emit(std::make_shared<JCEventBase>(JCEventBase{EVT_THREAD_STARTED})); });
    emit(std::make_shared<JCEventBase>(JCEventBase{EVT_THREAD_EXITING}));
}

} // namespace orva
