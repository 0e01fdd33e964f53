// JCArrayBufferManager: one table of shared ArrayBuffers by id (from 1, freed ids reused
// lowest first). JCWebGLPlus holds three: the script side, the script side's sync-to-render
// buffers, and the render side that commands and uniform uploads read.
#pragma once

#include "render/JCArrayBufferEntry.h"

#include <cstdint>
#include <vector>

namespace orva {

class JCArrayBufferManager {
public:
    // Ids above this are refused, so a runaway script cannot grow the table without bound.
    static constexpr int32_t kMaxID = 1 << 20;

    JCArrayBufferManager();
    ~JCArrayBufferManager();
    JCArrayBufferManager(const JCArrayBufferManager&) = delete;
    JCArrayBufferManager& operator=(const JCArrayBufferManager&) = delete;

    // The new id, or -1 when the table is full.
    int32_t createArrayBuffer(uint8_t* data, int32_t length, int32_t type, bool copy);
    bool updateArrayBuffer(int32_t id, uint8_t* data, int32_t length);
    bool syncArrayBufferDataToRuntime(int32_t id, const uint8_t* data, int32_t length);
    void removeArrayBuffer(int32_t id);
    void queueRemove(int32_t id);
    void clearAll();

    JCArrayBufferEntry* getEntry(int32_t id) const {
        return id > 0 && size_t(id) < m_vSlots.size() ? m_vSlots[size_t(id)] : nullptr;
    }
    size_t slotCount() const { return m_vSlots.size(); }
    void growSlots(size_t count);
    // Puts entry at id (destroying what was there); the table owns it.
    void setEntry(int32_t id, JCArrayBufferEntry* entry);
    const std::vector<int32_t>& pendingDeletes() const { return m_vPendingDeletes; }
    void clearPendingDeletes() { m_vPendingDeletes.clear(); }
    int32_t nextId() const { return m_nNextId; }

private:
    int32_t m_nNextId = 1;
    std::vector<JCArrayBufferEntry*> m_vSlots;
    std::vector<int32_t> m_vPendingDeletes;
};

} // namespace orva
