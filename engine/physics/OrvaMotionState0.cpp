/*
 * Forwards Bullet's pose requests and updates to the two script functions in the object's own
 * handler, through one shared helper.
 */
#include "physics/OrvaMotionState0.h"

#include "physics/JCPhysicsBinding.h"

namespace orva {

const JSObjClassInfo OrvaMotionState0::s_ClassInfo =
    JSObjClassInfo::declare("OrvaMotionState0", &JSObjNode::s_ClassInfo);

OrvaMotionState0::OrvaMotionState0() {
    m_pClassInfo = &s_ClassInfo;
}

OrvaMotionState0::~OrvaMotionState0() = default;

void OrvaMotionState0::call(JSValueHandle& function, const btTransform& worldTrans) const {
    if (!function.getOwner()) return;
    // A count, not a flag: if calls nest, isCalling() stays true until the outermost one returns.
    ++m_nCalling;
    ph::TransformArg arg(const_cast<btTransform*>(&worldTrans));
    m_Handler.callWithValueAndHandle(function, arg.handle());
    --m_nCalling;
}

void OrvaMotionState0::getWorldTransform(btTransform& worldTrans) const {
    // m_Handler is mutable, so this const method can pass its function by non-const reference.
    call(m_Handler.m_GetFunction, worldTrans);
}

void OrvaMotionState0::setWorldTransform(const btTransform& worldTrans) {
    call(m_Handler.m_SetFunction, worldTrans);
}

} // namespace orva
