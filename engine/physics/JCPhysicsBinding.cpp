/*
 * Guards the line between script handles and Bullet's raw pointers: calls are checked against the
 * live objects, and what Bullet could not take is refused with a log line and no effect. Deletion
 * goes through destroyHandle, which asks canDestroy to search the owned objects for anything still
 * pointing at the victim. Links that Bullet cannot report are written down in g_uses when they are
 * made, mirrored as use counts in the handle table, and released with their user. stepWorld marks
 * a world in g_stepping for the length of a step, and TransformArg counts running callbacks, so
 * that script code called from inside Bullet cannot change what Bullet is reading.
 * resetForContextEnd returns all of this shared state to empty.
 */
#include "physics/JCPhysicsBinding.h"

#include "core/JCLog.h"
#include "core/JCThreadLocals.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace orva::ph {

namespace {

constexpr int kLoggedRefusals = 32;
// Bounds the recursion of the three compound walks below, and is also the deepest nesting
// canAddChild accepts.
constexpr int kMaxCompoundDepth = 64;

int g_nRefusals = 0;
// Motion-state callbacks running: Bullet is inside a call that still uses its objects.
int g_nCallbackDepth = 0;
// Worlds inside stepSimulation: their contents must not change under Bullet's feet.
std::vector<const btCollisionWorld*> g_stepping;
// What a script-made object keeps that Bullet gives no way to ask for (a world's actions, a
// vehicle's raycaster, a controller's shape, a pair cache's ghost callback): user -> used.
std::unordered_multimap<const void*, std::pair<const void*, PhysType>> g_uses;
// The handle capacity each script-made btAxisSweep3 was given.
std::unordered_map<const void*, int> g_axisSweepCapacity;

// Writes the count and the record together, or neither when a pointer is null, so each later
// release finds exactly one count to give back. The type is stored because the decrement must name
// the same type as the increment.
void addUseRecord(const void* user, const void* used, PhysType type) {
    if (!user || !used) return;
    handles().addUse(used, type, +1);
    g_uses.emplace(user, std::make_pair(used, type));
}

// Drops one matching record only. An action added twice has two records and a count of two, so it
// takes two removals before it can be destroyed. A pair that was never recorded changes nothing.
void removeUseRecord(const void* user, const void* used) {
    auto range = g_uses.equal_range(user);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second.first == used) {
            handles().addUse(used, it->second.second, -1);
            g_uses.erase(it);
            // The erase has invalidated the iterator, so the loop must not go on.
            return;
        }
    }
}

// Gives back every count the user holds, then forgets the records. The counts go first because the
// types they need are read from those records.
void releaseUses(const void* user) {
    auto range = g_uses.equal_range(user);
    for (auto it = range.first; it != range.second; ++it)
        handles().addUse(it->second.first, it->second.second, -1);
    g_uses.erase(range.first, range.second);
}

// The callback receives a void* and casts it straight to T, so T and type must name the same
// class. After the first hit the test is no longer called, though the walk runs on; with no
// objects of the type the answer is true.
template <class T, class Fn> bool noneOf(PhysType type, Fn&& test) {
    bool found = false;
    handles().forEachOwned(type, [&](void* object) { found = found || test(static_cast<T*>(object)); });
    return !found;
}

bool constraintInAnyWorld(const btTypedConstraint* constraint) {
    // noneOf says that no world matched, so the result is negated to say that one did.
    return !noneOf<btDiscreteDynamicsWorld>(PhysType::btDiscreteDynamicsWorld,
                                            [&](btDiscreteDynamicsWorld* w) {
                                                for (int i = 0; i < w->getNumConstraints(); ++i)
                                                    if (w->getConstraint(i) == constraint) return true;
                                                return false;
                                            });
}

// A body a constraint links, as a step of the world reads it: in that world, or Bullet's shared
// fixed body of the one-body constraints (static, so no step changes it).
bool linkedBodyInWorld(const btCollisionWorld* world, const btRigidBody* body) {
    if (body == &btTypedConstraint::getFixedBody()) return true;
    // The index says where the body sits but not in which world, so the slot itself is compared. A
    // body at index 3 of another world passes the range test in a world of 5 objects, but slot 3
    // there holds something else and the answer is false.
    const int index = body->getWorldArrayIndex();
    return index >= 0 && index < world->getNumCollisionObjects() &&
           world->getCollisionObjectArray()[index] == body;
}

// Searches the children at every level, but does not compare the compound itself with the shape.
// Past the depth limit it answers true, which makes both canDestroy and canAddChild refuse rather
// than recurse further.
bool compoundContains(const btCompoundShape* compound, const btCollisionShape* shape, int depth) {
    if (depth > kMaxCompoundDepth) return true;
    for (int i = 0; i < compound->getNumChildShapes(); ++i) {
        const btCollisionShape* child = compound->getChildShape(i);
        if (child == shape) return true;
        if (child->isCompound() &&
            compoundContains(static_cast<const btCompoundShape*>(child), shape, depth + 1))
            return true;
    }
    return false;
}

