// The physics handle table, through which every Bullet object a script names passes: the input
// is a little program of operations on the real table with real Bullet objects (values,
// shapes, bodies, worlds stepped with bodies in them, a vehicle and its wheels, constraints of
// every class between any bodies, a dispatcher's manifolds and their points, a ghost object,
// ray and contact results), with bodies and constraints added to and taken out of worlds in
// any order, members and elements taken by any offset or index, temporaries, destroys of live,
// stale and forged numbers, lookups under any type and context ends. After every operation the
// table must agree with a model the harness keeps of what the program did, and every world may
// hold only live constraints and vehicles whose bodies are in it; a broken promise aborts.
#include "physics/JCPhysicsBinding.h"
#include "physics/JCPhysicsHandles.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace {

using namespace orva;
using H = JCPhysicsHandles;

// Reports one broken promise and ends the process, which the fuzzer records as a crash with its
// input. The number printed is mostly a handle, but some callers pass a count, 0 when there is no
// handle, or the packed pair of tags from checkTypeTable.
[[noreturn]] void broken(const char* promise, int64_t handle) {
    std::fprintf(stderr, "physics handles: %s (number %lld)\n", promise, static_cast<long long>(handle));
    std::abort();
}

// ---- the C++ view of each tag, independent of the generated upcast table ----

template <class... Ts> struct Types {};
using AllTypes = Types<
    btCollisionShape, btCollisionObject, btTypedConstraint, btCollisionWorld, btConcaveShape, btCapsuleShape,
    btGImpactShapeInterface, btDynamicsWorld, btTriangleMeshShape, btGhostObject, btConeShape,
    btActionInterface, btVector3, btVehicleRaycaster, btQuadWord, btCylinderShape, btConvexShape,
    btDispatcher, btGeneric6DofConstraint, btStridingMeshInterface, btMotionState,
    btCollisionWorld::ConvexResultCallback, btCollisionWorld::ContactResultCallback,
    btCollisionWorld::RayResultCallback, btMatrix3x3, btDispatcherInfo, OrvaMotionState0,
    btWheelInfoConstructionInfo, btConvexTriangleMeshShape, btBroadphaseInterface,
    btDefaultCollisionConfiguration, btRigidBody::btRigidBodyConstructionInfo, btCollisionConfiguration,
    btPersistentManifold, btCompoundShape, btCollisionWorld::ClosestConvexResultCallback,
    btCollisionWorld::AllHitsRayResultCallback, btDefaultVehicleRaycaster, btConstraintSetting,
    btCollisionWorld::LocalShapeInfo, btRigidBody, btDbvtBroadphase, btCollisionDispatcher, btAxisSweep3,
    btConeTwistConstraint, btHingeConstraint, btConeShapeZ, btConeShapeX, btTriangleMesh, btConvexHullShape,
    btRaycastVehicle::btVehicleTuning, btGImpactMeshShape, btDefaultMotionState, btWheelInfo, btVector4,
    btDefaultCollisionConstructionInfo, btVehicleRaycaster::btVehicleRaycasterResult, btConstraintSolver,
    btRaycastVehicle, btAlignedObjectArray<btVector3>, btCylinderShapeX, btCylinderShapeZ,
    btSequentialImpulseConstraintSolver, btWheelInfo::RaycastInfo, btHeightfieldTerrainShape,
    btDiscreteDynamicsWorld, btGhostPairCallback, btOverlappingPairCallback, btKinematicCharacterController,
    btStaticPlaneShape, btOverlappingPairCache, btAlignedObjectArray<const btCollisionObject*>,
    btFixedConstraint, btTransform, btCollisionWorld::ClosestRayResultCallback, AllConvexResultCallback,
    ConcreteContactResultCallback, btBvhTriangleMeshShape, btSliderConstraint, btPairCachingGhostObject,
    btManifoldPoint, btPoint2PointConstraint, btBroadphaseProxy, btGeneric6DofSpringConstraint, btBoxShape,
    btCapsuleShapeX, btQuaternion, btCapsuleShapeZ, btContactSolverInfo, btAlignedObjectArray<btScalar>,
    btSphereShape, btCollisionWorld::LocalConvexResult, btGeneric6DofSpring2Constraint, btJointFeedback,
    OrvaMotionState>;

// Picks, at compile time, the function that turns the address of a whole X into the address of its
// To part, or null when X has no usable To base. The captureless lambda converts to a plain
// function pointer, so a table can hold it.
template <class X, class To> constexpr auto castFunction() {
    void* (*cast)(void*) = nullptr;
    // The void pointer goes back to X first and only then to To. That second cast moves the
    // address when the base does not start where X does, which a direct cast from void* to To*
    // would miss. An ambiguous or inaccessible base also fails the test and leaves null.
    if constexpr (std::is_convertible_v<X*, To*>)
        cast = [](void* object) -> void* { return static_cast<To*>(static_cast<X*>(object)); };
    return cast;
}
// Per class X, the cast to each tag its C++ bases (and itself) have.
template <class X> struct CastTable {
    // One slot for each value a one-byte tag can take, so a tag outside the type list indexes a
    // null slot rather than running past the array.
    void* (*m_aCast[256])(void*) = {};
    // The empty AllTypes value carries no data; passing it lets the compiler deduce the list as
    // Ts, and the fold in fill then writes one slot per listed class.
    CastTable() { fill(AllTypes{}); }
    template <class... Ts> void fill(Types<Ts...>) {
        ((m_aCast[int(ph::TypeOf<Ts>::value)] = castFunction<X, Ts>()), ...);
    }
};
// The `to` part of an X, or null when an X is no `to` in C++.
using Cast = void* (*)(void*, PhysType);
// The object must be the address of the whole X, not of one of its bases, because the stored casts
// begin by treating it as an X. The table is built once per X, at the first call; a null object or
// an unrelated tag gives null.
template <class X> void* castTo(void* object, PhysType to) {
    static const CastTable<X> s_table;
    void* (*cast)(void*) = s_table.m_aCast[uint8_t(to)];
    return cast && object ? cast(object) : nullptr;
}

// A world's actions, which Bullet keeps to itself.
struct WorldActions : btDiscreteDynamicsWorld {
    // Naming the protected member through a derived class is what C++ allows here. The pointer to
    // member still has the type of the class that declares it, so checkWorlds can apply it to any
    // btDiscreteDynamicsWorld, with no cast to this struct.
    static constexpr auto kActions = &WorldActions::m_actions;
};

// ---- the input ----

class Program {
public:
    // The input is borrowed, not copied, so a Program must not outlive the fuzzer call that made
    // it.
    Program(const uint8_t* data, size_t size) : m_pData(data), m_nSize(size) {}
    bool done() const { return m_nAt >= m_nSize; }
    // Past the end every read gives 0, so an operation that starts on the last byte still runs to
    // its end with zeros as its choices. Only the loop in run asks done(), between operations.
    uint8_t byte() { return m_nAt < m_nSize ? m_pData[m_nAt++] : 0; }
    // Little-endian: the bytes 01 02 read with n = 2 give 0x0201. With n up to 8 the shift stays
    // below 64, and bytes past the end of the input add zeros at the top.
    uint64_t bytes(int n) {
        uint64_t value = 0;
        for (int i = 0; i < n; ++i)
            value |= uint64_t(byte()) << (8 * i);
        return value;
    }
    // A coordinate in [-2, 2), so bodies overlap and manifolds appear.
    float coord() { return (int(byte()) - 128) / 64.f; }

private:
    const uint8_t* m_pData;
    size_t m_nSize;
    size_t m_nAt = 0;
};

// ---- the model ----

struct Entry {
    // Zero means "no number yet", so the checks that go by number skip such an entry, though it
    // still counts as live. issued() fills the field in when the table first gives a number.
    int64_t m_nHandle = 0; // 0 while the number of an element asked for when missing is unknown
    H::Kind m_eKind = H::KIND_FREE;
    PhysType m_eType = PhysType::None;
    // Address of the whole object, as expected() returns it. Members and elements leave it null,
    // since theirs is worked out anew from the owner at each question.
    void* m_pExact = nullptr; // owned, static, borrowed, temp
    // An index into Model::m_vEntries, not a handle. It stays valid for the whole input because
    // entries are marked dead and not erased.
    int m_nOwner = -1;        // member, element, borrowed
    int64_t m_nOffset = 0;    // member: byte offset; element: index
    int m_nAccessor = 0;
    Cast m_pCast = nullptr; // null: a member whose type the program made up
    // A dead entry is kept so that its old number goes on being tested: it must resolve to nothing
    // and must not be given out again.
    bool m_bLive = true;
    // What the table's use count should be after the changes made by Model::use. It is compared
    // for plain values; the counts of other objects may also move through the engine's own
    // functions.
    int32_t m_nUses = 0;
};

// One way of naming a part by index: the class that owns the parts, the class of a part, its C++
// casts, and the lookup itself. The lookup wants an owner already cast to m_eOwner and answers
// null for a part that does not exist.
struct AccessorCase {
    PhysType m_eOwner;
    PhysType m_eElement;
    Cast m_pCast;
    void* (*m_pGet)(void* owner, int64_t index);
};

// Rows are indexed by the accessor's number, so their order must follow the table's own list of
// accessors. A missing row would still compile, leaving a null m_pGet for expected() to call.
const AccessorCase kAccessors[H::ACCESS_COUNT] = {
    {PhysType::btRaycastVehicle, PhysType::btWheelInfo, &castTo<btWheelInfo>,
     [](void* owner, int64_t index) -> void* {
         auto* vehicle = static_cast<btRaycastVehicle*>(owner);
         // The 64-bit index is compared with the count before it is narrowed. An index of 2^31 + 5
         // is refused here, whereas int() of it would be negative. The other rows keep the same
         // order of checks.
         return index >= 0 && index < vehicle->getNumWheels() ? &vehicle->m_wheelInfo[int(index)] : nullptr;
     }},
    {PhysType::btDispatcher, PhysType::btPersistentManifold, &castTo<btPersistentManifold>,
     [](void* owner, int64_t index) -> void* {
         auto* dispatcher = static_cast<btDispatcher*>(owner);
         return index >= 0 && index < dispatcher->getNumManifolds()
                    ? dispatcher->getManifoldByIndexInternal(int(index))
                    : nullptr;
     }},
    {PhysType::btPersistentManifold, PhysType::btManifoldPoint, &castTo<btManifoldPoint>,
     [](void* owner, int64_t index) -> void* {
         auto* manifold = static_cast<btPersistentManifold*>(owner);
         return index >= 0 && index < manifold->getNumContacts() ? &manifold->getContactPoint(int(index))
                                                                 : nullptr;
     }},
    // A collision object has one proxy, element 0.
    {PhysType::btCollisionObject, PhysType::btBroadphaseProxy, &castTo<btBroadphaseProxy>,
     [](void* owner, int64_t index) -> void* {
         // Bullet gives an object its proxy when it enters a world and clears it on removal, so
         // this element comes and goes while the object itself lives on.
         return index == 0 ? static_cast<btCollisionObject*>(owner)->getBroadphaseHandle() : nullptr;
     }},
    {PhysType::ConcreteContactResultCallback, PhysType::btManifoldPoint, &castTo<btManifoldPoint>,
     [](void* owner, int64_t index) -> void* {
         auto* callback = static_cast<ConcreteContactResultCallback*>(owner);
         return index >= 0 && index < callback->getNumContacts() ? &callback->getContactPoint(int(index))
                                                                 : nullptr;
     }},
    {PhysType::tVector3Array, PhysType::btVector3, &castTo<btVector3>,
     [](void* owner, int64_t index) -> void* {
         auto* array = static_cast<btAlignedObjectArray<btVector3>*>(owner);
         // Growth can move the array's storage, so the address is taken again at each lookup and
         // must not be remembered in the model.
         return index >= 0 && index < array->size() ? &array->at(int(index)) : nullptr;
     }},
};

