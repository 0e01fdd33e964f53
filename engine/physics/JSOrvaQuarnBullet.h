// JSOrvaQuarnBullet: the global script object "orvaQuarnBullet", the smaller physics surface:
// 230 methods, each one thin call on one Bullet object named by a handle (the same handles as
// the physics globals, so objects pass freely between the two). The instance keeps no state;
// every method ignores it. Methods are picked by JSCClass's class dispatch: too few
// arguments throw, a refused handle does nothing (see JCPhysicsBinding). JS thread only.
#pragma once

#include "core/bindings/JSObjNode.h"
#include "core/bindings/JsObjBase.h"

#include <cstdint>

namespace orva {

// Lets script drive Bullet piece by piece through numeric handles: create methods return one,
// later calls take it back, and some getters return further handles to objects the script did not
// make. Configuration, dispatcher, broadphase and solver come first, because creating a world
// takes all four; then shapes, construction infos and bodies are built, added to the world and
// stepped. Queries run in the same style: a callback object is created, filled by a world test and
// then read back. Vectors and transforms are handles too, so they must be created and set before
// the call that uses them.
class JSOrvaQuarnBullet : public JsObjBase, public JSObjNode {
public:
    static JSOrvaQuarnBullet* getInstance();
    // Registers the methods and publishes the instance as "orvaQuarnBullet".
    static void exportJS();

    static const JSObjClassInfo s_ClassInfo;
    // The override compiles only because a base class declares a virtual destructor, so deleting
    // through that base still runs this one.
    ~JSOrvaQuarnBullet() override;

    // Values and motion states.
    int64_t btVector3_create(float x, float y, float z);
    void btVector3_setValue(int64_t v, float x, float y, float z);
    float btVector3_x(int64_t v);
    float btVector3_y(int64_t v);
    float btVector3_z(int64_t v);
    int64_t btQuaternion_create(float x, float y, float z, float w);
    void btQuaternion_setValue(int64_t q, float x, float y, float z, float w);
    float btQuaternion_x(int64_t q);
    float btQuaternion_y(int64_t q);
    float btQuaternion_z(int64_t q);
    float btQuaternion_w(int64_t q);
    int64_t btTransform_create();
    void btTransform_setOrigin(int64_t t, int64_t origin);
    void btTransform_setRotation(int64_t t, int64_t rotation);
    int64_t btTransform_getOrigin(int64_t t);
    int64_t btTransform_getRotation(int64_t t);
    void btTransform_setIdentity(int64_t t);
    // Returns nothing, so script cannot learn from it whether two transforms match.
    void btTransform_equal(int64_t t, int64_t other);
    void btMotionState_destroy(int64_t motionState);
    int64_t orvaMotionState_create();
    void orvaMotionState_set_rigidBodyID(int64_t motionState, int id);

    // Collision objects.
    int64_t btCollisionObject_create();
    void btCollisionObject_setContactProcessingThreshold(int64_t o, float threshold);
    void btCollisionObject_setActivationState(int64_t o, int state);
    // Bullet's plain setActivationState does nothing once an object is in its disable-deactivation
    // or disable-simulation state. The forced form overwrites even those two, so leaving either of
    // them needs this call.
    void btCollisionObject_forceActivationState(int64_t o, int state);
    // In Bullet, static and kinematic objects ignore activation unless forceActivation is true.
    // Any other object wakes and restarts its sleep timer.
    void btCollisionObject_activate(int64_t o, bool forceActivation);
    bool btCollisionObject_isActive(int64_t o);
    void btCollisionObject_setRestitution(int64_t o, float value);
    void btCollisionObject_setFriction(int64_t o, float value);
    void btCollisionObject_setRollingFriction(int64_t o, float value);
    int btCollisionObject_getCollisionFlags(int64_t o);
    // Bullet's setter replaces the whole bit set. To add one flag, read the current flags, OR the
    // new bit in and write the result back: 1 with 4 added becomes 5, while writing 4 alone drops
    // the 1.
    void btCollisionObject_setCollisionFlags(int64_t o, int flags);
    int64_t btCollisionObject_getWorldTransform(int64_t o);
    void btCollisionObject_setCollisionShape(int64_t o, int64_t shape);
    float btCollisionObject_getCcdMotionThreshold(int64_t o);
    float btCollisionObject_getCcdSweptSphereRadius(int64_t o);
    // Distance moved in one step above which Bullet sweeps the body instead of letting it jump;
    // zero turns sweeping off. With 0.5, a move of 0.3 is handled normally and one of 0.8 is
    // swept, using the swept sphere radius set separately. The world's m_useContinuous must be on
    // as well.
    void btCollisionObject_setCcdMotionThreshold(int64_t o, float value);
    void btCollisionObject_setCcdSweptSphereRadius(int64_t o, float value);
    int btCollisionObject_getUserIndex(int64_t o);
    void btCollisionObject_setUserIndex(int64_t o, int index);
    int btCollisionObject_getActivationState(int64_t o);
    void btCollisionObject_setInterpolationAngularVelocity(int64_t o, int64_t velocity);
    void btCollisionObject_setInterpolationLinearVelocity(int64_t o, int64_t velocity);
    void btCollisionObject_destroy(int64_t o);
    // Bullet derives the poses it gives to motion states from the interpolation transform, not
    // straight from the world transform. When teleporting an object, set both, or the old pose can
    // still show up in what is drawn.
    void btCollisionObject_setInterpolationWorldTransform(int64_t o, int64_t transform);
    void btCollisionObject_setWorldTransform(int64_t o, int64_t transform);

