// IJSCCallback: one native thunk of a bound class (a method overload, a property accessor or
// a constructor), called by JSCClass's static callbacks.
#pragma once

#include <JavaScriptCore/JavaScript.h>

namespace orva {

class IJSCCallback {
public:
    virtual ~IJSCCallback() = default;
    virtual JSValueRef call(JSContextRef ctx, JSObjectRef function, JSObjectRef thisObject, size_t argc,
                            const JSValueRef argv[], JSValueRef* exception) = 0;
    virtual JSObjectRef construct(JSContextRef ctx, JSObjectRef constructor, size_t argc,
                                  const JSValueRef argv[], JSValueRef* exception) = 0;
    virtual int getArgNum() = 0;
};

} // namespace orva