// Returns the level of the deepest shape, counting from the given depth. Started at 1, a box or an
// empty compound gives 1, and a compound holding a box gives 2.
int compoundHeight(const btCollisionShape* shape, int depth) {
    if (!shape->isCompound() || depth > kMaxCompoundDepth) return depth;
    int height = depth;
    auto* compound = static_cast<const btCompoundShape*>(shape);
    for (int i = 0; i < compound->getNumChildShapes(); ++i)
        height = std::max(height, compoundHeight(compound->getChildShape(i), depth + 1));
    return height;
}

// How deep the compound sits below the compounds that hold it.
int compoundDepthAbove(const btCompoundShape* compound, int depth) {
    if (depth > kMaxCompoundDepth) return depth;
    // With no parent the compound is at the top and the starting depth comes back unchanged.
    // Otherwise the walk climbs through each owned compound that lists it as a child and keeps the
    // longest chain.
    int deepest = depth;
    handles().forEachOwned(PhysType::btCompoundShape, [&](void* object) {
        auto* parent = static_cast<btCompoundShape*>(object);
        for (int i = 0; i < parent->getNumChildShapes(); ++i) {
            if (parent->getChildShape(i) == compound) {
                deepest = std::max(deepest, compoundDepthAbove(parent, depth + 1));
                // The same parent may hold the compound several times, but every occurrence gives
                // the same depth.
                break;
            }
        }
    });
    return deepest;
}

