// JSObjBaseJSC: the root of every native object bound to script. It records the script
// object that wraps it, whether it holds that wrapper strongly (weak flag false: the native
// protects it), whether the wrapper's finalizer deletes it (a singleton that outlives
// contexts opts out), and a liveness token that asynchronous callbacks hold weakly so that a
// task posted for a deleted object does nothing. JSCClass sets the wrapper; JSValueHandle
// calls through the owner's wrapper.
#pragma once

#include "core/bindings/JSCUtil.h"

#include <JavaScriptCore/JavaScript.h>

#include <memory>

namespace orva {

class JSObjBaseJSC {
public:
    JSObjBaseJSC() = default;
    virtual ~JSObjBaseJSC();
    JSObjBaseJSC(const JSObjBaseJSC&) = delete;
    JSObjBaseJSC& operator=(const JSObjBaseJSC&) = delete;

    // Protect / unprotect the wrapper across an asynchronous operation; calls must pair.
    void retainJSObject();
    void releaseJSObject();
    // A plain protected object (no class) as this object's wrapper; the weak flag becomes false.
    void createJSObject();

    JSObjectRef getJsObj() const { return m_pJsObject; }
    void setJsObj(JSObjectRef object) { m_pJsObject = object; }
    bool isWeak() const { return m_bWeak; }

    // Cleared for a native singleton whose wrapper must not delete it (it outlives contexts).
    bool m_bDeleteWithWrapper = true;

    // A fresh token; earlier weak references expire.
    void resetCallbackRef() { m_CallbackRef = std::make_shared<int>(1); }
    std::weak_ptr<int> getCallbackRef() {
        if (!m_CallbackRef) resetCallbackRef();
        return m_CallbackRef;
    }

    // Calls func with this = the wrapper and the arguments converted by their kinds
    // (numbers, bool, texts, JSValueRef). An exception goes to the script exception path
    // and gives null; a value that is not a function gives null.
    template <class... Args> JSValueRef callJsFunc(JSValueRef func, const Args&... args);
    JSValueRef callJsFuncArgv(JSValueRef func, size_t argc, const JSValueRef* argv);
    // The same for a value already known to be a function object.
    template <class... Args> JSValueRef callJsFunc(JSObjectRef function, const Args&... args);
    JSValueRef callFunctionArgv(JSObjectRef function, size_t argc, const JSValueRef* argv);

protected:
    JSObjectRef m_pJsObject = nullptr;
    bool m_bWeak = true;
    uint32_t m_nGeneration = 0;
    std::shared_ptr<int> m_CallbackRef;
};

namespace detail {
inline JSValueRef toScriptArg(JSContextRef ctx, JSValueRef v) {
    return v ? v : JSValueMakeUndefined(ctx);
}
inline JSValueRef toScriptArg(JSContextRef ctx, JSObjectRef v) {
    return v ? v : JSValueMakeUndefined(ctx);
}
inline JSValueRef toScriptArg(JSContextRef ctx, bool v) {
    return JSValueMakeBoolean(ctx, v);
}
inline JSValueRef toScriptArg(JSContextRef ctx, const char* v) {
    return cstrToJSValue(v);
}
inline JSValueRef toScriptArg(JSContextRef ctx, const std::string& v) {
    return stdStringToJSValue(v);
}
template <class N>
requires std::is_arithmetic_v<N>
inline JSValueRef toScriptArg(JSContextRef ctx, N v) {
    return JSValueMakeNumber(ctx, static_cast<double>(v));
}
JSContextRef currentContext();
} // namespace detail

template <class... Args> JSValueRef JSObjBaseJSC::callJsFunc(JSValueRef func, const Args&... args) {
    JSContextRef ctx = detail::currentContext();
    if (!ctx) return nullptr;
    if constexpr (sizeof...(Args) == 0) {
        return callJsFuncArgv(func, 0, nullptr);
    } else {
        const JSValueRef argv[] = {detail::toScriptArg(ctx, args)...};
        return callJsFuncArgv(func, sizeof...(Args), argv);
    }
}

template <class... Args> JSValueRef JSObjBaseJSC::callJsFunc(JSObjectRef function, const Args&... args) {
    JSContextRef ctx = detail::currentContext();
    if (!ctx) return nullptr;
    if constexpr (sizeof...(Args) == 0) {
        return callFunctionArgv(function, 0, nullptr);
    } else {
        const JSValueRef argv[] = {detail::toScriptArg(ctx, args)...};
        return callFunctionArgv(function, sizeof...(Args), argv);
    }
}

} // namespace orva
