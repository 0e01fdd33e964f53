// JCArrayBufferEntry: one ArrayBuffer shared by id between script and renderer, held in a
// JCArrayBufferManager table. A type-1 entry is a command stream (a nested encoder or a
// uniform description) and carries a reader that JCOrvaGLDispatch and the uniform upload
// decode in place.
#pragma once

#include "render/JCCommandEncoderBuffer.h"

#include <cstdint>
#include <memory>

namespace orva {

class JCArrayBufferEntry {
public:
    JCArrayBufferEntry(uint8_t* data, int32_t length, int32_t type, bool copy);
    ~JCArrayBufferEntry();
    JCArrayBufferEntry(const JCArrayBufferEntry&) = delete;
    JCArrayBufferEntry& operator=(const JCArrayBufferEntry&) = delete;

    // Re-points the entry at the script's bytes (no copy); an own copy is freed.
    void setBorrowed(uint8_t* data, int32_t length);
    // Makes this entry an owned copy of other's bytes (the render side of a sync).
    void copyFrom(const JCArrayBufferEntry& other);
    // The reader, re-pointed first when word 0 changed; null unless type 1.
    JCCommandEncoderBuffer* getCommandReader();
    // Points the reader at the bytes whatever word 0 was.
    void pointReader();

    uint8_t* m_pData = nullptr;
    int32_t m_nLength = 0;
    int32_t m_nOwnsData = 0;
    int32_t m_nType = 0;
    int32_t m_nLastWordCount = 0;
    std::unique_ptr<JCCommandEncoderBuffer> m_pReader;

private:
    void freeOwn();
};

} // namespace orva