    // Shapes and meshes.
    int64_t btCollisionShape_getLocalScaling(int64_t shape);
    // Scaling a shape does not touch the mass properties of bodies already using it. Compute the
    // inertia again and pass it to btRigidBody_setMassProps if the body should rotate according to
    // its new size.
    void btCollisionShape_setLocalScaling(int64_t shape, int64_t scaling);
    // The result is written into the vector behind `inertia`, so that vector must exist before the
    // call. A sphere of radius 1 and mass 5 gives 0.4 * 5 * 1 * 1 = 2 on each axis.
    void btCollisionShape_calculateLocalInertia(int64_t shape, float mass, int64_t inertia);
    void btCollisionShape_destroy(int64_t shape);
    // Bullet measures from the centre to the faces: half extents (1, 2, 3) make a box of 2 by 4 by
    // 6.
    int64_t btBoxShape_create(int64_t halfExtents);
    // The height covers only the straight middle part, without the round caps. Radius 0.5 and
    // height 1 give a capsule 2 units long in total. This form stands along Y; the X and Z forms
    // differ only in axis.
    int64_t btCapsuleShape_create(float radius, float height);
    int64_t btCapsuleShapeX_create(float radius, float height);
    int64_t btCapsuleShapeZ_create(float radius, float height);
    // Takes half extents like the box, not a radius and height like the cone and capsule.
    int64_t btCylinderShape_create(int64_t halfExtents);
    int64_t btCylinderShapeX_create(int64_t halfExtents);
    int64_t btCylinderShapeZ_create(int64_t halfExtents);
    int64_t btSphereShape_create(float radius);
    int64_t btConeShape_create(float radius, float height);
    int64_t btConeShapeX_create(float radius, float height);
    int64_t btConeShapeZ_create(float radius, float height);
    // The plane is the set of points whose dot product with the normal equals the constant. Normal
    // (0, 1, 0) with constant 2 is a floor at y = 2. Bullet treats the shape as static only, so it
    // does not suit a body with mass.
    int64_t btStaticPlaneShape_create(int64_t planeNormal, float planeConstant);
    // A GImpact shape keeps a cached bounding volume. Update it after building or rescaling the
    // shape, because collision tests rely on that volume.
    void btGImpactShapeInterface_updateBound(int64_t shape);
    int64_t btGImpactMeshShape_create(int64_t meshInterface);
    int64_t btCompoundShape_create();
    void btCompoundShape_addChildShape(int64_t compound, int64_t localTransform, int64_t shape);
    // Bullet fills the gap by moving the last child into the freed slot. With children A, B, C,
    // removing index 0 leaves C, B, so an index remembered from before may now name another child.
    // When removing several, go from the highest index down.
    void btCompoundShape_removeChildShapeByIndex(int64_t compound, int index);
    int64_t btCompoundShape_getChildShape(int64_t compound, int index);
    // `recalculate` refreshes the compound's bounds. When moving many children, pass false for all
    // but the last one to avoid repeating that work; the bounds stay out of date until then.
    void btCompoundShape_updateChildTransform(int64_t compound, int index, int64_t transform,
                                              bool recalculate);
    void btStridingMeshInterface_destroy(int64_t mesh);
    int64_t btTriangleMesh_create();
    // Removing duplicates makes Bullet search the vertices already stored for each new one. That
    // saves memory, but the cost climbs quickly on large meshes.
    void btTriangleMesh_addTriangle(int64_t mesh, int64_t v0, int64_t v1, int64_t v2, bool removeDuplicates);

