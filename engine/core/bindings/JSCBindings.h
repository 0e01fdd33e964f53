// JSCBindings: the entry points through which the script runtime drives the binding
// framework over one context's life on the JS thread, and the two hooks it plugs in (the
// script runner and the exception reporter). It also owns the queue of deferred unprotects:
// finalizers must not call context functions, so an unprotect requested while a wrapper is
// being finalised waits here until the next native call, the next tick or the context's end.
// One JS thread at a time; a later JS thread may take over after the earlier one ended.
//
// The script runtime's sequence on the JS thread:
//   ctx = JSGlobalContextCreate(nullptr);
//   JSCBindings::beginContext(ctx);           // sets tls::currentJSContext
//   JsFile / JsFileReader exports, then exportJSGlobals();
//   ... scripts and frames; once per tick JSCBindings::drainPendingUnprotects();
//   at exit: reset the runtime's own JSValueHandles, then
//   JSCBindings::releaseContext(ctx);         // = onThreadExit, JSGlobalContextRelease, endContext
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <cstdint>

namespace orva {

class JSCBindings {
public:
    // Evaluates a script text in the current context; true when no exception was raised.
    using ScriptRunner = bool (*)(const char* text, const char* sourceName);
    // Reports a script exception value (message, line, onerror ...). Never given null.
    using ExceptionReporter = void (*)(JSContextRef context, JSValueRef exception);

    // Context start: makes the context the calling thread's current one and forgets anything
    // queued for an earlier context. Call before exportJSGlobals.
    static void beginContext(JSGlobalContextRef context);
    // True between beginContext(context) and endContext.
    static bool isBegun(JSGlobalContextRef context);
    // Thread exit (before the context is released): runs and empties the thread's class reset
    // list, empties the global-function table and drains the queued unprotects.
    static void onThreadExit();
    // After JSGlobalContextRelease: drops unprotects queued by the context's last finalizers
    // and clears the thread's current context.
    static void endContext();
    // onThreadExit, JSGlobalContextRelease and endContext in one call.
    static void releaseContext(JSGlobalContextRef context);
    // Runs the unprotects queued by finalizers. The framework drains on every native call
    // from script; the runtime also calls this once per tick.
    static void drainPendingUnprotects();

    // Unprotects now, or later when called from inside a finalizer. Does nothing without a
    // current context.
    static void unprotect(JSValueRef value);
    // The same for a value protected under the given context generation: a value of an
    // earlier context is never unprotected in a later one.
    static void unprotect(JSValueRef value, uint32_t generation);
    // Changes at every beginContext; natives that protect record it.
    static uint32_t contextGeneration();
    // Marks the calling thread as running a finalizer (nesting allowed).
    static void enterFinalizer();
    static void leaveFinalizer();
    static bool inFinalizer();

    static void setScriptRunner(ScriptRunner runner);
    static void setExceptionReporter(ExceptionReporter reporter);
    // Through the hooks; the defaults evaluate with JSEvaluateScript and log
    // "==JSERROR:\n%s".
    static bool runScript(const char* text, const char* sourceName = nullptr);
    static void reportException(JSContextRef context, JSValueRef exception);
};

} // namespace orva
