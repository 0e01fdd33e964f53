/*
 * Stores object pointers in a vector indexed by id, with null marking a free slot; when it owns
 * its entries, clear deletes them.
 */
#include "core/bindings/JCOrderResManager.h"

#include "core/JCLog.h"
#include "core/bindings/JSObjBaseJSC.h"

namespace orva {

bool JCOrderResManager::setRes(int32_t id, void* object) {
    if (id < 0 || id >= kMaxId) return false;
    const auto index = static_cast<size_t>(id);
    // Setting id 5 in an empty list makes six slots, the first five null.
    if (index >= m_vRes.size()) m_vRes.resize(index + 1, nullptr);
    if (m_vRes[index]) {
        LOGE("JCOrderResManager::setRes error m_vRes[%d] != NULL", id);
        return false;
    }
    m_vRes[index] = object;
    return true;
}

void* JCOrderResManager::getRes(int32_t id) const {
    if (id < 0 || static_cast<size_t>(id) >= m_vRes.size()) return nullptr;
    return m_vRes[static_cast<size_t>(id)];
}

void JCOrderResManager::removeRes(int32_t id) {
    if (id < 0 || static_cast<size_t>(id) >= m_vRes.size()) return;
    m_vRes[static_cast<size_t>(id)] = nullptr;
}

void JCOrderResManager::clear() {
    if (m_bOwnsEntries) {
        // Emptied slots are null, which delete ignores; an object taken out with removeRes is not
        // deleted here.
        for (void* entry : m_vRes)
            delete static_cast<JSObjBaseJSC*>(entry);
    }
    m_vRes.clear();
}

} // namespace orva
