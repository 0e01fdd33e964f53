#include "core/bindings/JSCBindings.h"

#include "core/JCLog.h"
#include "core/JCThreadLocals.h"
#include "core/bindings/JSCGlobal.h"
#include "core/bindings/JSCUtil.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace orva {

namespace {

thread_local int t_finalizerDepth = 0;

// Finalizers may run on whichever thread holds the engine's lock, so the queue is shared.
std::mutex g_pendingMutex;
std::vector<std::pair<JSContextRef, JSValueRef>> g_pending;
std::atomic<bool> g_hasPending{false};
std::atomic<uint32_t> g_generation{1};

bool defaultRunScript(const char* text, const char* sourceName) {
    JSContextRef ctx = tls::currentJSContext();
    if (!ctx || !text) return false;
    JSStringRef script = JSStringCreateWithUTF8CString(text);
    JSStringRef source = sourceName ? JSStringCreateWithUTF8CString(sourceName) : nullptr;
    JSValueRef exception = nullptr;
    JSEvaluateScript(ctx, script, nullptr, source, 1, &exception);
    JSStringRelease(script);
    if (source) JSStringRelease(source);
    if (exception) JSCBindings::reportException(ctx, exception);
    return exception == nullptr;
}

void defaultReportException(JSContextRef ctx, JSValueRef exception) {
    char* text = jsValueToNewCString(ctx, exception);
    LOGE("==JSERROR:\n%s", text ? text : "");
    delete[] text;
}

std::atomic<JSCBindings::ScriptRunner> g_runner{&defaultRunScript};
std::atomic<JSCBindings::ExceptionReporter> g_reporter{&defaultReportException};

void discardPending() {
    std::lock_guard<std::mutex> lock(g_pendingMutex);
    g_pending.clear();
    g_hasPending.store(false, std::memory_order_release);
}

} // namespace

void JSCBindings::beginContext(JSGlobalContextRef context) {
    discardPending();
    g_generation.fetch_add(1);
    tls::setCurrentJSContext(context);
}

void JSCBindings::onThreadExit() {
    // Move the list out first: a reset must not see entries appended meanwhile.
    auto resets = std::move(tls::classResetList());
    tls::classResetList().clear();
    for (auto& reset : resets) {
        if (reset) reset();
    }
    JSCGlobal::getInstance()->clear();
    drainPendingUnprotects();
    resetCStringPool(0);
}

void JSCBindings::endContext() {
    discardPending();
    g_generation.fetch_add(1);
    tls::setCurrentJSContext(nullptr);
}

void JSCBindings::releaseContext(JSGlobalContextRef context) {
    onThreadExit();
    // The context's last finalizers run inside the release; they only queue.
    enterFinalizer();
    if (context) JSGlobalContextRelease(context);
    leaveFinalizer();
    endContext();
}

void JSCBindings::drainPendingUnprotects() {
    if (!g_hasPending.load(std::memory_order_acquire) || t_finalizerDepth > 0) return;
    std::vector<std::pair<JSContextRef, JSValueRef>> pending;
    {
        std::lock_guard<std::mutex> lock(g_pendingMutex);
        pending.swap(g_pending);
        g_hasPending.store(false, std::memory_order_release);
    }
    JSContextRef current = tls::currentJSContext();
    for (auto& [ctx, value] : pending) {
        if (ctx == current) JSValueUnprotect(ctx, value);
    }
}

void JSCBindings::unprotect(JSValueRef value) {
    JSContextRef ctx = tls::currentJSContext();
    if (!ctx || !value) return;
    if (t_finalizerDepth > 0) {
        std::lock_guard<std::mutex> lock(g_pendingMutex);
        g_pending.emplace_back(ctx, value);
        g_hasPending.store(true, std::memory_order_release);
        return;
    }
    JSValueUnprotect(ctx, value);
}

void JSCBindings::unprotect(JSValueRef value, uint32_t generation) {
    if (generation == g_generation.load()) unprotect(value);
}

uint32_t JSCBindings::contextGeneration() {
    return g_generation.load();
}

void JSCBindings::enterFinalizer() {
    ++t_finalizerDepth;
}
void JSCBindings::leaveFinalizer() {
    --t_finalizerDepth;
}
bool JSCBindings::inFinalizer() {
    return t_finalizerDepth > 0;
}

void JSCBindings::setScriptRunner(ScriptRunner runner) {
    g_runner = runner ? runner : &defaultRunScript;
}
void JSCBindings::setExceptionReporter(ExceptionReporter reporter) {
    g_reporter = reporter ? reporter : &defaultReportException;
}

bool JSCBindings::runScript(const char* text, const char* sourceName) {
    return g_runner.load()(text, sourceName);
}

void JSCBindings::reportException(JSContextRef context, JSValueRef exception) {
    if (!context || !exception) return;
    g_reporter.load()(context, exception);
}

} // namespace orva