// Whether nothing Bullet would still read keeps the object.
bool canDestroy(void* exact, PhysType type) {
    // Yields the object as class t, or null when it is not one, so each block below applies only
    // to its own family of classes. The address may differ from the exact one, which is why
    // comparisons use the converted pointer.
    auto as = [&](PhysType t) { return physUpcast(exact, type, t); };
    // Covers the links kept in g_uses, which none of the searches below can find.
    if (handles().useCount(exact, type) > 0) return false;
    if (auto* object = static_cast<btCollisionObject*>(as(PhysType::btCollisionObject))) {
        // An object holds a broadphase proxy while it is in a world, and that world would keep a
        // dangling pointer.
        if (object->getBroadphaseHandle()) return false;
        if (btRigidBody* body = btRigidBody::upcast(object)) {
            // The ref list alone is not enough: a constraint that is in no world has registered no
            // ref, yet still holds references to both bodies. The search that follows finds those.
            if (body->getNumConstraintRefs() > 0) return false;
            if (!noneOf<btTypedConstraint>(PhysType::btTypedConstraint, [&](btTypedConstraint* c) {
                    return &c->getRigidBodyA() == body || &c->getRigidBodyB() == body;
                }))
                return false;
            // A vehicle's friction pushes its chassis and the ground its wheels name.
            if (!noneOf<btRaycastVehicle>(PhysType::btRaycastVehicle, [&](btRaycastVehicle* v) {
                    for (int i = 0; i < v->getNumWheels(); ++i)
                        if (v->getWheelInfo(i).m_raycastInfo.m_groundObject == body) return true;
                    return v->getRigidBody() == body;
                }))
                return false;
        }
        if (!noneOf<btKinematicCharacterController>(
                PhysType::btKinematicCharacterController,
                [&](btKinematicCharacterController* c) { return c->getGhostObject() == object; }))
            return false;
    }
    if (auto* shape = static_cast<btCollisionShape*>(as(PhysType::btCollisionShape))) {
        // A shape can be held in three ways: by a collision object, by a compound at any nesting
        // level, or by construction info from which a body may yet be made. One holder is enough
        // to keep it.
        if (!noneOf<btCollisionObject>(PhysType::btCollisionObject,
                                       [&](btCollisionObject* o) { return o->getCollisionShape() == shape; }))
            return false;
        if (!noneOf<btCompoundShape>(PhysType::btCompoundShape, [&](btCompoundShape* c) {
                return c != shape && compoundContains(c, shape, 0);
            }))
            return false;
        if (!noneOf<btRigidBody::btRigidBodyConstructionInfo>(
                PhysType::btRigidBodyConstructionInfo,
                [&](btRigidBody::btRigidBodyConstructionInfo* i) { return i->m_collisionShape == shape; }))
            return false;
    }
    if (auto* state = static_cast<btMotionState*>(as(PhysType::btMotionState))) {
        if (auto* own0 = static_cast<OrvaMotionState0*>(as(PhysType::OrvaMotionState0));
            own0 && own0->isCalling())
            return false;
        if (auto* own = static_cast<OrvaMotionState*>(as(PhysType::OrvaMotionState)); own && own->isCalling())
            return false;
        if (!noneOf<btRigidBody>(PhysType::btRigidBody,
                                 [&](btRigidBody* b) { return b->getMotionState() == state; }))
            return false;
        if (!noneOf<btRigidBody::btRigidBodyConstructionInfo>(
                PhysType::btRigidBodyConstructionInfo,
                [&](btRigidBody::btRigidBodyConstructionInfo* i) { return i->m_motionState == state; }))
            return false;
    }
    if (auto* mesh = static_cast<btStridingMeshInterface*>(as(PhysType::btStridingMeshInterface))) {
        // Three shape classes keep a pointer to their mesh interface, and their vertices are read
        // through it, so one shape of any of them keeps the mesh alive.
        if (!noneOf<btTriangleMeshShape>(
                PhysType::btTriangleMeshShape,
                [&](btTriangleMeshShape* s) { return s->getMeshInterface() == mesh; }) ||
            !noneOf<btConvexTriangleMeshShape>(
                PhysType::btConvexTriangleMeshShape,
                [&](btConvexTriangleMeshShape* s) { return s->getMeshInterface() == mesh; }) ||
            !noneOf<btGImpactMeshShape>(PhysType::btGImpactMeshShape,
                                        [&](btGImpactMeshShape* s) { return s->getMeshInterface() == mesh; }))
            return false;
    }
    if (auto* world = static_cast<btCollisionWorld*>(as(PhysType::btCollisionWorld))) {
        // A world must be emptied first. For a world with a vehicle and a constraint, one order
        // that works is: remove the action, destroy the vehicle and its raycaster, remove the
        // constraint and the bodies, destroy the world, then its dispatcher, broadphase and
        // solver, and the collision configuration last.
        if (isStepping(world) || world->getNumCollisionObjects() > 0) return false;
        if (auto* dynamics = static_cast<btDiscreteDynamicsWorld*>(as(PhysType::btDiscreteDynamicsWorld));
            dynamics && dynamics->getNumConstraints() > 0)
            return false;
    }
    if (auto* dispatcher = static_cast<btDispatcher*>(as(PhysType::btDispatcher))) {
        if (!noneOf<btCollisionWorld>(PhysType::btCollisionWorld,
                                      [&](btCollisionWorld* w) { return w->getDispatcher() == dispatcher; }))
            return false;
    }
    if (auto* broadphase = static_cast<btBroadphaseInterface*>(as(PhysType::btBroadphaseInterface))) {
        if (!noneOf<btCollisionWorld>(PhysType::btCollisionWorld,
                                      [&](btCollisionWorld* w) { return w->getBroadphase() == broadphase; }))
            return false;
    }
    if (auto* solver = static_cast<btConstraintSolver*>(as(PhysType::btConstraintSolver))) {
        if (!noneOf<btDiscreteDynamicsWorld>(
                PhysType::btDiscreteDynamicsWorld,
                [&](btDiscreteDynamicsWorld* w) { return w->getConstraintSolver() == solver; }))
            return false;
    }
    if (auto* configuration =
            static_cast<btCollisionConfiguration*>(as(PhysType::btCollisionConfiguration))) {
        // The configuration is tied to dispatchers, not to worlds, so it becomes free only once
        // the last dispatcher made from it is gone.
        if (!noneOf<btCollisionDispatcher>(PhysType::btCollisionDispatcher, [&](btCollisionDispatcher* d) {
                return d->getCollisionConfiguration() == configuration;
            }))
            return false;
    }
    if (auto* constraint = static_cast<btTypedConstraint*>(as(PhysType::btTypedConstraint))) {
        if (constraintInAnyWorld(constraint)) return false;
    }
    return true;
}

// The owned heights of a heightfield: Bullet reads them for the shape's whole life.
struct HeightData {
    explicit HeightData(std::vector<float> heights) : m_vHeights(std::move(heights)) {}
    std::vector<float> m_vHeights;
};

// The order of the bases matters. HeightData is built first, so m_vHeights.data() already points
// at the heights when Bullet's constructor takes it, and it is destroyed last. Swapped, the shape
// would be given the pointer of a vector that does not exist yet.
class OwnedHeightfield : private HeightData, public btHeightfieldTerrainShape {
public:
    OwnedHeightfield(int width, int length, std::vector<float> heights, btScalar heightScale,
                     btScalar minHeight, btScalar maxHeight, int upAxis, bool flipQuadEdges)
        : HeightData(std::move(heights)),
          btHeightfieldTerrainShape(width, length, m_vHeights.data(), heightScale, minHeight, maxHeight,
                                    upAxis, PHY_FLOAT, flipQuadEdges) {}
};

} // namespace

