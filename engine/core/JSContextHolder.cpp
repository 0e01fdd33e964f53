#include "core/JSContextHolder.h"

#include "core/JCThreadLocals.h"
#include "core/JSRun.h"
#include "core/bindings/JSCBindings.h"

namespace orva {

namespace {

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

void JSContextHolder::release() {
    if (!m_context) return;
    JSValueUnprotect(m_context, m_undefined);
    JSCBindings::releaseContext(m_context);
    m_context = nullptr;
    m_undefined = nullptr;
}

} // namespace orva
