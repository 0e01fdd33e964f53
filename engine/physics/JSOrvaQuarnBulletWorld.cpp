/*
 * Carries script calls for queries, rigid bodies, worlds, characters and constraints over to
 * Bullet. Each method first turns its handles into typed pointers, leaving early with a neutral
 * result if one is refused, and only then touches Bullet, so a refused call changes nothing. New
 * objects go back to script as handles, parts of an object as handles tied to the owner's handle,
 * and pointers Bullet stored earlier are looked up to find their handle. Calls that link objects
 * to a world or step it go through extra helpers or checks in `ph`, which should not be bypassed.
 */
#include "physics/JSOrvaQuarnBullet.h"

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
using ConstructionInfo = btRigidBody::btRigidBodyConstructionInfo;

// ---- ray and convex queries ----

void JSOrvaQuarnBullet::RayResultCallback_set_m_flags(int64_t cb, int flags) {
    // The empty last argument makes the macro's early exit a plain `return;`, as a void method
    // needs. Methods with a result pass their fallback value there instead.
    QB_ARG(RayCB, p, cb, );
    p->m_flags = static_cast<unsigned int>(flags);
}
bool JSOrvaQuarnBullet::RayResultCallback_hasHit(int64_t cb) {
    QB_ARG(RayCB, p, cb, false);
    // For rays Bullet decides this by whether a collision object is recorded, not by the fraction.
    // A callback used twice therefore still reports its old hit unless m_collisionObject is set
    // back to 0.
    return p->hasHit();
}
void JSOrvaQuarnBullet::RayResultCallback_set_m_collisionFilterGroup(int64_t cb, int value) {
    QB_ARG(RayCB, p, cb, );
    p->m_collisionFilterGroup = value;
}
void JSOrvaQuarnBullet::RayResultCallback_set_m_collisionFilterMask(int64_t cb, int value) {
    QB_ARG(RayCB, p, cb, );
    // Bullet tests both directions: the object's group against this mask, and the callback's group
    // against the object's mask. An object in group 2 is seen with mask 2 or 3 and skipped with
    // mask 4, since 2 & 4 is 0.
    p->m_collisionFilterMask = value;
}
float JSOrvaQuarnBullet::RayResultCallback_get_m_closestHitFraction(int64_t cb) {
    QB_ARG(RayCB, p, cb, 0);
    return p->m_closestHitFraction;
}
void JSOrvaQuarnBullet::RayResultCallback_set_m_closestHitFraction(int64_t cb, float fraction) {
    QB_ARG(RayCB, p, cb, );
    // A closest-hit ray accepts only hits nearer than this fraction and lowers it at each hit. Put
    // it back to 1 before reusing the callback, or the next ray is cut short at the previous hit.
    p->m_closestHitFraction = fraction;
}
int64_t JSOrvaQuarnBullet::RayResultCallback_get_m_collisionObject(int64_t cb) {
    QB_ARG(RayCB, p, cb, 0);
    // The callback holds a bare pointer to an object it does not own, so the handle is searched
    // for by address instead of being made as a member of the callback.
    return ph::find(p->m_collisionObject);
}
void JSOrvaQuarnBullet::RayResultCallback_set_m_collisionObject(int64_t cb, int64_t object) {
    QB_ARG(RayCB, p, cb, );
    btCollisionObject* o = nullptr;
    // Handle 0 is a valid request here and clears the field; only a nonzero handle that fails to
    // resolve is refused. QB_ARG cannot be used for this, because it refuses 0 too.
    if (object && !(o = ph::get<btCollisionObject>(object))) return ph::refused(__func__);
    p->m_collisionObject = o;
}
int64_t JSOrvaQuarnBullet::ClosestRayResultCallback_create(int64_t from, int64_t to) {
    QB_ARG(btVector3, a, from, 0);
    QB_ARG(btVector3, b, to, 0);
    // The end points are stored in the callback as well as being passed to rayTest later. Bullet
    // works out the hit point from the stored pair, so both places must describe the same ray.
    return ph::own(new ClosestRayCB(*a, *b));
}
int64_t JSOrvaQuarnBullet::ClosestRayResultCallback_get_m_rayFromWorld(int64_t cb) {
    QB_ARG(ClosestRayCB, p, cb, 0);
    // Passes the address of the callback's own field along with the callback's handle, which marks
    // the callback as the owner of that memory.
    return ph::member(cb, &p->m_rayFromWorld);
}
int64_t JSOrvaQuarnBullet::ClosestRayResultCallback_get_m_rayToWorld(int64_t cb) {
    QB_ARG(ClosestRayCB, p, cb, 0);
    return ph::member(cb, &p->m_rayToWorld);
}
int64_t JSOrvaQuarnBullet::ClosestRayResultCallback_get_m_hitNormalWorld(int64_t cb) {
    QB_ARG(ClosestRayCB, p, cb, 0);
    return ph::member(cb, &p->m_hitNormalWorld);
}
int64_t JSOrvaQuarnBullet::ClosestRayResultCallback_get_m_hitPointWorld(int64_t cb) {
    QB_ARG(ClosestRayCB, p, cb, 0);
    return ph::member(cb, &p->m_hitPointWorld);
}
void JSOrvaQuarnBullet::ClosestRayResultCallback_set_m_rayFromWorld(int64_t cb, int64_t v) {
    QB_ARG(ClosestRayCB, p, cb, );
    QB_ARG(btVector3, value, v, );
    // Needed when a callback is reused for another ray. The hit point is interpolated between the
    // stored ends: from (0, 0, 0) to (0, -10, 0) with fraction 0.3 gives (0, -3, 0). With stale
    // ends the fraction would be right and the point wrong.
    p->m_rayFromWorld = *value;
}
void JSOrvaQuarnBullet::ClosestRayResultCallback_set_m_rayToWorld(int64_t cb, int64_t v) {
    QB_ARG(ClosestRayCB, p, cb, );
    QB_ARG(btVector3, value, v, );
    p->m_rayToWorld = *value;
}
int64_t JSOrvaQuarnBullet::AllHitsRayResultCallback_create(int64_t from, int64_t to) {
    QB_ARG(btVector3, a, from, 0);
    QB_ARG(btVector3, b, to, 0);
    // This kind collects every hit in arrays, in the order Bullet finds them and not sorted by
    // distance. Script that wants the nearest must compare the fractions. The arrays also keep
    // growing if the callback is reused, so clear them between rays.
    return ph::own(new AllHitsRayCB(*a, *b));
}
int64_t JSOrvaQuarnBullet::AllHitsRayResultCallback_get_m_rayFromWorld(int64_t cb) {
    QB_ARG(AllHitsRayCB, p, cb, 0);
    return ph::member(cb, &p->m_rayFromWorld);
}
int64_t JSOrvaQuarnBullet::AllHitsRayResultCallback_get_m_rayToWorld(int64_t cb) {
    QB_ARG(AllHitsRayCB, p, cb, 0);
    return ph::member(cb, &p->m_rayToWorld);
}
void JSOrvaQuarnBullet::AllHitsRayResultCallback_set_m_rayFromWorld(int64_t cb, int64_t v) {
    QB_ARG(AllHitsRayCB, p, cb, );
    QB_ARG(btVector3, value, v, );
    p->m_rayFromWorld = *value;
}
void JSOrvaQuarnBullet::AllHitsRayResultCallback_set_m_rayToWorld(int64_t cb, int64_t v) {
    QB_ARG(AllHitsRayCB, p, cb, );
    QB_ARG(btVector3, value, v, );
    p->m_rayToWorld = *value;
}
int64_t JSOrvaQuarnBullet::AllHitsRayResultCallback_get_m_hitPointWorld(int64_t cb) {
    QB_ARG(AllHitsRayCB, p, cb, 0);
    // An array of points, unlike the field of the same name on the closest-hit callback, which is
    // one vector. Read it with tVector3Array_at.
    return ph::member(cb, &p->m_hitPointWorld);
}
int64_t JSOrvaQuarnBullet::AllHitsRayResultCallback_get_m_hitNormalWorld(int64_t cb) {
    QB_ARG(AllHitsRayCB, p, cb, 0);
    return ph::member(cb, &p->m_hitNormalWorld);
}
int64_t JSOrvaQuarnBullet::AllHitsRayResultCallback_get_m_collisionObjects(int64_t cb) {
    QB_ARG(AllHitsRayCB, p, cb, 0);
    return ph::member(cb, &p->m_collisionObjects);
}
int64_t JSOrvaQuarnBullet::AllHitsRayResultCallback_get_m_hitFractions(int64_t cb) {
    QB_ARG(AllHitsRayCB, p, cb, 0);
    return ph::member(cb, &p->m_hitFractions);
}
bool JSOrvaQuarnBullet::ConvexResultCallback_hasHit(int64_t cb) {
    QB_ARG(ConvexCB, p, cb, false);
    // Convex sweeps use another test than rays: Bullet reports a hit when the closest fraction is
    // below 1. Resetting the fraction to 1 is what clears the answer here; clearing the hit object
    // is not enough.
    return p->hasHit();
}
void JSOrvaQuarnBullet::ConvexResultCallback_set_m_collisionFilterGroup(int64_t cb, int value) {
    QB_ARG(ConvexCB, p, cb, );
    p->m_collisionFilterGroup = value;
}
void JSOrvaQuarnBullet::ConvexResultCallback_set_m_collisionFilterMask(int64_t cb, int value) {
    QB_ARG(ConvexCB, p, cb, );
    p->m_collisionFilterMask = value;
}
float JSOrvaQuarnBullet::ConvexResultCallback_get_m_closestHitFraction(int64_t cb) {
    QB_ARG(ConvexCB, p, cb, 0);
    return p->m_closestHitFraction;
}
void JSOrvaQuarnBullet::ConvexResultCallback_set_m_closestHitFraction(int64_t cb, float fraction) {
    QB_ARG(ConvexCB, p, cb, );
    p->m_closestHitFraction = fraction;
}
int64_t JSOrvaQuarnBullet::ClosestConvexResultCallback_create(int64_t from, int64_t to) {
    QB_ARG(btVector3, a, from, 0);
    QB_ARG(btVector3, b, to, 0);
    // Takes two positions, while btCollisionWorld_convexSweepTest takes two full transforms. Use
    // the origins of those transforms here.
    return ph::own(new ClosestConvexCB(*a, *b));
}
int64_t JSOrvaQuarnBullet::ClosestConvexResultCallback_get_m_hitNormalWorld(int64_t cb) {
    QB_ARG(ClosestConvexCB, p, cb, 0);
    return ph::member(cb, &p->m_hitNormalWorld);
}
int64_t JSOrvaQuarnBullet::ClosestConvexResultCallback_get_m_hitPointWorld(int64_t cb) {
    QB_ARG(ClosestConvexCB, p, cb, 0);
    return ph::member(cb, &p->m_hitPointWorld);
}
int64_t JSOrvaQuarnBullet::ClosestConvexResultCallback_get_m_hitCollisionObject(int64_t cb) {
    QB_ARG(ClosestConvexCB, p, cb, 0);
    return ph::find(p->m_hitCollisionObject);
}
void JSOrvaQuarnBullet::ClosestConvexResultCallback_set_m_hitCollisionObject(int64_t cb, int64_t object) {
    QB_ARG(ClosestConvexCB, p, cb, );
    btCollisionObject* o = nullptr;
    // As with the ray callback, 0 clears the field and only a bad nonzero handle is refused.
    if (object && !(o = ph::get<btCollisionObject>(object))) return ph::refused(__func__);
    p->m_hitCollisionObject = o;
}
int64_t JSOrvaQuarnBullet::AllConvexResultCallback_create(int64_t from, int64_t to) {
    QB_ARG(btVector3, a, from, 0);
    QB_ARG(btVector3, b, to, 0);
    return ph::own(new AllConvexResultCallback(*a, *b));
}
int64_t JSOrvaQuarnBullet::AllConvexResultCallback_get_m_hitNormalWorld(int64_t cb) {
    QB_ARG(AllConvexResultCallback, p, cb, 0);
    return ph::member(cb, &p->m_hitNormalWorld);
}
int64_t JSOrvaQuarnBullet::AllConvexResultCallback_get_m_hitPointWorld(int64_t cb) {
    QB_ARG(AllConvexResultCallback, p, cb, 0);
    return ph::member(cb, &p->m_hitPointWorld);
}
int64_t JSOrvaQuarnBullet::AllConvexResultCallback_get_m_hitFractions(int64_t cb) {
    QB_ARG(AllConvexResultCallback, p, cb, 0);
    return ph::member(cb, &p->m_hitFractions);
}
int64_t JSOrvaQuarnBullet::AllConvexResultCallback_get_m_collisionObjects(int64_t cb) {
    QB_ARG(AllConvexResultCallback, p, cb, 0);
    return ph::member(cb, &p->m_collisionObjects);
}
int JSOrvaQuarnBullet::tBtCollisionObjectArray_size(int64_t array) {
    QB_ARG(ObjectArray, a, array, 0);
    return a->size();
}
int64_t JSOrvaQuarnBullet::tBtCollisionObjectArray_at(int64_t array, int index) {
    QB_ARG(ObjectArray, a, array, 0);
    // Bullet's own bounds check is at most a debug assertion, so the range is tested here. With
    // three elements, 0 to 2 pass, while 3 and -1 are refused. The result 0 then means no object.
    if (index < 0 || index >= a->size()) {
        ph::refused(__func__);
        return 0;
    }
    // The elements are borrowed pointers to collision objects, so the existing handle is looked up
    // and no new owner is created.
    return ph::find(a->at(index));
}
void JSOrvaQuarnBullet::tBtCollisionObjectArray_clear(int64_t array) {
    QB_ARG(ObjectArray, a, array, );
    a->clear();
}
int64_t JSOrvaQuarnBullet::tVector3Array_at(int64_t array, int index) {
    QB_ARG(Vector3Array, a, array, 0);
    if (index < 0 || index >= a->size()) {
        ph::refused(__func__);
        return 0;
    }
    // The element itself, looked up by index at every use, so it never outlives the storage.
    return ph::handles().element(array, JCPhysicsHandles::ACCESS_VECTOR3_ELEMENT, index);
}
void JSOrvaQuarnBullet::tVector3Array_clear(int64_t array) {
    QB_ARG(Vector3Array, a, array, );
    a->clear();
}
void JSOrvaQuarnBullet::tScalarArray_clear(int64_t array) {
    QB_ARG(ScalarArray, a, array, );
    a->clear();
}
float JSOrvaQuarnBullet::tScalarArray_at(int64_t array, int index) {
    QB_ARG(ScalarArray, a, array, 0);
    // The refusal result 0 is also a possible hit fraction, so script should stay within the
    // array's length and not rely on 0 to detect the end.
    if (index < 0 || index >= a->size()) {
        ph::refused(__func__);
        return 0;
    }
    return a->at(index);
}

