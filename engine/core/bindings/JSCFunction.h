// JSCFunction<R(*)(A...)>: the thunk of one native free function registered as a script
// global through JSCGlobal. One variadic template serves every signature: arguments are
// converted left to right by their kinds (JSCArgs.h), extra arguments are ignored, and a
// call with too few arguments does not run the native (the arity message goes to the script
// console and the call gives undefined). Texts follow the globals' rule: an empty script
// string arrives as no text (null).
#pragma once

#include "core/bindings/IJSCFunction.h"
#include "core/bindings/JSCArgs.h"

#include <tuple>
#include <utility>

namespace orva {

template <class Fn> class JSCFunction;

template <class R, class... A> class JSCFunction<R (*)(A...)> : public IJSCFunction {
public:
    using FuncPtr = R (*)(A...);
    explicit JSCFunction(FuncPtr fn) : m_pFunc(fn) {}

    JSValueRef call(JSContextRef ctx, JSObjectRef function, JSObjectRef thisObject, size_t argc,
                    const JSValueRef argv[], JSValueRef* exception) override {
        constexpr size_t N = sizeof...(A);
        if (argc < N) {
            runArityError(static_cast<int>(N), argc);
            return JSValueMakeUndefined(ctx);
        }
        return invoke(ctx, argv, std::index_sequence_for<A...>{});
    }
    int getArgNum() override { return static_cast<int>(sizeof...(A)); }

private:
    template <size_t... I>
    JSValueRef invoke(JSContextRef ctx, const JSValueRef argv[], std::index_sequence<I...>) {
        const int32_t mark = cStringPoolInUse();
        std::tuple<JSCParam<A>...> args{JSCArg<JSCParam<A>, TextPolicy::EmptyIsNull>::from(ctx, argv[I])...};
        JSValueRef result;
        if constexpr (std::is_void_v<R>) {
            std::apply(m_pFunc, args);
            result = JSValueMakeUndefined(ctx);
        } else {
            result = JSCResult<JSCParam<R>>::to(ctx, std::apply(m_pFunc, args));
        }
        resetCStringPool(mark);
        return result;
    }

    FuncPtr m_pFunc;
};

} // namespace orva
