// JCWeakSlots: slots that refer to objects without owning them (a keyframe node's keyframes,
// a node list's nodes). Those objects belong to script wrappers and die when script lets go
// of them, in any order; each target knows which holders refer to it and empties their slots
// as it goes, so a slot never points at a freed object. JS thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orva {

class JCWeakTarget;

class JCWeakHolder {
public:
    virtual ~JCWeakHolder() = default;
    // target is being destroyed: every slot of this holder that refers to it must be emptied.
    virtual void onTargetGone(JCWeakTarget* target) = 0;
};

class JCWeakTarget {
public:
    JCWeakTarget() = default;
    virtual ~JCWeakTarget() {
        auto holders = std::move(m_mapHolders);
        m_mapHolders.clear();
        for (auto& entry : holders)
            entry.first->onTargetGone(this);
    }
    JCWeakTarget(const JCWeakTarget&) = delete;
    JCWeakTarget& operator=(const JCWeakTarget&) = delete;

    void addHolder(JCWeakHolder* holder) { ++m_mapHolders[holder]; }
    void dropHolder(JCWeakHolder* holder) {
        auto it = m_mapHolders.find(holder);
        if (it != m_mapHolders.end() && --it->second == 0) m_mapHolders.erase(it);
    }

private:
    // Holder -> how many of its slots refer here.
    std::unordered_map<JCWeakHolder*, int32_t> m_mapHolders;
};

// Slots of one holder. They keep the base pointer, so that a target is recognised by address
// even while its derived parts are already destroyed.
template <class T> class JCWeakSlots {
public:
    explicit JCWeakSlots(JCWeakHolder* holder) : m_pHolder(holder) {}
    ~JCWeakSlots() { resize(0); }
    JCWeakSlots(const JCWeakSlots&) = delete;
    JCWeakSlots& operator=(const JCWeakSlots&) = delete;

    size_t size() const { return m_vecSlots.size(); }
    T* get(size_t index) const { return static_cast<T*>(m_vecSlots[index]); }
    void set(size_t index, T* target) {
        JCWeakTarget* next = target;
        JCWeakTarget*& slot = m_vecSlots[index];
        if (slot == next) return;
        if (slot) slot->dropHolder(m_pHolder);
        slot = next;
        if (slot) slot->addHolder(m_pHolder);
    }
    // New slots are empty.
    void resize(size_t count) {
        for (size_t i = count; i < m_vecSlots.size(); ++i)
            if (m_vecSlots[i]) m_vecSlots[i]->dropHolder(m_pHolder);
        m_vecSlots.resize(count, nullptr);
    }
    void forget(JCWeakTarget* target) {
        for (JCWeakTarget*& slot : m_vecSlots)
            if (slot == target) slot = nullptr;
    }

private:
    JCWeakHolder* m_pHolder;
    std::vector<JCWeakTarget*> m_vecSlots;
};

} // namespace orva