// Refusals 1 to 32 are logged by name, the 33rd logs the closing notice and later ones are only
// counted, until resetForContextEnd sets the counter back to 0. A script that fails on every frame
// therefore cannot flood the log.
void refused(const char* function) {
    if (g_nRefusals < kLoggedRefusals) {
        LOGW("%s refused: a stale, forged or wrong-typed handle, or an argument Bullet cannot take",
             function ? function : "physics");
    } else if (g_nRefusals == kLoggedRefusals) {
        LOGW("physics: further refusals in this context are not logged");
    }
    ++g_nRefusals;
}

// Works in a fixed order: identify the object, refuse if a callback or another object needs it,
// release what it uses, then delete it. A false result leaves the object and its records untouched
// up to the final call.
bool destroyHandle(int64_t handle, PhysType type) {
    PhysType exactType = PhysType::None;
    void* exact = handles().resolve(handle, &exactType);
    // Only owned handles may delete. The other kinds name objects that live inside, or belong to,
    // something else. The object may be of a class derived from the requested type.
    if (!exact || handles().kindOf(handle) != JCPhysicsHandles::KIND_OWNED || !physIsA(exactType, type))
        return false;
    // Inside a callback only plain values may go: the Bullet call that is running (a body
    // being made, a motion state being set) reads its other objects again when it resumes.
    if (g_nCallbackDepth > 0 && !physIsA(exactType, PhysType::btVector3) &&
        !physIsA(exactType, PhysType::btQuadWord) && exactType != PhysType::btTransform &&
        exactType != PhysType::btMatrix3x3)
        return false;
    if (!canDestroy(exact, exactType)) return false;
    // Must happen while the address still belongs to this object. A record left behind would be
    // taken for one of whatever is allocated at that address next, and the used object could never
    // be destroyed.
    releaseUses(exact);
    if (auto* broadphase = static_cast<btBroadphaseInterface*>(
            physUpcast(exact, exactType, PhysType::btBroadphaseInterface))) {
        // A ghost callback is recorded under the pair cache, which scripts see only as borrowed
        // from its broadphase. The cache never passes through destroyHandle itself, so its records
        // are released here.
        releaseUses(broadphase->getOverlappingPairCache());
        // Does nothing for a broadphase that newAxisSweep3 did not make, as it has no entry.
        g_axisSweepCapacity.erase(broadphase);
    }
    return handles().destroy(handle);
}

// The depth is a counter and not a flag because callbacks can nest. A temporary is made only for a
// transform the script does not know, and m_bTemp is set only if that succeeded, so the destructor
// never removes a handle that outlives the callback.
TransformArg::TransformArg(btTransform* transform) {
    ++g_nCallbackDepth;
    m_nHandle = find(transform);
    if (!m_nHandle) {
        m_nHandle = handles().addTemp(transform, PhysType::btTransform);
        m_bTemp = m_nHandle != 0;
    }
}

TransformArg::~TransformArg() {
    if (m_bTemp) handles().removeTemp(m_nHandle);
    --g_nCallbackDepth;
}

// ---- checks ----

bool isStepping(const btCollisionWorld* world) {
    // A list is searched because a callback inside one world's step may step another world.
    return std::find(g_stepping.begin(), g_stepping.end(), world) != g_stepping.end();
}

bool hasShape(const btCollisionObject* object) {
    return object && object->getCollisionShape() != nullptr;
}

// The broadphase handle tells that the object is in a world but not in which one, so a step of any
// world blocks the change. An object in no world may change shape even then. A null shape is
// refused; the object itself must not be null.
bool canSetShape(btCollisionObject* object, btCollisionShape* shape) {
    // A body in a world that is stepping keeps its shape until the step is over.
    return shape && !(object->getBroadphaseHandle() && !g_stepping.empty());
}

// Also false while the world is stepping, so the checks built on it, such as canRemoveFromWorld
// and ghostInWorld, refuse during a step without asking separately. The object must not be null.
bool inWorld(btCollisionWorld* world, btCollisionObject* object) {
    if (isStepping(world)) return false;
    const int index = object->getWorldArrayIndex();
    return index >= 0 && index < world->getNumCollisionObjects() &&
           world->getCollisionObjectArray()[index] == object;
}

bool canAddToWorld(btCollisionWorld* world, btCollisionObject* object) {
    if (isStepping(world) || !hasShape(object) || object->getBroadphaseHandle()) return false;
    // Only sweeps made by newAxisSweep3 have an entry, which is what makes the static_cast below
    // valid; other broadphases have no limit here. With a capacity of 100, an add is accepted at
    // 99 handles in use and refused at 100.
    auto it = g_axisSweepCapacity.find(world->getBroadphase());
    if (it != g_axisSweepCapacity.end() &&
        static_cast<btAxisSweep3*>(world->getBroadphase())->getNumHandles() >= it->second)
        return false;
    return true;
}

