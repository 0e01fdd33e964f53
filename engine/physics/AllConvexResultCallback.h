// AllConvexResultCallback: a convex-sweep callback that keeps every hit, not only the
// closest: per hit the object, the world-space normal, the point and the fraction, in four
// arrays that grow together. It never lowers the closest-hit fraction, so the sweep reports
// all hits (and hasHit stays false; count hits with the size of m_collisionObjects).
#pragma once

#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>

namespace orva {

struct AllConvexResultCallback : public btCollisionWorld::ConvexResultCallback {
    AllConvexResultCallback(const btVector3& convexFromWorld, const btVector3& convexToWorld)
        : m_convexFromWorld(convexFromWorld), m_convexToWorld(convexToWorld) {}

    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& convexResult,
                             bool normalInWorldSpace) override;

    btVector3 m_convexFromWorld;
    btVector3 m_convexToWorld;
    btAlignedObjectArray<btVector3> m_hitNormalWorld;
    btAlignedObjectArray<btVector3> m_hitPointWorld;
    btAlignedObjectArray<btScalar> m_hitFractions;
    btAlignedObjectArray<const btCollisionObject*> m_collisionObjects;
};

} // namespace orva
