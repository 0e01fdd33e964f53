// JCPhysicsBinding: what the physics script functions share: handles to and from objects
// (through JCPhysicsHandles), the refusal report, the checks that keep a call from handing
// Bullet something it would crash on, and the few functions that need more than one Bullet
// call (named by the class list with via=). Used by the generated globals and by
// JSOrvaQuarnBullet. JS thread only.
#pragma once

#include "core/bindings/JSCUtil.h"
#include "physics/JCPhysicsBullet.h"
#include "physics/JCPhysicsHandles.h"

#include <cstdint>
#include <type_traits>

namespace orva::ph {

inline JCPhysicsHandles& handles() {
    return JCPhysicsHandles::instance();
}

// A refused call (a handle that is stale, forged or of another class, an index out of range,
// an object in a state Bullet cannot take): a log line, rate-limited; the call does nothing.
void refused(const char* function);

// Ints take the low 32 bits of the script integer.
inline int toInt(int64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// The live object of a handle as a T, or null.
template <class T> T* get(int64_t handle) {
    return static_cast<T*>(handles().resolveAs(handle, TypeOf<std::remove_cv_t<T>>::value));
}
template <class T> int64_t own(T* object) {
    return handles().addOwned(static_cast<void*>(object), TypeOf<T>::value);
}
// The handle of an object the script already knows (0 for null or an unknown object).
template <class T> int64_t find(const T* object) {
    return handles().find(object, TypeOf<std::remove_cv_t<T>>::value);
}
template <class T> int64_t member(int64_t owner, const T* memberObject) {
    return handles().member(owner, memberObject, TypeOf<std::remove_cv_t<T>>::value);
}
template <class T> int64_t resultStatic(T* object) {
    return handles().staticHandle(object, TypeOf<T>::value);
}
// Deletes an owned object of class T when nothing still uses it; 0 does nothing.
bool destroyHandle(int64_t handle, PhysType type);
template <class T> void destroy(int64_t handle, const char* function) {
    if (handle != 0 && !destroyHandle(handle, TypeOf<T>::value)) refused(function);
}

// The handle a motion-state callback gets for Bullet's transform: the object's own handle
// when the script knows it, else a temporary one that ends with the callback. While one
// lives, only plain values (vectors, quaternions, transforms) can be destroyed.
class TransformArg {
public:
    explicit TransformArg(btTransform* transform);
    ~TransformArg();
    int64_t handle() const { return m_nHandle; }

private:
    int64_t m_nHandle = 0;
    bool m_bTemp = false;
};

// ---- checks ----
bool hasShape(const btCollisionObject* object);
bool canSetShape(btCollisionObject* object, btCollisionShape* shape);
// The object is in this world (and the world is not stepping).
bool inWorld(btCollisionWorld* world, btCollisionObject* object);
// The object has a shape, is in no world, and the world's broadphase has room for it.
bool canAddToWorld(btCollisionWorld* world, btCollisionObject* object);
// The object is in this world and, as a rigid body, linked by none of the world's constraints
// and the chassis of none of its vehicles (Bullet's step would read it outside the world).
bool canRemoveFromWorld(btCollisionWorld* world, btCollisionObject* object);
// Both bodies of the constraint are in this world, so every step finds them there.
bool canAddConstraint(btDiscreteDynamicsWorld* world, btTypedConstraint* constraint);
bool canRemoveConstraint(btDiscreteDynamicsWorld* world, btTypedConstraint* constraint);
bool canAddChild(btCompoundShape* compound, btCollisionShape* child);
bool meshHasTriangles(btStridingMeshInterface* mesh);
bool wheelOk(btRaycastVehicle* vehicle, int wheel);
inline bool axisOk(int axis) {
    return axis >= 0 && axis < 3;
}
inline bool dofOk(int index) {
    return index >= 0 && index < 6;
}
bool isStepping(const btCollisionWorld* world);
// A character controller works only with its ghost object in the world it is given.
bool ghostInWorld(btKinematicCharacterController* controller, btCollisionWorld* world);
bool actionReady(btActionInterface* action, btCollisionWorld* world);

// ---- functions named by via= ----
int64_t userPointerGet(int64_t h, btCollisionObject* s);
void userPointerSet(int64_t h, btCollisionObject* s, int64_t value);
int64_t broadphaseHandle(int64_t h, btCollisionObject* s);
int64_t worldPairCache(int64_t h, btCollisionWorld* s);
int64_t broadphasePairCache(int64_t h, btDbvtBroadphase* s);
void addAction(int64_t h, btDynamicsWorld* s, btActionInterface* action);
void removeAction(int64_t h, btDynamicsWorld* s, btActionInterface* action);
int64_t manifoldByIndex(int64_t h, btDispatcher* s, int index);
int64_t contactPointByIndex(int64_t h, btPersistentManifold* s, int index);
double contactAddSingleResult(int64_t h, btCollisionWorld::ContactResultCallback* s, btManifoldPoint* point,
                              int64_t wrap0, int part0, int index0, int64_t wrap1, int part1, int index1);
int64_t newOrvaMotionState0();
int64_t rigidBodyUpcast(int64_t h, btCollisionObject* object);
int64_t newAxisSweep3(btVector3* aabbMin, btVector3* aabbMax, int maxHandles = 16384,
                      btOverlappingPairCache* pairCache = nullptr, bool disableRaycastAccelerator = false);
void voidPtrDestroy(int64_t h);
int64_t wheelTransform(int64_t h, btRaycastVehicle* s, int wheel);
int64_t addWheel(int64_t h, btRaycastVehicle* s, btVector3* connectionPointCS0, btVector3* wheelDirectionCS0,
                 btVector3* wheelAxleCS, btScalar suspensionRestLength, btScalar wheelRadius,
                 btRaycastVehicle::btVehicleTuning* tuning, bool isFrontWheel);
int64_t wheelInfo(int64_t h, btRaycastVehicle* s, int wheel);
int64_t chassisTransform(int64_t h, btRaycastVehicle* s);
int64_t groundObject(int64_t h, btWheelInfo::RaycastInfo* s);
void groundObject(int64_t h, btWheelInfo::RaycastInfo* s, int64_t value);
int64_t newHeightfield(int width, int length, int64_t data, btScalar heightScale, btScalar minHeight,
                       btScalar maxHeight, int upAxis, int dataType, bool flipQuadEdges);
int64_t newDynamicsWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase,
                         btConstraintSolver* solver, btCollisionConfiguration* configuration);
int64_t newVehicle(const btRaycastVehicle::btVehicleTuning* tuning, btRigidBody* chassis,
                   btVehicleRaycaster* raycaster);
int64_t newVehicleRaycaster(btDynamicsWorld* world);
int64_t newCharacter(btPairCachingGhostObject* ghost, btConvexShape* shape, btScalar stepHeight,
                     const btVector3* up);
int64_t stepWorld(int64_t h, btDiscreteDynamicsWorld* s, btScalar timeStep, int maxSubSteps = 1,
                  btScalar fixedTimeStep = btScalar(1.) / btScalar(60.));
void setGhostPairCallback(int64_t h, btOverlappingPairCache* s, btOverlappingPairCallback* callback);
void setFromOpenGLMatrix(int64_t h, btTransform* s, JSBufferArg matrix);
int64_t recordedContactPoint(int64_t h, ConcreteContactResultCallback* s, int index);
void clearRecordedContacts(int64_t h, ConcreteContactResultCallback* s);
void registerGImpact(btCollisionDispatcher* dispatcher);

// Context end: every object goes, the refusal report starts again.
void resetForContextEnd();

} // namespace orva::ph