    // Collision pipeline and contacts.
    int64_t btDefaultCollisionConfiguration_create();
    void btDefaultCollisionConfiguration_destroy(int64_t configuration);
    int64_t btCollisionDispatcher_create(int64_t configuration);
    void btCollisionDispatcher_destroy(int64_t dispatcher);
    // GImpact shapes collide only through a dispatcher that has this algorithm registered, so
    // register it before the first step that involves such a shape.
    void btGImpactCollisionAlgorithm_RegisterAlgorithm(int64_t dispatcher);
    int btDispatcher_getNumManifolds(int64_t dispatcher);
    // Valid indices run from 0 to btDispatcher_getNumManifolds minus 1. Stepping the world can
    // add, drop or reorder manifolds, so walk the list afresh after each step and don't keep an
    // index across steps.
    int64_t btDispatcher_getManifoldByIndexInternal(int64_t dispatcher, int index);
    int64_t btPersistentManifold_getBody0(int64_t manifold);
    int64_t btPersistentManifold_getBody1(int64_t manifold);
    // Can be zero: a manifold may exist for a pair whose bounds overlap while the shapes
    // themselves do not touch. Check the count before treating a manifold as a contact.
    int btPersistentManifold_getNumContacts(int64_t manifold);
    int64_t btPersistentManifold_getContactPoint(int64_t manifold, int index);
    int64_t btManifoldPoint_get_m_positionWorldOnA(int64_t point);
    int64_t btManifoldPoint_get_m_positionWorldOnB(int64_t point);
    // The normal points from body B towards body A. Script that looks at a contact from B's side
    // has to negate it.
    int64_t btManifoldPoint_get_m_normalWorldOnB(int64_t point);
    // Negative when the shapes overlap: -0.02 means they are 0.02 units deep in each other. Small
    // positive values also occur, since Bullet keeps contacts for shapes that are merely close.
    float btManifoldPoint_getDistance(int64_t point);
    int64_t btDbvtBroadphase_create();
    int64_t btDbvtBroadphase_getOverlappingPairCache(int64_t broadphase);
    void btDbvtBroadphase_destroy(int64_t broadphase);
    // Ghost objects learn about their overlaps through this callback. Install it on the
    // broadphase's pair cache before adding ghosts, or their overlap lists stay empty.
    void btOverlappingPairCache_setInternalGhostPairCallback(int64_t pairCache, int64_t callback);

