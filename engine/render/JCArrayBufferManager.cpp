/*
 * Stores entries in a vector indexed by id and owns them, so a null slot is a free id. queueRemove
 * just notes an id: the entry lives on until removeArrayBuffer, clearAll or a replacement through
 * setEntry deletes it.
 */
#include "render/JCArrayBufferManager.h"

#include "core/JCLog.h"

#include <cstring>

namespace orva {

JCArrayBufferManager::JCArrayBufferManager() {
    m_vSlots.push_back(nullptr); // slot 0 is never used
    m_vPendingDeletes.reserve(1024);
}

JCArrayBufferManager::~JCArrayBufferManager() {
    for (JCArrayBufferEntry* entry : m_vSlots)
        delete entry;
}

int32_t JCArrayBufferManager::createArrayBuffer(uint8_t* data, int32_t length, int32_t type, bool copy) {
    int32_t id = -1;
    // With ids 1 to 3 in use and 2 removed, the next call returns 2. Null slots added by growSlots
    // count as free too.
    for (size_t i = 1; i < m_vSlots.size(); ++i) {
        if (!m_vSlots[i]) {
            id = int32_t(i);
            break;
        }
    }
    if (id < 0) {
        if (m_nNextId > kMaxID) {
            logError("JCArrayBufferManager::createArrayBuffer error");
            return -1;
        }
        id = m_nNextId++;
    }
    auto* entry = new JCArrayBufferEntry(data, length, type, copy);
    if (size_t(id) < m_vSlots.size()) {
        if (m_vSlots[size_t(id)]) {
            logError("JCArrayBufferManager::createArrayBuffer error");
            delete m_vSlots[size_t(id)];
        }
        m_vSlots[size_t(id)] = entry;
    } else {
        m_vSlots.resize(size_t(id) + 1, nullptr);
        m_vSlots[size_t(id)] = entry;
    }
    return id;
}

bool JCArrayBufferManager::updateArrayBuffer(int32_t id, uint8_t* data, int32_t length) {
    if (id < 0 || size_t(id) >= m_vSlots.size()) return false;
    JCArrayBufferEntry* entry = m_vSlots[size_t(id)];
    if (!entry) {
        logError("JCArrayBufferManager::updateArrayBuffer error");
        return false;
    }
    // Only the pointer is kept, so the caller's bytes must stay valid until the next update or the
    // removal.
    entry->setBorrowed(data, length);
    return true;
}

bool JCArrayBufferManager::syncArrayBufferDataToRuntime(int32_t id, const uint8_t* data, int32_t length) {
    if (id < 0 || size_t(id) >= m_vSlots.size()) return false;
    JCArrayBufferEntry* entry = m_vSlots[size_t(id)];
    if (!entry) {
        logError("JCArrayBufferManager::syncArrayBufferDataToRuntime error");
        return false;
    }
    // The bytes are overwritten in place, owned or borrowed, and the buffer is not resized, so the
    // lengths must match exactly.
    if (length != entry->m_nLength || !data) {
        logError("JCArrayBufferManager::syncArrayBufferDataToRuntime length error");
        return false;
    }
    if (length > 0) std::memcpy(entry->m_pData, data, size_t(length));
    return true;
}

void JCArrayBufferManager::removeArrayBuffer(int32_t id) {
    if (id <= 0 || size_t(id) >= m_vSlots.size()) return;
    delete m_vSlots[size_t(id)];
    m_vSlots[size_t(id)] = nullptr;
}

void JCArrayBufferManager::queueRemove(int32_t id) {
    m_vPendingDeletes.push_back(id);
}

void JCArrayBufferManager::clearAll() {
    for (JCArrayBufferEntry* entry : m_vSlots)
        delete entry;
    // The vector holds raw pointers, so the entries have to be deleted before this drops them. Ids
    // start again from 1, and earlier ones lose their meaning.
    m_vSlots.assign(1, nullptr);
    m_vPendingDeletes.clear();
    m_nNextId = 1;
}

void JCArrayBufferManager::growSlots(size_t count) {
    // A count that is too large is ignored, not cut to the limit.
    if (count > m_vSlots.size() && count <= size_t(kMaxID) + 1) m_vSlots.resize(count, nullptr);
}

void JCArrayBufferManager::setEntry(int32_t id, JCArrayBufferEntry* entry) {
    if (id <= 0 || id > kMaxID) {
        // The table has taken ownership with the call, so an entry it refuses is destroyed here
        // and must not be used afterwards.
        delete entry;
        return;
    }
    if (size_t(id) >= m_vSlots.size()) m_vSlots.resize(size_t(id) + 1, nullptr);
    // Setting the entry that is already there must not destroy it.
    if (m_vSlots[size_t(id)] != entry) delete m_vSlots[size_t(id)];
    m_vSlots[size_t(id)] = entry;
}

} // namespace orva
