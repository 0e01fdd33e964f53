/*
 * Turns Bullet pointers into script numbers and back, and decides when objects die. Objects,
 * members and elements get an Entry in one vector, found again by address or by (owner, offset,
 * what); the handle packs the entry's index, type and generation. Resolving compares all three
 * with the entry and, for members and elements, walks up the owners to a fresh pointer. Releasing
 * an entry takes its children first, removes it from the maps and raises its generation, so old
 * handles stop matching. Don't hold an Entry reference across allocate, which can grow the vector.
 */
#include "physics/JCPhysicsHandles.h"

#include "physics/JCPhysicsBullet.h"

#include <algorithm>

namespace orva {

namespace {

// Bits 0-23 of a handle are the index, 24-31 the type tag and 32-51 the generation. These 52 bits
// stay under 2^53, so a script number, being a double, holds a handle exactly.
constexpr uint64_t kIndexMask = (uint64_t(1) << JCPhysicsHandles::kIndexBits) - 1;
constexpr uint64_t kTypeMask = (uint64_t(1) << JCPhysicsHandles::kTypeBits) - 1;
// 1048575; release retires a slot when its generation gets this far, before the 20 bits could
// overflow.
constexpr uint32_t kGenerationLimit = (uint32_t(1) << JCPhysicsHandles::kGenerationBits) - 1;
// Bounds the owner walk in resolveIndex. A contact's position, reached through contact point,
// manifold and dispatcher, uses depths 0 to 3.
constexpr int kMaxDepth = 16;

// One way of looking up elements: the class the owner is cast to, the type given to the element's
// entry, and a getter that checks the index against the count at the moment of the call.
struct AccessorInfo {
    PhysType m_eOwner;
    PhysType m_eType;
    void* (*m_pGet)(void* owner, int64_t index);
};

void* wheelAt(void* owner, int64_t index) {
    auto* vehicle = static_cast<btRaycastVehicle*>(owner);
    if (index < 0 || index >= vehicle->getNumWheels()) return nullptr;
    return &vehicle->getWheelInfo(int(index));
}
void* manifoldAt(void* owner, int64_t index) {
    auto* dispatcher = static_cast<btDispatcher*>(owner);
    if (index < 0 || index >= dispatcher->getNumManifolds()) return nullptr;
    return dispatcher->getManifoldByIndexInternal(int(index));
}
void* contactPointAt(void* owner, int64_t index) {
    auto* manifold = static_cast<btPersistentManifold*>(owner);
    // The manifold's points sit in a fixed array, so its size is a second bound beside the count.
    if (index < 0 || index >= manifold->getNumContacts() || index >= MANIFOLD_CACHE_SIZE) return nullptr;
    return &manifold->getContactPoint(int(index));
}
// A collision object has one proxy, element 0; any other index names nothing.
void* proxyOf(void* owner, int64_t index) {
    return index == 0 ? static_cast<btCollisionObject*>(owner)->getBroadphaseHandle() : nullptr;
}
void* recordedContactAt(void* owner, int64_t index) {
    auto* callback = static_cast<ConcreteContactResultCallback*>(owner);
    if (index < 0 || index >= callback->getNumContacts()) return nullptr;
    return &callback->getContactPoint(int(index));
}

void* vector3At(void* owner, int64_t index) {
    auto* array = static_cast<btAlignedObjectArray<btVector3>*>(owner);
    if (index < 0 || index >= array->size()) return nullptr;
    return &array->at(int(index));
}

// Indexed directly by Accessor: the rows must keep the order of that enum, and a new accessor
// needs its row here.
const AccessorInfo kAccessors[JCPhysicsHandles::ACCESS_COUNT] = {
    {PhysType::btRaycastVehicle, PhysType::btWheelInfo, &wheelAt},
    {PhysType::btDispatcher, PhysType::btPersistentManifold, &manifoldAt},
    {PhysType::btPersistentManifold, PhysType::btManifoldPoint, &contactPointAt},
    {PhysType::btCollisionObject, PhysType::btBroadphaseProxy, &proxyOf},
    {PhysType::ConcreteContactResultCallback, PhysType::btManifoldPoint, &recordedContactAt},
    {PhysType::tVector3Array, PhysType::btVector3, &vector3At},
};

} // namespace

JCPhysicsHandles& JCPhysicsHandles::instance() {
    // Never destroyed: at process exit there is no context left to release script values in.
    static JCPhysicsHandles* s_instance = new JCPhysicsHandles();
    return *s_instance;
}

JCPhysicsHandles::JCPhysicsHandles() {
    m_vEntries.resize(1); // index 0 stands for "no entry"
}

// Index 5, type 3, generation 1 gives (1 << 32) + (3 << 24) + 5 = 4345298949. Generations start at
// 1, so a handle is never 0, the value used for "none".
int64_t JCPhysicsHandles::handleOf(uint32_t index) const {
    const Entry& e = m_vEntries[index];
    return int64_t((uint64_t(e.m_nGeneration) << (kIndexBits + kTypeBits)) |
                   ((uint64_t(e.m_eType) & kTypeMask) << kIndexBits) | index);
}

uint32_t JCPhysicsHandles::indexOf(int64_t handle) {
    if (handle <= 0) return 0;
    const uint64_t h = uint64_t(handle);
    const uint32_t index = uint32_t(h & kIndexMask);
    const auto type = PhysType((h >> kIndexBits) & kTypeMask);
    // Not masked to 20 bits: stray bits above bit 51 make the generation too large to match, so
    // such a number is refused.
    const uint64_t generation = h >> (kIndexBits + kTypeBits);
    if (index == 0 || index >= m_vEntries.size()) return 0;
    const Entry& e = m_vEntries[index];
    if (e.m_eKind == KIND_FREE || e.m_nGeneration != generation || e.m_eType != type) return 0;
    return index;
}

// Computes the pointer anew at each use. A member is the owner's address plus its byte offset; an
// element is asked for again by index, so the same handle can give null now and an object later.
void* JCPhysicsHandles::resolveIndex(uint32_t index, int depth) {
    if (index == 0 || depth > kMaxDepth) return nullptr;
    Entry& e = m_vEntries[index];
    switch (e.m_eKind) {
    case KIND_OWNED:
    case KIND_STATIC:
    case KIND_BORROWED:
    case KIND_TEMP:
        return e.m_pObject;
    case KIND_MEMBER: {
        char* owner = static_cast<char*>(resolveIndex(e.m_nOwner, depth + 1));
        return owner ? owner + e.m_nOffset : nullptr;
    }
    case KIND_ELEMENT: {
        const uint32_t ownerIndex = e.m_nOwner;
        void* owner = resolveIndex(ownerIndex, depth + 1);
        if (!owner) return nullptr;
        const AccessorInfo& a = kAccessors[e.m_eAccessor];
        // The getters cast from void*, so the pointer must first be moved to the class they
        // expect; in a derived owner that base may sit at another address.
        void* cast = physUpcast(owner, m_vEntries[ownerIndex].m_eType, a.m_eOwner);
        return cast ? a.m_pGet(cast, e.m_nOffset) : nullptr;
    }
    default:
        return nullptr;
    }
}

// r_type is written only on success, which is why resolveAs tests the object before it uses the
// type.
void* JCPhysicsHandles::resolve(int64_t handle, PhysType* r_type) {
    const uint32_t index = indexOf(handle);
    if (!index) return nullptr;
    void* object = resolveIndex(index, 0);
    if (object && r_type) *r_type = m_vEntries[index].m_eType;
    return object;
}

void* JCPhysicsHandles::resolveAs(int64_t handle, PhysType to) {
    PhysType type = PhysType::None;
    void* object = resolve(handle, &type);
    return object ? physUpcast(object, type, to) : nullptr;
}

JCPhysicsHandles::Kind JCPhysicsHandles::kindOf(int64_t handle) {
    const uint32_t index = indexOf(handle);
    return index ? m_vEntries[index].m_eKind : KIND_FREE;
}

// Reuses the last freed slot before growing, and returns 0 when full: at 16777216 entries the next
// index would no longer fit in 24 bits.
uint32_t JCPhysicsHandles::allocate(Kind kind, PhysType type) {
    uint32_t index;
    if (!m_vFree.empty()) {
        index = m_vFree.back();
        m_vFree.pop_back();
    } else {
        if (m_vEntries.size() > kIndexMask) return 0;
        index = uint32_t(m_vEntries.size());
        m_vEntries.emplace_back();
    }
    Entry& e = m_vEntries[index];
    const uint32_t generation = e.m_nGeneration;
    // Clears what the slot's last user left, but the generation is carried over, or handles to the
    // old object would match the new one.
    e = Entry();
    e.m_nGeneration = generation;
    e.m_eKind = kind;
    e.m_eType = type;
    ++m_nLive;
    return index;
}

void JCPhysicsHandles::link(uint32_t child, uint32_t owner) {
    m_vEntries[child].m_nOwner = owner;
    m_vEntries[child].m_nNextSibling = m_vEntries[owner].m_nFirstChild;
    m_vEntries[owner].m_nFirstChild = child;
}

// Takes over the object whatever happens: it is kept under a handle, or deleted when the table is
// full, so the caller must not touch it after a 0.
int64_t JCPhysicsHandles::addOwned(void* exact, PhysType type) {
    if (!exact) return 0;
    const uint32_t index = allocate(KIND_OWNED, type);
    if (!index) {
        // Full table: the object cannot be named, so it is not kept either.
        if (auto del = physTypeInfo(type).m_pDelete) del(exact);
        return 0;
    }
    m_vEntries[index].m_pObject = exact;
    m_vEntries[index].m_nSerial = ++m_nSerial;
    m_mapByAddress[exact] = index;
    return handleOf(index);
}

int64_t JCPhysicsHandles::staticHandle(void* exact, PhysType type) {
    auto it = m_mapByAddress.find(exact);
    // The type is compared as well, because an object and its first member share one address.
    if (it != m_mapByAddress.end() && m_vEntries[it->second].m_eType == type) return handleOf(it->second);
    const uint32_t index = allocate(KIND_STATIC, type);
    if (!index) return 0;
    m_vEntries[index].m_pObject = exact;
    m_mapByAddress[exact] = index;
    return handleOf(index);
}

int64_t JCPhysicsHandles::find(const void* object, PhysType type) {
    if (!object) return 0;
    auto it = m_mapByAddress.find(object);
    if (it == m_mapByAddress.end()) return 0;
    const Entry& e = m_vEntries[it->second];
    // The map is keyed by exact pointers, so a base that starts at another address is not found; a
    // hit must also give the same address when seen as `type`.
    if (physUpcast(e.m_pObject, e.m_eType, type) != object) return 0;
    return handleOf(it->second);
}

int64_t JCPhysicsHandles::member(int64_t owner, const void* member, PhysType type) {
    const uint32_t ownerIndex = indexOf(owner);
    if (!ownerIndex || !member) return 0;
    const char* base = static_cast<const char*>(resolveIndex(ownerIndex, 0));
    if (!base) return 0;
    const int64_t offset = static_cast<const char*>(member) - base;
    // A member lies inside its owner; anything else is not named through it.
    if (offset < 0 || offset >= 1 << 20) return 0;
    // The same owner, offset and type lead back to the same entry, so asking twice gives one
    // handle. The type is in the key because a member and its own first member share an offset.
    const ChildKey key{ownerIndex, offset, uint32_t(type)};
    auto it = m_mapChildren.find(key);
    if (it != m_mapChildren.end()) return handleOf(it->second);
    const uint32_t index = allocate(KIND_MEMBER, type);
    if (!index) return 0;
    m_vEntries[index].m_nOffset = offset;
    link(index, ownerIndex);
    m_mapChildren[key] = index;
    return handleOf(index);
}

int64_t JCPhysicsHandles::element(int64_t owner, Accessor accessor, int64_t index) {
    const uint32_t ownerIndex = indexOf(owner);
    if (!ownerIndex || accessor >= ACCESS_COUNT) return 0;
    // Type tags fit in 8 bits, so adding 0x100 keeps accessor keys apart from member keys:
    // accessor 0 becomes 256.
    const ChildKey key{ownerIndex, index, 0x100u + accessor};
    auto it = m_mapChildren.find(key);
    uint32_t entry;
    if (it != m_mapChildren.end()) {
        entry = it->second;
    } else {
        entry = allocate(KIND_ELEMENT, kAccessors[accessor].m_eType);
        if (!entry) return 0;
        m_vEntries[entry].m_eAccessor = accessor;
        m_vEntries[entry].m_nOffset = index;
        link(entry, ownerIndex);
        m_mapChildren[key] = entry;
    }
    // The element must exist now; an entry for a missing one stays (it may exist later).
    return resolveIndex(entry, 0) ? handleOf(entry) : 0;
}

int64_t JCPhysicsHandles::borrowed(int64_t owner, void* exact, PhysType type) {
    if (!exact) return 0;
    // An object that is already known keeps its entry and its first owner.
    if (int64_t known = find(exact, type)) return known;
    const uint32_t ownerIndex = indexOf(owner);
    if (!ownerIndex) return 0;
    const uint32_t index = allocate(KIND_BORROWED, type);
    if (!index) return 0;
    m_vEntries[index].m_pObject = exact;
    link(index, ownerIndex);
    m_mapByAddress[exact] = index;
    return handleOf(index);
}

int64_t JCPhysicsHandles::addTemp(void* exact, PhysType type) {
    // An address already in the table is refused; otherwise the temporary would replace the
    // lasting entry in the map, and removeTemp would then erase it.
    if (!exact || m_mapByAddress.count(exact)) return 0;
    const uint32_t index = allocate(KIND_TEMP, type);
    if (!index) return 0;
    m_vEntries[index].m_pObject = exact;
    m_mapByAddress[exact] = index;
    return handleOf(index);
}

void JCPhysicsHandles::removeTemp(int64_t handle) {
    const uint32_t index = indexOf(handle);
    if (index && m_vEntries[index].m_eKind == KIND_TEMP) release(index, false);
}

void JCPhysicsHandles::removeFromMaps(uint32_t index) {
    Entry& e = m_vEntries[index];
    if (e.m_eKind == KIND_MEMBER || e.m_eKind == KIND_ELEMENT) {
        const uint32_t what = e.m_eKind == KIND_MEMBER ? uint32_t(e.m_eType) : 0x100u + e.m_eAccessor;
        m_mapChildren.erase(ChildKey{e.m_nOwner, e.m_nOffset, what});
    } else if (e.m_pObject) {
        auto it = m_mapByAddress.find(e.m_pObject);
        // The address may have been registered again by a newer entry, which must keep its place
        // in the map.
        if (it != m_mapByAddress.end() && it->second == index) m_mapByAddress.erase(it);
    }
}

// Children are released without deletion, and that loses nothing: link is called for members,
// elements and borrowed objects, never for owned ones.
void JCPhysicsHandles::release(uint32_t index, bool deleteObject) {
    Entry& e = m_vEntries[index];
    if (e.m_eKind == KIND_FREE) return;
    // Everything named through this entry goes first.
    while (uint32_t child = m_vEntries[index].m_nFirstChild) {
        // Unlinked here, so the child's own unlink finds nothing to do.
        m_vEntries[index].m_nFirstChild = m_vEntries[child].m_nNextSibling;
        release(child, false);
    }
    Entry& self = m_vEntries[index];
    if (self.m_nOwner) {
        // Unlink from the owner's list.
        uint32_t* link = &m_vEntries[self.m_nOwner].m_nFirstChild;
        while (*link && *link != index)
            link = &m_vEntries[*link].m_nNextSibling;
        if (*link == index) *link = self.m_nNextSibling;
    }
    removeFromMaps(index);
    void* object = self.m_pObject;
    const PhysType type = self.m_eType;
    const bool owned = self.m_eKind == KIND_OWNED;
    const uint32_t generation = self.m_nGeneration;
    self = Entry();
    self.m_nGeneration = generation + 1;
    --m_nLive;
    // A slot whose generation ran out is retired, so no old number can name a new object.
    if (self.m_nGeneration < kGenerationLimit) m_vFree.push_back(index);
    // Deletion comes last, when no entry or map still refers to the object; its fields were copied
    // out because the slot has been reset.
    if (owned && deleteObject && object) {
        if (auto del = physTypeInfo(type).m_pDelete) del(object);
    }
}

bool JCPhysicsHandles::destroy(int64_t handle) {
    const uint32_t index = indexOf(handle);
    if (!index || m_vEntries[index].m_eKind != KIND_OWNED) return false;
    release(index, true);
    return true;
}

// Objects outside the table are ignored, and the count stops at 0: one use with a delta of -2
// gives 0, not -1.
void JCPhysicsHandles::addUse(const void* object, PhysType type, int delta) {
    auto it = m_mapByAddress.find(object);
    if (it == m_mapByAddress.end()) return;
    Entry& e = m_vEntries[it->second];
    if (physUpcast(e.m_pObject, e.m_eType, type) != object) return;
    e.m_nUses = std::max(0, e.m_nUses + delta);
}

int32_t JCPhysicsHandles::useCount(const void* object, PhysType type) {
    auto it = m_mapByAddress.find(object);
    if (it == m_mapByAddress.end()) return 0;
    const Entry& e = m_vEntries[it->second];
    return physUpcast(e.m_pObject, e.m_eType, type) == object ? e.m_nUses : 0;
}

size_t JCPhysicsHandles::ownedCount() const {
    size_t n = 0;
    for (const Entry& e : m_vEntries)
        n += e.m_eKind == KIND_OWNED;
    return n;
}

void JCPhysicsHandles::emptyWorlds() {
    // Bullet's worlds keep pointers to their bodies, constraints and actions; deleting any of
    // those first would leave the world reading freed memory.
    for (uint32_t i = 1; i < m_vEntries.size(); ++i) {
        Entry& e = m_vEntries[i];
        if (e.m_eKind != KIND_OWNED) continue;
        if (auto* dynamics = static_cast<btDiscreteDynamicsWorld*>(
                physUpcast(e.m_pObject, e.m_eType, PhysType::btDiscreteDynamicsWorld))) {
            // Constraints go before bodies because they refer to them. Taking the last one each
            // time ends the loop without shifting the rest.
            while (dynamics->getNumConstraints() > 0)
                dynamics->removeConstraint(dynamics->getConstraint(dynamics->getNumConstraints() - 1));
        }
        if (auto* world = static_cast<btCollisionWorld*>(
                physUpcast(e.m_pObject, e.m_eType, PhysType::btCollisionWorld))) {
            while (world->getNumCollisionObjects() > 0)
                world->removeCollisionObject(
                    world->getCollisionObjectArray()[world->getNumCollisionObjects() - 1]);
        }
    }
}

void JCPhysicsHandles::clear() {
    emptyWorlds();
    // Newest first: an object is made after everything it refers to.
    std::vector<uint32_t> owned;
    for (uint32_t i = 1; i < m_vEntries.size(); ++i)
        if (m_vEntries[i].m_eKind == KIND_OWNED) owned.push_back(i);
    std::sort(owned.begin(), owned.end(),
              [this](uint32_t a, uint32_t b) { return m_vEntries[a].m_nSerial > m_vEntries[b].m_nSerial; });
    for (uint32_t index : owned)
        release(index, true);
    // What remains are statics and temporaries with their children, none of them the table's to
    // delete. The slots stay in the vector with raised generations, which is what makes handles
    // from this context fail in the next.
    for (uint32_t i = 1; i < m_vEntries.size(); ++i)
        if (m_vEntries[i].m_eKind != KIND_FREE) release(i, false);
    m_mapByAddress.clear();
    m_mapChildren.clear();
}

} // namespace orva
