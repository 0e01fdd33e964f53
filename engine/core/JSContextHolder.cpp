#include "core/JSContextHolder.h"

#include "core/JCThreadLocals.h"
#include "core/JSRun.h"
#include "core/bindings/JSCBindings.h"

#include <glib.h>

// Exported by JavaScriptCore, not declared in its public headers.
extern "C" {
typedef bool (*JSShouldTerminateCallback)(JSContextRef ctx, void* context);
void JSContextGroupSetExecutionTimeLimit(JSContextGroupRef group, double limit,
                                         JSShouldTerminateCallback callback, void* context);
}

namespace orva {

namespace {

bool shouldTerminate(JSContextRef, void* context) {
    auto* t = static_cast<JSContextHolder::TerminationCheckBox*>(context);
    return t->check(t->context);
}

JSValueRef gcCallback(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, const JSValueRef[], JSValueRef*) {
    JSGarbageCollect(ctx);
    return JSValueMakeUndefined(ctx);
}

// JavaScriptCore leaves part of a context group's end (its run-loop timer) to the run loop of
// the thread that made it: a GLib main context it takes, when the thread names none, at the
// thread's first context. Nothing runs that loop: a thread that ends takes the queue with it,
// but the main thread of thread mode 1 makes a context at every reload and never ends, so each
// reload left its timer queued. The thread's loop is ours instead, drained at each release.
class ThreadLoop {
public:
    ThreadLoop() : m_context(g_main_context_new()) { g_main_context_push_thread_default(m_context); }
    ~ThreadLoop() {
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
    }
    ThreadLoop(const ThreadLoop&) = delete;
    ThreadLoop& operator=(const ThreadLoop&) = delete;

    void drain() {
        while (g_main_context_iteration(m_context, FALSE)) {
        }
    }

private:
    GMainContext* m_context;
};

ThreadLoop& threadLoop() {
    thread_local ThreadLoop loop;
    return loop;
}

} // namespace

void JSContextHolder::init() {
    release();
    threadLoop();
    m_context = JSGlobalContextCreate(nullptr);
    m_undefined = JSValueMakeUndefined(m_context);
    JSValueProtect(m_context, m_undefined);
    JSCBindings::beginContext(m_context);
    JSStringRef name = JSStringCreateWithUTF8CString("gc");
    JSObjectRef fn = JSObjectMakeFunctionWithCallback(m_context, name, gcCallback);
    JSValueRef exception = nullptr;
    JSObjectSetProperty(m_context, JSContextGetGlobalObject(m_context), name, fn,
                        kJSPropertyAttributeDontDelete, &exception);
    JSStringRelease(name);
    if (exception) __JSRun::OutputException(exception);
}

void JSContextHolder::terminateWhen(bool (*check)(void* context), void* context) {
    if (!m_context) return;
    m_pTermination = std::make_unique<TerminationCheckBox>(TerminationCheckBox{check, context});
    JSContextGroupSetExecutionTimeLimit(JSContextGetGroup(m_context), 0.25, shouldTerminate,
                                        m_pTermination.get());
}

void JSContextHolder::release() {
    if (!m_context) return;
    JSValueUnprotect(m_context, m_undefined);
    JSCBindings::releaseContext(m_context);
    m_context = nullptr;
    m_pTermination.reset();
    m_undefined = nullptr;
    threadLoop().drain();
}

} // namespace orva
