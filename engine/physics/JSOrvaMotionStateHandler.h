// JSOrvaMotionStateHandler: the script side of one OrvaMotionState0: its own plain script
// object (the `this` of the callbacks), the get and set functions and the rigid-body value
// the script stored with the OrvaMotionState_setNative... and setRigidbody globals.
#pragma once

#include "core/bindings/JSValueHandle.h"
#include "core/bindings/JsObjBase.h"

#include <cstdint>

namespace orva {

class JSOrvaMotionStateHandler : public JsObjBase {
public:
    // Makes the handler's script object in the current context.
    JSOrvaMotionStateHandler();
    ~JSOrvaMotionStateHandler() override;

    // Calls `function` with (the rigid-body value or null, the transform's handle); false
    // when no function was stored or the value is not a function.
    bool callWithValueAndHandle(JSValueHandle& function, int64_t transformHandle);

    JSValueHandle m_GetFunction;
    JSValueHandle m_SetFunction;
    JSValueHandle m_RigidBody;
};

} // namespace orva
