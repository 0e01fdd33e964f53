/*
 * Keeps the script wrapper's protection balanced and calls script functions with that wrapper as
 * this. The context is read from thread-local storage at each call; without one, the call members
 * return null and createJSObject leaves the old wrapper in place.
 */
#include "core/bindings/JSObjBaseJSC.h"

#include "core/JCThreadLocals.h"
#include "core/bindings/JSCBindings.h"

namespace orva {

JSContextRef detail::currentContext() {
    return tls::currentJSContext();
}

JSObjBaseJSC::~JSObjBaseJSC() {
    // A weak wrapper carries no protection from this object, and unprotecting it would unbalance
    // the engine's count.
    if (!m_bWeak && m_pJsObject) JSCBindings::unprotect(m_pJsObject, m_nGeneration);
    m_pJsObject = nullptr;
}

void JSObjBaseJSC::retainJSObject() {
    JSContextRef ctx = tls::currentJSContext();
    if (ctx && m_pJsObject) JSValueProtect(ctx, m_pJsObject);
}

void JSObjBaseJSC::releaseJSObject() {
    if (m_pJsObject) JSCBindings::unprotect(m_pJsObject);
}

void JSObjBaseJSC::createJSObject() {
    JSContextRef ctx = tls::currentJSContext();
    if (!ctx) return;
    // The old wrapper is let go before its pointer and generation are overwritten; afterwards
    // nothing could undo its protection.
    if (!m_bWeak && m_pJsObject) JSCBindings::unprotect(m_pJsObject, m_nGeneration);
    m_pJsObject = JSObjectMake(ctx, nullptr, nullptr);
    JSValueProtect(ctx, m_pJsObject);
    m_nGeneration = JSCBindings::contextGeneration();
    m_bWeak = false;
}

JSValueRef JSObjBaseJSC::callJsFuncArgv(JSValueRef func, size_t argc, const JSValueRef* argv) {
    JSContextRef ctx = tls::currentJSContext();
    if (!ctx || !func) return nullptr;
    JSValueRef exception = nullptr;
    JSObjectRef function = JSValueToObject(ctx, func, &exception);
    // Undefined and null throw in the conversion and are reported, while a number converts and
    // then gives null silently as a non-function.
    if (exception || !function) {
        JSCBindings::reportException(ctx, exception);
        return nullptr;
    }
    if (!JSObjectIsFunction(ctx, function)) return nullptr;
    return callFunctionArgv(function, argc, argv);
}

JSValueRef JSObjBaseJSC::callFunctionArgv(JSObjectRef function, size_t argc, const JSValueRef* argv) {
    JSContextRef ctx = tls::currentJSContext();
    if (!ctx || !function) return nullptr;
    JSValueRef exception = nullptr;
    JSValueRef result = JSObjectCallAsFunction(ctx, function, m_pJsObject, argc, argv, &exception);
    if (exception) {
        JSCBindings::reportException(ctx, exception);
        return nullptr;
    }
    return result;
}

} // namespace orva
