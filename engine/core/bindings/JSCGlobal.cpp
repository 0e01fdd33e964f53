/*
 * Publishes native functions and integer constants on the script's global object and sends script
 * calls back to native code. The function object made for a name serves as the lookup key of its
 * thunk, and the thunk does the real work once the shared callback has found it. The registry owns
 * the thunks from the moment they are handed over until clear or the destructor deletes them.
 */
#include "core/bindings/JSCGlobal.h"

#include "core/JCThreadLocals.h"
#include "core/bindings/JSCBindings.h"
#include "core/bindings/JSCUtil.h"

#include <cstdio>

namespace orva {

JSCGlobal* JSCGlobal::getInstance() {
    static JSCGlobal s_instance;
    return &s_instance;
}

JSCGlobal::~JSCGlobal() {
    for (auto& [func, thunk] : m_mapFunctions)
        delete thunk;
}

void JSCGlobal::addThunk(const char* name, IJSCFunction* thunk) {
    JSContextRef ctx = tls::currentJSContext();
    // Ownership passes on entry, so the thunk is deleted even when nothing can be registered.
    if (!ctx || !name) {
        delete thunk;
        return;
    }
    JSStringRef jsName = JSStringCreateWithUTF8CString(name);
    JSObjectRef func = JSObjectMakeFunctionWithCallback(ctx, jsName, &JSObjectCallAsFunctionCallback);
    JSObjectSetProperty(ctx, JSContextGetGlobalObject(ctx), jsName, func,
                        kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete, nullptr);
    JSStringRelease(jsName);
    // The map holds the raw object pointer without protecting it; the undeletable property above
    // keeps the function reachable.
    auto [it, inserted] = m_mapFunctions.emplace(func, thunk);
    // emplace changes nothing when the key exists, so the old thunk is freed and replaced by hand.
    if (!inserted) {
        delete it->second;
        it->second = thunk;
    }
}

void JSCGlobal::addIntValue(const char* name, int value) {
    JSContextRef ctx = tls::currentJSContext();
    if (!ctx || !name) return;
    JSStringRef jsName = JSStringCreateWithUTF8CString(name);
    JSObjectSetProperty(ctx, JSContextGetGlobalObject(ctx), jsName, JSValueMakeNumber(ctx, value),
                        kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete, nullptr);
    JSStringRelease(jsName);
}

void JSCGlobal::clear() {
    for (auto& [func, thunk] : m_mapFunctions)
        delete thunk;
    m_mapFunctions.clear();
}

JSValueRef JSCGlobal::JSObjectCallAsFunctionCallback(JSContextRef ctx, JSObjectRef function,
                                                     JSObjectRef thisObject, size_t argc,
                                                     const JSValueRef argv[], JSValueRef* exception) {
    JSCBindings::drainPendingUnprotects();
    JSCGlobal* self = getInstance();
    auto it = self->m_mapFunctions.find(function);
    // A function that outlived clear ends here with a script exception instead of reaching a
    // deleted thunk.
    if (it == self->m_mapFunctions.end() || !it->second) {
        setJSException(ctx, exception, "JSCGlobal::JSObjectCallAsFunctionCallback can't find function");
        return nullptr;
    }
    return it->second->call(ctx, function, thisObject, argc, argv, exception);
}

// Reports through the script console, with a stack trace, and raises nothing itself. Declared 2
// and given 1 logs "arguments number err: 2:1".
void runArityError(int declared, size_t given) {
    char text[256];
    std::snprintf(text, sizeof(text),
                  "console.log('arguments number err: %d:%d');var e = new Error();console.log(e.stack);",
                  declared, static_cast<int>(given));
    JSCBindings::runScript(text, nullptr);
}

} // namespace orva
