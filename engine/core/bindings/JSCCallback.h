// JSCCallback and JSCConstructor: the typed thunks of a bound class. JSCCallback holds one
// member-function pointer of T (any signature of the kinds in JSCArgs.h, const or not) and
// calls it on the native object of `this` (already checked to be a T by JSCClass);
// JSCConstructor makes a new T from 0 or more converted arguments and wraps it.
// Arguments are converted left to right; pooled texts are released after the result is
// converted, so a member may return one of its own argument texts.
#pragma once

#include "core/bindings/IJSCCallback.h"
#include "core/bindings/JSCArgs.h"

#include <tuple>
#include <utility>

namespace orva {

template <class T, class Fn> class JSCCallback;

namespace detail {

template <class T, class R, class MemFn, class... A> struct MemberInvoker {
    template <size_t... I>
    static JSValueRef invoke(JSContextRef ctx, T* object, MemFn fn, const JSValueRef argv[],
                             std::index_sequence<I...>) {
        const int32_t mark = cStringPoolInUse();
        // Braced initialisation converts strictly left to right.
        std::tuple<JSCParam<A>...> args{JSCArg<JSCParam<A>, TextPolicy::EmptyIsEmpty>::from(ctx, argv[I])...};
        JSValueRef result;
        if constexpr (std::is_void_v<R>) {
            std::apply([&](auto&&... a) { (object->*fn)(a...); }, args);
            result = JSValueMakeUndefined(ctx);
        } else {
            result = JSCResult<JSCParam<R>>::to(
                ctx, std::apply([&](auto&&... a) -> R { return (object->*fn)(a...); }, args));
        }
        resetCStringPool(mark);
        return result;
    }
};

template <class T, class R, class MemFn, class... A> class MemberThunk : public IJSCCallback {
public:
    explicit MemberThunk(MemFn fn) : m_pFunc(fn) {}
    JSValueRef call(JSContextRef ctx, JSObjectRef function, JSObjectRef thisObject, size_t argc,
                    const JSValueRef argv[], JSValueRef* exception) override {
        constexpr size_t N = sizeof...(A);
        if (argc < N) {
            runArityError(static_cast<int>(N), argc);
            return JSValueMakeUndefined(ctx);
        }
        T* object = thisObject ? static_cast<T*>(JSObjectGetPrivate(thisObject)) : nullptr;
        if (!object) return JSValueMakeUndefined(ctx);
        return MemberInvoker<T, R, MemFn, A...>::invoke(ctx, object, m_pFunc, argv,
                                                        std::index_sequence_for<A...>{});
    }
    JSObjectRef construct(JSContextRef, JSObjectRef, size_t, const JSValueRef[], JSValueRef*) override {
        return nullptr;
    }
    int getArgNum() override { return static_cast<int>(sizeof...(A)); }

private:
    MemFn m_pFunc;
};

} // namespace detail

template <class T, class R, class... A>
class JSCCallback<T, R (T::*)(A...)> : public detail::MemberThunk<T, R, R (T::*)(A...), A...> {
public:
    using detail::MemberThunk<T, R, R (T::*)(A...), A...>::MemberThunk;
};

template <class T, class R, class... A>
class JSCCallback<T, R (T::*)(A...) const> : public detail::MemberThunk<T, R, R (T::*)(A...) const, A...> {
public:
    using detail::MemberThunk<T, R, R (T::*)(A...) const, A...>::MemberThunk;
};

// Makes a T from the converted arguments and hands it to script.
template <class T, class... A> class JSCConstructor : public IJSCCallback {
public:
    JSValueRef call(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, const JSValueRef[],
                    JSValueRef*) override {
        return JSValueMakeNull(ctx);
    }
    JSObjectRef construct(JSContextRef ctx, JSObjectRef constructor, size_t argc, const JSValueRef argv[],
                          JSValueRef* exception) override {
        return make(ctx, argv, std::index_sequence_for<A...>{});
    }
    int getArgNum() override { return static_cast<int>(sizeof...(A)); }

private:
    template <size_t... I>
    JSObjectRef make(JSContextRef ctx, const JSValueRef argv[], std::index_sequence<I...>) {
        const int32_t mark = cStringPoolInUse();
        std::tuple<JSCParam<A>...> args{JSCArg<JSCParam<A>, TextPolicy::EmptyIsEmpty>::from(ctx, argv[I])...};
        T* object = std::apply([](auto&&... a) { return new T(a...); }, args);
        resetCStringPool(mark);
        return JSCClass<T>::getInstance()->transferObjPtrToJS(object);
    }
};

template <class T> using JSCConstructor0 = JSCConstructor<T>;
template <class T, class A> using JSCConstructor1 = JSCConstructor<T, A>;
template <class T, class A, class B> using JSCConstructor2 = JSCConstructor<T, A, B>;

} // namespace orva