bool canRemoveFromWorld(btCollisionWorld* world, btCollisionObject* object) {
    if (!inWorld(world, object)) return false;
    const btRigidBody* body = btRigidBody::upcast(object);
    // Constraints and vehicles link rigid bodies only. A controller's ghost may leave while its
    // controller is still an action, but stepWorld then refuses to step that world until the ghost
    // is back or the action is removed.
    if (!body) return true;
    // A step reads the bodies of the world's constraints and vehicles: they go first.
    if (auto* dynamics = get<btDiscreteDynamicsWorld>(find(world))) {
        for (int i = 0; i < dynamics->getNumConstraints(); ++i) {
            const btTypedConstraint* constraint = dynamics->getConstraint(i);
            if (&constraint->getRigidBodyA() == body || &constraint->getRigidBodyB() == body) return false;
        }
    }
    // The records under a world are the actions it was given, stored under the same resolved
    // pointer that addAction used.
    auto range = g_uses.equal_range(handles().resolve(find(world)));
    for (auto it = range.first; it != range.second; ++it) {
        // The pointer was stored from a btActionInterface*, so it must be cast back to exactly
        // that before the lookup. An action that is not a vehicle resolves to null and is passed
        // over.
        auto* vehicle = get<btRaycastVehicle>(find(static_cast<const btActionInterface*>(it->second.first)));
        if (vehicle && vehicle->getRigidBody() == body) return false;
    }
    return true;
}

bool canAddConstraint(btDiscreteDynamicsWorld* world, btTypedConstraint* constraint) {
    // A one-body constraint passes as well: its own body must be in the world, while its other
    // side is Bullet's shared fixed body, which linkedBodyInWorld accepts everywhere.
    return !isStepping(world) && constraint && linkedBodyInWorld(world, &constraint->getRigidBodyA()) &&
           linkedBodyInWorld(world, &constraint->getRigidBodyB());
}

bool canRemoveConstraint(btDiscreteDynamicsWorld* world, btTypedConstraint* constraint) {
    return !isStepping(world) && constraint;
}

bool canAddChild(btCompoundShape* compound, btCollisionShape* child) {
    if (child == compound) return false;
    // The child must not already contain the compound at any level, or the two would hold each
    // other and every walk over them would go round in circles.
    if (child->isCompound() && compoundContains(static_cast<btCompoundShape*>(child), compound, 0))
        return false;
    // Adds the levels the child brings to those above the compound. A box brings 1, so it fits
    // into a compound with 63 compounds above it (63 + 1 = 64) but not into one with 64 above it
    // (65).
    return compoundHeight(child, 1) + compoundDepthAbove(compound, 0) <= kMaxCompoundDepth;
}

// Goes through the handle to learn whether the mesh really is a btTriangleMesh. Any other mesh
// interface, or one without a handle, is answered with false just like an empty mesh.
bool meshHasTriangles(btStridingMeshInterface* mesh) {
    auto* triangles = get<btTriangleMesh>(find(mesh));
    return triangles && triangles->getNumTriangles() > 0;
}

bool ghostInWorld(btKinematicCharacterController* controller, btCollisionWorld* world) {
    return inWorld(world, controller->getGhostObject());
}

bool actionReady(btActionInterface* action, btCollisionWorld* world) {
    // Only controllers carry a condition; any other action resolves to null here and counts as
    // ready.
    auto* controller = get<btKinematicCharacterController>(find(action));
    return !controller || ghostInWorld(controller, world);
}

bool wheelOk(btRaycastVehicle* vehicle, int wheel) {
    return wheel >= 0 && wheel < vehicle->getNumWheels();
}

// ---- functions named by via= ----

int64_t userPointerGet(int64_t, btCollisionObject* s) {
    // The script's own number: Bullet never reads the user pointer.
    return int64_t(reinterpret_cast<intptr_t>(s->getUserPointer()));
}

void userPointerSet(int64_t, btCollisionObject* s, int64_t value) {
    // The number is stored in the pointer itself, so it keeps only as many bits as a pointer has:
    // all 64 on a 64-bit target, the low 32 on a 32-bit one.
    s->setUserPointer(reinterpret_cast<void*>(intptr_t(value)));
}

int64_t broadphaseHandle(int64_t h, btCollisionObject*) {
    return handles().element(h, JCPhysicsHandles::ACCESS_BROADPHASE_PROXY, 0);
}

int64_t worldPairCache(int64_t, btCollisionWorld* s) {
    // The cache belongs to the broadphase, so it is borrowed from that handle and not from the
    // world's, the same owner broadphasePairCache names.
    const int64_t broadphase = find(s->getBroadphase());
    return handles().borrowed(broadphase, s->getPairCache(), PhysType::btOverlappingPairCache);
}

int64_t broadphasePairCache(int64_t h, btDbvtBroadphase* s) {
    return handles().borrowed(h, s->getOverlappingPairCache(), PhysType::btOverlappingPairCache);
}

