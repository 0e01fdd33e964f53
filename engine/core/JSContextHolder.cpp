#include "core/JSContextHolder.h"

#include "core/JCThreadLocals.h"
#include "core/JSRun.h"
#include "core/bindings/JSCBindings.h"

// Exported by JavaScriptCore, not declared in its public headers.
extern "C" {
typedef bool (*JSShouldTerminateCallback)(JSContextRef ctx, void* context);
void JSContextGroupSetExecutionTimeLimit(JSContextGroupRef group, double limit,
                                         JSShouldTerminateCallback callback, void* context);
}

namespace orva {

namespace {

bool shouldTerminate(JSContextRef, void* context) {
    auto* t = static_cast<JSContextHolder::TerminationCheckBox*>(context);
    return t->check(t->context);
}

JSValueRef gcCallback(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, const JSValueRef[], JSValueRef*) {
    JSGarbageCollect(ctx);
    return JSValueMakeUndefined(ctx);
}

} // namespace

void JSContextHolder::init() {
    release();
    m_context = JSGlobalContextCreate(nullptr);
    m_undefined = JSValueMakeUndefined(m_context);
    JSValueProtect(m_context, m_undefined);
    JSCBindings::beginContext(m_context);
    JSStringRef name = JSStringCreateWithUTF8CString("gc");
    JSObjectRef fn = JSObjectMakeFunctionWithCallback(m_context, name, gcCallback);
    JSValueRef exception = nullptr;
    JSObjectSetProperty(m_context, JSContextGetGlobalObject(m_context), name, fn,
                        kJSPropertyAttributeDontDelete, &exception);
    JSStringRelease(name);
    if (exception) __JSRun::OutputException(exception);
}

void JSContextHolder::terminateWhen(bool (*check)(void* context), void* context) {
    if (!m_context) return;
    m_pTermination = std::make_unique<TerminationCheckBox>(TerminationCheckBox{check, context});
    JSContextGroupSetExecutionTimeLimit(JSContextGetGroup(m_context), 0.25, shouldTerminate,
                                        m_pTermination.get());
}

void JSContextHolder::release() {
    if (!m_context) return;
    JSValueUnprotect(m_context, m_undefined);
    JSCBindings::releaseContext(m_context);
    m_context = nullptr;
    m_pTermination.reset();
    m_undefined = nullptr;
}

} // namespace orva