// ---- rigid bodies ----

int64_t JSOrvaQuarnBullet::btRigidBodyConstructionInfo_create(float mass, int64_t motionState, int64_t shape,
                                                              int64_t localInertia) {
    btMotionState* state = nullptr;
    // A motion state is optional in Bullet, so 0 passes through as null; the shape and inertia
    // below are required. Without a motion state the body starts at the info's default transform
    // and has to be placed afterwards.
    if (motionState && !(state = ph::get<btMotionState>(motionState))) {
        ph::refused(__func__);
        return 0;
    }
    QB_ARG(btCollisionShape, s, shape, 0);
    QB_ARG(btVector3, inertia, localInertia, 0);
    // Mass 0 makes the later body static. For a moving body, fill the inertia with
    // btCollisionShape_calculateLocalInertia first, because nothing here derives it from the
    // shape.
    return ph::own(new ConstructionInfo(mass, state, s, *inertia));
}
void JSOrvaQuarnBullet::btRigidBodyConstructionInfo_destroy(int64_t info) {
    ph::destroy<ConstructionInfo>(info, __func__);
}
int64_t JSOrvaQuarnBullet::btRigidBody_create(int64_t info) {
    QB_ARG(ConstructionInfo, i, info, 0);
    // The body copies mass and inertia but keeps pointers to the shape and the motion state, so
    // those two must live as long as the body. If there is a motion state, the starting pose is
    // read from it during this construction.
    return ph::own(new btRigidBody(*i));
}
void JSOrvaQuarnBullet::btRigidBody_setCenterOfMassTransform(int64_t body, int64_t transform) {
    QB_ARG(btRigidBody, b, body, );
    QB_ARG(btTransform, t, transform, );
    // Does more than setting the world transform: Bullet also refreshes the interpolation pose and
    // the world-space inertia. That makes it the better call for teleporting a body.
    b->setCenterOfMassTransform(*t);
}
void JSOrvaQuarnBullet::btRigidBody_setSleepingThresholds(int64_t body, float linear, float angular) {
    QB_ARG(btRigidBody, b, body, );
    // A body may fall asleep only when its linear and angular speeds both stay under these values
    // for a while. Raising one alone does not help if the other speed remains too high.
    b->setSleepingThresholds(linear, angular);
}
float JSOrvaQuarnBullet::btRigidBody_getLinearSleepingThreshold(int64_t body) {
    QB_ARG(btRigidBody, b, body, 0);
    return b->getLinearSleepingThreshold();
}
float JSOrvaQuarnBullet::btRigidBody_getAngularSleepingThreshold(int64_t body) {
    QB_ARG(btRigidBody, b, body, 0);
    return b->getAngularSleepingThreshold();
}
void JSOrvaQuarnBullet::btRigidBody_setDamping(int64_t body, float linear, float angular) {
    QB_ARG(btRigidBody, b, body, );
    b->setDamping(linear, angular);
}
void JSOrvaQuarnBullet::btRigidBody_setMassProps(int64_t body, float mass, int64_t inertia) {
    QB_ARG(btRigidBody, b, body, );
    QB_ARG(btVector3, v, inertia, );
    // Bullet stores inverses: mass 2 becomes 0.5, and mass 0 becomes 0 and marks the body static.
    // The world-space inertia is not refreshed by this, so call btRigidBody_updateInertiaTensor
    // afterwards.
    b->setMassProps(mass, *v);
}

