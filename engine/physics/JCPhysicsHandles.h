// JCPhysicsHandles: the table through which Bullet objects reach script. A handle is a
// script number that packs an entry index, the entry's generation and the type tag of the
// object; it never holds an address. The same live object always gives the same number, a
// destroyed object's number is refused from then on, and so is a number whose tag or
// generation does not match, or whose object is no instance of the class a function needs.
//
// Entries: objects the script created (owned), the result statics of functions, objects
// Bullet owns that live as long as a script object (borrowed: a broadphase's pair cache),
// members inside another entry's object (a body's world transform: owner + byte offset),
// elements that an owner hands out by index (a vehicle's wheels, a dispatcher's manifolds:
// owner + index, looked up again at every use, so a grown or shrunk array never leaves a
// dangling pointer), and temporaries that live for one callback. Members and elements die
// with their owner. At the end of a script context every owned object is deleted in an order
// Bullet accepts and the table is emptied, so nothing reaches the next context.
// JS thread only.
#pragma once

#include "physics/generated/JCPhysicsTypes.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace orva {

class JCPhysicsHandles {
public:
    enum Kind : uint8_t {
        KIND_FREE = 0,
        KIND_OWNED,
        KIND_STATIC,
        KIND_BORROWED,
        KIND_MEMBER,
        KIND_ELEMENT,
        KIND_TEMP,
    };
    // Element lookups: given the owner (cast to the accessor's owner type) and an index, the
    // element's exact pointer or null when the index is out of range now.
    enum Accessor : uint8_t {
        ACCESS_WHEEL = 0,
        ACCESS_MANIFOLD,
        ACCESS_CONTACT_POINT,
        ACCESS_BROADPHASE_PROXY,
        ACCESS_RECORDED_CONTACT,
        ACCESS_VECTOR3_ELEMENT,
        ACCESS_COUNT
    };

    static JCPhysicsHandles& instance();

    // The exact object of a live handle cast to `to` (null when stale, forged or of another class).
    void* resolveAs(int64_t handle, PhysType to);
    // The exact object and type of a live handle; null when it is not live.
    void* resolve(int64_t handle, PhysType* r_type = nullptr);
    bool isLive(int64_t handle) { return resolve(handle) != nullptr; }

    int64_t addOwned(void* exact, PhysType type);
    // The handle of a result static, made on first use in the context.
    int64_t staticHandle(void* exact, PhysType type);
    // The handle of an object already in the table whose address, seen as a `type`, is
    // `object`; 0 when there is none.
    int64_t find(const void* object, PhysType type);
    // The handle of the member at `member` inside the object of `owner`; 0 when the owner is
    // not live or the member lies outside it.
    int64_t member(int64_t owner, const void* member, PhysType type);
    // The handle of element `index` of `owner`; 0 when the owner is not live or the element
    // does not exist now.
    int64_t element(int64_t owner, Accessor accessor, int64_t index);
    // An object Bullet owns that lives as long as `owner`.
    int64_t borrowed(int64_t owner, void* exact, PhysType type);
    // An object valid during one callback; removeTemp ends it (and whatever was made from it).
    int64_t addTemp(void* exact, PhysType type);
    void removeTemp(int64_t handle);

    // Deletes an owned object; false (nothing done) when the handle is not an owned live object.
    bool destroy(int64_t handle);
    // Kind and type of a live handle's entry.
    Kind kindOf(int64_t handle);

    // Every live owned object of a type (for the checks before a destroy).
    template <class Fn> void forEachOwned(PhysType type, Fn&& fn) {
        for (uint32_t i = 1; i < m_vEntries.size(); ++i) {
            Entry& e = m_vEntries[i];
            if (e.m_eKind == KIND_OWNED && physIsA(e.m_eType, type))
                fn(physUpcast(e.m_pObject, e.m_eType, type));
        }
    }
    // Per owned object, a count of the script-visible places that keep it (added to a world as
    // an action, installed as a ghost-pair callback ...).
    void addUse(const void* object, PhysType type, int delta);
    int32_t useCount(const void* object, PhysType type);

    // Context end: deletes every owned object (worlds emptied first, then newest first) and
    // forgets every entry; every earlier handle is refused from then on.
    void clear();
    size_t liveCount() const { return m_nLive; }
    size_t ownedCount() const;

    static constexpr int kIndexBits = 24;
    static constexpr int kTypeBits = 8;
    static constexpr int kGenerationBits = 20;

private:
    struct Entry {
        void* m_pObject = nullptr; // exact pointer (owned, static, borrowed, temp)
        uint32_t m_nGeneration = 1;
        PhysType m_eType = PhysType::None;
        Kind m_eKind = KIND_FREE;
        Accessor m_eAccessor = ACCESS_COUNT;
        uint32_t m_nOwner = 0;
        int64_t m_nOffset = 0; // member: byte offset; element: index
        uint32_t m_nFirstChild = 0;
        uint32_t m_nNextSibling = 0;
        uint64_t m_nSerial = 0; // creation order of owned objects
        int32_t m_nUses = 0;
    };
    struct ChildKey {
        uint32_t m_nOwner;
        int64_t m_nOffset;
        uint32_t m_nWhat; // member type or accessor
        bool operator==(const ChildKey& o) const {
            return m_nOwner == o.m_nOwner && m_nOffset == o.m_nOffset && m_nWhat == o.m_nWhat;
        }
    };
    struct ChildKeyHash {
        size_t operator()(const ChildKey& k) const {
            return std::hash<uint64_t>()((uint64_t(k.m_nOwner) << 40) ^
                                         uint64_t(k.m_nOffset) * 0x9E3779B97F4A7C15ull ^ k.m_nWhat);
        }
    };

    JCPhysicsHandles();
    uint32_t indexOf(int64_t handle);
    int64_t handleOf(uint32_t index) const;
    void* resolveIndex(uint32_t index, int depth);
    uint32_t allocate(Kind kind, PhysType type);
    void link(uint32_t child, uint32_t owner);
    void release(uint32_t index, bool deleteObject);
    void removeFromMaps(uint32_t index);
    void emptyWorlds();

    std::vector<Entry> m_vEntries;
    std::vector<uint32_t> m_vFree;
    std::unordered_map<const void*, uint32_t> m_mapByAddress;
    std::unordered_map<ChildKey, uint32_t, ChildKeyHash> m_mapChildren;
    uint64_t m_nSerial = 0;
    size_t m_nLive = 0;
};

} // namespace orva
