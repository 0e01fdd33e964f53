/*
 * Moves bridge requests from the caller's thread to the main loop and carries them out there. A
 * free function copies its arguments into a task, performOnMainThread queues it, and a static
 * method then finds the alert, web view, GL view or sensor and acts on it. The alert and the two
 * views are looked up through the runtime object when the task runs, and a missing one turns the
 * request into nothing. The script-loop functions, the reflection call and the script callbacks
 * skip the queue and work on the caller's thread.
 */
#include "platform/ios/CToObjectCIOS.h"

#include "core/JCLog.h"
#include "core/JCQuarn.h"
#include "core/JCScriptRuntime.h"
#include "core/JCSystemConfig.h"
#include "core/JSInput.h"
#include "core/JSRun.h"
#include "core/quarnRuntime.h"
#include "host/GLView.h"
#include "host/NotificationCenter.h"
#include "host/Platform.h"
#include "host/RunLoop.h"
#include "host/ScreenIdle.h"
#include "platform/ios/CToObjectC.h"
#include "platform/ios/OrvaAlert.h"
#include "platform/ios/OrvaDeviceSensor.h"
#include "platform/ios/OrvaWebView.h"
#include "platform/ios/Reflection.h"
#include "resource/JCUrl.h"

#include <cstring>
#include <new>

namespace orva {

// The result also carries the loop's own answer to the post. The entry points below ignore it, so
// a command that could not be queued disappears without a log line.
bool CToObjectCIOS::performOnMainThread(std::function<void()> task) {
    host::RunLoop* loop = host::platform().mainLoop;
    return loop && loop->post(std::move(task));
}

void CToObjectCIOS::postCmdToMainThread(int cmd, int param1, int param2) {
    // The root object is asked for when the task runs, so a command that outlives it has no
    // effect.
    if (JCQuarn* root = JCQuarn::instance()) root->runMainThreadCmd(cmd, param1, param2);
}

void CToObjectCIOS::postCmdToAlert(const std::string& text) {
    quarnRuntime* runtime = quarnRuntime::GetIOSQuarnRuntime();
    if (runtime && runtime->m_pOrvaAlert) runtime->m_pOrvaAlert->alert(text);
}

void CToObjectCIOS::captureScreen() {
    quarnRuntime* runtime = quarnRuntime::GetIOSQuarnRuntime();
    if (!runtime || !runtime->m_pGLKView) return;
    host::GLView& view = *runtime->m_pGLKView;
    host::GLView::SnapshotError error = host::GLView::SnapshotError::None;
    std::vector<uint8_t> pixels = view.snapshot(&error);
    // The capture's own reports, whatever the debug level; nothing reaches the script.
    if (pixels.empty()) {
        if (error == host::GLView::SnapshotError::NoContext)
            logError("Bitmap context not created");
        else if (error == host::GLView::SnapshotError::NoMemory)
            logError("Error allocating memory for bitmap\n");
        else
            logError("Error getting bitmap pixel data\n");
        return;
    }
    // The receiver gets a raw pointer, and the vector frees its own buffer when this method ends,
    // so the pixels need an array of their own. The non-throwing form lets a failed allocation end
    // in the log line below instead of an exception on the main loop.
    auto* copy = new (std::nothrow) uint8_t[pixels.size()];
    if (!copy) {
        logError("Error allocating memory for bitmap\n");
        return;
    }
    std::memcpy(copy, pixels.data(), pixels.size());
    // The array is not released here after the call; it goes to the receiver together with its
    // size in bytes and the view's pixel dimensions.
    JSInput::getInstance()->onCaptureScreen(copy, int32_t(pixels.size()), view.pixelWidth(),
                                            view.pixelHeight());
}

namespace {

OrvaWebView* webView() {
    quarnRuntime* runtime = quarnRuntime::GetIOSQuarnRuntime();
    return runtime ? runtime->m_pWebView : nullptr;
}

// Turns a C string into an owned copy that a queued task can hold. Null becomes empty, since
// building a std::string from a null pointer is undefined.
std::string copyText(const char* text) {
    return text ? std::string(text) : std::string();
}

// The text as the inside of a double-quoted script string: whatever it holds, the call
// built around it stays one call with the text as its one argument.
std::string scriptStringContent(const std::string& text) {
    static const char* const kHex = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 16);
    for (size_t i = 0; i < text.size(); ++i) {
        // Without the unsigned cast, bytes from 0x80 up could be negative where char is signed,
        // and would be taken for control characters below.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else if (c == 0xe2 && i + 2 < text.size() && text[i + 1] == '\x80' &&
                   (text[i + 2] == '\xa8' || text[i + 2] == '\xa9')) {
            // U+2028 and U+2029 end a line inside a string in older script engines.
            out += text[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
            // Skips two bytes of the three-byte sequence; the loop's own step passes the last one.
            i += 2;
        } else {
            // Other bytes, including those of longer UTF-8 sequences, pass through unchanged.
            out += char(c);
        }
    }
    return out;
}

} // namespace