// Generates the body methods that take a single vector. QB_ARG logs `__func__`, which inside the
// expansion is the generated method's name, so refusals still name the right call. Both handles
// resolve before the call, so a bad vector leaves the body untouched.
#define QB_BODY_VECTOR(method, call)                                                                         \
    void JSOrvaQuarnBullet::btRigidBody_##method(int64_t body, int64_t v) {                                  \
        QB_ARG(btRigidBody, b, body, );                                                                      \
        QB_ARG(btVector3, value, v, );                                                                       \
        b->call(*value);                                                                                     \
    }
// None of these calls wakes a sleeping body in Bullet; activate it first or the change may have no
// visible effect. Factors scale each axis, so a linear factor of (1, 0, 1) blocks movement along
// Y. Forces act over the time step while impulses change velocity at once: an impulse of 10 on
// mass 2 adds a speed of 5.
QB_BODY_VECTOR(setLinearFactor, setLinearFactor)
QB_BODY_VECTOR(setLinearVelocity, setLinearVelocity)
QB_BODY_VECTOR(setAngularVelocity, setAngularVelocity)
QB_BODY_VECTOR(setAngularFactor, setAngularFactor)
QB_BODY_VECTOR(setGravity, setGravity)
QB_BODY_VECTOR(applyTorque, applyTorque)
QB_BODY_VECTOR(applyCentralForce, applyCentralForce)
QB_BODY_VECTOR(applyTorqueImpulse, applyTorqueImpulse)
QB_BODY_VECTOR(applyCentralImpulse, applyCentralImpulse)
#undef QB_BODY_VECTOR

