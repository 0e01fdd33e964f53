// JCHeldBuffer: a script ArrayBuffer or typed array that a native object keeps between calls
// (keyframe data, a node's result array). The value is held protected, so it cannot be
// collected, and its bytes are taken again at each use: script may resize or detach it
// between calls. JS thread only.
#pragma once

#include "core/bindings/JSCBindings.h"
#include "core/bindings/JSCUtil.h"

#include <JavaScriptCore/JavaScript.h>

#include <cstdint>

namespace orva {

class JCHeldBuffer {
public:
    JCHeldBuffer() = default;
    ~JCHeldBuffer() { release(); }
    JCHeldBuffer(const JCHeldBuffer&) = delete;
    JCHeldBuffer& operator=(const JCHeldBuffer&) = delete;

    // value has been checked to be a buffer.
    void hold(JSContextRef ctx, JSValueRef value) {
        JSValueProtect(ctx, value);
        release();
        m_pValue = value;
        m_nGeneration = JSCBindings::contextGeneration();
    }
    void release() {
        if (m_pValue) JSCBindings::unprotect(m_pValue, m_nGeneration);
        m_pValue = nullptr;
    }
    bool isHeld() const { return m_pValue != nullptr; }
    // The bytes as they are now; false (null, 0) when nothing is held or the value belongs to
    // an earlier context. A detached buffer gives null, 0.
    bool bytes(uint8_t** r_data, int32_t* r_length) const {
        *r_data = nullptr;
        *r_length = 0;
        if (!m_pValue || m_nGeneration != JSCBindings::contextGeneration()) return false;
        return JSBufferArg(m_pValue).take(r_data, r_length);
    }

private:
    JSValueRef m_pValue = nullptr;
    uint32_t m_nGeneration = 0;
};

} // namespace orva
