// JSTestContext: a fresh JavaScriptCore global context on the test thread, made current for
// the thread the way the script runtime does it, with the engine's exports (optional), a
// minimal `console` over `_console`, helpers to evaluate script and read results, captured
// script exceptions and a synchronous garbage collection. The destructor ends the context
// as the JS thread's exit does (resets, global table, release).
#pragma once

#include <JavaScriptCore/JavaScript.h>

// Exported by JavaScriptCore but not in its public headers: a full, synchronous collection.
extern "C" JS_EXPORT void JSSynchronousGarbageCollectForDebugging(JSContextRef ctx);

#include <functional>
#include <string>
#include <vector>

namespace orva::test {

class JSTestContext {
public:
    // extraExports run after the engine's exports (a test's own classes and globals).
    explicit JSTestContext(bool exportGlobals = true, std::function<void()> extraExports = {});
    ~JSTestContext();
    JSTestContext(const JSTestContext&) = delete;
    JSTestContext& operator=(const JSTestContext&) = delete;

    JSGlobalContextRef ctx() const { return m_ctx; }
    // Ends this context and starts a new one with the same exports.
    void restart();

    // Evaluates; on an exception returns null and keeps its text in lastException().
    JSValueRef eval(const std::string& script);
    // The result as a string, or "EXC:" + the exception's text.
    std::string evalString(const std::string& script);
    double evalNumber(const std::string& script);
    bool evalBool(const std::string& script);
    const std::string& lastException() const { return m_sLastException; }
    std::string toString(JSValueRef value);

    // A full synchronous collection, then the queued unprotects are run.
    void gc();
    // Exceptions reported through the framework's exception path since the last call.
    static std::vector<std::string> takeReportedExceptions();

private:
    void start();
    void stop();

    bool m_bExport;
    std::function<void()> m_extra;
    JSGlobalContextRef m_ctx = nullptr;
    std::string m_sLastException;
};

} // namespace orva::test