void JSOrvaQuarnBullet::btRigidBody_applyForce(int64_t body, int64_t v, int64_t relPos) {
    QB_ARG(btRigidBody, b, body, );
    QB_ARG(btVector3, force, v, );
    QB_ARG(btVector3, at, relPos, );
    // The offset is measured from the centre of mass along world axes; it is not a world position.
    // Force (0, 10, 0) at offset (1, 0, 0) also adds the torque (0, 0, 10). Passing a world point
    // would give far too much spin to a body away from the origin.
    b->applyForce(*force, *at);
}
void JSOrvaQuarnBullet::btRigidBody_applyImpulse(int64_t body, int64_t v, int64_t relPos) {
    QB_ARG(btRigidBody, b, body, );
    QB_ARG(btVector3, impulse, v, );
    QB_ARG(btVector3, at, relPos, );
    // Same offset rule as applyForce, but the velocity changes immediately, and a body with zero
    // inverse mass is left alone.
    b->applyImpulse(*impulse, *at);
}
void JSOrvaQuarnBullet::btRigidBody_updateInertiaTensor(int64_t body) {
    QB_ARG(btRigidBody, b, body, );
    // Rebuilds the world-space inertia from the local inverse inertia and the current rotation, so
    // it belongs after a change to either of them.
    b->updateInertiaTensor();
}
int64_t JSOrvaQuarnBullet::btRigidBody_getLinearVelocity(int64_t body) {
    QB_ARG(btRigidBody, b, body, 0);
    // Bullet returns this vector by reference, so the address taken is that of the body's own
    // field and not of a temporary. The other vector getters of the body below depend on the same
    // thing.
    return ph::member(body, &b->getLinearVelocity());
}
int64_t JSOrvaQuarnBullet::btRigidBody_getAngularVelocity(int64_t body) {
    QB_ARG(btRigidBody, b, body, 0);
    return ph::member(body, &b->getAngularVelocity());
}
int64_t JSOrvaQuarnBullet::btRigidBody_getGravity(int64_t body) {
    QB_ARG(btRigidBody, b, body, 0);
    // The acceleration, not the force: a body of mass 2 under gravity of -10 reports -10, not -20.
    return ph::member(body, &b->getGravity());
}
int64_t JSOrvaQuarnBullet::btRigidBody_getTotalForce(int64_t body) {
    QB_ARG(btRigidBody, b, body, 0);
    // Forces gathered since they were last cleared. Bullet clears them at the end of
    // stepSimulation, so a read after stepping normally gives zero.
    return ph::member(body, &b->getTotalForce());
}
int64_t JSOrvaQuarnBullet::btRigidBody_getTotalTorque(int64_t body) {
    QB_ARG(btRigidBody, b, body, 0);
    return ph::member(body, &b->getTotalTorque());
}
int JSOrvaQuarnBullet::btRigidBody_getFlags(int64_t body) {
    QB_ARG(btRigidBody, b, body, 0);
    return b->getFlags();
}
void JSOrvaQuarnBullet::btRigidBody_setFlags(int64_t body, int flags) {
    QB_ARG(btRigidBody, b, body, );
    // Replaces all flags at once. If a body has 8 and should also get 1, write 9; writing 1 alone
    // switches off whatever 8 stood for.
    b->setFlags(flags);
}
void JSOrvaQuarnBullet::btRigidBody_clearForces(int64_t body) {
    QB_ARG(btRigidBody, b, body, );
    b->clearForces();
}