void addAction(int64_t h, btDynamicsWorld* s, btActionInterface* action) {
    if (isStepping(s)) return refused("addAction");
    // A vehicle drives its chassis in the world it is stepped with.
    auto* vehicle = get<btRaycastVehicle>(find(action));
    // With the chassis required here and canRemoveFromWorld holding it in place afterwards, the
    // chassis stays in the world for as long as the vehicle is one of its actions. A controller's
    // ghost is checked later, at each step.
    if (vehicle && !inWorld(s, vehicle->getRigidBody())) return refused("addAction");
    s->addAction(action);
    // Makes the world a user of the action, so the action cannot be destroyed before removeAction
    // or the end of the world.
    addUseRecord(handles().resolve(h), action, PhysType::btActionInterface);
}

void removeAction(int64_t h, btDynamicsWorld* s, btActionInterface* action) {
    if (isStepping(s)) return refused("removeAction");
    s->removeAction(action);
    // Undoes one addAction. If this world has no record of the action, the counts stay as they
    // are.
    removeUseRecord(handles().resolve(h), action);
}

// Valid indices run from 0 to one below the current count: with 3 manifolds, 2 is accepted and 3
// is refused with a 0 handle.
int64_t manifoldByIndex(int64_t h, btDispatcher* s, int index) {
    if (index < 0 || index >= s->getNumManifolds()) {
        refused("getManifoldByIndexInternal");
        return 0;
    }
    return handles().element(h, JCPhysicsHandles::ACCESS_MANIFOLD, index);
}

int64_t contactPointByIndex(int64_t h, btPersistentManifold* s, int index) {
    if (index < 0 || index >= s->getNumContacts()) {
        refused("getContactPoint");
        return 0;
    }
    return handles().element(h, JCPhysicsHandles::ACCESS_CONTACT_POINT, index);
}

double contactAddSingleResult(int64_t, btCollisionWorld::ContactResultCallback* s, btManifoldPoint* point,
                              int64_t, int part0, int index0, int64_t, int part1, int index1) {
    // Collision-object wrappers exist only inside Bullet's own tests; none can be named here.
    return double(s->addSingleResult(*point, nullptr, part0, index0, nullptr, part1, index1));
}

int64_t newOrvaMotionState0() {
    return own(new OrvaMotionState0());
}

int64_t rigidBodyUpcast(int64_t, btCollisionObject* object) {
    // Bullet's upcast gives null for an object that is not a rigid body, and find turns null into
    // 0, so the script can test the result.
    return object ? find(btRigidBody::upcast(object)) : 0;
}

// The box tests are written as negated comparisons so that a NaN coordinate is refused too, which
// a plain min >= max test would let through.
int64_t newAxisSweep3(btVector3* aabbMin, btVector3* aabbMax, int maxHandles,
                      btOverlappingPairCache* pairCache, bool disableRaycastAccelerator) {
    // Handles are 16-bit with one sentinel; an empty box would divide by zero; a pair cache
    // of another broadphase would be freed under this one.
    if (maxHandles < 1 || maxHandles > 65534 || pairCache || !(aabbMin->x() < aabbMax->x()) ||
        !(aabbMin->y() < aabbMax->y()) || !(aabbMin->z() < aabbMax->z())) {
        refused("btAxisSweep3_btAxisSweep3");
        return 0;
    }
    // The cast cannot cut the value, as the range was checked above. Given no pair cache, Bullet
    // creates one that the broadphase owns and frees itself.
    auto* broadphase = new btAxisSweep3(*aabbMin, *aabbMax, static_cast<unsigned short>(maxHandles), nullptr,
                                        disableRaycastAccelerator);
    const int64_t handle = own(broadphase);
    // The key is the address as a btBroadphaseInterface, the form in which canAddToWorld and
    // destroyHandle look it up.
    if (handle) g_axisSweepCapacity[static_cast<btBroadphaseInterface*>(broadphase)] = maxHandles;
    return handle;
}

void voidPtrDestroy(int64_t) {
    // An opaque number names nothing to delete.
}

int64_t wheelTransform(int64_t h, btRaycastVehicle* s, int wheel) {
    if (!wheelOk(s, wheel)) {
        refused("getWheelTransformWS");
        return 0;
    }
    const int64_t element = handles().element(h, JCPhysicsHandles::ACCESS_WHEEL, wheel);
    // The transform is a member of the wheel element, not of the vehicle directly, so its handle
    // hangs on that wheel's handle.
    return member(element, &s->getWheelInfo(wheel).m_worldTransform);
}

