/*
 * Runs script in a JavaScriptCore context that one object can end and start again. Evaluation goes
 * through eval, which the typed helpers wrap and which keeps the exception's text in
 * m_sLastException. Exceptions the bindings report take another path: captureException appends
 * them to a list shared by the whole process, which takeReportedExceptions empties.
 */
#include "support/JSTestContext.h"

#include "core/JCThreadLocals.h"
#include "core/bindings/JSCBindings.h"
#include "core/bindings/JSCUtil.h"
#include "core/bindings/exportJSGlobals.h"

#include <mutex>
#include <utility>

namespace orva::test {

namespace {
std::mutex g_reportedMutex;
std::vector<std::string> g_reported;

void captureException(JSContextRef ctx, JSValueRef exception) {
    char* text = jsValueToNewCString(ctx, exception);
    std::lock_guard<std::mutex> lock(g_reportedMutex);
    g_reported.emplace_back(text ? text : "");
    delete[] text;
}
} // namespace

JSTestContext::JSTestContext(bool exportGlobals, std::function<void()> extraExports)
    : m_bExport(exportGlobals), m_extra(std::move(extraExports)) {
    JSCBindings::setExceptionReporter(&captureException);
    start();
}

JSTestContext::~JSTestContext() {
    stop();
    JSCBindings::setExceptionReporter(nullptr);
}

void JSTestContext::start() {
    m_ctx = JSGlobalContextCreate(nullptr);
    JSCBindings::beginContext(m_ctx);
    if (m_bExport) {
        exportJSGlobals(m_ctx);
        // Joins the arguments into one string: console.log('a', 2) calls _console.log(1, 'a 2').
        eval("var console = { log: function() { _console.log(1, Array.prototype.join.call(arguments, ' ')); "
             "} };");
    }
    // Called on every start, so restart() runs it again on the new context.
    if (m_extra) m_extra();
}

void JSTestContext::stop() {
    if (!m_ctx) return;
    JSCBindings::releaseContext(m_ctx);
    // A null m_ctx makes a second stop() do nothing.
    m_ctx = nullptr;
}

void JSTestContext::restart() {
    stop();
    start();
}

std::string JSTestContext::toString(JSValueRef value) {
    if (!value) return "";
    char* text = jsValueToNewCString(m_ctx, value);
    std::string s = text ? text : "";
    delete[] text;
    return s;
}

JSValueRef JSTestContext::eval(const std::string& script) {
    m_sLastException.clear();
    JSStringRef s = JSStringCreateWithUTF8CString(script.c_str());
    JSValueRef exception = nullptr;
    JSValueRef result = JSEvaluateScript(m_ctx, s, nullptr, nullptr, 1, &exception);
    JSStringRelease(s);
    // Drained before the exception check, so a script that throws has its queued unprotects run
    // too.
    JSCBindings::drainPendingUnprotects();
    if (exception) {
        m_sLastException = toString(exception);
        return nullptr;
    }
    return result;
}

std::string JSTestContext::evalString(const std::string& script) {
    JSValueRef v = eval(script);
    if (!v) return "EXC:" + m_sLastException;
    // A script that yields undefined still gives a non-null value, so only an exception takes the
    // EXC: branch.
    return toString(v);
}

double JSTestContext::evalNumber(const std::string& script) {
    JSValueRef v = eval(script);
    // -999999 marks an exception; a result that doesn't convert to a number gives NaN.
    return v ? JSValueToNumber(m_ctx, v, nullptr) : -999999.0;
}

bool JSTestContext::evalBool(const std::string& script) {
    JSValueRef v = eval(script);
    // False also stands for an exception; lastException() tells the two apart.
    return v && JSValueToBoolean(m_ctx, v);
}

void JSTestContext::gc() {
    JSSynchronousGarbageCollectForDebugging(m_ctx);
    JSCBindings::drainPendingUnprotects();
}

std::vector<std::string> JSTestContext::takeReportedExceptions() {
    std::lock_guard<std::mutex> lock(g_reportedMutex);
    return std::exchange(g_reported, {});
}

} // namespace orva::test
