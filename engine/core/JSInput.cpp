/*
 * Takes in touch, mouse, key, motion and screen capture events and passes them to script
 * callbacks. In touch mode, touches wait in m_vPending until swapTouchQueues delivers them in a
 * batch; other events become tasks for the JS thread. Each task looks up the runtime again when it
 * runs and drops its event if there is none. swapTouchQueues calls script directly, so it belongs
 * on the thread that runs script.
 */
#include "core/JSInput.h"

#include "core/JCQuarnRender.h"
#include "core/JCScriptRuntime.h"
#include "core/JCThreadLocals.h"
#include "core/JCTime.h"
#include "core/bindings/JSCUtil.h"

#include <cstring>
#include <memory>

namespace orva {

JSInput* JSInput::getInstance() {
    // Made on first use and not deleted, so it stays valid while other static objects are
    // destroyed at exit.
    static JSInput* s_instance = new JSInput();
    return s_instance;
}

JSInput::JSInput() {
    m_vPending.reserve(64);
    m_vDeliver.reserve(64);
}

void JSInput::post(std::function<void()> task) {
    JCScriptRuntime* runtime = JCScriptRuntime::s_JSRT;
    // Without a runtime or poster the task is dropped, so true from the event methods means
    // accepted, not delivered.
    if (runtime && runtime->m_pPoster) runtime->m_pPoster->postToJS(std::move(task));
}

bool JSInput::onInputEvent(const inputEvent& event) {
    if (event.m_nType > 17) return false;
    if (event.m_nType <= 5 && m_bTouchMode) {
        std::lock_guard lock(m_InputLock);
        m_vPending.push_back({event.m_nTouchCode, event.m_nTouchID, event.m_nX, event.m_nY});
        return true;
    }
    if (event.m_nType == 1 || event.m_nType == 2) {
        if (JCQuarnRender* render = JCQuarnRender::instance()) render->setLastInputTime(getTickCountMs());
    }
    // The event is captured by value because the task may run after the caller's object is gone.
    post([event] { deliver(event); });
    return true;
}

void JSInput::deliver(const inputEvent& e) {
    JCScriptRuntime* runtime = JCScriptRuntime::s_JSRT;
    if (!runtime) return;
    // Types up to 5 go to the touch callback, 6 to 11 to the mouse callback, 12 and 13 to the key
    // callback. Types 14 to 17 pass onInputEvent but reach no callback here.
    if (e.m_nType <= 5) {
        runtime->m_pJSTouchEvtFunction.callWithTouch(e.m_nTouchCode, e.m_nTouchID, e.m_sType, e.m_nX, e.m_nY);
    } else if (e.m_nType <= 11) {
        runtime->m_pJSMouseEvtFunction.callWithMouse(e.m_nTouchCode, e.m_sType, e.m_nX, e.m_nY, e.m_nMouse);
    } else if (e.m_nType <= 13) {
        runtime->m_pJSKeyEvtFunction.callWithKey(e.m_sType, e.m_nKeyA, e.m_nKeyB, 0);
    }
}

void JSInput::swapTouchQueues() {
    if (!m_bTouchMode) return;
    {
        std::lock_guard lock(m_InputLock);
        // The swap takes over the pending touches, and the clear then discards the batch delivered
        // last time; both vectors keep their storage for reuse. Script runs after the lock is
        // released, so touches arriving meanwhile can be queued, and they wait for the next swap.
        m_vDeliver.swap(m_vPending);
        m_vPending.clear();
    }
    JCScriptRuntime* runtime = JCScriptRuntime::s_JSRT;
    if (!runtime) return;
    for (const TouchEntry& t : m_vDeliver)
        runtime->m_pJSTouchEvtFunction.callWithTouch(t.code, t.id, "type", t.x, t.y);
}

bool JSInput::onDeviceMotionEvent(const DeviceMotionEvent& event) {
    if (event.m_nType > 17) return false;
    post([event] {
        JCScriptRuntime* runtime = JCScriptRuntime::s_JSRT;
        if (!runtime) return;
        char* bytes = nullptr;
        int32_t length = 0;
        // The buffer is re-read at each use: the script may have replaced, resized or detached it.
        if (!runtime->m_SharedBuffer.isEmpty() &&
            JSBufferArg(runtime->m_SharedBuffer.getValue()).take(&bytes, &length) && length >= 40) {
            // Ten floats of four bytes fill the 40 bytes tested above. Script finds the values by
            // position, so their order must not change.
            const float values[10] = {event.agx, event.agy, event.agz, event.ra, event.rb,
                                      event.rg,  event.ax,  event.ay,  event.az, event.interval};
            std::memcpy(bytes, values, sizeof values);
        }
        // The callback receives just the type; the numbers travel in the shared buffer, so they
        // have to be written first.
        runtime->m_pJSDeviceMotionEvtFunction.callWithString(event.m_sType);
    });
    return true;
}

bool JSInput::onDeviceOrientationEvent(const DeviceOrientationEvent& event) {
    post([event] {
        if (JCScriptRuntime* runtime = JCScriptRuntime::s_JSRT)
            runtime->m_pJSDeviceMotionEvtFunction.callWithFloat3(event.m_sType, event.alpha, event.beta,
                                                                 event.gamma);
    });
    return true;
}

void JSInput::onCaptureScreen(uint8_t* pixels, int32_t length, int32_t width, int32_t height) {
    // Takes ownership of pixels, which must come from new[], since this shared_ptr frees with
    // delete[]. std::function needs a copyable capture, which rules out a unique_ptr. The memory
    // is released with the last copy of the task, even when post drops it.
    std::shared_ptr<uint8_t[]> owned(pixels);
    post([owned, length, width, height] {
        JCScriptRuntime* runtime = JCScriptRuntime::s_JSRT;
        if (!runtime) return;
        JSValueRef buffer = createJSArrayBuffer(owned.get(), length);
        runtime->m_pJSCaptureScreenFunction.callWithBuffer(buffer, width, height);
    });
}

} // namespace orva