    // Ray and convex queries.
    void RayResultCallback_set_m_flags(int64_t cb, int flags);
    bool RayResultCallback_hasHit(int64_t cb);
    void RayResultCallback_set_m_collisionFilterGroup(int64_t cb, int value);
    void RayResultCallback_set_m_collisionFilterMask(int64_t cb, int value);
    float RayResultCallback_get_m_closestHitFraction(int64_t cb);
    void RayResultCallback_set_m_closestHitFraction(int64_t cb, float fraction);
    int64_t RayResultCallback_get_m_collisionObject(int64_t cb);
    void RayResultCallback_set_m_collisionObject(int64_t cb, int64_t object);
    int64_t ClosestRayResultCallback_create(int64_t from, int64_t to);
    int64_t ClosestRayResultCallback_get_m_rayFromWorld(int64_t cb);
    int64_t ClosestRayResultCallback_get_m_rayToWorld(int64_t cb);
    int64_t ClosestRayResultCallback_get_m_hitNormalWorld(int64_t cb);
    int64_t ClosestRayResultCallback_get_m_hitPointWorld(int64_t cb);
    void ClosestRayResultCallback_set_m_rayFromWorld(int64_t cb, int64_t v);
    void ClosestRayResultCallback_set_m_rayToWorld(int64_t cb, int64_t v);
    int64_t AllHitsRayResultCallback_create(int64_t from, int64_t to);
    int64_t AllHitsRayResultCallback_get_m_rayFromWorld(int64_t cb);
    int64_t AllHitsRayResultCallback_get_m_rayToWorld(int64_t cb);
    void AllHitsRayResultCallback_set_m_rayFromWorld(int64_t cb, int64_t v);
    void AllHitsRayResultCallback_set_m_rayToWorld(int64_t cb, int64_t v);
    int64_t AllHitsRayResultCallback_get_m_hitPointWorld(int64_t cb);
    int64_t AllHitsRayResultCallback_get_m_hitNormalWorld(int64_t cb);
    int64_t AllHitsRayResultCallback_get_m_collisionObjects(int64_t cb);
    int64_t AllHitsRayResultCallback_get_m_hitFractions(int64_t cb);
    bool ConvexResultCallback_hasHit(int64_t cb);
    void ConvexResultCallback_set_m_collisionFilterGroup(int64_t cb, int value);
    void ConvexResultCallback_set_m_collisionFilterMask(int64_t cb, int value);
    float ConvexResultCallback_get_m_closestHitFraction(int64_t cb);
    void ConvexResultCallback_set_m_closestHitFraction(int64_t cb, float fraction);
    int64_t ClosestConvexResultCallback_create(int64_t from, int64_t to);
    int64_t ClosestConvexResultCallback_get_m_hitNormalWorld(int64_t cb);
    int64_t ClosestConvexResultCallback_get_m_hitPointWorld(int64_t cb);
    int64_t ClosestConvexResultCallback_get_m_hitCollisionObject(int64_t cb);
    void ClosestConvexResultCallback_set_m_hitCollisionObject(int64_t cb, int64_t object);
    int64_t AllConvexResultCallback_create(int64_t from, int64_t to);
    int64_t AllConvexResultCallback_get_m_hitNormalWorld(int64_t cb);
    int64_t AllConvexResultCallback_get_m_hitPointWorld(int64_t cb);
    int64_t AllConvexResultCallback_get_m_hitFractions(int64_t cb);
    int64_t AllConvexResultCallback_get_m_collisionObjects(int64_t cb);
    // The one count method among the array calls. The arrays of one all-hits callback grow
    // together, so this size also bounds the loop over its points, normals and fractions, and
    // index i means the same hit in all of them.
    int tBtCollisionObjectArray_size(int64_t array);
    int64_t tBtCollisionObjectArray_at(int64_t array, int index);
    void tBtCollisionObjectArray_clear(int64_t array);
    int64_t tVector3Array_at(int64_t array, int index);
    void tVector3Array_clear(int64_t array);
    void tScalarArray_clear(int64_t array);
    float tScalarArray_at(int64_t array, int index);

    // Rigid bodies.
    int64_t btRigidBodyConstructionInfo_create(float mass, int64_t motionState, int64_t shape,
                                               int64_t localInertia);
    // Bullet copies the info's values into a body while constructing it, so the info is no longer
    // needed once its bodies exist.
    void btRigidBodyConstructionInfo_destroy(int64_t info);
    int64_t btRigidBody_create(int64_t info);
    void btRigidBody_setCenterOfMassTransform(int64_t body, int64_t transform);
    void btRigidBody_setSleepingThresholds(int64_t body, float linear, float angular);
    float btRigidBody_getLinearSleepingThreshold(int64_t body);
    float btRigidBody_getAngularSleepingThreshold(int64_t body);
    void btRigidBody_setDamping(int64_t body, float linear, float angular);
    void btRigidBody_setMassProps(int64_t body, float mass, int64_t inertia);
    void btRigidBody_setLinearFactor(int64_t body, int64_t v);
    void btRigidBody_setLinearVelocity(int64_t body, int64_t v);
    void btRigidBody_setAngularVelocity(int64_t body, int64_t v);
    void btRigidBody_setAngularFactor(int64_t body, int64_t v);
    void btRigidBody_setGravity(int64_t body, int64_t v);
    void btRigidBody_applyTorque(int64_t body, int64_t v);
    void btRigidBody_applyCentralForce(int64_t body, int64_t v);
    void btRigidBody_applyTorqueImpulse(int64_t body, int64_t v);
    void btRigidBody_applyCentralImpulse(int64_t body, int64_t v);
    void btRigidBody_applyForce(int64_t body, int64_t v, int64_t relPos);
    void btRigidBody_applyImpulse(int64_t body, int64_t v, int64_t relPos);
    void btRigidBody_updateInertiaTensor(int64_t body);
    int64_t btRigidBody_getLinearVelocity(int64_t body);
    int64_t btRigidBody_getAngularVelocity(int64_t body);
    int64_t btRigidBody_getGravity(int64_t body);
    int64_t btRigidBody_getTotalForce(int64_t body);
    int64_t btRigidBody_getTotalTorque(int64_t body);
    int btRigidBody_getFlags(int64_t body);
    void btRigidBody_setFlags(int64_t body, int flags);
    void btRigidBody_clearForces(int64_t body);

