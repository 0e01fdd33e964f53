// JCOrderResManager: objects by small integer id, as the script runtime keeps its
// `_callbackFuncObj` objects so that native code (the pixel read-back ...) finds one by id.
// An occupied slot keeps its object; ids are bounded so that a script cannot make the list
// grow without limit. JS thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orva {

class JCOrderResManager {
public:
    // Ids at or above this are refused.
    static constexpr int32_t kMaxId = 1 << 20;

    explicit JCOrderResManager(bool ownsEntries = false) : m_bOwnsEntries(ownsEntries) {}
    ~JCOrderResManager() { clear(); }
    JCOrderResManager(const JCOrderResManager&) = delete;
    JCOrderResManager& operator=(const JCOrderResManager&) = delete;

    // False (with the error logged) when the slot is taken or the id is out of range.
    bool setRes(int32_t id, void* object);
    void* getRes(int32_t id) const;
    // Empties the slot whatever it holds (not deleting it).
    void removeRes(int32_t id);
    size_t size() const { return m_vRes.size(); }
    void clear();

    std::vector<void*> m_vRes;
    int32_t m_nValue = 0;
    bool m_bOwnsEntries;
};

} // namespace orva