void CToObjectCIOS::showWebview(bool show) {
    if (OrvaWebView* view = webView()) view->setHidden(!show);
}

void CToObjectCIOS::showExternalWebview(const std::string& url, int x, int y, int width, int height,
                                        bool closeButton) {
    // Query and user parts may carry tokens: the log gets the rest of the URL.
    logInfo(">>>>showExternalWebview url=%s", urlForLog(url).c_str());
    // The log line above is written even when there is no web view to show the page.
    if (OrvaWebView* view = webView()) view->showWebView(url, x, y, width, height, closeButton);
}

void CToObjectCIOS::closeWebview() {
    if (OrvaWebView* view = webView()) view->closeWebView();
}

void CToObjectCIOS::runtimeJSCallWebviewJS(const std::string& functionName, const std::string& jsonParam,
                                           const std::string& callback) {
    LOGE("****runtimeJSCallWebviewJS [%s] [%zu bytes] [%s]", functionName.c_str(), jsonParam.size(),
         callback.c_str());
    OrvaWebView* view = webView();
    // Only a visible web view gets the call. A hidden or absent one leads to the notification,
    // whose text for function f and parameter {"a":1} is f("{\"a\":1}"); and which does not
    // include the callback name.
    if (view && !view->isHidden()) {
        view->callWebviewJS(functionName, jsonParam, callback);
        return;
    }
    // Nothing in the engine listens; an embedding browser may. The script text is the
    // notification's object, never a log line.
    host::NotificationCenter::defaultCenter().post(
        {"quarnCallOrvaBroswerJS", {}, functionName + "(\"" + scriptStringContent(jsonParam) + "\");"});
}

void CToObjectCIOS::setScreenWakeLock(bool on) {
    // Disabling the idle timer is what keeps the screen on, so the flag is passed on without being
    // inverted.
    host::screenIdle().setIdleTimerDisabled(on);
}

void CToObjectCIOS::setSensorAble(bool on) {
    OrvaDeviceSensor* sensor = OrvaDeviceSensor::GetInstance();
    // Switching off undoes switching on in reverse order: the sensor is activated before it
    // starts, and stopped before it is deactivated.
    if (on) {
        sensor->active(true);
        sensor->start();
    } else {
        sensor->stop();
        sensor->active(false);
    }
}

void CToObjectCShowWebview() {
    CToObjectCIOS::performOnMainThread([] { CToObjectCIOS::showWebview(true); });
}

void CToObjectCHideWebview() {
    CToObjectCIOS::performOnMainThread([] { CToObjectCIOS::showWebview(false); });
}

void CToObjectCShowExternalWebview(const char* url, int x, int y, int width, int height, bool closeButton) {
    // The URL is copied into the task because the caller's buffer may be gone by the time the main
    // loop gets to it.
    CToObjectCIOS::performOnMainThread([u = copyText(url), x, y, width, height, closeButton] {
        CToObjectCIOS::showExternalWebview(u, x, y, width, height, closeButton);
    });
}

void CToObjectCCloseExternalWebview() {
    CToObjectCIOS::performOnMainThread([] { CToObjectCIOS::closeWebview(); });
}