    // Worlds and solver.
    int64_t btSequentialImpulseConstraintSolver_create();
    // Despite the prefix, this takes the handle returned by btCollisionWorld_getDispatchInfo, not
    // a world handle.
    bool btCollisionWorld_get_m_useContinuous(int64_t dispatchInfo);
    void btCollisionWorld_set_m_useContinuous(int64_t dispatchInfo, bool value);
    void btCollisionWorld_rayTest(int64_t world, int64_t from, int64_t to, int64_t callback);
    int64_t btCollisionWorld_getDispatchInfo(int64_t world);
    void btCollisionWorld_addCollisionObject(int64_t world, int64_t object, int group, int mask);
    void btCollisionWorld_removeCollisionObject(int64_t world, int64_t object);
    void btCollisionWorld_convexSweepTest(int64_t world, int64_t castShape, int64_t from, int64_t to,
                                          int64_t callback, float allowedCcdPenetration);
    // Also the call that ends a world made by btDiscreteDynamicsWorld_create; there is no separate
    // destroy method for that kind.
    void btCollisionWorld_destroy(int64_t world);
    void btCollisionWorld_addConstraint(int64_t world, int64_t constraint, bool disableCollisions);
    void btCollisionWorld_removeConstraint(int64_t world, int64_t constraint);
    void btDynamicsWorld_addAction(int64_t world, int64_t action);
    void btDynamicsWorld_removeAction(int64_t world, int64_t action);
    int64_t btDynamicsWorld_getSolverInfo(int64_t world);
    int64_t btDiscreteDynamicsWorld_create(int64_t dispatcher, int64_t broadphase, int64_t solver,
                                           int64_t configuration);
    void btDiscreteDynamicsWorld_setGravity(int64_t world, int64_t gravity);
    int64_t btDiscreteDynamicsWorld_getGravity(int64_t world);
    void btDiscreteDynamicsWorld_addRigidBody(int64_t world, int64_t body, int group, int mask);
    void btDiscreteDynamicsWorld_removeRigidBody(int64_t world, int64_t body);
    // Bullet cuts the elapsed time into fixed steps and carries the remainder over. With timeStep
    // 0.05 and fixedTimeStep 0.02, two steps are due and 0.01 waits for the next call. If
    // maxSubSteps were 1, only one of them would run and the other 0.02 would be lost, so keep
    // timeStep below maxSubSteps times fixedTimeStep.
    void btDiscreteDynamicsWorld_stepSimulation(int64_t world, float timeStep, int maxSubSteps,
                                                float fixedTimeStep);
    void btDiscreteDynamicsWorld_clearForces(int64_t world);
    void btDiscreteDynamicsWorld_setApplySpeculativeContactRestitution(int64_t world, bool enable);
    bool btDiscreteDynamicsWorld_getApplySpeculativeContactRestitution(int64_t world);

