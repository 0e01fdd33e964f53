// IJSCFunction: one thunk of a global script function, found by JSCGlobal from the called
// function object.
#pragma once

#include <JavaScriptCore/JavaScript.h>

namespace orva {

class IJSCFunction {
public:
    virtual ~IJSCFunction() = default;
    virtual JSValueRef call(JSContextRef ctx, JSObjectRef function, JSObjectRef thisObject, size_t argc,
                            const JSValueRef argv[], JSValueRef* exception) = 0;
    virtual int getArgNum() = 0;
};

} // namespace orva
