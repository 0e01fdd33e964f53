/*
 * Appends each reported hit of a convex sweep to four parallel arrays, turning object-local
 * normals into world space.
 */
#include "physics/AllConvexResultCallback.h"

namespace orva {

btScalar AllConvexResultCallback::addSingleResult(btCollisionWorld::LocalConvexResult& convexResult,
                                                  bool normalInWorldSpace) {
    const btCollisionObject* object = convexResult.m_hitCollisionObject;
    m_collisionObjects.push_back(object);
    // Only the basis is applied to a local normal: it is a direction, so the object's position
    // must not shift it.
    if (normalInWorldSpace || !object)
        m_hitNormalWorld.push_back(convexResult.m_hitNormalLocal);
    else
        m_hitNormalWorld.push_back(object->getWorldTransform().getBasis() * convexResult.m_hitNormalLocal);
    m_hitPointWorld.push_back(convexResult.m_hitPointLocal);
    m_hitFractions.push_back(convexResult.m_hitFraction);
    return m_closestHitFraction;
}

} // namespace orva