    // Character controller.
    int64_t btPairCachingGhostObject_create();
    int64_t btGhostPairCallback_create();
    int64_t btKinematicCharacterController_create(int64_t ghost, int64_t shape, float stepHeight, int64_t up);
    // In Bullet this is the displacement for each simulation step, not a speed, and it stays in
    // force until changed. Walking 3 units a second at 60 steps a second needs a vector of length
    // 0.05; a zero vector stops the character.
    void btKinematicCharacterController_setWalkDirection(int64_t controller, int64_t v);
    void btKinematicCharacterController_jump(int64_t controller, int64_t v);
    void btKinematicCharacterController_setGravity(int64_t controller, int64_t v);
    void btKinematicCharacterController_setUp(int64_t controller, int64_t v);
    void btKinematicCharacterController_setFallSpeed(int64_t controller, float value);
    void btKinematicCharacterController_setJumpSpeed(int64_t controller, float value);
    void btKinematicCharacterController_setStepHeight(int64_t controller, float value);
    void btKinematicCharacterController_setMaxSlope(int64_t controller, float radians);
    bool btKinematicCharacterController_onGround(int64_t controller);
    void btKinematicCharacterController_destroy(int64_t controller);

    // Constraints.
    void btTypedConstraint_setEnabled(int64_t constraint, bool enabled);
    void btTypedConstraint_setJointFeedback(int64_t constraint, int64_t feedback);
    int64_t btTypedConstraint_getJointFeedback(int64_t constraint);
    void btTypedConstraint_enableFeedback(int64_t constraint, bool enable);
    void btTypedConstraint_setParam(int64_t constraint, int axis, int num, float value);
    void btTypedConstraint_setOverrideNumSolverIterations(int64_t constraint, int iterations);
    void btTypedConstraint_destroy(int64_t constraint);
    int64_t btJointFeedback_create();
    void btJointFeedback_destroy(int64_t feedback);
    int64_t btJointFeedback_getAppliedForceBodyA(int64_t feedback);
    int64_t btJointFeedback_getAppliedForceBodyB(int64_t feedback);
    int64_t btJointFeedback_getAppliedTorqueBodyA(int64_t feedback);
    int64_t btJointFeedback_getAppliedTorqueBodyB(int64_t feedback);
    int64_t btFixedConstraint_create(int64_t bodyA, int64_t frameInA, int64_t bodyB, int64_t frameInB);
    int64_t btGeneric6DofSpring2Constraint_create(int64_t bodyA, int64_t frameInA, int64_t bodyB,
                                                  int64_t frameInB, int rotateOrder);
    void btGeneric6DofSpring2Constraint_setAxis(int64_t constraint, int64_t axis1, int64_t axis2);
    // lo below hi sets a range, lo equal to hi locks the axis and lo above hi frees it, so (1, -1)
    // means no limit. Axes 0 to 2 are distances, 3 to 5 angles in radians.
    void btGeneric6DofSpring2Constraint_setLimit(int64_t constraint, int axis, float lo, float hi);
    void btGeneric6DofSpring2Constraint_enableSpring(int64_t constraint, int index, bool onOff);
    void btGeneric6DofSpring2Constraint_enableMotor(int64_t constraint, int index, bool onOff);
    void btGeneric6DofSpring2Constraint_setServo(int64_t constraint, int index, bool onOff);
    void btGeneric6DofSpring2Constraint_setBounce(int64_t constraint, int index, float value);
    void btGeneric6DofSpring2Constraint_setEquilibriumPoint(int64_t constraint, int index, float value);
    void btGeneric6DofSpring2Constraint_setTargetVelocity(int64_t constraint, int index, float value);
    void btGeneric6DofSpring2Constraint_setServoTarget(int64_t constraint, int index, float value);
    void btGeneric6DofSpring2Constraint_setMaxMotorForce(int64_t constraint, int index, float value);
    void btGeneric6DofSpring2Constraint_setStiffness(int64_t constraint, int index, float value,
                                                     bool limitIfNeeded);
    void btGeneric6DofSpring2Constraint_setDamping(int64_t constraint, int index, float value,
                                                   bool limitIfNeeded);
    void btGeneric6DofSpring2Constraint_setFrames(int64_t constraint, int64_t frameA, int64_t frameB);

private:
    // Private, so that only the class's own static functions can make the instance.
    JSOrvaQuarnBullet();
    static void exportMethods();
};

} // namespace orva