int64_t addWheel(int64_t h, btRaycastVehicle* s, btVector3* connectionPointCS0, btVector3* wheelDirectionCS0,
                 btVector3* wheelAxleCS, btScalar suspensionRestLength, btScalar wheelRadius,
                 btRaycastVehicle::btVehicleTuning* tuning, bool isFrontWheel) {
    btWheelInfo& wheel = s->addWheel(*connectionPointCS0, *wheelDirectionCS0, *wheelAxleCS,
                                     suspensionRestLength, wheelRadius, *tuning, isFrontWheel);
    // Bullet leaves a new wheel's ground unset until its first ray cast; friction would read it.
    wheel.m_raycastInfo.m_groundObject = nullptr;
    // The new wheel is the last one, so the first wheel added gets index 0. The handle is made
    // from the index and not from the reference above, because Bullet keeps wheels in an array
    // that can move when another is added.
    return handles().element(h, JCPhysicsHandles::ACCESS_WHEEL, s->getNumWheels() - 1);
}

int64_t wheelInfo(int64_t h, btRaycastVehicle* s, int wheel) {
    if (!wheelOk(s, wheel)) {
        refused("getWheelInfo");
        return 0;
    }
    return handles().element(h, JCPhysicsHandles::ACCESS_WHEEL, wheel);
}

int64_t chassisTransform(int64_t, btRaycastVehicle* s) {
    btRigidBody* chassis = s->getRigidBody();
    // The transform lives inside the body, so the body's handle is its owner, not the vehicle's.
    return member(find(chassis), &chassis->getWorldTransform());
}

int64_t groundObject(int64_t, btWheelInfo::RaycastInfo* s) {
    return find(static_cast<btCollisionObject*>(s->m_groundObject));
}

void groundObject(int64_t, btWheelInfo::RaycastInfo* s, int64_t value) {
    // Bullet reads a wheel's ground as a rigid body and pushes it.
    btRigidBody* body = get<btRigidBody>(value);
    if (value && !body) return refused("RaycastInfo_set_m_groundObject_1");
    s->m_groundObject = body;
}

int64_t newHeightfield(int width, int length, int64_t data, btScalar heightScale, btScalar minHeight,
                       btScalar maxHeight, int upAxis, int dataType, bool flipQuadEdges) {
    // The heights come from a script float array and are copied, so the shape never reads
    // memory the script can free or grow.
    auto* heights = get<btAlignedObjectArray<btScalar>>(data);
    // Multiplied in 64 bits, as 65536 by 65536 would overflow an int. A 3 by 4 field needs 12
    // heights; a longer array is accepted and its tail ignored. Negative sizes can give a positive
    // product, so width and length are tested separately.
    const int64_t count = int64_t(width) * int64_t(length);
    if (!heights || dataType != PHY_FLOAT || width < 2 || length < 2 || count > heights->size() ||
        upAxis < 0 || upAxis > 2 || !(minHeight <= maxHeight)) {
        refused("btHeightfieldTerrainShape_btHeightfieldTerrainShape_9");
        return 0;
    }
    std::vector<float> copy(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i)
        copy[size_t(i)] = (*heights)[int(i)];
    // The variable is typed as the Bullet class on purpose: own takes both the type and the
    // address from it. The Bullet part is the second base, so its address can differ from that of
    // the whole object.
    btHeightfieldTerrainShape* shape = new OwnedHeightfield(width, length, std::move(copy), heightScale,
                                                            minHeight, maxHeight, upAxis, flipQuadEdges);
    return own(shape);
}

int64_t newDynamicsWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase,
                         btConstraintSolver* solver, btCollisionConfiguration* configuration) {
    // A step takes every pair of its broadphase and every manifold of its dispatcher as its
    // own: on another world's, it would reach that world's bodies by its own island numbers.
    if (!noneOf<btCollisionWorld>(PhysType::btCollisionWorld, [&](btCollisionWorld* w) {
            // Only the broadphase and the dispatcher must be unshared; a solver or a configuration
            // may serve several worlds. No use records are needed for these parts, since
            // canDestroy can ask each world or dispatcher what it holds.
            return w->getBroadphase() == broadphase || w->getDispatcher() == dispatcher;
        })) {
        refused("btDiscreteDynamicsWorld_btDiscreteDynamicsWorld_4");
        return 0;
    }
    auto* world = new btDiscreteDynamicsWorld(dispatcher, broadphase, solver, configuration);
    // A motion state reports the pose of the step just taken, not one step behind.
    world->setLatencyMotionStateInterpolation(false);
    return own(world);
}

int64_t newVehicle(const btRaycastVehicle::btVehicleTuning* tuning, btRigidBody* chassis,
                   btVehicleRaycaster* raycaster) {
    auto* vehicle = new btRaycastVehicle(*tuning, chassis, raycaster);
    const int64_t handle = own(vehicle);
    // Only the raycaster needs a record. The chassis is found by canDestroy through getRigidBody.
    if (handle) addUseRecord(vehicle, raycaster, PhysType::btVehicleRaycaster);
    return handle;
}