// The members the engine hands out: the owner's class, the member's class and where it is.
struct MemberCase {
    // m_pAt expects an owner already cast to m_eOwner. m_eMember is the tag passed to the table,
    // and m_pCast goes into the new entry, which is what lets a member be the owner of further
    // members.
    PhysType m_eOwner;
    PhysType m_eMember;
    Cast m_pCast;
    const void* (*m_pAt)(void* owner);
};

// Takes the address of a public data member. The lambda has no captures, so it fits the plain
// function pointer m_pAt.
#define QUARN_FIELD(O, M, field)                                                                             \
    MemberCase {                                                                                             \
        ph::TypeOf<O>::value, ph::TypeOf<M>::value, &castTo<M>,                                              \
            [](void* owner) -> const void* { return &static_cast<O*>(owner)->field; }                        \
    }
// The getter has to return a reference into the owner. One that returns by value does not compile
// here, because the address of a temporary cannot be taken, so a copy can't slip in as a member.
#define QUARN_GETTER(O, M, getter)                                                                           \
    MemberCase {                                                                                             \
        ph::TypeOf<O>::value, ph::TypeOf<M>::value, &castTo<M>,                                              \
            [](void* owner) -> const void* { return &static_cast<O*>(owner)->getter(); }                     \
    }

using AllHits = btCollisionWorld::AllHitsRayResultCallback;
using ClosestRay = btCollisionWorld::ClosestRayResultCallback;
using Vector3Array = btAlignedObjectArray<btVector3>;

// Rows apply to derived classes as well. A btRigidBody matches the three btCollisionObject rows
// and its own three. Two of those, getWorldTransform and getCenterOfMassTransform, lead to the
// same field, so the table has to answer both with one number.
const MemberCase kMembers[] = {
    QUARN_GETTER(btTransform, btVector3, getOrigin),
    QUARN_GETTER(btTransform, btMatrix3x3, getBasis),
    QUARN_GETTER(btCollisionObject, btTransform, getWorldTransform),
    QUARN_GETTER(btCollisionObject, btVector3, getInterpolationLinearVelocity),
    QUARN_GETTER(btCollisionObject, btVector3, getInterpolationAngularVelocity),
    QUARN_GETTER(btRigidBody, btVector3, getLinearVelocity),
    QUARN_GETTER(btRigidBody, btVector3, getTotalForce),
    QUARN_GETTER(btRigidBody, btTransform, getCenterOfMassTransform),
    QUARN_GETTER(btCollisionShape, btVector3, getLocalScaling),
    QUARN_GETTER(btCollisionWorld, btDispatcherInfo, getDispatchInfo),
    QUARN_GETTER(btDynamicsWorld, btContactSolverInfo, getSolverInfo),
    QUARN_FIELD(btWheelInfo, btTransform, m_worldTransform),
    QUARN_FIELD(btWheelInfo, btWheelInfo::RaycastInfo, m_raycastInfo),
    QUARN_FIELD(btWheelInfo, btVector3, m_chassisConnectionPointCS),
    QUARN_FIELD(btWheelInfo::RaycastInfo, btVector3, m_contactNormalWS),
    QUARN_FIELD(btWheelInfo::RaycastInfo, btVector3, m_hardPointWS),
    QUARN_FIELD(btManifoldPoint, btVector3, m_positionWorldOnB),
    QUARN_FIELD(btManifoldPoint, btVector3, m_normalWorldOnB),
    QUARN_FIELD(AllHits, Vector3Array, m_hitPointWorld),
    QUARN_FIELD(AllHits, Vector3Array, m_hitNormalWorld),
    QUARN_FIELD(AllHits, btVector3, m_rayToWorld),
    QUARN_FIELD(ClosestRay, btVector3, m_hitPointWorld),
};

// Result statics and the storage of temporaries: the harness's own, alive for the process.
btVector3 g_aStaticVectors[2];
// Just the addresses of these objects matter to the model; their contents are not compared.
btQuaternion g_staticQuaternion;
btTransform g_staticTransform;
btTransform g_aTempTransforms[4];
btVector3 g_aTempVectors[2];

// Both limits bound the work of one input, since the checks after each operation walk the whole
// entry list. The entry limit is tested between operations, so one that adds several entries can
// end a little above it.
constexpr int kMaxOps = 128;
constexpr int kMaxEntries = 400;

// The harness's own record of what the table should hold. Each operation acts on the table and
// notes the expected effect here; checkAll then compares the two. Entries are named by index
// throughout, because add() may move the vector: a reference to an Entry must not be kept across
// it.
struct Model {
    std::vector<Entry> m_vEntries;
    std::unordered_map<int64_t, int> m_mapNumbers; // every number given in this input
    std::vector<std::unique_ptr<ph::TransformArg>> m_vCallbacks;
    std::vector<int> m_vCallbackEntries; // the entry each callback's temporary made, or -1
    // Moves on with each checkAll and each number checked there. It picks both where the window of
    // fully checked entries starts and which type is tried as the extra probe.
    int m_nProbe = 0;

    // One table serves the whole process, so whatever an input leaves in it would be seen by the
    // next. run() therefore ends with clear().
    H& table() { return H::instance(); }

    bool plain(PhysType type) const {
        // Values that Bullet objects copy rather than point to. The harness may delete these
        // directly through the table and expects their use count to change by its own hand alone.
        // physIsA lets derived types in as well.
        return physIsA(type, PhysType::btVector3) || physIsA(type, PhysType::btQuadWord) ||
               type == PhysType::btTransform || type == PhysType::btMatrix3x3;
    }

