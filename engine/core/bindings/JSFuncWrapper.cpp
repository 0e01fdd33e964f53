/*
 * Carries a transfer's progress and completion to script handlers and brings back the script's
 * wish to stop. Progress may run many times; completion ends the object's life.
 */
#include "core/bindings/JSFuncWrapper.h"

#include "core/JCThreadLocals.h"

namespace orva {

const JSObjClassInfo JSFuncWrapper::s_ClassInfo =
    JSObjClassInfo::declare("JSFuncWrapper", &JSObjNode::s_ClassInfo);

JSFuncWrapper::JSFuncWrapper(JSValueRef progressFunction, JSValueRef completeFunction) {
    m_pClassInfo = &s_ClassInfo;
    createJSObject();
    m_ProgressFunction.set(this, progressFunction);
    m_CompleteFunction.set(this, completeFunction);
}

JSFuncWrapper::~JSFuncWrapper() {
    m_ProgressFunction.reset();
    m_CompleteFunction.reset();
}

void JSFuncWrapper::onProgress(int64_t total, int64_t received, float speed) {
    if (m_ProgressFunction.isEmpty()) return;
    // A failed call leaves the stop flag as it was.
    if (!m_ProgressFunction.callWithArgs(total, received, speed)) return;
    JSValueRef result = m_ProgressFunction.getLastResult();
    JSContextRef ctx = tls::currentJSContext();
    // Each successful call overwrites the flag, so the latest result counts. The release store
    // pairs with the acquire load in isStopped.
    m_bStop.store(ctx && result && JSValueToBoolean(ctx, result), std::memory_order_release);
}

void JSFuncWrapper::complete(JSFuncWrapper* wrapper, int curlCode, int httpStatus) {
    if (!wrapper) return;
    wrapper->m_CompleteFunction.callWithArgs(curlCode, httpStatus);
    // Deleted whatever the handler call returned, so nothing may use the pointer after this.
    delete wrapper;
}

void JSFuncWrapper::complete(JSFuncWrapper* wrapper, int curlCode, int httpStatus, const char* text) {
    if (!wrapper) return;
    wrapper->m_CompleteFunction.callWithArgs(curlCode, httpStatus, text);
    delete wrapper;
}

} // namespace orva