int64_t newVehicleRaycaster(btDynamicsWorld* world) {
    auto* raycaster = new btDefaultVehicleRaycaster(world);
    const int64_t handle = own(raycaster);
    // Keeps the world from being destroyed before the raycaster, which casts its rays into it.
    if (handle) addUseRecord(raycaster, world, PhysType::btDynamicsWorld);
    return handle;
}

int64_t newCharacter(btPairCachingGhostObject* ghost, btConvexShape* shape, btScalar stepHeight,
                     const btVector3* up) {
    auto* controller = new btKinematicCharacterController(ghost, shape, stepHeight, *up);
    const int64_t handle = own(controller);
    // The ghost needs no record because canDestroy asks each controller for its ghost object.
    if (handle) addUseRecord(controller, shape, PhysType::btCollisionShape);
    return handle;
}

int64_t stepWorld(int64_t h, btDiscreteDynamicsWorld* s, btScalar timeStep, int maxSubSteps,
                  btScalar fixedTimeStep) {
    // The world updates its actions: a controller's ghost must be in it.
    auto range = g_uses.equal_range(handles().resolve(h));
    // Refuses a nested step of the same world, then stops at the first action that is not ready.
    bool ready = !isStepping(s);
    for (auto it = range.first; ready && it != range.second; ++it)
        ready = actionReady(static_cast<btActionInterface*>(const_cast<void*>(it->second.first)), s);
    if (!ready) {
        refused("btDiscreteDynamicsWorld_stepSimulation");
        return 0;
    }
    // Set before the call so that script code run by the step finds the world closed to changes.
    g_stepping.push_back(s);
    // The result counts fixed steps due and can be 0 for a valid call. With a fixed step of 1/60,
    // a first call with 1/120 only stores the time and gives 0; a second one gives 1.
    const int steps = s->stepSimulation(timeStep, maxSubSteps, fixedTimeStep);
    // Removes this world by value, leaving the entries of any other world that is still stepping.
    g_stepping.erase(std::find(g_stepping.begin(), g_stepping.end(), s));
    return steps;
}

void setGhostPairCallback(int64_t, btOverlappingPairCache* s, btOverlappingPairCallback* callback) {
    auto range = g_uses.equal_range(s);
    // The old callbacks are copied out first because removeUseRecord erases from the map being
    // walked. Setting the same callback again takes its count down and up again; null leaves the
    // cache without a record.
    std::vector<const void*> old;
    for (auto it = range.first; it != range.second; ++it)
        old.push_back(it->second.first);
    for (const void* used : old)
        removeUseRecord(s, used);
    s->setInternalGhostPairCallback(callback);
    if (callback) addUseRecord(s, callback, PhysType::btOverlappingPairCallback);
}

void setFromOpenGLMatrix(int64_t, btTransform* s, JSBufferArg matrix) {
    // Only a Float32Array of at least 16 elements is read; anything else leaves the transform.
    JSContextRef ctx = tls::currentJSContext();
    if (!ctx || !matrix.value() || !JSValueIsObject(ctx, matrix.value())) return;
    if (JSValueGetTypedArrayType(ctx, matrix.value(), nullptr) != kJSTypedArrayTypeFloat32Array) return;
    char* bytes = nullptr;
    int32_t length = 0;
    // The length is in bytes: 16 floats make 64, so an array of 15 (60 bytes) is ignored.
    if (!matrix.take(&bytes, &length) || !bytes || length < int32_t(16 * sizeof(float))) return;
    float m[16];
    // Copied into a local array because the source is only a char pointer. In this column-major
    // layout, elements 12 to 14 are the translation.
    std::memcpy(m, bytes, sizeof(m));
    s->setFromOpenGLMatrix(m);
}

int64_t recordedContactPoint(int64_t h, ConcreteContactResultCallback* s, int index) {
    if (index < 0 || index >= s->getNumContacts()) {
        refused("ConcreteContactResultCallback_getContactPoint_1");
        return 0;
    }
    return handles().element(h, JCPhysicsHandles::ACCESS_RECORDED_CONTACT, index);
}

void clearRecordedContacts(int64_t, ConcreteContactResultCallback* s) {
    s->clearContacts();
}

void registerGImpact(btCollisionDispatcher* dispatcher) {
    // Bullet has no built-in handling for GImpact shapes, so each dispatcher that should collide
    // them needs this call.
    btGImpactCollisionAlgorithm::registerAlgorithm(dispatcher);
}

// The use records are dropped whole and not through releaseUses, since the counts they mirror
// belong to the handle table cleared just before. Entries left in either map could be matched to a
// later object at a reused address.
void resetForContextEnd() {
    g_stepping.clear();
    g_nCallbackDepth = 0;
    handles().clear();
    g_uses.clear();
    g_axisSweepCapacity.clear();
    g_nRefusals = 0;
}

} // namespace orva::ph