// ---- worlds and solver ----

int64_t JSOrvaQuarnBullet::btSequentialImpulseConstraintSolver_create() {
    return ph::own(new btSequentialImpulseConstraintSolver());
}
bool JSOrvaQuarnBullet::btCollisionWorld_get_m_useContinuous(int64_t dispatchInfo) {
    QB_ARG(btDispatcherInfo, info, dispatchInfo, false);
    return info->m_useContinuous;
}
void JSOrvaQuarnBullet::btCollisionWorld_set_m_useContinuous(int64_t dispatchInfo, bool value) {
    QB_ARG(btDispatcherInfo, info, dispatchInfo, );
    info->m_useContinuous = value;
}
void JSOrvaQuarnBullet::btCollisionWorld_rayTest(int64_t world, int64_t from, int64_t to, int64_t callback) {
    QB_ARG(btCollisionWorld, w, world, );
    QB_ARG(btVector3, a, from, );
    QB_ARG(btVector3, b, to, );
    QB_ARG(RayCB, cb, callback, );
    // The callback is changed in place and holds the result afterwards. Asking for the base type
    // lets closest-hit and all-hits callbacks both be passed.
    w->rayTest(*a, *b, *cb);
}
int64_t JSOrvaQuarnBullet::btCollisionWorld_getDispatchInfo(int64_t world) {
    QB_ARG(btCollisionWorld, w, world, 0);
    return ph::member(world, &w->getDispatchInfo());
}
void JSOrvaQuarnBullet::btCollisionWorld_addCollisionObject(int64_t world, int64_t object, int group,
                                                            int mask) {
    QB_ARG(btCollisionWorld, w, world, );
    QB_ARG(btCollisionObject, o, object, );
    // Tested before Bullet is called, because adding the same object twice would corrupt its
    // bookkeeping. The matching test before removal guards the opposite case.
    if (!ph::canAddToWorld(w, o)) return ph::refused(__func__);
    w->addCollisionObject(o, group, mask);
}
void JSOrvaQuarnBullet::btCollisionWorld_removeCollisionObject(int64_t world, int64_t object) {
    QB_ARG(btCollisionWorld, w, world, );
    QB_ARG(btCollisionObject, o, object, );
    if (!ph::canRemoveFromWorld(w, o)) return ph::refused(__func__);
    w->removeCollisionObject(o);
}
void JSOrvaQuarnBullet::btCollisionWorld_convexSweepTest(int64_t world, int64_t castShape, int64_t from,
                                                         int64_t to, int64_t callback,
                                                         float allowedCcdPenetration) {
    QB_ARG(btCollisionWorld, w, world, );
    // Bullet can sweep only convex shapes, so this asks for btConvexShape and not the general
    // shape type: a box or capsule qualifies, while a compound or a triangle mesh does not.
    QB_ARG(btConvexShape, shape, castShape, );
    QB_ARG(btTransform, a, from, );
    QB_ARG(btTransform, b, to, );
    QB_ARG(ConvexCB, cb, callback, );
    w->convexSweepTest(shape, *a, *b, *cb, allowedCcdPenetration);
}
void JSOrvaQuarnBullet::btCollisionWorld_destroy(int64_t world) {
    ph::destroy<btCollisionWorld>(world, __func__);
}
void JSOrvaQuarnBullet::btCollisionWorld_addConstraint(int64_t world, int64_t constraint,
                                                       bool disableCollisions) {
    // Constraints need a dynamics world, so this resolves to btDiscreteDynamicsWorld although the
    // method carries the collision world's name.
    QB_ARG(btDiscreteDynamicsWorld, w, world, );
    QB_ARG(btTypedConstraint, c, constraint, );
    if (!ph::canAddConstraint(w, c)) return ph::refused(__func__);
    // With disableCollisions true the two joined bodies no longer collide with each other. This
    // suits parts that overlap at the joint, which would otherwise be pushed apart while the
    // constraint pulls them together.
    w->addConstraint(c, disableCollisions);
}
void JSOrvaQuarnBullet::btCollisionWorld_removeConstraint(int64_t world, int64_t constraint) {
    QB_ARG(btDiscreteDynamicsWorld, w, world, );
    QB_ARG(btTypedConstraint, c, constraint, );
    if (!ph::canRemoveConstraint(w, c)) return ph::refused(__func__);
    w->removeConstraint(c);
}
void JSOrvaQuarnBullet::btDynamicsWorld_addAction(int64_t world, int64_t action) {
    QB_ARG(btDynamicsWorld, w, world, );
    QB_ARG(btActionInterface, a, action, );
    // Goes through the helper, which also receives the world's handle, instead of calling Bullet
    // directly. Character controllers are actions too, and they move only while added to a world
    // this way.
    ph::addAction(world, w, a);
}
void JSOrvaQuarnBullet::btDynamicsWorld_removeAction(int64_t world, int64_t action) {
    QB_ARG(btDynamicsWorld, w, world, );
    QB_ARG(btActionInterface, a, action, );
    ph::removeAction(world, w, a);
}
int64_t JSOrvaQuarnBullet::btDynamicsWorld_getSolverInfo(int64_t world) {
    QB_ARG(btDynamicsWorld, w, world, 0);
    return ph::member(world, &w->getSolverInfo());
}
int64_t JSOrvaQuarnBullet::btDiscreteDynamicsWorld_create(int64_t dispatcher, int64_t broadphase,
                                                          int64_t solver, int64_t configuration) {
    QB_ARG(btDispatcher, d, dispatcher, 0);
    QB_ARG(btBroadphaseInterface, b, broadphase, 0);
    QB_ARG(btConstraintSolver, s, solver, 0);
    QB_ARG(btCollisionConfiguration, c, configuration, 0);
    // Uses a dedicated helper rather than ph::own, since the world goes on using all four parts
    // after creation.
    return ph::newDynamicsWorld(d, b, s, c);
}
void JSOrvaQuarnBullet::btDiscreteDynamicsWorld_setGravity(int64_t world, int64_t gravity) {
    QB_ARG(btDiscreteDynamicsWorld, w, world, );
    QB_ARG(btVector3, g, gravity, );
    // Bullet passes the new value on to the bodies that are awake and have not opted out of world
    // gravity. This overwrites gravity set on such a body earlier, so apply per-body values
    // afterwards.
    w->setGravity(*g);
}
int64_t JSOrvaQuarnBullet::btDiscreteDynamicsWorld_getGravity(int64_t world) {
    QB_ARG(btDiscreteDynamicsWorld, w, world, 0);
    // Bullet returns world gravity by value, so there is no field whose address could be handed
    // out as the body getters do. One static vector holds the copy, and every call, for any world,
    // overwrites it: reading world A and then world B leaves B's value there. Writing to it does
    // not change a world.
    static btVector3 s_gravity;
    s_gravity = w->getGravity();
    return ph::resultStatic(&s_gravity);
}
void JSOrvaQuarnBullet::btDiscreteDynamicsWorld_addRigidBody(int64_t world, int64_t body, int group,
                                                             int mask) {
    QB_ARG(btDiscreteDynamicsWorld, w, world, );
    QB_ARG(btRigidBody, b, body, );
    if (!ph::canAddToWorld(w, b)) return ph::refused(__func__);
    // On adding, Bullet gives a non-static body the world's gravity unless the body has opted out.
    // A gravity meant for this body alone must therefore be set after this call.
    w->addRigidBody(b, group, mask);
}
void JSOrvaQuarnBullet::btDiscreteDynamicsWorld_removeRigidBody(int64_t world, int64_t body) {
    QB_ARG(btDiscreteDynamicsWorld, w, world, );
    QB_ARG(btRigidBody, b, body, );
    if (!ph::canRemoveFromWorld(w, b)) return ph::refused(__func__);
    w->removeRigidBody(b);
}
void JSOrvaQuarnBullet::btDiscreteDynamicsWorld_stepSimulation(int64_t world, float timeStep, int maxSubSteps,
                                                               float fixedTimeStep) {
    QB_ARG(btDiscreteDynamicsWorld, w, world, );
    // Stepping is left to the helper, which gets the handle as well as the pointer. A direct call
    // to the world's stepSimulation would skip whatever the helper keeps in order around a step.
    ph::stepWorld(world, w, timeStep, maxSubSteps, fixedTimeStep);
}
void JSOrvaQuarnBullet::btDiscreteDynamicsWorld_clearForces(int64_t world) {
    QB_ARG(btDiscreteDynamicsWorld, w, world, );
    w->clearForces();
}
void JSOrvaQuarnBullet::btDiscreteDynamicsWorld_setApplySpeculativeContactRestitution(int64_t world,
                                                                                      bool enable) {
    QB_ARG(btDiscreteDynamicsWorld, w, world, );
    w->setApplySpeculativeContactRestitution(enable);
}
bool JSOrvaQuarnBullet::btDiscreteDynamicsWorld_getApplySpeculativeContactRestitution(int64_t world) {
    QB_ARG(btDiscreteDynamicsWorld, w, world, false);
    return w->getApplySpeculativeContactRestitution();
}

