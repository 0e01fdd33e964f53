/*
 * Gives each thread its own worker, data thread, JS context and list of reset functions. No lock
 * is needed, since the accessors touch just the calling thread's copies; a pointer set on one
 * thread stays null on another until that thread sets its own.
 */
#include "core/JCThreadLocals.h"

namespace orva::tls {

namespace {
thread_local JCWorkerThread* t_worker = nullptr;
thread_local JCDataThreadBase* t_dataThread = nullptr;
thread_local std::vector<std::function<void()>> t_classResets;
thread_local JSGlobalContextRef t_jsContext = nullptr;
} // namespace

JCWorkerThread* currentWorkerThread() {
    return t_worker;
}
void setCurrentWorkerThread(JCWorkerThread* worker) {
    t_worker = worker;
}
JCDataThreadBase* currentDataThread() {
    return t_dataThread;
}
void setCurrentDataThread(JCDataThreadBase* thread) {
    t_dataThread = thread;
}
std::vector<std::function<void()>>& classResetList() {
    return t_classResets;
}
JSGlobalContextRef currentJSContext() {
    return t_jsContext;
}
void setCurrentJSContext(JSGlobalContextRef context) {
    t_jsContext = context;
}

} // namespace orva::tls