    // What the table must answer for entry i now.
    void* expected(int i) const {
        // Works an address out from the owner chain each time, with no caching. A null answer can
        // mean a dead entry, or a live one whose object is missing at the moment.
        const Entry& e = m_vEntries[size_t(i)];
        if (!e.m_bLive) return nullptr;
        switch (e.m_eKind) {
        case H::KIND_MEMBER: {
            // If the owner is missing, so is the member. The transform of a wheel that has been
            // popped gives null while its entry stays live, and gives an address again once a
            // wheel is back at that index.
            void* base = expected(e.m_nOwner);
            // Done on integers, because a made-up offset may lead outside any C++ object, where
            // pointer arithmetic would be undefined.
            return base ? reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(base) + uintptr_t(e.m_nOffset))
                        : nullptr;
        }
        case H::KIND_ELEMENT: {
            void* base = expected(e.m_nOwner);
            if (!base) return nullptr;
            const AccessorCase& a = kAccessors[e.m_nAccessor];
            // The accessor reads the owner as its own class, so the owner is cast first. An owner
            // of another class gives null here, and the element is then expected to be missing.
            void* owner = view(e.m_nOwner, base, a.m_eOwner);
            return owner ? a.m_pGet(owner, e.m_nOffset) : nullptr;
        }
        default:
            return e.m_pExact;
        }
    }
    // Entry i's object at `object` seen as a `to`, by C++ rather than by the table.
    void* view(int i, void* object, PhysType to) const {
        // The object must be the address expected(i) gives, since the cast starts from the whole
        // object. An entry without a cast answers null for every type, which keeps it from being
        // used as an owner.
        const Entry& e = m_vEntries[size_t(i)];
        return e.m_pCast ? e.m_pCast(object, to) : nullptr;
    }

    int named(int64_t number) const {
        auto it = m_mapNumbers.find(number);
        return it != m_mapNumbers.end() && m_vEntries[size_t(it->second)].m_bLive ? it->second : -1;
    }
    // The live entry the table's address map holds for `object`.
    int atAddress(const void* object) const {
        // Members and elements are passed over: they hold no m_pExact, and a member at offset 0
        // shares its address with its owner, which is the entry wanted here.
        for (size_t i = 0; i < m_vEntries.size(); ++i) {
            const Entry& e = m_vEntries[i];
            if (e.m_bLive && e.m_pExact == object && e.m_eKind != H::KIND_MEMBER &&
                e.m_eKind != H::KIND_ELEMENT)
                return int(i);
        }
        return -1;
    }
    int64_t expectedFind(const void* object, PhysType type) const {
        const int i = object ? atAddress(object) : -1;
        if (i < 0) return 0;
        const Entry& e = m_vEntries[size_t(i)];
        // The address alone is not enough. Casting the entry's object to the asked type must land
        // on that same address, so an unrelated type gives 0, and so does a base that starts
        // elsewhere in the object.
        return physUpcast(e.m_pExact, e.m_eType, type) == object ? e.m_nHandle : 0;
    }

    // Every number the table gives for a known entry passes through here. It must not be zero,
    // must not have belonged to another entry of this input, even a dead one, and must not differ
    // from the number the entry already has.
    void issued(int i, int64_t number) {
        if (number == 0) broken("a live entry got no number", 0);
        auto it = m_mapNumbers.find(number);
        if (it != m_mapNumbers.end() && it->second != i) broken("a number was given to two entries", number);
        Entry& e = m_vEntries[size_t(i)];
        if (e.m_nHandle && e.m_nHandle != number) broken("the same entry answered another number", number);
        e.m_nHandle = number;
        m_mapNumbers[number] = i;
    }
    int add(const Entry& entry) {
        m_vEntries.push_back(entry);
        return int(m_vEntries.size() - 1);
    }
    // An entry and everything named through it end.
    void kill(int i) {
        // Marked dead before the recursion, so that no entry is visited twice. Killing a vehicle
        // ends its wheel elements, then each wheel's transform member, then that transform's
        // origin.
        m_vEntries[size_t(i)].m_bLive = false;
        for (size_t j = 0; j < m_vEntries.size(); ++j)
            if (m_vEntries[j].m_bLive && m_vEntries[j].m_nOwner == i) kill(int(j));
    }

    // T must be the object's real class, because the tag and the cast table are both taken from
    // it. Passing a btBoxShape through a btCollisionShape pointer would record the wrong type.
    template <class T> int own(T* object) {
        const int64_t number = ph::own(object);
        Entry e;
        e.m_eKind = H::KIND_OWNED;
        e.m_eType = ph::TypeOf<T>::value;
        e.m_pExact = static_cast<void*>(object);
        e.m_pCast = &castTo<T>;
        const int i = add(e);
        issued(i, number);
        return i;
    }
    // An object one of the engine's own constructors made and owns under `number`.
    template <class T> int adopt(int64_t number) {
        PhysType type = PhysType::None;
        // The engine function returned nothing but a number, so the address and type are asked of
        // the table. The type must match T exactly; a number that resolves to a base or a sibling
        // class counts as broken.
        void* exact = table().resolve(number, &type);
        if (!exact || type != ph::TypeOf<T>::value) broken("a new object has no live number", number);
        Entry e;
        e.m_eKind = H::KIND_OWNED;
        e.m_eType = type;
        e.m_pExact = exact;
        e.m_pCast = &castTo<T>;
        const int i = add(e);
        issued(i, number);
        return i;
    }

    // The live entries whose object is now a `type` (by C++), in creation order.
    std::vector<int> liveOf(PhysType type) const {
        std::vector<int> r;
        for (size_t i = 0; i < m_vEntries.size(); ++i) {
            const Entry& e = m_vEntries[i];
            if (!e.m_bLive || !e.m_pCast) continue;
            // Goes by what exists now, so a live wheel entry whose wheel was popped is left out.
            // Members and elements count as well as owned objects: a btVector3 may be found inside
            // a body.
            void* object = expected(int(i));
            if (object && e.m_pCast(object, type)) r.push_back(int(i));
        }
        return r;
    }
    int pick(Program& p, PhysType type) const {
        // A byte is taken only when there is something to choose from. With three candidates a
        // byte of 7 picks index 1, as 7 % 3 = 1. An empty list gives -1 and leaves the input where
        // it was.
        const std::vector<int> all = liveOf(type);
        return all.empty() ? -1 : all[p.byte() % all.size()];
    }
    template <class T> T* object(int i) const {
        // Accepts the -1 of pick(), so object<T>(pick(...)) needs one null test at the end and no
        // test of the index in between.
        if (i < 0) return nullptr;
        void* o = expected(i);
        return o ? static_cast<T*>(view(i, o, ph::TypeOf<T>::value)) : nullptr;
    }

    // A number that may name anything: a known entry (live or not), one with a field changed,
    // or one made up.
    int64_t anyNumber(Program& p) {
        // Of the eight modes, 7 makes up all 64 bits, 0 to 4 return a known number as it is, and 5
        // and 6 send one through forge(). With no entries yet the number is made up whatever the
        // mode.
        const uint8_t mode = p.byte();
        if (mode % 8 == 7 || m_vEntries.empty()) return int64_t(p.bytes(8));
        int64_t known = 0;
        // Elements that were missing when asked for have no number, so up to four draws look for
        // an entry that has one. If they all fail, 0 is returned, which is a case worth trying
        // too.
        for (int tries = 0; tries < 4 && !known; ++tries)
            known = m_vEntries[p.byte() % m_vEntries.size()].m_nHandle;
        if (mode % 8 < 5 || !known) return known;
        return forge(p, known);
    }
    // Changes one part of a real number. The index sits in the low bits, the type tag above it and
    // the generation above that. The result may by chance name another live entry, or be the known
    // number itself, so callers look it up with named() and don't assume it is dead.
    int64_t forge(Program& p, int64_t known) {
        // Unsigned, so that adding or subtracting past either end wraps round and does not
        // overflow.
        const uint64_t h = uint64_t(known);
        const int indexBits = H::kIndexBits, typeBits = H::kTypeBits;
        const uint64_t delta = 1 + p.byte() % 4;
        switch (p.byte() % 12) {
        case 0:
            return int64_t(h + delta); // another index
        case 1:
            return int64_t(h - delta);
        case 2:
            // Shifting by the index and tag widths adds to the generation and leaves slot and type
            // as they were: the shape of a stale number whose slot has been used again.
            return int64_t(h + (delta << (indexBits + typeBits))); // another generation
        case 3:
            return int64_t(h - (delta << (indexBits + typeBits)));
        case 4: { // another tag
            const uint64_t mask = ((uint64_t(1) << typeBits) - 1) << indexBits;
            // The old tag is masked out before the new one goes in. A byte equal to the old tag
            // gives the known number back.
            return int64_t((h & ~mask) | (uint64_t(p.byte()) << indexBits));
        }
        case 5: // bits above the packed fields
            return int64_t(h | (uint64_t(1) << (indexBits + typeBits + H::kGenerationBits + p.byte() % 11)));
        case 6:
            return -known;
        case 7:
            return int64_t(h | (uint64_t(1) << 63));
        case 8:
            return int64_t(h + (uint64_t(1) << 53));
        case 9:
            return int64_t(h ^ (uint64_t(1) << (p.byte() % 64)));
        case 10:
            return int64_t(h & ((uint64_t(1) << (indexBits + typeBits)) - 1)); // generation 0
        default:
            return int64_t(~h);
        }
    }

    // ---- checks ----

    // Whether a number no known entry has could be one of the elements whose number is not
    // known yet, answering `object`.
    bool unknownElement(int64_t number, void* object) const {
        // An element that was missing when asked for has an entry but no number here, so a made-up
        // number can hit it by chance. Tag and present object must both agree before such a hit is
        // accepted.
        const auto tag = PhysType((uint64_t(number) >> H::kIndexBits) & ((1u << H::kTypeBits) - 1));
        for (size_t i = 0; i < m_vEntries.size(); ++i) {
            const Entry& e = m_vEntries[i];
            if (e.m_bLive && e.m_eKind == H::KIND_ELEMENT && !e.m_nHandle && e.m_eType == tag &&
                expected(int(i)) == object)
                return true;
        }
        return false;
    }

    // Tests one number, known or not, against the model: first whether it names anything, then
    // object, kind and liveness, then the casts. The probe is any tag, valid or not, tried on top
    // of the entry's own type and its parent.
    void checkNumber(int64_t number, PhysType probe) {
        const int i = named(number);
        PhysType type = PhysType::None;
        void* got = table().resolve(number, &type);
        const H::Kind kind = table().kindOf(number);
        if (i < 0) {
            // The usual result for a dead or made-up number: no object, and a kind of KIND_FREE.
            // The one accepted exception is an element whose number was not yet known.
            if (!got && kind == H::KIND_FREE) return;
            if (kind == H::KIND_ELEMENT && unknownElement(number, got)) return;
            broken("a number that names no live entry was taken", number);
        }
        const Entry& e = m_vEntries[size_t(i)];
        // May be null for a live entry, when a wheel or contact point is gone. The number then has
        // to resolve to nothing but still answer its kind, and isLive has to be false.
        void* want = expected(i);
        if (got != want)
            broken(want ? "a live entry answered the wrong object" : "a missing object resolved", number);
        if (kind != e.m_eKind) broken("a live entry answered another kind", number);
        if (table().isLive(number) != (want != nullptr)) broken("isLive disagrees with resolve", number);
        if (!got) {
            // The type to ask with is the entry's own, the one most likely to be let through by
            // mistake when the object itself is missing.
            if (table().resolveAs(number, e.m_eType)) broken("resolveAs answered a missing object", number);
            return;
        }
        if (type != e.m_eType) broken("a live entry answered another type", number);
        const PhysType probes[] = {e.m_eType, physTypeInfo(e.m_eType).m_eParent, probe};
        for (PhysType to : probes) {
            // Three answers are compared. physUpcast and physIsA use the same type table as the
            // code under test, so a wrong row there could agree with itself; the compiler's own
            // cast on the entry is the independent one. Made-up members have no such cast and skip
            // that part.
            void* as = table().resolveAs(number, to);
            if (as != physUpcast(got, e.m_eType, to))
                broken("resolveAs disagrees with the type table", number);
            if (as && e.m_pCast && e.m_pCast(got, to) != as)
                broken("resolveAs answered an object that is no instance of the asked class", number);
            if ((as != nullptr) != physIsA(e.m_eType, to)) broken("resolveAs disagrees with physIsA", number);
        }
    }

    // The full set of promises for a few numbers in turn, every number's object now and then,
    // and everything when `full`.
    void checkAll(bool full) {
        // Counts every entry, but puts only a window of two through checkNumber unless full is
        // set, so that the cost of a pass stays low. The window moves on from pass to pass, so the
        // entries take turns.
        size_t live = 0, owned = 0;
        const size_t count = m_vEntries.size();
        const size_t first = count ? size_t(m_nProbe) % count : 0;
        for (size_t i = 0; i < count; ++i) {
            const Entry& e = m_vEntries[i];
            // Counted before the test for a number, since an element that was asked for while
            // missing is live in the table too.
            live += e.m_bLive;
            owned += e.m_bLive && e.m_eKind == H::KIND_OWNED;
            if (!e.m_nHandle) continue;
            // The distance from the start of the window, wrapped. With count 10 and first 9, entry
            // 9 is at distance 0 and entry 0 at distance 1, so these two are checked in full and
            // the rest are not.
            if (!full && (i + count - first) % count >= 2) {
                if (m_nProbe % 8 == 0 && table().resolve(e.m_nHandle) != expected(int(i)))
                    broken(e.m_bLive ? "a live entry answered the wrong object" : "a dead number resolved",
                           e.m_nHandle);
                continue;
            }
            checkNumber(e.m_nHandle, PhysType(m_nProbe++ % 256));
            if (e.m_bLive && e.m_pExact) {
                // Looking up the object by address has to lead back to the number it already has;
                // a second number for one object would let a script hold two names with separate
                // lives.
                if (table().find(e.m_pExact, e.m_eType) != e.m_nHandle)
                    broken("the same live object gave another number", e.m_nHandle);
                if (e.m_eKind == H::KIND_OWNED && table().useCount(e.m_pExact, e.m_eType) != e.m_nUses &&
                    plain(e.m_eType))
                    broken("a use count changed by itself", e.m_nHandle);
            }
        }
        ++m_nProbe;
        // Numbers the model knows nothing of can't be looked up one by one, but they show in the
        // total, so this catches an entry the table made or kept on its own.
        if (table().liveCount() != live) broken("liveCount is not the number of live entries", int64_t(live));
        if (full && table().ownedCount() != owned)
            broken("ownedCount is not the number of owned objects", int64_t(owned));
    }

    // ---- operations ----

    void newValue(Program& p) {
        switch (p.byte() % 10) {
        case 0:
            own(new btVector3(p.coord(), p.coord(), p.coord()));
            break;
        case 1:
            own(new btVector4(p.coord(), p.coord(), p.coord(), p.coord()));
            break;
        case 2:
            own(new btQuaternion(0, 0, 0, 1));
            break;
        case 3: {
            // The default constructor of btTransform sets nothing, so the basis must be made the
            // identity before the origin is put in; otherwise stray memory would become the
            // rotation.
            auto* t = new btTransform();
            t->setIdentity();
            t->setOrigin(btVector3(p.coord(), p.coord(), p.coord()));
            own(t);
            break;
        }
        case 4:
            own(new btMatrix3x3(btMatrix3x3::getIdentity()));
            break;
        case 5: {
            // Between none and four vectors, so that elements 0 to 4 can be asked for both below
            // and past the end.
            auto* array = new Vector3Array();
            for (int n = p.byte() % 5; n > 0; --n)
                array->push_back(btVector3(1, 2, 3));
            own(array);
            break;
        }
        case 6:
            own(new ConcreteContactResultCallback());
            break;
        case 7:
            // The ray runs from height 5 to -5 at coordinates in [-2, 2), the range in which
            // bodies are placed, so rayTest has a fair chance of hitting something.
            own(new AllHits(btVector3(p.coord(), 5, p.coord()), btVector3(p.coord(), -5, p.coord())));
            break;
        case 8:
            own(new ClosestRay(btVector3(0, 5, 0), btVector3(0, -5, 0)));
            break;
        default:
            own(new btRaycastVehicle::btVehicleTuning());
            break;
        }
    }

    void newShape(Program& p) {
        // Runs from 0.25 to about 2.24 (0.25 + 255 / 128). It is above zero for every byte, so no
        // shape has an empty extent.
        const float size = 0.25f + p.byte() / 128.f;
        switch (p.byte() % 9) {
        case 0:
            own(new btBoxShape(btVector3(size, size, size)));
            break;
        case 1:
            own(new btSphereShape(size));
            break;
        case 2:
            own(new btCapsuleShape(size, size));
            break;
        case 3:
            own(new btCylinderShape(btVector3(size, size, size)));
            break;
        case 4:
            own(new btConeShape(size, size));
            break;
        case 5:
            // The ground plane at height -1, facing up. Bullet does not count it as convex, so
            // newBody gives it no mass.
            own(new btStaticPlaneShape(btVector3(0, 1, 0), -1));
            break;
        case 6: {
            auto* compound = new btCompoundShape();
            // Owned before children are chosen, which makes the compound itself one of the shapes
            // pick() can return. canAddChild has to refuse that, or asking for the bounds of the
            // compound would recurse without end.
            const int i = own(compound);
            for (int n = p.byte() % 3; n > 0; --n) {
                auto* child = object<btCollisionShape>(pick(p, PhysType::btCollisionShape));
                btTransform at;
                at.setIdentity();
                at.setOrigin(btVector3(p.coord(), 0, 0));
                if (child && ph::canAddChild(object<btCompoundShape>(i), child))
                    compound->addChildShape(at, child);
            }
            break;
        }
        case 7: {
            auto* hull = new btConvexHullShape();
            // Three to five points. The false argument puts off the bounding box for each point,
            // and the call after the loop works it out once; without that call the hull would keep
            // stale bounds.
            for (int n = 3 + p.byte() % 3; n > 0; --n)
                hull->addPoint(btVector3(p.coord(), p.coord(), p.coord()), false);
            hull->recalcLocalAabb();
            own(hull);
            break;
        }
        default: {
            auto* mesh = new btTriangleMesh();
            for (int n = 1 + p.byte() % 3; n > 0; --n)
                mesh->addTriangle(btVector3(-size, 0, -size), btVector3(size, 0, -size),
                                  btVector3(0, p.coord(), size));
            own(mesh);
            // Bullet's mesh shape reads the triangles from the mesh object in place, so the two
            // are owned as separate entries and the mesh has to outlive the shape. A later destroy
            // may be aimed at either.
            own(new btBvhTriangleMeshShape(mesh, true));
            break;
        }
        }
    }

    void newBody(Program& p) {
        auto* shape = object<btCollisionShape>(pick(p, PhysType::btCollisionShape));
        // With 24 live collision objects no more are made, which bounds the pairs and manifolds a
        // step has to work through.
        if (!shape || liveOf(PhysType::btCollisionObject).size() >= 24) return;
        // Mass 1 for a convex shape in two of three byte values, else 0, which makes a static
        // body. Planes, meshes and compounds are not convex, so they stay static and their inertia
        // is not asked for. The byte is read for convex shapes only.
        btScalar mass = shape->isConvex() && p.byte() % 3 ? 1 : 0;
        btVector3 inertia(0, 0, 0);
        if (mass > 0) shape->calculateLocalInertia(mass, inertia);
        btTransform start;
        start.setIdentity();
        start.setOrigin(btVector3(p.coord(), p.coord(), p.coord()));
        btMotionState* state = nullptr;
        // Half of the bodies get a motion state, which Bullet reads at construction and writes in
        // steps. The other half start from m_startWorldTransform, and that is why the same
        // transform is set in both places.
        if (p.byte() % 2) {
            auto* motion = new btDefaultMotionState(start);
            own(motion);
            state = motion;
        }
        auto* info = new btRigidBody::btRigidBodyConstructionInfo(mass, state, shape, inertia);
        info->m_startWorldTransform = start;
        own(info);
        auto* body = new btRigidBody(*info);
        own(body);
        // The rest stay outside any world until a later operation adds them, so constraints and
        // vehicles also meet bodies that are in no world.
        if (p.byte() % 2) addToWorld(p, body);
    }

    void newGhost(Program& p) {
        // Restricted to convex shapes, so a ghost is not made when just planes or meshes exist;
        // the operation then does nothing.
        auto* shape = object<btConvexShape>(pick(p, PhysType::btConvexShape));
        if (!shape) return;
        auto* ghost = new btPairCachingGhostObject();
        ghost->setCollisionShape(shape);
        btTransform at;
        at.setIdentity();
        at.setOrigin(btVector3(p.coord(), p.coord(), p.coord()));
        ghost->setWorldTransform(at);
        own(ghost);
        if (p.byte() % 2) addToWorld(p, ghost);
    }

    void newWorld(Program& p) {
        // Two worlds are enough to mix up objects of one with the other. Dynamics worlds are the
        // heaviest objects here, so no third is made.
        if (liveOf(PhysType::btDiscreteDynamicsWorld).size() >= 2) return;
        auto* construction = new btDefaultCollisionConstructionInfo();
        // Small pools: Bullet takes what does not fit from the heap.
        construction->m_defaultMaxPersistentManifoldPoolSize = 16;
        construction->m_defaultMaxCollisionAlgorithmPoolSize = 16;
        // Each part of the world is owned under its own number, in the order in which the next one
        // needs it. Later operations can therefore try to destroy a dispatcher or broadphase that
        // a live world still uses.
        own(construction);
        auto* configuration = new btDefaultCollisionConfiguration(*construction);
        own(configuration);
        auto* dispatcher = new btCollisionDispatcher(configuration);
        own(dispatcher);
        btBroadphaseInterface* broadphase = nullptr;
        if (p.byte() % 4) {
            auto* dbvt = new btDbvtBroadphase();
            own(dbvt);
            broadphase = dbvt;
        } else {
            btVector3 low(-50, -50, -50), high(50, 50, 50);
            // The engine's function makes this object and answers just its number, hence adopt()
            // and not own(). The last argument runs from 8 to 39.
            const int i = adopt<btAxisSweep3>(ph::newAxisSweep3(&low, &high, 8 + p.byte() % 32));
            broadphase = object<btAxisSweep3>(i);
        }
        auto* solver = new btSequentialImpulseConstraintSolver();
        own(solver);
        // Also made by the engine, so that it can note which parts belong to the world.
        // sharedWorld relies on that knowledge when it expects a second world on the same parts to
        // be refused.
        const int w = adopt<btDiscreteDynamicsWorld>(
            ph::newDynamicsWorld(dispatcher, broadphase, solver, configuration));
        object<btDiscreteDynamicsWorld>(w)->setGravity(btVector3(0, -10, 0));
    }

    // A world on a live world's broadphase or dispatcher (or both): refused, since its step
    // would take the other world's pairs and manifolds as its own.
    void sharedWorld(Program& p) {
        // All five picks are made before the test, so the same number of choices is tried
        // whichever part is missing. The picked dispatcher and broadphase may belong to any world,
        // or to none any longer.
        auto* other = object<btDiscreteDynamicsWorld>(pick(p, PhysType::btDiscreteDynamicsWorld));
        auto* dispatcher = object<btCollisionDispatcher>(pick(p, PhysType::btCollisionDispatcher));
        auto* broadphase = object<btBroadphaseInterface>(pick(p, PhysType::btBroadphaseInterface));
        auto* solver = object<btConstraintSolver>(pick(p, PhysType::btConstraintSolver));
        auto* configuration = object<btCollisionConfiguration>(pick(p, PhysType::btCollisionConfiguration));
        if (!other || !dispatcher || !broadphase || !solver || !configuration) return;
        const uint8_t how = p.byte();
        btDispatcher* d = how % 2 ? other->getDispatcher() : dispatcher;
        btBroadphaseInterface* b = how & 2 ? other->getBroadphase() : broadphase;
        // Bit 0 takes the other world's dispatcher and bit 1 its broadphase. With both clear the
        // picked parts are used, and those may still happen to be the other world's own, so
        // pointers are compared and not bits. If neither is shared, no refusal can be expected.
        if (d != other->getDispatcher() && b != other->getBroadphase()) return;
        if (ph::newDynamicsWorld(d, b, solver, configuration))
            broken("a world was made on another world's broadphase or dispatcher", 0);
    }

    // canAddToWorld has to agree first, since Bullet does not expect an object that is already in
    // a world.
    void addToWorld(Program& p, btCollisionObject* object) {
        auto* world = this->object<btDiscreteDynamicsWorld>(pick(p, PhysType::btDiscreteDynamicsWorld));
        if (!world || !object || !ph::canAddToWorld(world, object)) return;
        // The order of the tests matters: a rigid body must enter through addRigidBody, which also
        // gives it gravity and a collision group. Ghosts go in as sensors that ignore other
        // sensors, so two of them do not pair up.
        if (btRigidBody* body = btRigidBody::upcast(object))
            world->addRigidBody(body);
        else if (btGhostObject::upcast(object))
            world->addCollisionObject(object, btBroadphaseProxy::SensorTrigger,
                                      btBroadphaseProxy::AllFilter & ~btBroadphaseProxy::SensorTrigger);
        else
            world->addCollisionObject(object);
    }

    void removeFromWorld(Program& p) {
        auto* object = this->object<btCollisionObject>(pick(p, PhysType::btCollisionObject));
        if (!object) return;
        // Every live world is asked, as the harness does not record which one holds the object.
        // For rigid bodies removeCollisionObject of a dynamics world passes on to removeRigidBody,
        // so one call serves all classes.
        for (int w : liveOf(PhysType::btDiscreteDynamicsWorld)) {
            auto* world = this->object<btDiscreteDynamicsWorld>(w);
            if (world && ph::canRemoveFromWorld(world, object)) world->removeCollisionObject(object);
        }
    }

    // A constraint of any class the script can make, between any two bodies (in a world, in
    // another, in none, or the same body twice), added to a world now and then.
    void newConstraint(Program& p) {
        auto* a = object<btRigidBody>(pick(p, PhysType::btRigidBody));
        auto* b = object<btRigidBody>(pick(p, PhysType::btRigidBody));
        // Both picks may give the same body, which is allowed here. Sixteen live constraints is
        // the limit, to keep the solver's work small.
        if (!a || !b || liveOf(PhysType::btTypedConstraint).size() >= 16) return;
        btTransform fa, fb;
        // Both frames start as the identity because btTransform leaves its fields unset; fb alone
        // is then moved, so the two anchor points differ.
        fa.setIdentity();
        fb.setIdentity();
        fb.setOrigin(btVector3(p.coord(), p.coord(), p.coord()));
        const btVector3 pa(p.coord(), p.coord(), p.coord()), pb(p.coord(), p.coord(), p.coord());
        int c;
        // Forms with a single body tie it to Bullet's shared fixed body, the one checkWorlds
        // accepts in any world. The others hold references to both bodies, so neither may go away
        // while a world still solves the constraint.
        switch (p.byte() % 13) {
        case 0:
            c = own(new btPoint2PointConstraint(*a, pa));
            break;
        case 1:
            c = own(new btPoint2PointConstraint(*a, *b, pa, pb));
            break;
        case 2:
            c = own(new btHingeConstraint(*a, fa, false));
            break;
        case 3:
            c = own(new btHingeConstraint(*a, *b, fa, fb, false));
            break;
        case 4:
            c = own(new btSliderConstraint(*a, fa, true));
            break;
        case 5:
            c = own(new btSliderConstraint(*a, *b, fa, fb, true));
            break;
        case 6:
            c = own(new btGeneric6DofConstraint(*a, fa, true));
            break;
        case 7:
            c = own(new btGeneric6DofConstraint(*a, *b, fa, fb, true));
            break;
        case 8:
            c = own(new btGeneric6DofSpringConstraint(*a, *b, fa, fb, true));
            break;
        case 9:
            c = own(new btConeTwistConstraint(*a, fa));
            break;
        case 10:
            c = own(new btConeTwistConstraint(*a, *b, fa, fb));
            break;
        case 11:
            c = own(new btFixedConstraint(*a, *b, fa, fb));
            break;
        default:
            c = own(new btGeneric6DofSpring2Constraint(*a, *b, fa, fb));
            break;
        }
        if (p.byte() % 2) constraintInWorld(p, c);
    }

    // Adds the constraint to a world, takes it out of one, or destroys it, through the checks
    // the script functions make.
    void constraintInWorld(Program& p, int c) {
        // The index may be -1 when no constraint is live. The object is then null and the function
        // returns before the index is used on the entry list.
        auto* constraint = object<btTypedConstraint>(c);
        const int w = pick(p, PhysType::btDiscreteDynamicsWorld);
        auto* world = object<btDiscreteDynamicsWorld>(w);
        if (!constraint) return;
        const uint8_t how = p.byte();
        // The remainder by 3 chooses: 0 adds, 1 removes, 2 destroys. Destroying needs no world, so
        // it comes before the test for one. The model ends the entry only if the engine says it
        // did destroy.
        if (how % 3 == 2) {
            if (ph::destroyHandle(m_vEntries[size_t(c)].m_nHandle, PhysType::btTypedConstraint)) kill(c);
        } else if (!world) {
            return;
        } else if (how % 3 == 1) {
            if (ph::canRemoveConstraint(world, constraint)) world->removeConstraint(constraint);
        } else if (ph::canAddConstraint(world, constraint)) {
            // Added again and again, a constraint is solved as often in each step.
            int times = 0;
            // Counts how often this world holds the constraint already. Up to three times is
            // allowed, so the removal of a constraint that was added twice is tried as well.
            for (int i = 0; i < world->getNumConstraints(); ++i)
                times += world->getConstraint(i) == constraint;
            // Bit 2 of the same byte is Bullet's flag to stop the linked bodies from colliding. It
            // varies freely with the choice above: 0 and 12 both add, but just 12 sets the flag.
            if (times < 3) world->addConstraint(constraint, how & 4);
        }
    }

    // Destroys a live body, constraint, vehicle or world through the script's checked destroy.
    void destroyLinked(Program& p) {
        static const PhysType kTypes[] = {PhysType::btRigidBody, PhysType::btTypedConstraint,
                                          PhysType::btRaycastVehicle, PhysType::btDiscreteDynamicsWorld};
        const PhysType type = kTypes[p.byte() % 4];
        const int i = pick(p, type);
        // The engine may refuse, and then nothing changes in the model. If it agrees, checkWorlds,
        // run right after the operation, shows whether a world still holds what was deleted or
        // something tied to it.
        if (i >= 0 && ph::destroyHandle(m_vEntries[size_t(i)].m_nHandle, type)) kill(i);
    }

    // What every step relies on: each constraint and vehicle in a world is alive, and so are
    // the bodies it moves, in that world.
    void checkWorlds() const {
        for (int w : liveOf(PhysType::btDiscreteDynamicsWorld)) {
            auto* world = object<btDiscreteDynamicsWorld>(w);
            // Tells whether a body is in this world. The fixed body belongs to none and passes.
            // For others the stored index alone is not proof, as it may come from another world
            // where the same index is in range, so the slot must also hold this very body.
            auto there = [&](const btRigidBody* body) {
                if (body == &btTypedConstraint::getFixedBody()) return true;
                const int index = body->getWorldArrayIndex();
                return index >= 0 && index < world->getNumCollisionObjects() &&
                       world->getCollisionObjectArray()[index] == body;
            };
            for (int k = 0; k < world->getNumConstraints(); ++k) {
                btTypedConstraint* constraint = world->getConstraint(k);
                // Asked of the model by address, before anything inside the constraint is read, so
                // a destroyed one is reported without touching freed memory.
                const int64_t number = expectedFind(constraint, PhysType::btTypedConstraint);
                if (!number) broken("a world holds a destroyed constraint", 0);
                if (!there(&constraint->getRigidBodyA()) || !there(&constraint->getRigidBodyB()))
                    broken("a world holds a constraint whose body is not in it", number);
            }
            const auto& actions = world->*WorldActions::kActions;
            for (int k = 0; k < actions.size(); ++k) {
                // The same question for actions, by their address as btActionInterface. The
                // vehicle is then fetched from its entry and not by casting the action; an action
                // of another class gives null and is not checked for a chassis.
                const int64_t number = expectedFind(actions[k], PhysType::btActionInterface);
                if (!number) broken("a world holds a destroyed action", 0);
                auto* vehicle = object<btRaycastVehicle>(named(number));
                if (vehicle && !there(vehicle->getRigidBody()))
                    broken("a world holds a vehicle whose chassis is not in it", number);
            }
        }
    }

    void step(Program& p) {
        const int w = pick(p, PhysType::btDiscreteDynamicsWorld);
        auto* world = object<btDiscreteDynamicsWorld>(w);
        if (!world) return;
        // Includes a zero step, which must change nothing it should not, and 0.1, long enough to
        // need several substeps.
        static const btScalar kSteps[] = {btScalar(1) / 60, btScalar(1) / 30, btScalar(0.1), 0};
        const uint8_t how = p.byte();
        // The low two bits choose the time and the rest the last argument, 1 to 3. For how = 6
        // that is 6 % 4 = 2, so 0.1, and 1 + 1 % 3 = 2.
        ph::stepWorld(m_vEntries[size_t(w)].m_nHandle, world, kSteps[how % 4], 1 + (how >> 2) % 3);
    }

    void newVehicle(Program& p) {
        const int w = pick(p, PhysType::btDiscreteDynamicsWorld);
        auto* world = object<btDiscreteDynamicsWorld>(w);
        auto* chassis = object<btRigidBody>(pick(p, PhysType::btRigidBody));
        // The chassis need not be in the chosen world, or in any. Whether addAction copes with
        // that is seen in checkWorlds, which wants the chassis of each vehicle in a world to be
        // there too.
        if (!world || !chassis) return;
        auto* tuning = new btRaycastVehicle::btVehicleTuning();
        own(tuning);
        // The raycaster keeps hold of the world and the vehicle of the raycaster, so they are made
        // in that order. Each gets its own entry, which lets later operations try to destroy one
        // under the other.
        const int r = adopt<btDefaultVehicleRaycaster>(ph::newVehicleRaycaster(world));
        const int v =
            adopt<btRaycastVehicle>(ph::newVehicle(tuning, chassis, object<btDefaultVehicleRaycaster>(r)));
        // Keeps Bullet from putting the chassis to sleep, after which the vehicle would no longer
        // move it.
        chassis->setActivationState(DISABLE_DEACTIVATION);
        if (p.byte() % 4) ph::addAction(m_vEntries[size_t(w)].m_nHandle, world, object<btRaycastVehicle>(v));
    }

    void vehicleAction(Program& p) {
        const int v = pick(p, PhysType::btRaycastVehicle);
        const int w = pick(p, PhysType::btDiscreteDynamicsWorld);
        auto* vehicle = object<btRaycastVehicle>(v);
        auto* world = object<btDiscreteDynamicsWorld>(w);
        if (!vehicle || !world) return;
        // The engine's functions take the world's number beside its pointer; both come from the
        // same entry, so they can't disagree.
        const int64_t number = m_vEntries[size_t(w)].m_nHandle;
        if (p.byte() % 2) {
            ph::removeAction(number, world, vehicle);
        } else {
            // Added again and again, a vehicle is updated as often in each step.
            if (table().useCount(vehicle, PhysType::btActionInterface) >= 3) return;
            ph::addAction(number, world, vehicle);
        }
    }

    // A wheel's ground named by the script (any number), then the vehicle's friction, which
    // pushes that ground as a rigid body.
    void wheelGround(Program& p) {
        const int v = pick(p, PhysType::btRaycastVehicle);
        auto* vehicle = object<btRaycastVehicle>(v);
        if (!vehicle || vehicle->getNumWheels() == 0) return;
        btWheelInfo& wheel = vehicle->getWheelInfo(p.byte() % vehicle->getNumWheels());
        const int b = pick(p, PhysType::btCollisionObject);
        // A live collision object when the byte is odd and one exists. Otherwise any number at
        // all, so the ground may be named by a stale or forged number or by an object of another
        // class.
        const int64_t number = p.byte() % 2 && b >= 0 ? m_vEntries[size_t(b)].m_nHandle : anyNumber(p);
        ph::groundObject(0, &wheel.m_raycastInfo, number);
        if (p.byte() % 2) vehicle->updateFriction(btScalar(1) / 60);
    }

    void addWheel(Program& p) {
        const int v = pick(p, PhysType::btRaycastVehicle);
        auto* vehicle = object<btRaycastVehicle>(v);
        // Six wheels at most, to bound the ray casts of each vehicle update.
        if (!vehicle || vehicle->getNumWheels() >= 6) return;
        btVector3 connection(p.coord(), 0, p.coord()), direction(0, -1, 0), axle(-1, 0, 0);
        btRaycastVehicle::btVehicleTuning tuning;
        const int64_t number = ph::addWheel(m_vEntries[size_t(v)].m_nHandle, vehicle, &connection, &direction,
                                            &axle, 0.6f, 0.4f, &tuning, p.byte() % 2);
        // The count is read after the wheel was added, so the new one is at count - 1. The number
        // the engine answered must be the one the table gives for that element; asking for a wheel
        // that came back at an old index gives the old number.
        expectElement(m_vEntries[size_t(v)].m_nHandle, H::ACCESS_WHEEL, vehicle->getNumWheels() - 1, number);
    }

    void removeWheels(Program& p) {
        auto* vehicle = object<btRaycastVehicle>(pick(p, PhysType::btRaycastVehicle));
        if (!vehicle || vehicle->getNumWheels() == 0) return;
        // Keeps between none and all but one, so at least one wheel goes: with four wheels and a
        // byte of 6, two stay. Entries of popped wheels are not killed, they just resolve to
        // nothing until the index is filled again.
        for (int keep = p.byte() % vehicle->getNumWheels(); vehicle->getNumWheels() > keep;)
            vehicle->m_wheelInfo.pop_back();
    }

    void pairCache(Program& p) {
        const int w = pick(p, PhysType::btDiscreteDynamicsWorld);
        auto* world = object<btDiscreteDynamicsWorld>(w);
        if (!world) return;
        btOverlappingPairCache* cache = world->getPairCache();
        // The cache belongs to the broadphase, so the model needs that entry as owner. It is found
        // by address and may be missing.
        const int b = atAddress(world->getBroadphase());
        int64_t number;
        // Two ways lead to the same cache, through the broadphase or through the world. Both must
        // answer one number, which issued() checks as soon as the second one is used.
        auto* dbvt = b >= 0 ? object<btDbvtBroadphase>(b) : nullptr;
        if (dbvt && p.byte() % 2)
            number = ph::broadphasePairCache(m_vEntries[size_t(b)].m_nHandle, dbvt);
        else
            number = ph::worldPairCache(m_vEntries[size_t(w)].m_nHandle, world);
        // Known already, or new and tied to the broadphase that owns it.
        int c = atAddress(cache);
        // Borrowed: the broadphase deletes the cache, so the entry hangs on the broadphase and
        // kill() ends them together.
        if (c < 0 && b >= 0) {
            Entry e;
            e.m_eKind = H::KIND_BORROWED;
            e.m_eType = PhysType::btOverlappingPairCache;
            e.m_pExact = cache;
            e.m_nOwner = b;
            e.m_pCast = &castTo<btOverlappingPairCache>;
            c = add(e);
        }
        if (c < 0) {
            if (number) broken("a pair cache of an unknown broadphase got a number", number);
            return;
        }
        issued(c, number);
        switch (p.byte() % 3) {
        case 0: {
            // The callback is an owned object of its own while the cache keeps a pointer to it, so
            // a later destroy can be aimed at a callback in use. The next case sets null and lets
            // it go.
            auto* callback = new btGhostPairCallback();
            own(callback);
            ph::setGhostPairCallback(number, cache, callback);
            break;
        }
        case 1:
            ph::setGhostPairCallback(number, cache, nullptr);
            break;
        default:
            break;
        }
    }

    void contactTest(Program& p) {
        auto* world = object<btDiscreteDynamicsWorld>(pick(p, PhysType::btDiscreteDynamicsWorld));
        auto* object = this->object<btCollisionObject>(pick(p, PhysType::btCollisionObject));
        auto* callback =
            this->object<ConcreteContactResultCallback>(pick(p, PhysType::ConcreteContactResultCallback));
        if (!callback) return;
        // Clearing makes the contact points of this callback vanish while their element entries
        // stay live, so the numbers must then resolve to nothing.
        if (p.byte() % 3 == 0) return callback->clearContacts();
        // Bullet's contact test goes straight to the object's shape, so an object without one has
        // to be kept out.
        if (world && object && ph::hasShape(object)) world->contactTest(object, *callback);
    }

    void rayTest(Program& p) {
        auto* world = object<btDiscreteDynamicsWorld>(pick(p, PhysType::btDiscreteDynamicsWorld));
        auto* callback = object<AllHits>(pick(p, PhysType::AllHitsRayResultCallback));
        if (!world || !callback) return;
        // Opens the callback to the full length of the ray again. The hits of earlier tests are
        // not cleared, so its arrays can grow and move their storage while numbers for their
        // elements exist.
        callback->m_closestHitFraction = 1;
        world->rayTest(callback->m_rayFromWorld, callback->m_rayToWorld, *callback);
    }

    void arrayOp(Program& p) {
        auto* array = object<Vector3Array>(pick(p, PhysType::tVector3Array));
        if (!array) return;
        const uint8_t how = p.byte();
        switch (how % 4) {
        case 0:
            if (array->size() < 16) array->push_back(btVector3(1, 1, 1));
            break;
        case 1:
            if (array->size() > 0) array->pop_back();
            break;
        case 2:
            array->clear();
            break;
        default:
            // Zero to eleven elements, from the bits above the choice: how = 23 gives case 3 and a
            // size of 5. Shrinking and growing back makes elements go missing and return under the
            // numbers they had.
            array->resize((how >> 2) % 12);
            break;
        }
    }

    // The tag of a member the program makes up: never a class with a vtable, since nothing
    // but bytes lies where it points, and a class only where one could start.
    static PhysType madeUpType(uint8_t value) {
        // The list mixes plain value classes with tags that stand for no class: None, Count and
        // 255. The table has to cope with those as well, without indexing past its type data.
        static const PhysType kTypes[] = {
            PhysType::None,        PhysType::btVector3,   PhysType::btVector4, PhysType::btQuaternion,
            PhysType::btTransform, PhysType::btMatrix3x3, PhysType::Count,     PhysType(255)};
        return kTypes[value % 8];
    }
    // Rounds down to 16 bytes for real classes, since Bullet's vector types want that alignment:
    // 0x1007 becomes 0x1000. For a tag that is no class the address stays as it is, odd ones
    // included.
    static const void* madeUpAt(uintptr_t at, PhysType type) {
        const int t = int(type);
        return reinterpret_cast<const void*>(t > 0 && t < int(PhysType::Count) ? at & ~uintptr_t(15) : at);
    }

    void member(Program& p) {
        const uint8_t how = p.byte();
        // Remainder 3 takes any owner number and any pointer, 2 a made-up offset from a live
        // owner, and 0 and 1 one of the members in kMembers.
        if (how % 4 == 3) {
            // An owner that may be stale or forged, and any pointer.
            const int64_t owner = anyNumber(p);
            const int i = named(owner);
            if (i >= 0 && !m_vEntries[size_t(i)].m_pCast) return;
            const PhysType type = madeUpType(p.byte());
            const void* at = madeUpAt(uintptr_t(p.bytes(8)), type);
            const int64_t number = table().member(owner, at, type);
            if (i < 0) {
                // An owner the model can't name may still be a live element whose number was
                // unknown, so a member number is wrong only if the table itself calls the owner
                // free.
                if (number && table().kindOf(owner) == H::KIND_FREE)
                    broken("a member of no live owner got a number", number);
                return;
            }
            memberResult(i, at, type, nullptr, number);
            return;
        }
        // Members are taken of objects whose class the harness knows.
        std::vector<int> owners;
        for (size_t i = 0; i < m_vEntries.size(); ++i)
            if (m_vEntries[i].m_bLive && m_vEntries[i].m_pCast && m_vEntries[i].m_nHandle)
                owners.push_back(int(i));
        if (owners.empty()) return;
        const int i = owners[p.byte() % owners.size()];
        const int64_t owner = m_vEntries[size_t(i)].m_nHandle;
        void* base = expected(i);
        // A live owner whose object is missing also comes here. Its base is null, so memberResult
        // expects no number whatever the offset is.
        if (how % 4 == 2 || !base) {
            // A made-up member: any offset from the owner.
            const uint8_t form = p.byte();
            int64_t offset;
            // The offsets sit where the limits are: inside the first 256 bytes, just before the
            // owner, on both sides of 2^20, and anywhere in 64 bits.
            switch (form % 4) {
            case 0:
                offset = p.byte();
                break;
            case 1:
                offset = -int64_t(1 + p.byte());
                break;
            case 2:
                offset = (int64_t(1) << 20) - 8 + p.byte() % 16;
                break;
            default:
                offset = int64_t(p.bytes(8));
                break;
            }
            const PhysType type = madeUpType(p.byte());
            const void* at = madeUpAt(reinterpret_cast<uintptr_t>(base) + uint64_t(offset), type);
            memberResult(i, at, type, nullptr, table().member(owner, at, type));
            return;
        }
        std::vector<const MemberCase*> cases;
        // Asks by C++ cast, so rows of base classes are offered for derived objects too. Classes
        // without a row leave the list empty and the operation ends.
        for (const MemberCase& c : kMembers)
            if (view(i, base, c.m_eOwner)) cases.push_back(&c);
        if (cases.empty()) return;
        const MemberCase& c = *cases[p.byte() % cases.size()];
        // The engine names a member through the class the function belongs to.
        void* as = table().resolveAs(owner, c.m_eOwner);
        // Checked before the pointer is used: if the table answered the wrong part of the object,
        // the getter below would read unrelated memory.
        if (as != view(i, base, c.m_eOwner)) broken("resolveAs answered another part of the object", owner);
        const void* at = c.m_pAt(as);
        memberResult(i, at, c.m_eMember, c.m_pCast, table().member(owner, at, c.m_eMember));
    }
    // member(owner's number, at, type) answered `number`.
    void memberResult(int owner, const void* at, PhysType type, Cast cast, int64_t number) {
        void* base = expected(owner);
        // Subtracted as unsigned and read as signed, so an address below the owner becomes a small
        // negative offset and is refused, with no overflow on the way. Taken from the final
        // address, it includes the rounding in madeUpAt.
        const int64_t offset = int64_t(reinterpret_cast<uintptr_t>(at) - reinterpret_cast<uintptr_t>(base));
        const bool fits = base && at && offset >= 0 && offset < (int64_t(1) << 20);
        if (!fits) {
            if (number) broken("a member outside its owner got a number", number);
            return;
        }
        if (!number) broken("a member inside a live owner got no number", 0);
        // Owner, offset and type together name a member. The same offset under another type is a
        // separate entry with a number of its own, so offset 0 as a btVector3 and as a btTransform
        // are two members.
        for (size_t j = 0; j < m_vEntries.size(); ++j) {
            const Entry& e = m_vEntries[j];
            if (e.m_bLive && e.m_eKind == H::KIND_MEMBER && e.m_nOwner == owner && e.m_nOffset == offset &&
                e.m_eType == type) {
                if (e.m_nHandle != number) broken("the same member gave another number", number);
                // The entry found keeps the cast it was made with. A place first named by a
                // made-up request therefore stays unusable as an owner, even if a real member is
                // later found there.
                return;
            }
        }
        Entry e;
        e.m_eKind = H::KIND_MEMBER;
        e.m_eType = type;
        e.m_nOwner = owner;
        e.m_nOffset = offset;
        // A made-up member is never an owner: the harness does not know what lies there.
        e.m_pCast = cast;
        issued(add(e), number);
    }

    // element(owner, accessor, index) answered `number`.
    void expectElement(int64_t owner, int accessor, int64_t index, int64_t number) {
        const int o = named(owner);
        // Without a live owner or a valid accessor no entry comes into being, neither in the table
        // nor here, so the only right answer is 0.
        if (o < 0 || accessor >= H::ACCESS_COUNT) {
            if (number) broken("an element of no live owner got a number", number);
            return;
        }
        int k = -1;
        // Looks at live entries only: once an owner has ended, the same index under a new owner is
        // a new element and needs a new number.
        for (size_t j = 0; j < m_vEntries.size() && k < 0; ++j) {
            const Entry& e = m_vEntries[j];
            if (e.m_bLive && e.m_eKind == H::KIND_ELEMENT && e.m_nOwner == o && e.m_nAccessor == accessor &&
                e.m_nOffset == index)
                k = int(j);
        }
        // The entry is added even if the element turns out to be missing, as the table is expected
        // to keep one as well and liveCount is compared. Its number stays 0 until the element
        // exists and is asked for again.
        if (k < 0) {
            Entry e;
            e.m_eKind = H::KIND_ELEMENT;
            e.m_eType = kAccessors[accessor].m_eElement;
            e.m_nOwner = o;
            e.m_nOffset = index;
            e.m_nAccessor = accessor;
            e.m_pCast = kAccessors[accessor].m_pCast;
            k = add(e);
        }
        // Worked out after the table has answered, from the owner's state at this moment. An entry
        // that had a number keeps it, although the table answers 0 while the element is missing.
        if (!expected(k)) {
            if (number) broken("a missing element got a number", number);
            return;
        }
        if (!number) broken("an element that exists got no number", 0);
        issued(k, number);
    }

    void element(Program& p) {
        const uint8_t how = p.byte();
        int64_t owner;
        int accessor;
        // Remainder 3 takes any number and any accessor byte, valid or not. Remainder 2 takes any
        // entry, dead ones included. The others choose an owner of the right class and fall back
        // to any entry if there is none.
        if (how % 4 == 3) {
            owner = anyNumber(p);
            accessor = p.byte();
        } else {
            // An owner of the accessor's class (or any live one, now and then).
            accessor = p.byte() % H::ACCESS_COUNT;
            int o = how % 4 == 2 ? -1 : pick(p, kAccessors[accessor].m_eOwner);
            if (o < 0 && !m_vEntries.empty()) o = int(p.byte() % m_vEntries.size());
            if (o < 0) return;
            owner = m_vEntries[size_t(o)].m_nHandle;
        }
        // Made-up members are never asked for elements: no accessor can read what lies there.
        if (const int o = named(owner); o >= 0 && !m_vEntries[size_t(o)].m_pCast) return;
        int64_t index;
        const uint8_t form = p.byte();
        // Forms 0 to 4 are used as the index themselves. 5 gives a negative one, 6 any 64 bits,
        // and 7 something from 2^31 on, which would turn negative if the table cut it down to an
        // int too early.
        switch (form % 8) {
        case 5:
            index = -int64_t(1 + p.byte());
            break;
        case 6:
            index = int64_t(p.bytes(8));
            break;
        case 7:
            index = (int64_t(1) << 31) + p.byte();
            break;
        default:
            index = form % 8;
            break;
        }
        expectElement(owner, accessor, index, table().element(owner, H::Accessor(accessor), index));
    }

    // Every manifold of a dispatcher, and the points and a member of each.
    void manifolds(Program& p) {
        const int d = pick(p, PhysType::btDispatcher);
        auto* dispatcher = object<btDispatcher>(d);
        if (!dispatcher) return;
        const int64_t owner = m_vEntries[size_t(d)].m_nHandle;
        // The bound is inclusive, so with four manifolds or fewer the last question is one past
        // the end and must give no number. The cap of 4 keeps this short in a crowded world.
        for (int i = 0; i <= std::min(dispatcher->getNumManifolds(), 4); ++i) {
            const int64_t manifold = table().element(owner, H::ACCESS_MANIFOLD, i);
            expectElement(owner, H::ACCESS_MANIFOLD, i, manifold);
            auto* m = static_cast<btPersistentManifold*>(
                table().resolveAs(manifold, PhysType::btPersistentManifold));
            if (!m) continue;
            // Inclusive again, to ask for the point after the last one. Its number is 0 and does
            // not resolve, so the part below is skipped for it.
            for (int j = 0; j <= m->getNumContacts(); ++j) {
                const int64_t point = table().element(manifold, H::ACCESS_CONTACT_POINT, j);
                expectElement(manifold, H::ACCESS_CONTACT_POINT, j, point);
                if (auto* mp =
                        static_cast<btManifoldPoint*>(table().resolveAs(point, PhysType::btManifoldPoint))) {
                    // expectElement has just recorded this number, so the entry is there. This
                    // makes a chain of four: dispatcher, manifold, point, and the normal inside
                    // the point.
                    const int k = named(point);
                    memberResult(k, &mp->m_normalWorldOnB, PhysType::btVector3, &castTo<btVector3>,
                                 table().member(point, &mp->m_normalWorldOnB, PhysType::btVector3));
                }
            }
        }
    }

    void staticResult(Program& p) {
        void* object;
        PhysType type;
        Cast cast;
        switch (p.byte() % 4) {
        case 0:
        case 1:
            object = &g_aStaticVectors[p.byte() % 2];
            type = PhysType::btVector3;
            cast = &castTo<btVector3>;
            break;
        case 2:
            object = &g_staticQuaternion;
            type = PhysType::btQuaternion;
            cast = &castTo<btQuaternion>;
            break;
        default:
            object = &g_staticTransform;
            type = PhysType::btTransform;
            cast = &castTo<btTransform>;
            break;
        }
        const int64_t number = table().staticHandle(object, type);
        // A static asked for before is found by its address and must answer the same number. After
        // clear() the old entry is dead, so a new one is added and issued() insists on a fresh
        // number.
        int i = atAddress(object);
        if (i < 0) {
            Entry e;
            e.m_eKind = H::KIND_STATIC;
            e.m_eType = type;
            e.m_pExact = object;
            e.m_pCast = cast;
            i = add(e);
        }
        issued(i, number);
    }

    void addTemp(Program& p) {
        const uint8_t how = p.byte();
        if (how % 3 == 2) {
            // A motion-state callback's transform: one the script knows, a body's own, or Bullet's.
            if (m_vCallbacks.size() >= 8) return;
            btTransform* transform = nullptr;
            // Remainder 0 takes a transform with an entry of its own; members and elements have no
            // m_pExact and are passed over. Remainder 1 takes the one inside a body. If neither
            // gives anything, one of the four harness transforms is used.
            const uint8_t which = p.byte();
            if (which % 3 == 0) {
                const int t = pick(p, PhysType::btTransform);
                if (t >= 0 && m_vEntries[size_t(t)].m_pExact) transform = object<btTransform>(t);
            } else if (which % 3 == 1)
                if (auto* body = object<btCollisionObject>(pick(p, PhysType::btCollisionObject)))
                    transform = &body->getWorldTransform();
            if (!transform) transform = &g_aTempTransforms[p.byte() % 4];
            // Both questions are put to the model before the TransformArg is made, since making it
            // can add an entry at this address and change the answers.
            const int64_t known = expectedFind(transform, PhysType::btTransform);
            const bool free = atAddress(transform) < 0;
            m_vCallbacks.push_back(std::make_unique<ph::TransformArg>(transform));
            const int64_t number = m_vCallbacks.back()->handle();
            int made = -1;
            // Three outcomes: a transform that already has a number must keep it, a free address
            // gets a temporary, and an address held by an entry of another type gets no number.
            // Only the second leaves an entry to end later, and -1 marks the others.
            if (known) {
                if (number != known) broken("a callback's known transform got another number", number);
            } else if (free) {
                made = tempResult(transform, PhysType::btTransform, &castTo<btTransform>, number);
            } else if (number) {
                broken("a temporary was made over a live entry", number);
            }
            // Pushed for every callback, with or without an entry, so that the two vectors stay
            // equal in length and their last items belong together.
            m_vCallbackEntries.push_back(made);
            return;
        }
        void* object;
        PhysType type;
        Cast cast;
        if (how % 3 == 0) {
            object = &g_aTempTransforms[p.byte() % 4];
            type = PhysType::btTransform;
            cast = &castTo<btTransform>;
        } else {
            object = &g_aTempVectors[p.byte() % 2];
            type = PhysType::btVector3;
            cast = &castTo<btVector3>;
        }
        // Read before the table is asked. A live entry at this address, even an earlier temporary,
        // means that the answer has to be 0.
        const bool free = atAddress(object) < 0;
        const int64_t number = table().addTemp(object, type);
        if (!free) {
            if (number) broken("a temporary was made over a live entry", number);
            return;
        }
        tempResult(object, type, cast, number);
    }
    int tempResult(void* object, PhysType type, Cast cast, int64_t number) {
        Entry e;
        e.m_eKind = H::KIND_TEMP;
        e.m_eType = type;
        e.m_pExact = object;
        e.m_pCast = cast;
        const int i = add(e);
        issued(i, number);
        return i;
    }

    void removeTemp(Program& p) {
        if (p.byte() % 2 && !m_vCallbacks.empty()) {
            // Saved before the pops. Destroying the TransformArg ends the temporary it made, and
            // the model then follows. The entry may be dead already, if its number was removed by
            // the other branch, so it is tested first.
            const int made = m_vCallbackEntries.back();
            m_vCallbacks.pop_back();
            m_vCallbackEntries.pop_back();
            if (made >= 0 && m_vEntries[size_t(made)].m_bLive) kill(made);
            return;
        }
        const int64_t number = anyNumber(p);
        const int i = named(number);
        // Called with any number at all. The model changes only for a temporary, so if the table
        // dropped an owned object or a static here, the next checkAll would find it gone.
        table().removeTemp(number);
        if (i >= 0 && m_vEntries[size_t(i)].m_eKind == H::KIND_TEMP) kill(i);
    }

    void endCallbacks() {
        while (!m_vCallbacks.empty()) {
            // Last made, first ended, as nested calls would unwind. This has to happen while the
            // table still holds the temporaries, so clear() and run() call it before the table is
            // reset.
            m_vCallbacks.pop_back();
            const int made = m_vCallbackEntries.back();
            m_vCallbackEntries.pop_back();
            if (made >= 0 && m_vEntries[size_t(made)].m_bLive) kill(made);
        }
    }

    void destroy(Program& p) {
        const int64_t number = anyNumber(p);
        const int i = named(number);
        const uint8_t how = p.byte();
        const Entry* e = i >= 0 ? &m_vEntries[size_t(i)] : nullptr;
        // The table's own destroy for what nothing else can hold, the engine's checked one for the rest.
        if (how % 2 && (!e || e->m_eKind != H::KIND_OWNED || plain(e->m_eType))) {
            // The table's own destroy must say true for an owned value and false for everything
            // else: statics, temporaries, members, dead numbers. This branch is closed to owned
            // Bullet objects that others may point to.
            const bool want = e && e->m_eKind == H::KIND_OWNED;
            if (table().destroy(number) != want) broken("destroy did not answer whether it deleted", number);
            if (want) kill(i);
            return;
        }
        PhysType type;
        // Asks with the entry's own type, its parent, or any tag. The first two are meant to
        // succeed for an owned object that is free to go; the third usually names an unrelated
        // class and must then delete nothing.
        switch (how / 2 % 3) {
        case 0:
            type = e ? e->m_eType : PhysType::None;
            break;
        case 1:
            type = e ? physTypeInfo(e->m_eType).m_eParent : PhysType::None;
            break;
        default:
            type = PhysType(p.byte());
            break;
        }
        const bool done = ph::destroyHandle(number, type);
        if (done) {
            // A deletion is right only for an owned object that is of the class asked for. The
            // test uses the entry before kill(), while it still describes what was deleted.
            if (!e || e->m_eKind != H::KIND_OWNED || !physIsA(e->m_eType, type))
                broken("a destroy deleted what it did not name", number);
            kill(i);
        } else if (e && e->m_eKind == H::KIND_OWNED && plain(e->m_eType) && physIsA(e->m_eType, type) &&
                   e->m_nUses == 0) {
            broken("a plain value nothing uses was not destroyed", number);
        }
    }

    void resolve(Program& p) {
        const int64_t number = anyNumber(p);
        checkNumber(number, PhysType(p.byte()));
    }

    void find(Program& p) {
        if (m_vEntries.empty()) return;
        const Entry& e = m_vEntries[p.byte() % m_vEntries.size()];
        const PhysType to = p.byte() % 2 ? PhysType(p.byte()) : physTypeInfo(e.m_eType).m_eParent;
        // The entry's index is recovered from its place in the vector. A dead entry, or one whose
        // object is missing, is replaced by the address of a harness vector, which may or may not
        // have an entry.
        void* object = e.m_bLive ? expected(int(&e - m_vEntries.data())) : nullptr;
        if (!object) object = &g_aTempVectors[0];
        void* as = physUpcast(object, e.m_eType, to);
        // When the type is unrelated the address is asked for unchanged, so find() meets an object
        // under a type it doesn't have, and the model expects 0 for it.
        if (!as) as = object;
        const int64_t got = table().find(as, to);
        if (got != expectedFind(as, to)) broken("find answered another number", got);
        // Checks the way back as well: the number found, resolved under the same type, has to give
        // the very address that was asked for.
        if (got && table().resolveAs(got, to) != as) broken("find answered a number of another object", got);
    }

    void forged(Program& p) {
        const int64_t number = anyNumber(p);
        checkNumber(number, PhysType(p.byte()));
        const int i = named(number);
        // Both model and table must call the number free before the calls below are made, since on
        // a number that hit something by chance they would really change it.
        if (i < 0 && table().kindOf(number) == H::KIND_FREE) {
            if (table().destroy(number)) broken("a number that names nothing destroyed something", number);
            // Nothing is returned to compare. That it had no effect shows in checkAll after the
            // operation, by the live count and the other entries.
            table().removeTemp(number);
            if (table().member(number, &g_aTempVectors[1], PhysType::btVector3))
                broken("a member of a number that names nothing got a number", number);
        }
    }

    void use(Program& p) {
        const int i = pick(p, PhysType::btVector3);
        if (i < 0) return;
        Entry& e = m_vEntries[size_t(i)];
        // A btVector3 found by pick() may be a member, static or temporary; uses are counted here
        // for owned ones alone.
        if (e.m_eKind != H::KIND_OWNED) return;
        const int delta = int(p.byte() % 5) - 2;
        table().addUse(e.m_pExact, e.m_eType, delta);
        // The change runs from -2 to 2, and the count is expected to stop at 0: one use and a
        // change of -2 leave 0, not -1. A count above 0 is what allows destroy() to accept a
        // refusal.
        e.m_nUses = std::max(0, e.m_nUses + delta);
    }

    void clear() {
        // The order matters: temporaries end while the table still knows them, the full check sees
        // the state just before the reset, and only then does everything go at once.
        endCallbacks();
        checkAll(true);
        ph::resetForContextEnd();
        // Entries and numbers are kept, so operations after a context end can still try the old
        // numbers, and issued() notices if one is given out again.
        for (Entry& e : m_vEntries)
            e.m_bLive = false;
    }

    void run(Program& p) {
        // Stops at the operation limit, at the end of the input or at the entry limit, whichever
        // comes first. All three are tested between operations, so none is cut short.
        for (int ops = 0; ops < kMaxOps && !p.done() && m_vEntries.size() < kMaxEntries; ++ops) {
            // The first byte chooses the operation and the operation takes what it needs after
            // that. A value of 23 has no case of its own and goes to the default, which reads
            // another byte to choose among the rarer ones. Stepping has two values, 6 and 27.
            switch (p.byte() % 28) {
            case 0:
                newValue(p);
                break;
            case 1:
                newShape(p);
                break;
            case 2:
                newBody(p);
                break;
            case 3:
                newWorld(p);
                break;
            case 4:
                addToWorld(p, object<btCollisionObject>(pick(p, PhysType::btCollisionObject)));
                break;
            case 5:
                removeFromWorld(p);
                break;
            case 6:
                step(p);
                break;
            case 7:
                newVehicle(p);
                break;
            case 8:
                addWheel(p);
                break;
            case 9:
                removeWheels(p);
                break;
            case 10:
                newGhost(p);
                break;
            case 11:
                pairCache(p);
                break;
            case 12:
                contactTest(p);
                break;
            case 13:
                rayTest(p);
                break;
            case 14:
                arrayOp(p);
                break;
            case 15:
                member(p);
                break;
            case 16:
                element(p);
                break;
            case 17:
                manifolds(p);
                break;
            case 18:
                staticResult(p);
                break;
            case 19:
                addTemp(p);
                break;
            case 20:
                removeTemp(p);
                break;
            case 21:
                destroy(p);
                break;
            case 22:
                // Three of four bytes lead to resolve() and the remaining one to find().
                p.byte() % 4 ? resolve(p) : find(p);
                break;
            case 24:
                newConstraint(p);
                break;
            case 25:
                constraintInWorld(p, pick(p, PhysType::btTypedConstraint));
                break;
            case 26:
                destroyLinked(p);
                break;
            case 27:
                step(p);
                break;
            default:
                switch (p.byte() % 8) {
                case 0:
                    clear();
                    break;
                case 1:
                    use(p);
                    break;
                case 2:
                    vehicleAction(p);
                    break;
                case 3:
                    wheelGround(p);
                    break;
                case 4:
                    sharedWorld(p);
                    break;
                default:
                    forged(p);
                    break;
                }
                break;
            }
            // The full check comes after operations 64 and 128. Between them the cheaper pass
            // runs, so that a fault is still reported close to the operation that caused it.
            checkAll(ops % 64 == 63);
            checkWorlds();
        }
        // Ends the temporaries and checks everything, clears, and checks again. In that last pass
        // each entry is dead, so the table must count nothing as live and every number given in
        // this input must resolve to nothing.
        endCallbacks();
        checkAll(true);
        clear();
        checkAll(true);
    }
};

