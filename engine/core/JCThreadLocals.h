// The engine's four per-thread slots: the worker thread running on this thread, the data
// thread running on it, its list of class-registry resets (run when the JS thread exits) and
// its JavaScriptCore global context.
#pragma once

#include <functional>
#include <vector>

typedef const struct OpaqueJSContext* JSContextRef;
typedef struct OpaqueJSContext* JSGlobalContextRef;

namespace orva {

class JCWorkerThread;
class JCDataThreadBase;

namespace tls {

JCWorkerThread* currentWorkerThread();
void setCurrentWorkerThread(JCWorkerThread* worker);

JCDataThreadBase* currentDataThread();
void setCurrentDataThread(JCDataThreadBase* thread);

// Reset functions registered by the class registries used on this thread.
std::vector<std::function<void()>>& classResetList();

JSGlobalContextRef currentJSContext();
void setCurrentJSContext(JSGlobalContextRef context);

} // namespace tls
} // namespace orva
