// JSCArgs: the parameter and result kinds shared by the member thunks (JSCCallback) and the
// free-function thunks (JSCFunction): how one script argument becomes a native parameter
// and how a native result becomes a script value. Texts come from the per-call pool; the
// TextPolicy says whether an empty script string arrives as an empty text (bound methods)
// or as no text (the engine's global functions).
#pragma once

#include "core/bindings/JSCUtil.h"

#include <JavaScriptCore/JavaScript.h>

#include <cstdint>
#include <string>
#include <type_traits>

namespace orva {

template <class T> class JSCClass;
class JSObjBaseJSC;

enum class TextPolicy { EmptyIsEmpty, EmptyIsNull };

template <class A, TextPolicy P, class Enable = void> struct JSCArg {
    static_assert(sizeof(A) == 0, "no script conversion for this parameter kind");
};

template <TextPolicy P> struct JSCArg<bool, P> {
    static bool from(JSContextRef ctx, JSValueRef v) { return jsValueToBool(ctx, v); }
};

template <class A, TextPolicy P>
struct JSCArg<A, P, std::enable_if_t<std::is_integral_v<A> && !std::is_same_v<A, bool>>> {
    static A from(JSContextRef ctx, JSValueRef v) {
        if constexpr (std::is_signed_v<A>) {
            if constexpr (sizeof(A) <= 4)
                return static_cast<A>(jsValueToInt(ctx, v));
            else
                return static_cast<A>(jsValueToLong(ctx, v));
        } else {
            if constexpr (sizeof(A) <= 4)
                return static_cast<A>(jsValueToUInt(ctx, v));
            else
                return static_cast<A>(jsValueToULong(ctx, v));
        }
    }
};

template <TextPolicy P> struct JSCArg<float, P> {
    static float from(JSContextRef ctx, JSValueRef v) { return jsValueToFloat(ctx, v); }
};
template <TextPolicy P> struct JSCArg<double, P> {
    static double from(JSContextRef ctx, JSValueRef v) { return jsValueToDouble(ctx, v); }
};

template <TextPolicy P> struct JSCArg<const char*, P> {
    static const char* from(JSContextRef ctx, JSValueRef v) {
        char* text = jsValueToCString(ctx, v);
        if constexpr (P == TextPolicy::EmptyIsNull) {
            if (text && !*text && lastCStringLength() == 0) return nullptr;
        }
        return text;
    }
};
template <TextPolicy P> struct JSCArg<char*, P> {
    static char* from(JSContextRef ctx, JSValueRef v) {
        return const_cast<char*>(JSCArg<const char*, P>::from(ctx, v));
    }
};

// A copy with every byte of the text (embedded NULs kept).
template <TextPolicy P> struct JSCArg<std::string, P> {
    static std::string from(JSContextRef ctx, JSValueRef v) { return jsValueToStdString(ctx, v); }
};

template <TextPolicy P> struct JSCArg<JSValueRef, P> {
    static JSValueRef from(JSContextRef ctx, JSValueRef v) { return v ? v : JSValueMakeUndefined(ctx); }
};

// A buffer parameter: the native takes its bytes itself, after the thunk has converted every
// argument (see JSBufferArg).
template <TextPolicy P> struct JSCArg<JSBufferArg, P> {
    static JSBufferArg from(JSContextRef ctx, JSValueRef v) {
        return JSBufferArg(v ? v : JSValueMakeUndefined(ctx));
    }
};

// A bound object of class U: only a wrapper of U's registry passes, anything else is null.
template <class U, TextPolicy P>
struct JSCArg<
    U*, P,
    std::enable_if_t<std::conjunction_v<std::negation<std::is_same<std::remove_cv_t<U>, OpaqueJSValue>>,
                                        std::is_base_of<JSObjBaseJSC, U>>>> {
    static U* from(JSContextRef ctx, JSValueRef v) { return JSCClass<U>::toNative(ctx, v); }
};

template <class R, class Enable = void> struct JSCResult {
    static_assert(sizeof(R) == 0, "no script conversion for this result kind");
};
template <> struct JSCResult<bool> {
    static JSValueRef to(JSContextRef ctx, bool v) { return JSValueMakeBoolean(ctx, v); }
};
template <class R>
struct JSCResult<R, std::enable_if_t<std::is_arithmetic_v<R> && !std::is_same_v<R, bool>>> {
    static JSValueRef to(JSContextRef ctx, R v) { return JSValueMakeNumber(ctx, static_cast<double>(v)); }
};
template <> struct JSCResult<const char*> {
    static JSValueRef to(JSContextRef ctx, const char* v) { return cstrToJSValue(v); }
};
template <> struct JSCResult<char*> {
    static JSValueRef to(JSContextRef ctx, char* v) { return cstrToJSValue(v); }
};
template <> struct JSCResult<std::string> {
    static JSValueRef to(JSContextRef ctx, const std::string& v) { return stdStringToJSValue(v); }
};
template <> struct JSCResult<JSValueRef> {
    static JSValueRef to(JSContextRef ctx, JSValueRef v) { return v ? v : JSValueMakeUndefined(ctx); }
};
template <> struct JSCResult<JSObjectRef> {
    static JSValueRef to(JSContextRef ctx, JSObjectRef v) { return v ? v : JSValueMakeUndefined(ctx); }
};

template <class A> using JSCParam = std::remove_cv_t<std::remove_reference_t<A>>;

// The arity message of a call with too few arguments, run as script.
void runArityError(int declared, size_t given);

} // namespace orva