// ---- character controller ----

int64_t JSOrvaQuarnBullet::btPairCachingGhostObject_create() {
    // The ghost kind that keeps its own list of overlapping pairs, as the character controller
    // requires.
    return ph::own(new btPairCachingGhostObject());
}
int64_t JSOrvaQuarnBullet::btGhostPairCallback_create() {
    return ph::own(new btGhostPairCallback());
}
int64_t JSOrvaQuarnBullet::btKinematicCharacterController_create(int64_t ghost, int64_t shape,
                                                                 float stepHeight, int64_t up) {
    QB_ARG(btPairCachingGhostObject, g, ghost, 0);
    QB_ARG(btConvexShape, s, shape, 0);
    QB_ARG(btVector3, u, up, 0);
    // The ghost is the character's body in the world and the shape is what gets swept to find
    // obstacles. Creating the controller adds neither to a world: the ghost goes in as a collision
    // object and the controller as an action.
    return ph::newCharacter(g, s, stepHeight, u);
}

// One name serves for both the script method and Bullet's own, so a method fits this macro only if
// the two are spelled alike. The same holds for the scalar form.
#define QB_CHARACTER_VECTOR(method)                                                                          \
    void JSOrvaQuarnBullet::btKinematicCharacterController_##method(int64_t controller, int64_t v) {         \
        QB_ARG(btKinematicCharacterController, c, controller, );                                             \
        QB_ARG(btVector3, value, v, );                                                                       \
        c->method(*value);                                                                                   \
    }
#define QB_CHARACTER_SCALAR(method)                                                                          \
    void JSOrvaQuarnBullet::btKinematicCharacterController_##method(int64_t controller, float value) {       \
        QB_ARG(btKinematicCharacterController, c, controller, );                                             \
        c->method(value);                                                                                    \
    }