void CToObjectCCallWebviewJS(const char* functionName, const char* jsonParam, const char* callback) {
    // All three strings are owned by the task, and null ones arrive as empty strings.
    CToObjectCIOS::performOnMainThread(
        [f = copyText(functionName), p = copyText(jsonParam), c = copyText(callback)] {
            CToObjectCIOS::runtimeJSCallWebviewJS(f, p, c);
        });
}

void CToObjectCSetScreenWakeLock(bool on) {
    CToObjectCIOS::performOnMainThread([on] { CToObjectCIOS::setScreenWakeLock(on); });
}

void CToObjectCSetSensorAble(bool on) {
    CToObjectCIOS::performOnMainThread([on] { CToObjectCIOS::setSensorAble(on); });
}

void CToObjectCCaptureScreen() {
    CToObjectCIOS::performOnMainThread([] { CToObjectCIOS::captureScreen(); });
}

void CToObjectCPostCmdToMainThread(int cmd, int param1, int param2) {
    CToObjectCIOS::performOnMainThread([=] { CToObjectCIOS::postCmdToMainThread(cmd, param1, param2); });
}

void CToObjectCAlert(const char* text) {
    CToObjectCIOS::performOnMainThread(
        [copy = std::string(text ? text : "")] { CToObjectCIOS::postCmdToAlert(copy); });
}

// Without a runtime object the preparation step still runs, on this thread, but no loop follows.
// The test before that call matters because calling an empty std::function throws.
void CToObjectCRunJSLoop(const std::function<void()>& beforeRun) {
    if (quarnRuntime* runtime = quarnRuntime::GetIOSQuarnRuntime())
        runtime->runJSLoopOnThisThread(beforeRun);
    else if (beforeRun)
        beforeRun();
}

void CToObjectCStopJSLoop() {
    // Only raises the flag; it does not wait for the loop to end.
    if (quarnRuntime* runtime = quarnRuntime::GetIOSQuarnRuntime()) runtime->m_bStopEngine = true;
}

void CToObjectCPostToJSLoop(std::function<void()> task) {
    // Without a runtime object the task is discarded and never runs.
    if (quarnRuntime* runtime = quarnRuntime::GetIOSQuarnRuntime()) runtime->postToJSLoop(std::move(task));
}

// Works directly on the caller's thread, because the result is returned and cannot wait for a
// queue. The unnamed bool is ignored, and null names or a null parameter are passed on as empty
// strings. Without a reflection object the answer is an empty JSON object, so a caller that parses
// the result still can.
std::string CToObjectCCallMethod(int objID, bool, const char* className, const char* methodName,
                                 const char* param) {
    const char* cls = className ? className : "";
    const char* method = methodName ? methodName : "";
    // Payloads may carry receipts or tokens: the log gets their length only.
    logInfo(" %s %s %zu", cls, method, param ? std::strlen(param) : size_t(0));
    quarnRuntime* runtime = quarnRuntime::GetIOSQuarnRuntime();
    if (!runtime || !runtime->m_pReflection) return "{}";
    return runtime->m_pReflection->callMethod(objID, cls, method, param ? param : "");
}

namespace {

// The member pointer selects which stored handler to call, so blur and focus share the same
// checks. Nothing is called outside single-thread mode, before a script runtime exists, or while
// no handler is set.
void callHandlerInSingleThreadMode(JSValueHandle JCScriptRuntime::*slot) {
    JCScriptRuntime* runtime = JCScriptRuntime::s_JSRT;
    if (!isSingleThreadMode() || !runtime) return;
    JSValueHandle& handle = runtime->*slot;
    if (!handle.isEmpty()) handle.callNoArgs();
}

} // namespace

void callScriptOnBlur() {
    callHandlerInSingleThreadMode(&JCScriptRuntime::m_pJSOnBlurFunction);
}
void callScriptOnFocus() {
    callHandlerInSingleThreadMode(&JCScriptRuntime::m_pJSOnFocusFunction);
}
// Passes the script on from the caller's thread, without the single-thread test that the two
// handlers above go through.
void evalScriptString(const std::string& script) {
    __JSRun::Run(script);
}

} // namespace orva
