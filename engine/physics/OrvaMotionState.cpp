/*
 * Sends both of Bullet's transform callbacks through one helper, which picks the matching script
 * function and passes it the body's number.
 */
#include "physics/OrvaMotionState.h"

#include "core/JCScriptRuntime.h"
#include "physics/JCPhysicsBinding.h"

namespace orva {

void OrvaMotionState::call(bool get, const btTransform& worldTrans) const {
    JCScriptRuntime* runtime = JCScriptRuntime::s_JSRT;
    if (!runtime) return;
    JSValueHandle& function =
        get ? runtime->m_pJSGetWorldTransformFunction : runtime->m_pJSSetWorldTransformFunction;
    // Without an owner nothing is called, and worldTrans stays as the caller left it.
    if (!function.getOwner()) return;
    ++m_nCalling;
    // A get fills the caller's transform through this handle, hence the cast.
    ph::TransformArg arg(const_cast<btTransform*>(&worldTrans));
    function.callWithArgs(rigidBodyID, arg.handle());
    --m_nCalling;
}

void OrvaMotionState::getWorldTransform(btTransform& worldTrans) const {
    call(true, worldTrans);
}

void OrvaMotionState::setWorldTransform(const btTransform& worldTrans) {
    call(false, worldTrans);
}

} // namespace orva