// Gravity and up are linked in Bullet: a nonzero gravity also turns up to point against it, and a
// new up direction turns existing gravity along with it. A zero vector given to jump means the
// configured jump speed along up; any other vector sets both direction and speed.
QB_CHARACTER_VECTOR(setWalkDirection)
QB_CHARACTER_VECTOR(jump)
QB_CHARACTER_VECTOR(setGravity)
QB_CHARACTER_VECTOR(setUp)
QB_CHARACTER_SCALAR(setFallSpeed)
QB_CHARACTER_SCALAR(setJumpSpeed)
QB_CHARACTER_SCALAR(setStepHeight)
QB_CHARACTER_SCALAR(setMaxSlope)
#undef QB_CHARACTER_VECTOR
#undef QB_CHARACTER_SCALAR

bool JSOrvaQuarnBullet::btKinematicCharacterController_onGround(int64_t controller) {
    QB_ARG(btKinematicCharacterController, c, controller, false);
    // Bullet judges this from the controller's vertical speed and offset as of its last update, so
    // the answer changes only when the world is stepped.
    return c->onGround();
}
void JSOrvaQuarnBullet::btKinematicCharacterController_destroy(int64_t controller) {
    ph::destroy<btKinematicCharacterController>(controller, __func__);
}

// ---- constraints ----

void JSOrvaQuarnBullet::btTypedConstraint_setEnabled(int64_t constraint, bool enabled) {
    QB_ARG(btTypedConstraint, c, constraint, );
    // The solver skips a disabled constraint without removing it from its world. Bullet also
    // disables a constraint itself when its breaking limit is exceeded, so passing true can mend a
    // broken joint.
    c->setEnabled(enabled);
}
void JSOrvaQuarnBullet::btTypedConstraint_setJointFeedback(int64_t constraint, int64_t feedback) {
    QB_ARG(btTypedConstraint, c, constraint, );
    btJointFeedback* f = nullptr;
    // Feedback 0 detaches the current record. The constraint keeps only a pointer, so detach a
    // record before destroying it, or the solver would write into freed memory.
    if (feedback && !(f = ph::get<btJointFeedback>(feedback))) return ph::refused(__func__);
    c->setJointFeedback(f);
}
int64_t JSOrvaQuarnBullet::btTypedConstraint_getJointFeedback(int64_t constraint) {
    QB_ARG(btTypedConstraint, c, constraint, 0);
    return ph::find(c->getJointFeedback());
}
void JSOrvaQuarnBullet::btTypedConstraint_enableFeedback(int64_t constraint, bool enable) {
    QB_ARG(btTypedConstraint, c, constraint, );
    // Sets a flag only. It neither creates nor attaches a feedback record;
    // btTypedConstraint_setJointFeedback does the attaching.
    c->enableFeedback(enable);
}
void JSOrvaQuarnBullet::btTypedConstraint_setParam(int64_t constraint, int axis, int num, float value) {
    QB_ARG(btTypedConstraint, c, constraint, );
    // The order differs from the script's: script passes axis, parameter, value, while Bullet
    // wants parameter, value, axis. Script arguments (0, 2, 0.8) become setParam(2, 0.8, 0).
    // Swapping the two integers would still compile and would set the wrong parameter.
    c->setParam(num, value, axis);
}
void JSOrvaQuarnBullet::btTypedConstraint_setOverrideNumSolverIterations(int64_t constraint, int iterations) {
    QB_ARG(btTypedConstraint, c, constraint, );
    c->setOverrideNumSolverIterations(iterations);
}
void JSOrvaQuarnBullet::btTypedConstraint_destroy(int64_t constraint) {
    ph::destroy<btTypedConstraint>(constraint, __func__);
}
int64_t JSOrvaQuarnBullet::btJointFeedback_create() {
    auto* feedback = new btJointFeedback();
    // btVector3's default constructor leaves its numbers unset. Zeroing all four vectors lets
    // script read the record before the solver has written to it.
    feedback->m_appliedForceBodyA.setZero();
    feedback->m_appliedTorqueBodyA.setZero();
    feedback->m_appliedForceBodyB.setZero();
    feedback->m_appliedTorqueBodyB.setZero();
    return ph::own(feedback);
}
void JSOrvaQuarnBullet::btJointFeedback_destroy(int64_t feedback) {
    ph::destroy<btJointFeedback>(feedback, __func__);
}
int64_t JSOrvaQuarnBullet::btJointFeedback_getAppliedForceBodyA(int64_t feedback) {
    QB_ARG(btJointFeedback, f, feedback, 0);
    return ph::member(feedback, &f->m_appliedForceBodyA);
}
int64_t JSOrvaQuarnBullet::btJointFeedback_getAppliedForceBodyB(int64_t feedback) {
    QB_ARG(btJointFeedback, f, feedback, 0);
    return ph::member(feedback, &f->m_appliedForceBodyB);
}
int64_t JSOrvaQuarnBullet::btJointFeedback_getAppliedTorqueBodyA(int64_t feedback) {
    QB_ARG(btJointFeedback, f, feedback, 0);
    return ph::member(feedback, &f->m_appliedTorqueBodyA);
}
int64_t JSOrvaQuarnBullet::btJointFeedback_getAppliedTorqueBodyB(int64_t feedback) {
    QB_ARG(btJointFeedback, f, feedback, 0);
    return ph::member(feedback, &f->m_appliedTorqueBodyB);
}
int64_t JSOrvaQuarnBullet::btFixedConstraint_create(int64_t bodyA, int64_t frameInA, int64_t bodyB,
                                                    int64_t frameInB) {
    QB_ARG(btRigidBody, a, bodyA, 0);
    QB_ARG(btTransform, fa, frameInA, 0);
    QB_ARG(btRigidBody, b, bodyB, 0);
    QB_ARG(btTransform, fb, frameInB, 0);
    // Script gives body and frame in pairs, while Bullet takes both bodies first and then both
    // frames. Each frame is relative to its own body.
    return ph::own(new btFixedConstraint(*a, *b, *fa, *fb));
}
int64_t JSOrvaQuarnBullet::btGeneric6DofSpring2Constraint_create(int64_t bodyA, int64_t frameInA,
                                                                 int64_t bodyB, int64_t frameInB,
                                                                 int rotateOrder) {
    QB_ARG(btRigidBody, a, bodyA, 0);
    QB_ARG(btTransform, fa, frameInA, 0);
    QB_ARG(btRigidBody, b, bodyB, 0);
    QB_ARG(btTransform, fb, frameInB, 0);
    // The number is cast to an enum below, and an unknown value would pick no valid rotation
    // order. The six orders run from RO_XYZ to RO_ZYX without gaps, so 0 to 5 pass and 6 or -1 is
    // refused, before anything is allocated.
    if (rotateOrder < RO_XYZ || rotateOrder > RO_ZYX) {
        ph::refused(__func__);
        return 0;
    }
    auto* c = new btGeneric6DofSpring2Constraint(*a, *b, *fa, *fb, static_cast<RotateOrder>(rotateOrder));
    // Asks the solver for up to 80 iterations on this constraint, whatever the world's general
    // count is. Script can change it later with btTypedConstraint_setOverrideNumSolverIterations.
    c->setOverrideNumSolverIterations(80);
    // Covers the three linear and three angular axes. At a limit, 0.8 of the position error is
    // corrected in each step: an overshoot of 0.1 aims to shrink to about 0.02. Zero softness
    // keeps the stop rigid. Values set here are used instead of the world's defaults.
    for (int axis = 0; axis < 6; ++axis) {
        c->setParam(BT_CONSTRAINT_STOP_ERP, btScalar(0.8), axis);
        c->setParam(BT_CONSTRAINT_STOP_CFM, btScalar(0), axis);
    }
    return ph::own(c);
}
void JSOrvaQuarnBullet::btGeneric6DofSpring2Constraint_setAxis(int64_t constraint, int64_t axis1,
                                                               int64_t axis2) {
    QB_ARG(btGeneric6DofSpring2Constraint, c, constraint, );
    QB_ARG(btVector3, a, axis1, );
    QB_ARG(btVector3, b, axis2, );
    // Bullet normalises both vectors, takes the first as Z and the second as Y, and rebuilds both
    // frames from them, replacing those given at creation. The vectors must be nonzero and should
    // be perpendicular, since X comes from their cross product.
    c->setAxis(*a, *b);
}
void JSOrvaQuarnBullet::btGeneric6DofSpring2Constraint_setLimit(int64_t constraint, int axis, float lo,
                                                                float hi) {
    QB_ARG(btGeneric6DofSpring2Constraint, c, constraint, );
    // The axis selects an entry in Bullet's fixed arrays, so it has to be checked before the call.
    if (!ph::dofOk(axis)) return ph::refused(__func__);
    c->setLimit(axis, lo, hi);
}

