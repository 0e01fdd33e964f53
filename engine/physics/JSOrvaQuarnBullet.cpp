/*
 * Exposes Bullet to script as flat functions over numeric handles. A typical call turns its
 * handles into typed pointers with QB_ARG, calls Bullet and returns a plain number, or a handle:
 * ph::own for a new object, ph::member for a part of an argument, ph::find for an object made
 * elsewhere, ph::resultStatic for a value Bullet returned by copy. What lasts between calls is in
 * the objects and the handle table. Script has to build in order: configuration before dispatcher,
 * filled mesh before GImpact shape, shape before a body enters a world.
 */
#include "physics/JSOrvaQuarnBullet.h"

#include "core/bindings/JSCClass.h"
#include "physics/JCPhysicsBinding.h"
#include "physics/JSOrvaQuarnBulletArgs.h"

namespace orva {

using RayCB = btCollisionWorld::RayResultCallback;
using ClosestRayCB = btCollisionWorld::ClosestRayResultCallback;
using AllHitsRayCB = btCollisionWorld::AllHitsRayResultCallback;
using ConvexCB = btCollisionWorld::ConvexResultCallback;
using ClosestConvexCB = btCollisionWorld::ClosestConvexResultCallback;
using ObjectArray = btAlignedObjectArray<const btCollisionObject*>;
using Vector3Array = btAlignedObjectArray<btVector3>;
using ScalarArray = btAlignedObjectArray<btScalar>;

// Names JSObjNode as the parent class, so the class info forms a chain; the constructor stores its
// address in the instance.
const JSObjClassInfo JSOrvaQuarnBullet::s_ClassInfo =
    JSObjClassInfo::declare("JSOrvaQuarnBullet", &JSObjNode::s_ClassInfo);

namespace {
// Made by the first getInstance call and shared by the later ones. Nothing guards it, so callers
// have to stay on one thread.
JSOrvaQuarnBullet* g_pInstance = nullptr;
}

JSOrvaQuarnBullet::JSOrvaQuarnBullet() {
    // Base constructors have already run at this point, so this class's info is the one that
    // remains.
    m_pClassInfo = &s_ClassInfo;
}

JSOrvaQuarnBullet::~JSOrvaQuarnBullet() {
    // Clears the shared pointer only if it names this object; a later getInstance then makes a new
    // instance instead of returning a dead one.
    if (g_pInstance == this) g_pInstance = nullptr;
}

JSOrvaQuarnBullet* JSOrvaQuarnBullet::getInstance() {
    if (!g_pInstance) g_pInstance = new JSOrvaQuarnBullet();
    return g_pInstance;
}

void JSOrvaQuarnBullet::exportJS() {
    // Fills the method table first, so it is complete when the class is exported under its script
    // name.
    exportMethods();
    // The instance has no state; it is never deleted, so a late finalizer of an earlier
    // context's wrapper cannot take it from the next context.
    JSCClass<JSOrvaQuarnBullet>::getInstance()->exportClass("orvaQuarnBullet", getInstance(), false);
}

// The methods in their table order: one flat list to scan.
void JSOrvaQuarnBullet::exportMethods() {
    // The string is the name script calls and the pointer is the code that runs. Nothing here
    // checks that the two agree, so change both halves of a line together.
    auto* c = JSCClass<JSOrvaQuarnBullet>::getInstance();
    c->addMethod("btVector3_create", &JSOrvaQuarnBullet::btVector3_create);
    c->addMethod("btVector3_setValue", &JSOrvaQuarnBullet::btVector3_setValue);
    c->addMethod("btVector3_x", &JSOrvaQuarnBullet::btVector3_x);
    c->addMethod("btVector3_y", &JSOrvaQuarnBullet::btVector3_y);
    c->addMethod("btVector3_z", &JSOrvaQuarnBullet::btVector3_z);
    c->addMethod("btQuaternion_create", &JSOrvaQuarnBullet::btQuaternion_create);
    c->addMethod("btQuaternion_setValue", &JSOrvaQuarnBullet::btQuaternion_setValue);
    c->addMethod("btQuaternion_x", &JSOrvaQuarnBullet::btQuaternion_x);
    c->addMethod("btQuaternion_y", &JSOrvaQuarnBullet::btQuaternion_y);
    c->addMethod("btQuaternion_z", &JSOrvaQuarnBullet::btQuaternion_z);
    c->addMethod("btQuaternion_w", &JSOrvaQuarnBullet::btQuaternion_w);
    c->addMethod("btTransform_create", &JSOrvaQuarnBullet::btTransform_create);
    c->addMethod("btTransform_setOrigin", &JSOrvaQuarnBullet::btTransform_setOrigin);
    c->addMethod("btTransform_setRotation", &JSOrvaQuarnBullet::btTransform_setRotation);
    c->addMethod("btTransform_getOrigin", &JSOrvaQuarnBullet::btTransform_getOrigin);
    c->addMethod("btTransform_getRotation", &JSOrvaQuarnBullet::btTransform_getRotation);
    c->addMethod("btTransform_setIdentity", &JSOrvaQuarnBullet::btTransform_setIdentity);
    c->addMethod("btTransform_equal", &JSOrvaQuarnBullet::btTransform_equal);
    c->addMethod("btMotionState_destroy", &JSOrvaQuarnBullet::btMotionState_destroy);
    c->addMethod("orvaMotionState_create", &JSOrvaQuarnBullet::orvaMotionState_create);
    c->addMethod("orvaMotionState_set_rigidBodyID", &JSOrvaQuarnBullet::orvaMotionState_set_rigidBodyID);
    c->addMethod("btCollisionObject_create", &JSOrvaQuarnBullet::btCollisionObject_create);
    c->addMethod("btCollisionObject_setContactProcessingThreshold",
                 &JSOrvaQuarnBullet::btCollisionObject_setContactProcessingThreshold);
    c->addMethod("btCollisionObject_setActivationState",
                 &JSOrvaQuarnBullet::btCollisionObject_setActivationState);
    c->addMethod("btCollisionObject_forceActivationState",
                 &JSOrvaQuarnBullet::btCollisionObject_forceActivationState);
    c->addMethod("btCollisionObject_activate", &JSOrvaQuarnBullet::btCollisionObject_activate);
    c->addMethod("btCollisionObject_isActive", &JSOrvaQuarnBullet::btCollisionObject_isActive);
    c->addMethod("btCollisionObject_setRestitution", &JSOrvaQuarnBullet::btCollisionObject_setRestitution);
    c->addMethod("btCollisionObject_setFriction", &JSOrvaQuarnBullet::btCollisionObject_setFriction);
    c->addMethod("btCollisionObject_setRollingFriction",
                 &JSOrvaQuarnBullet::btCollisionObject_setRollingFriction);
    c->addMethod("btCollisionObject_getCollisionFlags",
                 &JSOrvaQuarnBullet::btCollisionObject_getCollisionFlags);
    c->addMethod("btCollisionObject_setCollisionFlags",
                 &JSOrvaQuarnBullet::btCollisionObject_setCollisionFlags);
    c->addMethod("btCollisionObject_getWorldTransform",
                 &JSOrvaQuarnBullet::btCollisionObject_getWorldTransform);
    c->addMethod("btCollisionObject_setCollisionShape",
                 &JSOrvaQuarnBullet::btCollisionObject_setCollisionShape);
    c->addMethod("btCollisionObject_getCcdMotionThreshold",
                 &JSOrvaQuarnBullet::btCollisionObject_getCcdMotionThreshold);
    c->addMethod("btCollisionObject_getCcdSweptSphereRadius",
                 &JSOrvaQuarnBullet::btCollisionObject_getCcdSweptSphereRadius);
    c->addMethod("btCollisionObject_setCcdMotionThreshold",
                 &JSOrvaQuarnBullet::btCollisionObject_setCcdMotionThreshold);
    c->addMethod("btCollisionObject_setCcdSweptSphereRadius",
                 &JSOrvaQuarnBullet::btCollisionObject_setCcdSweptSphereRadius);
    c->addMethod("btCollisionObject_getUserIndex", &JSOrvaQuarnBullet::btCollisionObject_getUserIndex);
    c->addMethod("btCollisionObject_setUserIndex", &JSOrvaQuarnBullet::btCollisionObject_setUserIndex);
    c->addMethod("btCollisionObject_getActivationState",
                 &JSOrvaQuarnBullet::btCollisionObject_getActivationState);
    c->addMethod("btCollisionObject_setInterpolationAngularVelocity",
                 &JSOrvaQuarnBullet::btCollisionObject_setInterpolationAngularVelocity);
    c->addMethod("btCollisionObject_setInterpolationLinearVelocity",
                 &JSOrvaQuarnBullet::btCollisionObject_setInterpolationLinearVelocity);
    c->addMethod("btCollisionObject_destroy", &JSOrvaQuarnBullet::btCollisionObject_destroy);
    c->addMethod("btCollisionObject_setInterpolationWorldTransform",
                 &JSOrvaQuarnBullet::btCollisionObject_setInterpolationWorldTransform);
    c->addMethod("btCollisionObject_setWorldTransform",
                 &JSOrvaQuarnBullet::btCollisionObject_setWorldTransform);
    c->addMethod("btCollisionShape_getLocalScaling", &JSOrvaQuarnBullet::btCollisionShape_getLocalScaling);
    c->addMethod("btCollisionShape_setLocalScaling", &JSOrvaQuarnBullet::btCollisionShape_setLocalScaling);
    c->addMethod("btCollisionShape_calculateLocalInertia",
                 &JSOrvaQuarnBullet::btCollisionShape_calculateLocalInertia);
    c->addMethod("btCollisionShape_destroy", &JSOrvaQuarnBullet::btCollisionShape_destroy);
    c->addMethod("btBoxShape_create", &JSOrvaQuarnBullet::btBoxShape_create);
    c->addMethod("btCapsuleShape_create", &JSOrvaQuarnBullet::btCapsuleShape_create);
    c->addMethod("btCapsuleShapeX_create", &JSOrvaQuarnBullet::btCapsuleShapeX_create);
    c->addMethod("btCapsuleShapeZ_create", &JSOrvaQuarnBullet::btCapsuleShapeZ_create);
    c->addMethod("btCylinderShape_create", &JSOrvaQuarnBullet::btCylinderShape_create);
    c->addMethod("btCylinderShapeX_create", &JSOrvaQuarnBullet::btCylinderShapeX_create);
    c->addMethod("btCylinderShapeZ_create", &JSOrvaQuarnBullet::btCylinderShapeZ_create);
    c->addMethod("btSphereShape_create", &JSOrvaQuarnBullet::btSphereShape_create);
    c->addMethod("btConeShape_create", &JSOrvaQuarnBullet::btConeShape_create);
    c->addMethod("btConeShapeX_create", &JSOrvaQuarnBullet::btConeShapeX_create);
    c->addMethod("btConeShapeZ_create", &JSOrvaQuarnBullet::btConeShapeZ_create);
    c->addMethod("btStaticPlaneShape_create", &JSOrvaQuarnBullet::btStaticPlaneShape_create);
    c->addMethod("btGImpactShapeInterface_updateBound",
                 &JSOrvaQuarnBullet::btGImpactShapeInterface_updateBound);
    c->addMethod("btGImpactMeshShape_create", &JSOrvaQuarnBullet::btGImpactMeshShape_create);
    c->addMethod("btCompoundShape_create", &JSOrvaQuarnBullet::btCompoundShape_create);
    c->addMethod("btCompoundShape_addChildShape", &JSOrvaQuarnBullet::btCompoundShape_addChildShape);
    c->addMethod("btCompoundShape_removeChildShapeByIndex",
                 &JSOrvaQuarnBullet::btCompoundShape_removeChildShapeByIndex);
    c->addMethod("btCompoundShape_getChildShape", &JSOrvaQuarnBullet::btCompoundShape_getChildShape);
    c->addMethod("btCompoundShape_updateChildTransform",
                 &JSOrvaQuarnBullet::btCompoundShape_updateChildTransform);
    c->addMethod("btStridingMeshInterface_destroy", &JSOrvaQuarnBullet::btStridingMeshInterface_destroy);
    c->addMethod("btTriangleMesh_create", &JSOrvaQuarnBullet::btTriangleMesh_create);
    c->addMethod("btTriangleMesh_addTriangle", &JSOrvaQuarnBullet::btTriangleMesh_addTriangle);
    c->addMethod("btDefaultCollisionConfiguration_create",
                 &JSOrvaQuarnBullet::btDefaultCollisionConfiguration_create);
    c->addMethod("btDefaultCollisionConfiguration_destroy",
                 &JSOrvaQuarnBullet::btDefaultCollisionConfiguration_destroy);
    c->addMethod("btCollisionDispatcher_create", &JSOrvaQuarnBullet::btCollisionDispatcher_create);
    c->addMethod("btCollisionDispatcher_destroy", &JSOrvaQuarnBullet::btCollisionDispatcher_destroy);
    c->addMethod("btGImpactCollisionAlgorithm_RegisterAlgorithm",
                 &JSOrvaQuarnBullet::btGImpactCollisionAlgorithm_RegisterAlgorithm);
    c->addMethod("btDispatcher_getNumManifolds", &JSOrvaQuarnBullet::btDispatcher_getNumManifolds);
    c->addMethod("btDispatcher_getManifoldByIndexInternal",
                 &JSOrvaQuarnBullet::btDispatcher_getManifoldByIndexInternal);
    c->addMethod("btPersistentManifold_getBody0", &JSOrvaQuarnBullet::btPersistentManifold_getBody0);
    c->addMethod("btPersistentManifold_getBody1", &JSOrvaQuarnBullet::btPersistentManifold_getBody1);
    c->addMethod("btPersistentManifold_getNumContacts",
                 &JSOrvaQuarnBullet::btPersistentManifold_getNumContacts);
    c->addMethod("btPersistentManifold_getContactPoint",
                 &JSOrvaQuarnBullet::btPersistentManifold_getContactPoint);
    c->addMethod("btManifoldPoint_get_m_positionWorldOnA",
                 &JSOrvaQuarnBullet::btManifoldPoint_get_m_positionWorldOnA);
    c->addMethod("btManifoldPoint_get_m_positionWorldOnB",
                 &JSOrvaQuarnBullet::btManifoldPoint_get_m_positionWorldOnB);
    c->addMethod("btManifoldPoint_get_m_normalWorldOnB",
                 &JSOrvaQuarnBullet::btManifoldPoint_get_m_normalWorldOnB);
    c->addMethod("btManifoldPoint_getDistance", &JSOrvaQuarnBullet::btManifoldPoint_getDistance);
    c->addMethod("btDbvtBroadphase_create", &JSOrvaQuarnBullet::btDbvtBroadphase_create);
    c->addMethod("btDbvtBroadphase_getOverlappingPairCache",
                 &JSOrvaQuarnBullet::btDbvtBroadphase_getOverlappingPairCache);
    c->addMethod("btDbvtBroadphase_destroy", &JSOrvaQuarnBullet::btDbvtBroadphase_destroy);
    c->addMethod("btOverlappingPairCache_setInternalGhostPairCallback",
                 &JSOrvaQuarnBullet::btOverlappingPairCache_setInternalGhostPairCallback);
    c->addMethod("RayResultCallback_set_m_flags", &JSOrvaQuarnBullet::RayResultCallback_set_m_flags);
    c->addMethod("RayResultCallback_hasHit", &JSOrvaQuarnBullet::RayResultCallback_hasHit);
    // Bullet tests a pair when each side's group is in the other's mask. A ray with group 2 and
    // mask 1 meets an object with group 1 and mask 3, since 2 & 3 and 1 & 1 are both nonzero; with
    // object mask 1 it passes through.
    c->addMethod("RayResultCallback_set_m_collisionFilterGroup",
                 &JSOrvaQuarnBullet::RayResultCallback_set_m_collisionFilterGroup);
    c->addMethod("RayResultCallback_set_m_collisionFilterMask",
                 &JSOrvaQuarnBullet::RayResultCallback_set_m_collisionFilterMask);
    // The fraction runs from 0 at the ray's start to 1 at its end: 0.25 on a ray 8 units long is a
    // hit 2 units away. Bullet's ray hasHit looks at the collision object instead, so a callback
    // used again needs both fields reset.
    c->addMethod("RayResultCallback_get_m_closestHitFraction",
                 &JSOrvaQuarnBullet::RayResultCallback_get_m_closestHitFraction);
    c->addMethod("RayResultCallback_set_m_closestHitFraction",
                 &JSOrvaQuarnBullet::RayResultCallback_set_m_closestHitFraction);
    c->addMethod("RayResultCallback_get_m_collisionObject",
                 &JSOrvaQuarnBullet::RayResultCallback_get_m_collisionObject);
    c->addMethod("RayResultCallback_set_m_collisionObject",
                 &JSOrvaQuarnBullet::RayResultCallback_set_m_collisionObject);
    c->addMethod("ClosestRayResultCallback_create", &JSOrvaQuarnBullet::ClosestRayResultCallback_create);
    c->addMethod("ClosestRayResultCallback_get_m_rayFromWorld",
                 &JSOrvaQuarnBullet::ClosestRayResultCallback_get_m_rayFromWorld);
    c->addMethod("ClosestRayResultCallback_get_m_rayToWorld",
                 &JSOrvaQuarnBullet::ClosestRayResultCallback_get_m_rayToWorld);
    c->addMethod("ClosestRayResultCallback_get_m_hitNormalWorld",
                 &JSOrvaQuarnBullet::ClosestRayResultCallback_get_m_hitNormalWorld);
    c->addMethod("ClosestRayResultCallback_get_m_hitPointWorld",
                 &JSOrvaQuarnBullet::ClosestRayResultCallback_get_m_hitPointWorld);
    // Bullet computes the hit point by interpolating between these two ends, so they must equal
    // the ends given to the ray test. From x = 0 to x = 10 with fraction 0.25 the point is x =
    // 2.5.
    c->addMethod("ClosestRayResultCallback_set_m_rayFromWorld",
                 &JSOrvaQuarnBullet::ClosestRayResultCallback_set_m_rayFromWorld);
    c->addMethod("ClosestRayResultCallback_set_m_rayToWorld",
                 &JSOrvaQuarnBullet::ClosestRayResultCallback_set_m_rayToWorld);
    c->addMethod("AllHitsRayResultCallback_create", &JSOrvaQuarnBullet::AllHitsRayResultCallback_create);
    c->addMethod("AllHitsRayResultCallback_get_m_rayFromWorld",
                 &JSOrvaQuarnBullet::AllHitsRayResultCallback_get_m_rayFromWorld);
    c->addMethod("AllHitsRayResultCallback_get_m_rayToWorld",
                 &JSOrvaQuarnBullet::AllHitsRayResultCallback_get_m_rayToWorld);
    c->addMethod("AllHitsRayResultCallback_set_m_rayFromWorld",
                 &JSOrvaQuarnBullet::AllHitsRayResultCallback_set_m_rayFromWorld);
    c->addMethod("AllHitsRayResultCallback_set_m_rayToWorld",
                 &JSOrvaQuarnBullet::AllHitsRayResultCallback_set_m_rayToWorld);
    // These four getters expose parallel arrays: index n in each belongs to the same hit. Bullet
    // appends hits as it finds them, so index 0 need not be the nearest; compare the fractions for
    // that.
    c->addMethod("AllHitsRayResultCallback_get_m_hitPointWorld",
                 &JSOrvaQuarnBullet::AllHitsRayResultCallback_get_m_hitPointWorld);
    c->addMethod("AllHitsRayResultCallback_get_m_hitNormalWorld",
                 &JSOrvaQuarnBullet::AllHitsRayResultCallback_get_m_hitNormalWorld);
    c->addMethod("AllHitsRayResultCallback_get_m_collisionObjects",
                 &JSOrvaQuarnBullet::AllHitsRayResultCallback_get_m_collisionObjects);
    c->addMethod("AllHitsRayResultCallback_get_m_hitFractions",
                 &JSOrvaQuarnBullet::AllHitsRayResultCallback_get_m_hitFractions);
    // Unlike the ray version, Bullet's convex hasHit tests whether the closest fraction is below
    // 1, so setting the fraction back to 1 clears the hit.
    c->addMethod("ConvexResultCallback_hasHit", &JSOrvaQuarnBullet::ConvexResultCallback_hasHit);
    c->addMethod("ConvexResultCallback_set_m_collisionFilterGroup",
                 &JSOrvaQuarnBullet::ConvexResultCallback_set_m_collisionFilterGroup);
    c->addMethod("ConvexResultCallback_set_m_collisionFilterMask",
                 &JSOrvaQuarnBullet::ConvexResultCallback_set_m_collisionFilterMask);
    c->addMethod("ConvexResultCallback_get_m_closestHitFraction",
                 &JSOrvaQuarnBullet::ConvexResultCallback_get_m_closestHitFraction);
    c->addMethod("ConvexResultCallback_set_m_closestHitFraction",
                 &JSOrvaQuarnBullet::ConvexResultCallback_set_m_closestHitFraction);
    c->addMethod("ClosestConvexResultCallback_create",
                 &JSOrvaQuarnBullet::ClosestConvexResultCallback_create);
    c->addMethod("ClosestConvexResultCallback_get_m_hitNormalWorld",
                 &JSOrvaQuarnBullet::ClosestConvexResultCallback_get_m_hitNormalWorld);
    c->addMethod("ClosestConvexResultCallback_get_m_hitPointWorld",
                 &JSOrvaQuarnBullet::ClosestConvexResultCallback_get_m_hitPointWorld);
    c->addMethod("ClosestConvexResultCallback_get_m_hitCollisionObject",
                 &JSOrvaQuarnBullet::ClosestConvexResultCallback_get_m_hitCollisionObject);
    c->addMethod("ClosestConvexResultCallback_set_m_hitCollisionObject",
                 &JSOrvaQuarnBullet::ClosestConvexResultCallback_set_m_hitCollisionObject);
    c->addMethod("AllConvexResultCallback_create", &JSOrvaQuarnBullet::AllConvexResultCallback_create);
    c->addMethod("AllConvexResultCallback_get_m_hitNormalWorld",
                 &JSOrvaQuarnBullet::AllConvexResultCallback_get_m_hitNormalWorld);
    c->addMethod("AllConvexResultCallback_get_m_hitPointWorld",
                 &JSOrvaQuarnBullet::AllConvexResultCallback_get_m_hitPointWorld);
    c->addMethod("AllConvexResultCallback_get_m_hitFractions",
                 &JSOrvaQuarnBullet::AllConvexResultCallback_get_m_hitFractions);
    c->addMethod("AllConvexResultCallback_get_m_collisionObjects",
                 &JSOrvaQuarnBullet::AllConvexResultCallback_get_m_collisionObjects);
    c->addMethod("tBtCollisionObjectArray_size", &JSOrvaQuarnBullet::tBtCollisionObjectArray_size);
    c->addMethod("tBtCollisionObjectArray_at", &JSOrvaQuarnBullet::tBtCollisionObjectArray_at);
    // Bullet's all-hits ray callback appends to its arrays and does not empty them, so one used
    // for a second test still holds the first test's hits until the arrays are cleared.
    c->addMethod("tBtCollisionObjectArray_clear", &JSOrvaQuarnBullet::tBtCollisionObjectArray_clear);
    c->addMethod("tVector3Array_at", &JSOrvaQuarnBullet::tVector3Array_at);
    c->addMethod("tVector3Array_clear", &JSOrvaQuarnBullet::tVector3Array_clear);
    c->addMethod("tScalarArray_clear", &JSOrvaQuarnBullet::tScalarArray_clear);
    c->addMethod("tScalarArray_at", &JSOrvaQuarnBullet::tScalarArray_at);
    // Bullet's body constructor copies the numbers out of the construction info and keeps no
    // pointer to it. The shape and motion state named in it are kept by pointer and have to
    // outlive the body.
    c->addMethod("btRigidBodyConstructionInfo_create",
                 &JSOrvaQuarnBullet::btRigidBodyConstructionInfo_create);
    c->addMethod("btRigidBodyConstructionInfo_destroy",
                 &JSOrvaQuarnBullet::btRigidBodyConstructionInfo_destroy);
    c->addMethod("btRigidBody_create", &JSOrvaQuarnBullet::btRigidBody_create);
    c->addMethod("btRigidBody_setCenterOfMassTransform",
                 &JSOrvaQuarnBullet::btRigidBody_setCenterOfMassTransform);
    c->addMethod("btRigidBody_setSleepingThresholds", &JSOrvaQuarnBullet::btRigidBody_setSleepingThresholds);
    c->addMethod("btRigidBody_getLinearSleepingThreshold",
                 &JSOrvaQuarnBullet::btRigidBody_getLinearSleepingThreshold);
    c->addMethod("btRigidBody_getAngularSleepingThreshold",
                 &JSOrvaQuarnBullet::btRigidBody_getAngularSleepingThreshold);
    c->addMethod("btRigidBody_setDamping", &JSOrvaQuarnBullet::btRigidBody_setDamping);
    // Mass 0 makes a body static in Bullet. This call sets the inertia in the body's own axes;
    // updateInertiaTensor then derives the world-space tensor from it and the current rotation, so
    // it belongs after a change of mass or rotation.
    c->addMethod("btRigidBody_setMassProps", &JSOrvaQuarnBullet::btRigidBody_setMassProps);
    c->addMethod("btRigidBody_setLinearFactor", &JSOrvaQuarnBullet::btRigidBody_setLinearFactor);
    c->addMethod("btRigidBody_setLinearVelocity", &JSOrvaQuarnBullet::btRigidBody_setLinearVelocity);
    c->addMethod("btRigidBody_setAngularVelocity", &JSOrvaQuarnBullet::btRigidBody_setAngularVelocity);
    c->addMethod("btRigidBody_setAngularFactor", &JSOrvaQuarnBullet::btRigidBody_setAngularFactor);
    // Adding a non-static body to a world overwrites its gravity with the world's, unless the
    // body's flags turn that off, so gravity of its own is set after the add.
    c->addMethod("btRigidBody_setGravity", &JSOrvaQuarnBullet::btRigidBody_setGravity);
    c->addMethod("btRigidBody_applyTorque", &JSOrvaQuarnBullet::btRigidBody_applyTorque);
    // A force acts over the next step, an impulse at once. On mass 2, a force of 10 over 1/60 s
    // adds about 0.083 to the speed; an impulse of 10 adds 5.
    c->addMethod("btRigidBody_applyCentralForce", &JSOrvaQuarnBullet::btRigidBody_applyCentralForce);
    c->addMethod("btRigidBody_applyTorqueImpulse", &JSOrvaQuarnBullet::btRigidBody_applyTorqueImpulse);
    c->addMethod("btRigidBody_applyCentralImpulse", &JSOrvaQuarnBullet::btRigidBody_applyCentralImpulse);
    c->addMethod("btRigidBody_applyForce", &JSOrvaQuarnBullet::btRigidBody_applyForce);
    c->addMethod("btRigidBody_applyImpulse", &JSOrvaQuarnBullet::btRigidBody_applyImpulse);
    c->addMethod("btRigidBody_updateInertiaTensor", &JSOrvaQuarnBullet::btRigidBody_updateInertiaTensor);
    c->addMethod("btRigidBody_getLinearVelocity", &JSOrvaQuarnBullet::btRigidBody_getLinearVelocity);
    c->addMethod("btRigidBody_getAngularVelocity", &JSOrvaQuarnBullet::btRigidBody_getAngularVelocity);
    c->addMethod("btRigidBody_getGravity", &JSOrvaQuarnBullet::btRigidBody_getGravity);
    c->addMethod("btRigidBody_getTotalForce", &JSOrvaQuarnBullet::btRigidBody_getTotalForce);
    c->addMethod("btRigidBody_getTotalTorque", &JSOrvaQuarnBullet::btRigidBody_getTotalTorque);
    c->addMethod("btRigidBody_getFlags", &JSOrvaQuarnBullet::btRigidBody_getFlags);
    c->addMethod("btRigidBody_setFlags", &JSOrvaQuarnBullet::btRigidBody_setFlags);
    c->addMethod("btRigidBody_clearForces", &JSOrvaQuarnBullet::btRigidBody_clearForces);
    c->addMethod("btSequentialImpulseConstraintSolver_create",
                 &JSOrvaQuarnBullet::btSequentialImpulseConstraintSolver_create);
    c->addMethod("btCollisionWorld_get_m_useContinuous",
                 &JSOrvaQuarnBullet::btCollisionWorld_get_m_useContinuous);
    c->addMethod("btCollisionWorld_set_m_useContinuous",
                 &JSOrvaQuarnBullet::btCollisionWorld_set_m_useContinuous);
    c->addMethod("btCollisionWorld_rayTest", &JSOrvaQuarnBullet::btCollisionWorld_rayTest);
    c->addMethod("btCollisionWorld_getDispatchInfo", &JSOrvaQuarnBullet::btCollisionWorld_getDispatchInfo);
    c->addMethod("btCollisionWorld_addCollisionObject",
                 &JSOrvaQuarnBullet::btCollisionWorld_addCollisionObject);
    c->addMethod("btCollisionWorld_removeCollisionObject",
                 &JSOrvaQuarnBullet::btCollisionWorld_removeCollisionObject);
    c->addMethod("btCollisionWorld_convexSweepTest", &JSOrvaQuarnBullet::btCollisionWorld_convexSweepTest);
    c->addMethod("btCollisionWorld_destroy", &JSOrvaQuarnBullet::btCollisionWorld_destroy);
    // The prefix is part of the script name: in Bullet itself constraints are added to
    // btDynamicsWorld, not to btCollisionWorld.
    c->addMethod("btCollisionWorld_addConstraint", &JSOrvaQuarnBullet::btCollisionWorld_addConstraint);
    c->addMethod("btCollisionWorld_removeConstraint", &JSOrvaQuarnBullet::btCollisionWorld_removeConstraint);
    c->addMethod("btDynamicsWorld_addAction", &JSOrvaQuarnBullet::btDynamicsWorld_addAction);
    c->addMethod("btDynamicsWorld_removeAction", &JSOrvaQuarnBullet::btDynamicsWorld_removeAction);
    c->addMethod("btDynamicsWorld_getSolverInfo", &JSOrvaQuarnBullet::btDynamicsWorld_getSolverInfo);
    c->addMethod("btDiscreteDynamicsWorld_create", &JSOrvaQuarnBullet::btDiscreteDynamicsWorld_create);
    c->addMethod("btDiscreteDynamicsWorld_setGravity",
                 &JSOrvaQuarnBullet::btDiscreteDynamicsWorld_setGravity);
    c->addMethod("btDiscreteDynamicsWorld_getGravity",
                 &JSOrvaQuarnBullet::btDiscreteDynamicsWorld_getGravity);
    c->addMethod("btDiscreteDynamicsWorld_addRigidBody",
                 &JSOrvaQuarnBullet::btDiscreteDynamicsWorld_addRigidBody);
    c->addMethod("btDiscreteDynamicsWorld_removeRigidBody",
                 &JSOrvaQuarnBullet::btDiscreteDynamicsWorld_removeRigidBody);
    // Bullet cuts the elapsed time into fixed substeps and drops what exceeds the allowed number.
    // With 1/60 s substeps, 0.1 s needs 6; if 4 are allowed, the time of the other 2 is lost and
    // the simulation runs slow.
    c->addMethod("btDiscreteDynamicsWorld_stepSimulation",
                 &JSOrvaQuarnBullet::btDiscreteDynamicsWorld_stepSimulation);
    c->addMethod("btDiscreteDynamicsWorld_clearForces",
                 &JSOrvaQuarnBullet::btDiscreteDynamicsWorld_clearForces);
    c->addMethod("btDiscreteDynamicsWorld_setApplySpeculativeContactRestitution",
                 &JSOrvaQuarnBullet::btDiscreteDynamicsWorld_setApplySpeculativeContactRestitution);
    c->addMethod("btDiscreteDynamicsWorld_getApplySpeculativeContactRestitution",
                 &JSOrvaQuarnBullet::btDiscreteDynamicsWorld_getApplySpeculativeContactRestitution);
    c->addMethod("btPairCachingGhostObject_create", &JSOrvaQuarnBullet::btPairCachingGhostObject_create);
    c->addMethod("btGhostPairCallback_create", &JSOrvaQuarnBullet::btGhostPairCallback_create);
    c->addMethod("btKinematicCharacterController_create",
                 &JSOrvaQuarnBullet::btKinematicCharacterController_create);
    c->addMethod("btKinematicCharacterController_setWalkDirection",
                 &JSOrvaQuarnBullet::btKinematicCharacterController_setWalkDirection);
    c->addMethod("btKinematicCharacterController_jump",
                 &JSOrvaQuarnBullet::btKinematicCharacterController_jump);
    c->addMethod("btKinematicCharacterController_setGravity",
                 &JSOrvaQuarnBullet::btKinematicCharacterController_setGravity);
    c->addMethod("btKinematicCharacterController_setUp",
                 &JSOrvaQuarnBullet::btKinematicCharacterController_setUp);
    c->addMethod("btKinematicCharacterController_setFallSpeed",
                 &JSOrvaQuarnBullet::btKinematicCharacterController_setFallSpeed);
    c->addMethod("btKinematicCharacterController_setJumpSpeed",
                 &JSOrvaQuarnBullet::btKinematicCharacterController_setJumpSpeed);
    c->addMethod("btKinematicCharacterController_setStepHeight",
                 &JSOrvaQuarnBullet::btKinematicCharacterController_setStepHeight);
    c->addMethod("btKinematicCharacterController_setMaxSlope",
                 &JSOrvaQuarnBullet::btKinematicCharacterController_setMaxSlope);
    c->addMethod("btKinematicCharacterController_onGround",
                 &JSOrvaQuarnBullet::btKinematicCharacterController_onGround);
    c->addMethod("btKinematicCharacterController_destroy",
                 &JSOrvaQuarnBullet::btKinematicCharacterController_destroy);
    c->addMethod("btTypedConstraint_setEnabled", &JSOrvaQuarnBullet::btTypedConstraint_setEnabled);
    // The constraint keeps a bare pointer to the feedback object and the solver writes through it
    // during a step, so the feedback must live as long as it is attached.
    c->addMethod("btTypedConstraint_setJointFeedback",
                 &JSOrvaQuarnBullet::btTypedConstraint_setJointFeedback);
    c->addMethod("btTypedConstraint_getJointFeedback",
                 &JSOrvaQuarnBullet::btTypedConstraint_getJointFeedback);
    c->addMethod("btTypedConstraint_enableFeedback", &JSOrvaQuarnBullet::btTypedConstraint_enableFeedback);
    c->addMethod("btTypedConstraint_setParam", &JSOrvaQuarnBullet::btTypedConstraint_setParam);
    c->addMethod("btTypedConstraint_setOverrideNumSolverIterations",
                 &JSOrvaQuarnBullet::btTypedConstraint_setOverrideNumSolverIterations);
    c->addMethod("btTypedConstraint_destroy", &JSOrvaQuarnBullet::btTypedConstraint_destroy);
    c->addMethod("btJointFeedback_create", &JSOrvaQuarnBullet::btJointFeedback_create);
    c->addMethod("btJointFeedback_destroy", &JSOrvaQuarnBullet::btJointFeedback_destroy);
    c->addMethod("btJointFeedback_getAppliedForceBodyA",
                 &JSOrvaQuarnBullet::btJointFeedback_getAppliedForceBodyA);
    c->addMethod("btJointFeedback_getAppliedForceBodyB",
                 &JSOrvaQuarnBullet::btJointFeedback_getAppliedForceBodyB);
    c->addMethod("btJointFeedback_getAppliedTorqueBodyA",
                 &JSOrvaQuarnBullet::btJointFeedback_getAppliedTorqueBodyA);
    c->addMethod("btJointFeedback_getAppliedTorqueBodyB",
                 &JSOrvaQuarnBullet::btJointFeedback_getAppliedTorqueBodyB);
    c->addMethod("btFixedConstraint_create", &JSOrvaQuarnBullet::btFixedConstraint_create);
    c->addMethod("btGeneric6DofSpring2Constraint_create",
                 &JSOrvaQuarnBullet::btGeneric6DofSpring2Constraint_create);
    c->addMethod("btGeneric6DofSpring2Constraint_setAxis",
                 &JSOrvaQuarnBullet::btGeneric6DofSpring2Constraint_setAxis);
    // Axes 0 to 2 are translations and 3 to 5 rotations. Equal limits lock an axis, a lower limit
    // below the upper one bounds it, and a lower limit above the upper one leaves it free.
    c->addMethod("btGeneric6DofSpring2Constraint_setLimit",
                 &JSOrvaQuarnBullet::btGeneric6DofSpring2Constraint_setLimit);
    c->addMethod("btGeneric6DofSpring2Constraint_enableSpring",
                 &JSOrvaQuarnBullet::btGeneric6DofSpring2Constraint_enableSpring);
    c->addMethod("btGeneric6DofSpring2Constraint_enableMotor",
                 &JSOrvaQuarnBullet::btGeneric6DofSpring2Constraint_enableMotor);
    c->addMethod("btGeneric6DofSpring2Constraint_setServo",
                 &JSOrvaQuarnBullet::btGeneric6DofSpring2Constraint_setServo);
    c->addMethod("btGeneric6DofSpring2Constraint_setBounce",
                 &JSOrvaQuarnBullet::btGeneric6DofSpring2Constraint_setBounce);
    c->addMethod("btGeneric6DofSpring2Constraint_setEquilibriumPoint",
                 &JSOrvaQuarnBullet::btGeneric6DofSpring2Constraint_setEquilibriumPoint);
    c->addMethod("btGeneric6DofSpring2Constraint_setTargetVelocity",
                 &JSOrvaQuarnBullet::btGeneric6DofSpring2Constraint_setTargetVelocity);
    c->addMethod("btGeneric6DofSpring2Constraint_setServoTarget",
                 &JSOrvaQuarnBullet::btGeneric6DofSpring2Constraint_setServoTarget);
    c->addMethod("btGeneric6DofSpring2Constraint_setMaxMotorForce",
                 &JSOrvaQuarnBullet::btGeneric6DofSpring2Constraint_setMaxMotorForce);
    c->addMethod("btGeneric6DofSpring2Constraint_setStiffness",
                 &JSOrvaQuarnBullet::btGeneric6DofSpring2Constraint_setStiffness);
    c->addMethod("btGeneric6DofSpring2Constraint_setDamping",
                 &JSOrvaQuarnBullet::btGeneric6DofSpring2Constraint_setDamping);
    c->addMethod("btGeneric6DofSpring2Constraint_setFrames",
                 &JSOrvaQuarnBullet::btGeneric6DofSpring2Constraint_setFrames);
}

// ---- values and motion states ----

int64_t JSOrvaQuarnBullet::btVector3_create(float x, float y, float z) {
    // ph::own gives the new object to the handle table, so script holds a number and the table
    // holds the pointer.
    return ph::own(new btVector3(x, y, z));
}
// Writes in place. If the handle names a vector inside another object, such as an origin from
// btTransform_getOrigin, that object changes with it.
void JSOrvaQuarnBullet::btVector3_setValue(int64_t v, float x, float y, float z) {
    // Declares p as the btVector3 behind v, or leaves the function when the handle does not give
    // one. The last argument is the value returned then; it is empty in a void function.
    QB_ARG(btVector3, p, v, );
    p->setValue(x, y, z);
}
float JSOrvaQuarnBullet::btVector3_x(int64_t v) {
    // A refused handle reads as 0, the same as a component that is 0, so the result alone does not
    // tell script whether the handle was good.
    QB_ARG(btVector3, p, v, 0);
    return p->x();
}
float JSOrvaQuarnBullet::btVector3_y(int64_t v) {
    QB_ARG(btVector3, p, v, 0);
    return p->y();
}
float JSOrvaQuarnBullet::btVector3_z(int64_t v) {
    QB_ARG(btVector3, p, v, 0);
    return p->z();
}
// The components are stored as given, with w last and no normalising. (0, 0, 0, 1) is no rotation;
// 90 degrees about y is about (0, 0.7071, 0, 0.7071).
int64_t JSOrvaQuarnBullet::btQuaternion_create(float x, float y, float z, float w) {
    return ph::own(new btQuaternion(x, y, z, w));
}
void JSOrvaQuarnBullet::btQuaternion_setValue(int64_t q, float x, float y, float z, float w) {
    QB_ARG(btQuaternion, p, q, );
    p->setValue(x, y, z, w);
}
float JSOrvaQuarnBullet::btQuaternion_x(int64_t q) {
    QB_ARG(btQuaternion, p, q, 0);
    return p->x();
}
float JSOrvaQuarnBullet::btQuaternion_y(int64_t q) {
    QB_ARG(btQuaternion, p, q, 0);
    return p->y();
}
float JSOrvaQuarnBullet::btQuaternion_z(int64_t q) {
    QB_ARG(btQuaternion, p, q, 0);
    return p->z();
}
float JSOrvaQuarnBullet::btQuaternion_w(int64_t q) {
    QB_ARG(btQuaternion, p, q, 0);
    return p->w();
}
int64_t JSOrvaQuarnBullet::btTransform_create() {
    // Bullet's default constructor leaves basis and origin unset. Script has to call
    // btTransform_setIdentity, or set both rotation and origin, before the transform is read.
    return ph::own(new btTransform());
}
void JSOrvaQuarnBullet::btTransform_setOrigin(int64_t t, int64_t origin) {
    QB_ARG(btTransform, p, t, );
    // Both handles are resolved before anything is written, so one bad argument leaves the
    // transform as it was. The other setters that take two or more handles work the same way.
    QB_ARG(btVector3, o, origin, );
    p->setOrigin(*o);
}
// Bullet divides by the squared length while building the matrix, so (0, 2, 0, 2) gives the same
// 90 degrees about y as its unit form. A quaternion of length 0 has no rotation to give and must
// not be passed.
void JSOrvaQuarnBullet::btTransform_setRotation(int64_t t, int64_t rotation) {
    QB_ARG(btTransform, p, t, );
    QB_ARG(btQuaternion, q, rotation, );
    p->setRotation(*q);
}
// The handle is a view into the transform, not a copy: the origin lies 48 bytes in, after three
// 16-byte matrix rows. It follows later setOrigin calls and is refused once the transform is
// destroyed.
int64_t JSOrvaQuarnBullet::btTransform_getOrigin(int64_t t) {
    QB_ARG(btTransform, p, t, 0);
    return ph::member(t, &p->getOrigin());
}
int64_t JSOrvaQuarnBullet::btTransform_getRotation(int64_t t) {
    QB_ARG(btTransform, p, t, 0);
    // A transform stores a matrix, so the quaternion is computed and has no address inside it; the
    // static gives it one. The next call overwrites it: after reading transform A and then B, both
    // results are the same handle and read as B's rotation. Copy the components to keep them.
    static btQuaternion s_rotation;
    s_rotation = p->getRotation();
    return ph::resultStatic(&s_rotation);
}
void JSOrvaQuarnBullet::btTransform_setIdentity(int64_t t) {
    QB_ARG(btTransform, p, t, );
    p->setIdentity();
}
void JSOrvaQuarnBullet::btTransform_equal(int64_t, int64_t) {
    // No caller relies on an effect; comparing would give nothing to return.
}
void JSOrvaQuarnBullet::btMotionState_destroy(int64_t motionState) {
    // Asked for by the base class, so a handle to a derived motion state is accepted. __func__
    // passes this function's name along with the request.
    ph::destroy<btMotionState>(motionState, __func__);
}
int64_t JSOrvaQuarnBullet::orvaMotionState_create() {
    return ph::own(new OrvaMotionState());
}
void JSOrvaQuarnBullet::orvaMotionState_set_rigidBodyID(int64_t motionState, int id) {
    // Needs an OrvaMotionState in particular; a handle to another kind of motion state is refused.
    // The id is stored as it comes, with no check that it names a body.
    QB_ARG(OrvaMotionState, p, motionState, );
    p->rigidBodyID = id;
}

// ---- collision objects ----

int64_t JSOrvaQuarnBullet::btCollisionObject_create() {
    // Starts without a shape. One must be set before the object enters a world, because Bullet
    // computes the broadphase box from it.
    return ph::own(new btCollisionObject());
}
// Contacts farther apart than this distance are left out by the constraint solver. For a pair,
// Bullet uses the smaller of the two objects' thresholds.
void JSOrvaQuarnBullet::btCollisionObject_setContactProcessingThreshold(int64_t o, float threshold) {
    QB_ARG(btCollisionObject, p, o, );
    p->setContactProcessingThreshold(threshold);
}
// Bullet ignores this call while the object is in state 4 (deactivation disabled) or 5 (simulation
// disabled). Leaving those two states takes btCollisionObject_forceActivationState.
void JSOrvaQuarnBullet::btCollisionObject_setActivationState(int64_t o, int state) {
    QB_ARG(btCollisionObject, p, o, );
    p->setActivationState(state);
}
// Writes the state whatever the current one is, which makes it the way into and out of states 4
// and 5.
void JSOrvaQuarnBullet::btCollisionObject_forceActivationState(int64_t o, int state) {
    QB_ARG(btCollisionObject, p, o, );
    p->forceActivationState(state);
}
// Wakes the object and restarts its sleep timer. Static and kinematic objects are skipped unless
// forceActivation is true.
void JSOrvaQuarnBullet::btCollisionObject_activate(int64_t o, bool forceActivation) {
    QB_ARG(btCollisionObject, p, o, );
    p->activate(forceActivation);
}
// False for a sleeping object and for one whose simulation is disabled, and also for a refused
// handle.
bool JSOrvaQuarnBullet::btCollisionObject_isActive(int64_t o) {
    QB_ARG(btCollisionObject, p, o, false);
    return p->isActive();
}
// Bullet by default multiplies the values of the two touching objects: 0.5 against 0.5 bounces
// with 0.25, and a 0 on either side removes the bounce.
void JSOrvaQuarnBullet::btCollisionObject_setRestitution(int64_t o, float value) {
    QB_ARG(btCollisionObject, p, o, );
    p->setRestitution(value);
}
// Multiplied with the other object's value as well, so 0.5 on 0.8 gives 0.4; Bullet limits the
// product to the range -10 to 10.
void JSOrvaQuarnBullet::btCollisionObject_setFriction(int64_t o, float value) {
    QB_ARG(btCollisionObject, p, o, );
    p->setFriction(value);
}
// Resists rolling instead of sliding. Without it a round shape on a flat floor can keep rolling,
// since ordinary friction does not slow a pure roll.
void JSOrvaQuarnBullet::btCollisionObject_setRollingFriction(int64_t o, float value) {
    QB_ARG(btCollisionObject, p, o, );
    p->setRollingFriction(value);
}
int JSOrvaQuarnBullet::btCollisionObject_getCollisionFlags(int64_t o) {
    QB_ARG(btCollisionObject, p, o, 0);
    return p->getCollisionFlags();
}
// Replaces the whole mask, so bits that should stay have to be read first. To add 4 (no contact
// response) to a static object, read 1 and write 5; writing 4 alone would clear the static bit.
void JSOrvaQuarnBullet::btCollisionObject_setCollisionFlags(int64_t o, int flags) {
    QB_ARG(btCollisionObject, p, o, );
    p->setCollisionFlags(flags);
}
// Gives a view of the pose inside the object, so the same handle shows the new pose after a
// simulation step. Writing through it skips setWorldTransform, and with it the revision counter
// Bullet raises there.
int64_t JSOrvaQuarnBullet::btCollisionObject_getWorldTransform(int64_t o) {
    QB_ARG(btCollisionObject, p, o, 0);
    return ph::member(o, &p->getWorldTransform());
}
void JSOrvaQuarnBullet::btCollisionObject_setCollisionShape(int64_t o, int64_t shape) {
    QB_ARG(btCollisionObject, p, o, );
    QB_ARG(btCollisionShape, s, shape, );
    // Bullet keeps the shape's pointer and not a copy, so the pair is checked before the object is
    // touched. A refusal leaves the old shape in place.
    if (!ph::canSetShape(p, s)) return ph::refused(__func__);
    p->setCollisionShape(s);
}
float JSOrvaQuarnBullet::btCollisionObject_getCcdMotionThreshold(int64_t o) {
    QB_ARG(btCollisionObject, p, o, 0);
    return p->getCcdMotionThreshold();
}
float JSOrvaQuarnBullet::btCollisionObject_getCcdSweptSphereRadius(int64_t o) {
    QB_ARG(btCollisionObject, p, o, 0);
    return p->getCcdSweptSphereRadius();
}
// Bullet sweeps a body only if it moves farther than this in one step, and 0 turns the sweep off.
// With 0.5 and 1/60 s steps, 60 units per second moves 1 unit and is swept; 15 moves 0.25 and is
// not.
void JSOrvaQuarnBullet::btCollisionObject_setCcdMotionThreshold(int64_t o, float value) {
    QB_ARG(btCollisionObject, p, o, );
    p->setCcdMotionThreshold(value);
}
// The sweep uses a sphere of this radius in place of the real shape, so it should fit inside that
// shape; a larger one would stop the body before it touches.
void JSOrvaQuarnBullet::btCollisionObject_setCcdSweptSphereRadius(int64_t o, float value) {
    QB_ARG(btCollisionObject, p, o, );
    p->setCcdSweptSphereRadius(value);
}
int JSOrvaQuarnBullet::btCollisionObject_getUserIndex(int64_t o) {
    // Bullet starts the index at -1, while a refused handle gives 0, which may also be an index
    // that script has set.
    QB_ARG(btCollisionObject, p, o, 0);
    return p->getUserIndex();
}
void JSOrvaQuarnBullet::btCollisionObject_setUserIndex(int64_t o, int index) {
    QB_ARG(btCollisionObject, p, o, );
    p->setUserIndex(index);
}
int JSOrvaQuarnBullet::btCollisionObject_getActivationState(int64_t o) {
    // Bullet's states are numbered 1 to 5, so 0 means that the handle was refused.
    QB_ARG(btCollisionObject, p, o, 0);
    return p->getActivationState();
}
// Sets the velocity used to work out poses between steps, not the one the simulation moves a body
// with; for that there is btRigidBody_setAngularVelocity.
void JSOrvaQuarnBullet::btCollisionObject_setInterpolationAngularVelocity(int64_t o, int64_t velocity) {
    QB_ARG(btCollisionObject, p, o, );
    QB_ARG(btVector3, v, velocity, );
    p->setInterpolationAngularVelocity(*v);
}
void JSOrvaQuarnBullet::btCollisionObject_setInterpolationLinearVelocity(int64_t o, int64_t velocity) {
    QB_ARG(btCollisionObject, p, o, );
    QB_ARG(btVector3, v, velocity, );
    p->setInterpolationLinearVelocity(*v);
}
void JSOrvaQuarnBullet::btCollisionObject_destroy(int64_t o) {
    // Accepts rigid bodies and ghost objects too, since both derive from btCollisionObject. Their
    // member handles, such as the world transform, end with them.
    ph::destroy<btCollisionObject>(o, __func__);
}
// This second pose is the one Bullet extrapolates from when it fills motion states. On a teleport,
// set it together with the world transform, or the drawn object can start from the old place.
void JSOrvaQuarnBullet::btCollisionObject_setInterpolationWorldTransform(int64_t o, int64_t transform) {
    QB_ARG(btCollisionObject, p, o, );
    QB_ARG(btTransform, t, transform, );
    p->setInterpolationWorldTransform(*t);
}
// Copies the pose into the object at once; the interpolation pose and the velocities keep their
// old values.
void JSOrvaQuarnBullet::btCollisionObject_setWorldTransform(int64_t o, int64_t transform) {
    QB_ARG(btCollisionObject, p, o, );
    QB_ARG(btTransform, t, transform, );
    p->setWorldTransform(*t);
}

// ---- shapes and meshes ----

int64_t JSOrvaQuarnBullet::btCollisionShape_getLocalScaling(int64_t shape) {
    QB_ARG(btCollisionShape, p, shape, 0);
    // Works when Bullet returns a reference to a field of the shape itself, since a member handle
    // needs an address inside its owner.
    return ph::member(shape, &p->getLocalScaling());
}
// Sets the scale and does not multiply it: 2 followed by 3 gives 3. A GImpact shape also needs
// btGImpactShapeInterface_updateBound afterwards, because its stored bounds are out of date.
void JSOrvaQuarnBullet::btCollisionShape_setLocalScaling(int64_t shape, int64_t scaling) {
    QB_ARG(btCollisionShape, p, shape, );
    QB_ARG(btVector3, v, scaling, );
    p->setLocalScaling(*v);
}
// The result is written into the vector passed as inertia, so script creates that vector first and
// reads it afterwards. A box with half extents (1, 1, 1) and mass 12 gives 12 / 12 * (2 * 2 + 2 *
// 2) = 8 on each axis.
void JSOrvaQuarnBullet::btCollisionShape_calculateLocalInertia(int64_t shape, float mass, int64_t inertia) {
    QB_ARG(btCollisionShape, p, shape, );
    QB_ARG(btVector3, v, inertia, );
    p->calculateLocalInertia(mass, *v);
}
void JSOrvaQuarnBullet::btCollisionShape_destroy(int64_t shape) {
    // One call serves all the shape classes, because the handle carries the real type and is
    // matched against the base class.
    ph::destroy<btCollisionShape>(shape, __func__);
}
// Half extents run from the centre to the faces, so (1, 2, 3) makes a box of 2 by 4 by 6. The
// vector is read here and may be destroyed afterwards.
int64_t JSOrvaQuarnBullet::btBoxShape_create(int64_t halfExtents) {
    QB_ARG(btVector3, v, halfExtents, 0);
    return ph::own(new btBoxShape(*v));
}
// The height is the distance between the centres of the two end spheres, not the full length:
// radius 0.5 and height 1 make a capsule 2 units tall, along y.
int64_t JSOrvaQuarnBullet::btCapsuleShape_create(float radius, float height) {
    return ph::own(new btCapsuleShape(radius, height));
}
// Same measures as btCapsuleShape_create, with the long axis along x.
int64_t JSOrvaQuarnBullet::btCapsuleShapeX_create(float radius, float height) {
    return ph::own(new btCapsuleShapeX(radius, height));
}
int64_t JSOrvaQuarnBullet::btCapsuleShapeZ_create(float radius, float height) {
    return ph::own(new btCapsuleShapeZ(radius, height));
}
// The axis is y: the y component is half the height and x is the radius. (0.5, 1, 0.5) is a
// cylinder of radius 0.5 and height 2.
int64_t JSOrvaQuarnBullet::btCylinderShape_create(int64_t halfExtents) {
    QB_ARG(btVector3, v, halfExtents, 0);
    return ph::own(new btCylinderShape(*v));
}
// With the axis along x, the x component becomes half the height and the radius is read from y, so
// the same cylinder is (1, 0.5, 0.5).
int64_t JSOrvaQuarnBullet::btCylinderShapeX_create(int64_t halfExtents) {
    QB_ARG(btVector3, v, halfExtents, 0);
    return ph::own(new btCylinderShapeX(*v));
}
// Here z is half the height and x the radius: (0.5, 0.5, 1) for the same cylinder.
int64_t JSOrvaQuarnBullet::btCylinderShapeZ_create(int64_t halfExtents) {
    QB_ARG(btVector3, v, halfExtents, 0);
    return ph::own(new btCylinderShapeZ(*v));
}
// A sphere stays round under scaling: Bullet applies only the x component of the local scaling to
// its radius.
int64_t JSOrvaQuarnBullet::btSphereShape_create(float radius) {
    return ph::own(new btSphereShape(radius));
}
// Here the height is the full one, from base to tip, and the origin lies halfway up: with height 2
// the tip is at y = 1 and the base at y = -1.
int64_t JSOrvaQuarnBullet::btConeShape_create(float radius, float height) {
    return ph::own(new btConeShape(radius, height));
}
int64_t JSOrvaQuarnBullet::btConeShapeX_create(float radius, float height) {
    return ph::own(new btConeShapeX(radius, height));
}
int64_t JSOrvaQuarnBullet::btConeShapeZ_create(float radius, float height) {
    return ph::own(new btConeShapeZ(radius, height));
}
// The plane holds the points whose dot product with the normal equals the constant, so normal (0,
// 1, 0) with 2 is the level y = 2. Bullet normalises the normal but not the constant, so pass a
// unit normal.
int64_t JSOrvaQuarnBullet::btStaticPlaneShape_create(int64_t planeNormal, float planeConstant) {
    QB_ARG(btVector3, v, planeNormal, 0);
    return ph::own(new btStaticPlaneShape(*v, planeConstant));
}
// Recomputes the bounds if they are marked stale. It belongs after creation and after each change
// of scale, before the shape is used, since collision tests rely on the stored box.
void JSOrvaQuarnBullet::btGImpactShapeInterface_updateBound(int64_t shape) {
    QB_ARG(btGImpactShapeInterface, p, shape, );
    p->updateBound();
}
int64_t JSOrvaQuarnBullet::btGImpactMeshShape_create(int64_t meshInterface) {
    QB_ARG(btStridingMeshInterface, mesh, meshInterface, 0);
    // The shape reads the triangles through the mesh and makes no copy, so they have to be added
    // before this call and the mesh must stay alive. An empty mesh is refused with 0.
    if (!ph::meshHasTriangles(mesh)) {
        ph::refused(__func__);
        return 0;
    }
    return ph::own(new btGImpactMeshShape(mesh));
}
int64_t JSOrvaQuarnBullet::btCompoundShape_create() {
    // The first argument turns on the bounding-box tree over the children, so a test need not
    // visit them all; the second is how many children to reserve room for.
    return ph::own(new btCompoundShape(true, 0));
}
void JSOrvaQuarnBullet::btCompoundShape_addChildShape(int64_t compound, int64_t localTransform,
                                                      int64_t shape) {
    QB_ARG(btCompoundShape, p, compound, );
    QB_ARG(btTransform, t, localTransform, );
    QB_ARG(btCollisionShape, s, shape, );
    // Asked before the add, because the compound keeps the child's pointer. The child stays a
    // separate object with its own handle; its local transform is copied.
    if (!ph::canAddChild(p, s)) return ph::refused(__func__);
    p->addChildShape(*t, s);
}
// Bullet moves the last child into the gap, so indices change: after removing 1 from children 0 to
// 3, the former 3 is at 1. To remove several, go from the highest index down.
void JSOrvaQuarnBullet::btCompoundShape_removeChildShapeByIndex(int64_t compound, int index) {
    QB_ARG(btCompoundShape, p, compound, );
    if (index < 0 || index >= p->getNumChildShapes()) return ph::refused(__func__);
    p->removeChildShapeByIndex(index);
}
int64_t JSOrvaQuarnBullet::btCompoundShape_getChildShape(int64_t compound, int index) {
    QB_ARG(btCompoundShape, p, compound, 0);
    if (index < 0 || index >= p->getNumChildShapes()) {
        ph::refused(__func__);
        return 0;
    }
    // Looks up the handle the child already has instead of registering it again, which would give
    // one object two owners.
    return ph::find(p->getChildShape(index));
}
// With recalculate false the compound's own box is left as it was. That saves work when many
// children move in a row, but the last of those calls should pass true.
void JSOrvaQuarnBullet::btCompoundShape_updateChildTransform(int64_t compound, int index, int64_t transform,
                                                             bool recalculate) {
    QB_ARG(btCompoundShape, p, compound, );
    QB_ARG(btTransform, t, transform, );
    if (index < 0 || index >= p->getNumChildShapes()) return ph::refused(__func__);
    p->updateChildTransform(index, *t, recalculate);
}
void JSOrvaQuarnBullet::btStridingMeshInterface_destroy(int64_t mesh) {
    // A GImpact shape built from the mesh goes on reading from it, so destroy the shape first.
    ph::destroy<btStridingMeshInterface>(mesh, __func__);
}
int64_t JSOrvaQuarnBullet::btTriangleMesh_create() {
    // Selects 32-bit indices, so the mesh may have more than 65536 vertices, and four floats per
    // vertex, the same layout as btVector3.
    return ph::own(new btTriangleMesh(true, true));
}
// The corners are copied, so three vectors can be reused for a whole mesh. With removeDuplicates,
// Bullet searches the vertices added so far for each corner, which saves memory but makes a large
// mesh slow to build.
void JSOrvaQuarnBullet::btTriangleMesh_addTriangle(int64_t mesh, int64_t v0, int64_t v1, int64_t v2,
                                                   bool removeDuplicates) {
    QB_ARG(btTriangleMesh, p, mesh, );
    QB_ARG(btVector3, a, v0, );
    QB_ARG(btVector3, b, v1, );
    QB_ARG(btVector3, c, v2, );
    p->addTriangle(*a, *b, *c, removeDuplicates);
}

// ---- collision pipeline and contacts ----

int64_t JSOrvaQuarnBullet::btDefaultCollisionConfiguration_create() {
    // Uses Bullet's default pool sizes. The configuration owns the pools from which dispatchers
    // take manifolds and algorithms, so it has to outlive them.
    return ph::own(new btDefaultCollisionConfiguration(btDefaultCollisionConstructionInfo()));
}
void JSOrvaQuarnBullet::btDefaultCollisionConfiguration_destroy(int64_t configuration) {
    ph::destroy<btDefaultCollisionConfiguration>(configuration, __func__);
}
// The dispatcher stores the configuration's pointer and takes its collision algorithms from there:
// create the configuration first and destroy it last.
int64_t JSOrvaQuarnBullet::btCollisionDispatcher_create(int64_t configuration) {
    QB_ARG(btCollisionConfiguration, c, configuration, 0);
    return ph::own(new btCollisionDispatcher(c));
}
void JSOrvaQuarnBullet::btCollisionDispatcher_destroy(int64_t dispatcher) {
    ph::destroy<btCollisionDispatcher>(dispatcher, __func__);
}
// Bullet's default table has no algorithm for GImpact shapes; until this is done for the
// dispatcher, they make no contacts. Call it before the first simulation step.
void JSOrvaQuarnBullet::btGImpactCollisionAlgorithm_RegisterAlgorithm(int64_t dispatcher) {
    QB_ARG(btCollisionDispatcher, d, dispatcher, );
    ph::registerGImpact(d);
}
// Holds until the next step or collision test, which can add and remove manifolds; read it again
// before each loop over them.
int JSOrvaQuarnBullet::btDispatcher_getNumManifolds(int64_t dispatcher) {
    QB_ARG(btDispatcher, d, dispatcher, 0);
    return d->getNumManifolds();
}
int64_t JSOrvaQuarnBullet::btDispatcher_getManifoldByIndexInternal(int64_t dispatcher, int index) {
    QB_ARG(btDispatcher, d, dispatcher, 0);
    // The table names a manifold by dispatcher and index, so the handle stands for a position:
    // after a step it may show another pair, or be refused if there are now fewer manifolds.
    return ph::manifoldByIndex(dispatcher, d, index);
}
// Which object comes first is up to Bullet, so script looking for a given body has to compare both
// body 0 and body 1.
int64_t JSOrvaQuarnBullet::btPersistentManifold_getBody0(int64_t manifold) {
    QB_ARG(btPersistentManifold, m, manifold, 0);
    return ph::find(m->getBody0());
}
int64_t JSOrvaQuarnBullet::btPersistentManifold_getBody1(int64_t manifold) {
    QB_ARG(btPersistentManifold, m, manifold, 0);
    return ph::find(m->getBody1());
}
// At most 4. Zero is normal: Bullet keeps a manifold while the two bounding boxes overlap, even if
// the shapes do not touch.
int JSOrvaQuarnBullet::btPersistentManifold_getNumContacts(int64_t manifold) {
    QB_ARG(btPersistentManifold, m, manifold, 0);
    return m->getNumContacts();
}
int64_t JSOrvaQuarnBullet::btPersistentManifold_getContactPoint(int64_t manifold, int index) {
    QB_ARG(btPersistentManifold, m, manifold, 0);
    // Goes through the manifold's own handle, so the point is looked up again at each use and ends
    // with the manifold's entry.
    return ph::contactPointByIndex(manifold, m, index);
}
// The points on A and B differ by the normal times the distance: A = B + normal * distance. With
// normal (0, 1, 0) and distance -0.02, A's point lies 0.02 below B's.
int64_t JSOrvaQuarnBullet::btManifoldPoint_get_m_positionWorldOnA(int64_t point) {
    QB_ARG(btManifoldPoint, p, point, 0);
    return ph::member(point, &p->m_positionWorldOnA);
}
int64_t JSOrvaQuarnBullet::btManifoldPoint_get_m_positionWorldOnB(int64_t point) {
    QB_ARG(btManifoldPoint, p, point, 0);
    return ph::member(point, &p->m_positionWorldOnB);
}
// Points from B towards A. To get the push on body 0 use it as it is; for body 1 turn it round.
int64_t JSOrvaQuarnBullet::btManifoldPoint_get_m_normalWorldOnB(int64_t point) {
    QB_ARG(btManifoldPoint, p, point, 0);
    return ph::member(point, &p->m_normalWorldOnB);
}
// Negative when the shapes overlap. It can also be a little above 0, because Bullet keeps points
// that are close but not touching, so test for <= 0 to find real contact.
float JSOrvaQuarnBullet::btManifoldPoint_getDistance(int64_t point) {
    QB_ARG(btManifoldPoint, p, point, 0);
    return p->getDistance();
}
int64_t JSOrvaQuarnBullet::btDbvtBroadphase_create() {
    // Made without a pair cache, so Bullet creates one that the broadphase owns and deletes with
    // itself.
    return ph::own(new btDbvtBroadphase());
}
int64_t JSOrvaQuarnBullet::btDbvtBroadphase_getOverlappingPairCache(int64_t broadphase) {
    QB_ARG(btDbvtBroadphase, b, broadphase, 0);
    // The cache is not script's to destroy: its handle hangs on the broadphase's and is refused
    // once the broadphase is gone.
    return ph::broadphasePairCache(broadphase, b);
}
void JSOrvaQuarnBullet::btDbvtBroadphase_destroy(int64_t broadphase) {
    ph::destroy<btDbvtBroadphase>(broadphase, __func__);
}
// Ghost objects learn what they overlap through this callback; without it their pair lists stay
// empty. Install it before the ghosts are added to a world.
void JSOrvaQuarnBullet::btOverlappingPairCache_setInternalGhostPairCallback(int64_t pairCache,
                                                                            int64_t callback) {
    QB_ARG(btOverlappingPairCache, cache, pairCache, );
    // Stays null when script passes 0, which then goes on to the cache as "no callback".
    btOverlappingPairCallback* cb = nullptr;
    // Tells 0 from a bad handle: 0 skips the lookup, while a nonzero handle that gives no callback
    // is refused here, before the installed one is touched.
    if (callback && !(cb = ph::get<btOverlappingPairCallback>(callback))) return ph::refused(__func__);
    ph::setGhostPairCallback(pairCache, cache, cb);
}

} // namespace orva