// The type table's isA is its parent chain, and nothing else.
void checkTypeTable() {
    const int count = int(PhysType::Count);
    // Goes through all 256 values on both sides, so tags past Count and the unused 0 are tried
    // too; for those physIsA must say no.
    for (int from = 0; from < 256; ++from) {
        for (int to = 0; to < 256; ++to) {
            bool isA = false;
            // A tag with no C++ class (an opaque pointer) is an instance of nothing.
            if (from > 0 && from < count && to > 0 && to < count && physTypeInfo(PhysType(from)).m_pDelete) {
                // Climbs from a tag to its parents until it reaches 0. The depth limit ends the
                // walk even if the parents formed a ring, so such a table could not hang the
                // check.
                for (int t = from, depth = 0; t != 0 && depth < count;
                     t = int(physTypeInfo(PhysType(t)).m_eParent), ++depth)
                    isA = isA || t == to;
            }
            // The number reported packs both tags: 773 would mean from 3 to 5, as 3 * 256 + 5 =
            // 773.
            if (physIsA(PhysType(from), PhysType(to)) != isA)
                broken("physIsA is not the parent chain", from * 256 + to);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A static initialiser, so the type table is checked once in the process, before the first
    // input, and not again for each one.
    static const bool s_bChecked = (checkTypeTable(), true);
    (void)s_bChecked;
    // The table outlives the input, and each run ends by clearing it. Anything live at this point
    // would make the counts of this input wrong from the start, and the blame would fall on the
    // wrong input.
    if (H::instance().liveCount() != 0) broken("an earlier input left live entries", 0);
    Program program(data, size);
    Model model;
    // The Model is built anew for each input, so numbers given in earlier inputs are unknown to
    // it, and a made-up number that equals one of them has to count as naming nothing.
    model.run(program);
    return 0;
}