// Generates the setters that take an axis index and one value. The value's type is a parameter
// because some are switches and others numbers; it must match the header's declaration or the
// definition will not compile.
#define QB_SPRING2_INDEXED(method, type)                                                                     \
    void JSOrvaQuarnBullet::btGeneric6DofSpring2Constraint_##method(int64_t constraint, int index,           \
                                                                    type value) {                            \
        QB_ARG(btGeneric6DofSpring2Constraint, c, constraint, );                                             \
        if (!ph::dofOk(index)) return ph::refused(__func__);                                                 \
        c->method(index, value);                                                                             \
    }
// These settings work together. A spring pulls towards the equilibrium point only once enabled. A
// servo also needs the motor on: it then drives towards the servo target at up to the target
// velocity, using no more than the maximum motor force. With servo off, the motor just keeps the
// target velocity.
QB_SPRING2_INDEXED(enableSpring, bool)
QB_SPRING2_INDEXED(enableMotor, bool)
QB_SPRING2_INDEXED(setServo, bool)
QB_SPRING2_INDEXED(setBounce, float)
QB_SPRING2_INDEXED(setEquilibriumPoint, float)
QB_SPRING2_INDEXED(setTargetVelocity, float)
QB_SPRING2_INDEXED(setServoTarget, float)
QB_SPRING2_INDEXED(setMaxMotorForce, float)
#undef QB_SPRING2_INDEXED

void JSOrvaQuarnBullet::btGeneric6DofSpring2Constraint_setStiffness(int64_t constraint, int index,
                                                                    float value, bool limitIfNeeded) {
    QB_ARG(btGeneric6DofSpring2Constraint, c, constraint, );
    if (!ph::dofOk(index)) return ph::refused(__func__);
    // With limitIfNeeded true, Bullet may use a lower stiffness than asked for when the value is
    // too high for the step size and masses, trading exactness for stability. Pass false only if
    // the given value must apply as it is.
    c->setStiffness(index, value, limitIfNeeded);
}
void JSOrvaQuarnBullet::btGeneric6DofSpring2Constraint_setDamping(int64_t constraint, int index, float value,
                                                                  bool limitIfNeeded) {
    QB_ARG(btGeneric6DofSpring2Constraint, c, constraint, );
    if (!ph::dofOk(index)) return ph::refused(__func__);
    c->setDamping(index, value, limitIfNeeded);
}
void JSOrvaQuarnBullet::btGeneric6DofSpring2Constraint_setFrames(int64_t constraint, int64_t frameA,
                                                                 int64_t frameB) {
    QB_ARG(btGeneric6DofSpring2Constraint, c, constraint, );
    QB_ARG(btTransform, a, frameA, );
    QB_ARG(btTransform, b, frameB, );
    // Both frames are replaced together, each in its own body's space, and Bullet recomputes the
    // joint's current offsets and angles from them. Limits already set stay, but are now measured
    // from the new frames.
    c->setFrames(*a, *b);
}

} // namespace orva
