// JSCGlobal: the registry of the script's global functions. addFunction makes a function
// object named after the global, sets it read-only and not deletable on the current
// context's global object and keeps its thunk; every global shares one call callback that
// finds the thunk by the called function object (so `this` plays no part). Filled by
// exportJSGlobals at each context start, emptied by clear when the context ends.
#pragma once

#include "core/bindings/IJSCFunction.h"
#include "core/bindings/JSCFunction.h"

#include <JavaScriptCore/JavaScript.h>

#include <unordered_map>

namespace orva {

class JSCGlobal {
public:
    static JSCGlobal* getInstance();

    template <class R, class... A> void addFunction(const char* name, R (*fn)(A...)) {
        addThunk(name, new JSCFunction<R (*)(A...)>(fn));
    }
    void addIntValue(const char* name, int value);
    void clear();
    size_t size() const { return m_mapFunctions.size(); }

    static JSValueRef JSObjectCallAsFunctionCallback(JSContextRef ctx, JSObjectRef function,
                                                     JSObjectRef thisObject, size_t argc,
                                                     const JSValueRef argv[], JSValueRef* exception);

    JSCGlobal(const JSCGlobal&) = delete;
    JSCGlobal& operator=(const JSCGlobal&) = delete;

private:
    JSCGlobal() = default;
    ~JSCGlobal();
    void addThunk(const char* name, IJSCFunction* thunk);

    std::unordered_map<JSObjectRef, IJSCFunction*> m_mapFunctions;
};

// Registration shorthand for exportJSGlobals, which adds the globals in their fixed order.
template <class R, class... A> void addFunction(JSCGlobal* registry, const char* name, R (*fn)(A...)) {
    registry->addFunction(name, fn);
}

} // namespace orva
