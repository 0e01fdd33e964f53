// JSValueHandle: a protected reference through which native code keeps a script value
// (normally a function) and calls it later with the owner's wrapper as `this`. Script
// objects embed it for their event handlers; the script runtime keeps its handler slots in
// it. The value stays protected until reset or destruction; both unprotect only while the
// thread has a context (and defer when run from a finalizer). JS thread only.
#pragma once

#include "core/bindings/JSObjBaseJSC.h"

#include <JavaScriptCore/JavaScript.h>

#include <string>

namespace orva {

class JSValueHandle {
public:
    JSValueHandle() = default;
    ~JSValueHandle();
    JSValueHandle(const JSValueHandle&) = delete;
    JSValueHandle& operator=(const JSValueHandle&) = delete;

    void set(JSObjBaseJSC* owner, JSValueRef value);
    void reset();
    bool isEmpty() const { return !m_pOwner || !m_pValue; }
    JSValueRef getValue() const { return m_pValue; }
    JSObjBaseJSC* getOwner() const { return m_pOwner; }
    // What the last call returned; not protected, read it at once.
    JSValueRef getLastResult() const { return m_pLastResult; }

    // Each returns false (and calls nothing) without an owner or when the value is not a
    // function; a script exception goes to the script exception path.
    bool call() { return callWithArgs(); }
    bool callNoArgs() { return callWithArgs(); }
    bool callWithInt(int value) { return callWithArgs(value); }
    bool callWith2Ints(int a, int b) { return callWithArgs(a, b); }
    bool callWithString(const char* text) { return callWithArgs(text); }
    bool callWithValue(JSValueRef value) { return callWithArgs(value); }
    bool callWithFloat3(const char* type, float x, float y, float z) { return callWithArgs(type, x, y, z); }
    bool callWithTouch(int a, int b, const char* type, int x, int y) {
        return callWithArgs(a, b, type, x, y);
    }
    bool callWithMouse(int a, const char* type, int x, int y, int w) {
        return callWithArgs(a, type, x, y, w);
    }
    bool callWithKey(const char* type, int a, int b, int c) { return callWithArgs(type, a, b, c); }
    bool callWithBuffer(JSValueRef buffer, int a, int b) { return callWithArgs(buffer, a, b); }

    template <class... Args> bool callWithArgs(const Args&... args) {
        if (!m_pOwner || !m_pFunction) return false;
        m_pLastResult = m_pOwner->callJsFunc(m_pFunction, args...);
        return true;
    }

private:
    // The value as a function object, fixed at set (being callable never changes).
    JSObjectRef m_pFunction = nullptr;
    uint32_t m_nGeneration = 0;

    JSObjBaseJSC* m_pOwner = nullptr;
    JSValueRef m_pValue = nullptr;
    JSValueRef m_pLastResult = nullptr;
};

} // namespace orva
