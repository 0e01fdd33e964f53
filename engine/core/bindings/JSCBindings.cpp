/*
 * Manages the life of a script context for the bindings and delays the unprotects requested by
 * finalizers. A value given to unprotect goes straight to JavaScriptCore or, inside a finalizer,
 * into a locked queue that drainPendingUnprotects empties. A generation number, raised when a
 * context begins and again when it ends, keeps values of an old context from touching a new one.
 * At the end, thread cleanup must come before the release, while the context is still current.
 */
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

// A depth, not a flag, so that leaving an inner finalizer does not end the outer one's marking.
thread_local int t_finalizerDepth = 0;

// Finalizers may run on whichever thread holds the engine's lock, so the queue is shared.
std::mutex g_pendingMutex;
// Each entry: the context generation the value was protected in, and the value.
std::vector<std::pair<uint32_t, JSValueRef>> g_pending;
// Lets a drain with nothing queued return without taking the mutex.
std::atomic<bool> g_hasPending{false};
// Starting at 1, the first begin makes it 2, its end 3 and the next begin 4, so a value recorded
// under 2 is ignored from the first end onwards.
std::atomic<uint32_t> g_generation{1};
std::atomic<JSGlobalContextRef> g_begun{nullptr};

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
    g_begun = context;
    tls::setCurrentJSContext(context);
}

// Resets and the global table go first, while the context is still current, because unprotect does
// nothing without one. The drain then handles what finalizers queued earlier, and the last call
// releases the texts still in the pool.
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

bool JSCBindings::isBegun(JSGlobalContextRef context) {
    return context && g_begun.load() == context;
}

void JSCBindings::endContext() {
    discardPending();
    g_generation.fetch_add(1);
    g_begun = nullptr;
    tls::setCurrentJSContext(nullptr);
}

void JSCBindings::releaseContext(JSGlobalContextRef context) {
    onThreadExit();
    // The context's last finalizers run inside the release; they only queue.
    enterFinalizer();
    if (context) JSGlobalContextRelease(context);
    leaveFinalizer();
    // Drops what those finalizers queued without unprotecting it, since its context is gone.
    endContext();
}

void JSCBindings::drainPendingUnprotects() {
    if (!g_hasPending.load(std::memory_order_acquire) || t_finalizerDepth > 0) return;
    JSContextRef ctx = tls::currentJSContext();
    // Checked before the swap, so entries stay queued when the calling thread has no context.
    if (!ctx) return;
    std::vector<std::pair<uint32_t, JSValueRef>> pending;
    {
        std::lock_guard<std::mutex> lock(g_pendingMutex);
        // Only the swap is done under the mutex. Holding it during JSValueUnprotect could deadlock
        // with a finalizer that has the engine's lock and waits to queue.
        pending.swap(g_pending);
        g_hasPending.store(false, std::memory_order_release);
    }
    const uint32_t current = g_generation.load();
    for (auto& [generation, value] : pending) {
        if (generation == current) JSValueUnprotect(ctx, value);
    }
}

void JSCBindings::unprotect(JSValueRef value) {
    // Assumes the value was protected in the present context; a holder that may outlive its
    // context must pass the generation it recorded.
    unprotect(value, g_generation.load());
}

void JSCBindings::unprotect(JSValueRef value, uint32_t generation) {
    if (!value || generation != g_generation.load()) return;
    if (t_finalizerDepth > 0) {
        // A finalizer may run on a thread without the context: queue for the JS thread.
        std::lock_guard<std::mutex> lock(g_pendingMutex);
        g_pending.emplace_back(generation, value);
        g_hasPending.store(true, std::memory_order_release);
        return;
    }
    JSContextRef ctx = tls::currentJSContext();
    if (ctx) JSValueUnprotect(ctx, value);
}

uint32_t JSCBindings::contextGeneration() {
    return g_generation.load();
}

// Each call needs a leaveFinalizer on the same thread; otherwise that thread goes on queueing its
// unprotects and never drains them.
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
    // Null restores the default, so runScript can call the stored pointer without checking it.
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
