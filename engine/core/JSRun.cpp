/*
 * Evaluates script text in the calling thread's context and, when it throws, turns the exception
 * into text, passes it to the script's handler, then shows or logs it. Run and OutputException
 * call each other: a failed Run reports, and the report calls the handler through Run.
 * t_inErrorHandler ends that cycle after one level.
 */
#include "core/JSRun.h"

#include "core/JCLog.h"
#include "core/JCStringUtil.h"
#include "core/JCThreadLocals.h"
#include "platform/ios/CToObjectC.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace orva {

std::atomic<bool> __JSRun::s_bAlertOnException{true};

namespace {

// The thread is reporting an exception raised by the script's onerror handler.
thread_local bool t_inErrorHandler = false;

// Conversion can call the script's own toString, which may throw, so a failure gives an empty
// string instead of a second exception to report.
std::string toUtf8(JSContextRef ctx, JSValueRef value) {
    if (!value) return {};
    JSValueRef exception = nullptr;
    JSStringRef str = JSValueToStringCopy(ctx, value, &exception);
    if (!str || exception) {
        if (str) JSStringRelease(str);
        return {};
    }
    const size_t max = JSStringGetMaximumUTF8CStringSize(str);
    std::vector<char> buf(max);
    const size_t n = JSStringGetUTF8CString(str, buf.data(), max);
    JSStringRelease(str);
    // n counts the terminating NUL: for "abc" it is 4 and three bytes are kept.
    return n ? std::string(buf.data(), n - 1) : std::string();
}

// A thrown primitive, as in throw 'x', has no properties to read, so its line and column come out
// empty.
std::string property(JSContextRef ctx, JSValueRef value, const char* name) {
    if (!JSValueIsObject(ctx, value)) return {};
    JSValueRef exception = nullptr;
    JSObjectRef object = JSValueToObject(ctx, value, &exception);
    if (!object || exception) return {};
    JSStringRef key = JSStringCreateWithUTF8CString(name);
    JSValueRef v = JSObjectGetProperty(ctx, object, key, &exception);
    JSStringRelease(key);
    if (exception || !v || JSValueIsUndefined(ctx, v)) return {};
    return toUtf8(ctx, v);
}

} // namespace

bool __JSRun::Run(const std::string& script, const char* sourceURL) {
    JSGlobalContextRef ctx = tls::currentJSContext();
    if (!ctx) return false;
    JSStringRef text = JSStringCreateWithUTF8CString(script.c_str());
    JSStringRef url = sourceURL ? JSStringCreateWithUTF8CString(sourceURL) : nullptr;
    JSValueRef exception = nullptr;
    JSEvaluateScript(ctx, text, nullptr, url, 1, &exception);
    JSStringRelease(text);
    if (url) JSStringRelease(url);
    if (exception) OutputException(exception);
    return exception == nullptr;
}

void __JSRun::OutputException(JSValueRef exception) {
    JSGlobalContextRef ctx = tls::currentJSContext();
    if (!exception || !ctx) return;
    const std::string message = toUtf8(ctx, exception);
    const std::string line = property(ctx, exception, "line");
    const std::string column = property(ctx, exception, "column");

    if (!t_inErrorHandler) {
        const std::string m = UrlEncode(message.c_str());
        const std::string call = "if(quarn.onerror){quarn.onerror('" + m + "','undefined','" +
                                 UrlEncode(line.c_str()) + "','" + UrlEncode(column.c_str()) + "','" + m +
                                 "');};";
        // If the handler throws, the inner Run reports that exception with the flag set, so it is
        // shown or logged without calling the handler again.
        t_inErrorHandler = true;
        Run(call);
        t_inErrorHandler = false;
    }

    static thread_local char s_buffer[10240];
    // Filled only after the handler has returned, because a nested report on this thread writes
    // the same buffer. Longer messages are cut to fit.
    std::snprintf(s_buffer, sizeof s_buffer, "exception info: [%s] at line %s\n", message.c_str(),
                  line.c_str());
    if (s_bAlertOnException) {
        CToObjectCAlert(s_buffer);
    } else {
        LOGE("==JSERROR:\n%s", s_buffer);
    }
}

} // namespace orva
