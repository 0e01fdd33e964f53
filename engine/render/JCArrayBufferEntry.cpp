/*
 * Holds bytes that are either an own heap copy or a borrowed pointer, and for type 1 keeps a
 * stream reader aimed at them. The reader holds a raw pointer into those bytes, so setBorrowed and
 * copyFrom aim it again after they change the pointer.
 */
#include "render/JCArrayBufferEntry.h"

#include <cstring>

namespace orva {

JCArrayBufferEntry::JCArrayBufferEntry(uint8_t* data, int32_t length, int32_t type, bool copy)
    : m_nType(type) {
    if (length < 0 || !data) length = 0;
    if (copy) {
        // The extra byte keeps the allocation from being zero-sized; m_nLength does not count it.
        m_pData = new uint8_t[size_t(length) + 1];
        if (length > 0) std::memcpy(m_pData, data, size_t(length));
        m_nOwnsData = 1;
    } else {
        m_pData = data;
    }
    m_nLength = length;
    if (type == 1) {
        m_pReader = std::make_unique<JCCommandEncoderBuffer>(0, 0);
        pointReader();
    }
}

JCArrayBufferEntry::~JCArrayBufferEntry() {
    freeOwn();
}

void JCArrayBufferEntry::freeOwn() {
    if (m_nOwnsData) delete[] m_pData;
    m_pData = nullptr;
    m_nOwnsData = 0;
}

void JCArrayBufferEntry::setBorrowed(uint8_t* data, int32_t length) {
    // Never keep a stale own copy, never free the script's memory.
    freeOwn();
    m_pData = data;
    m_nLength = data && length > 0 ? length : 0;
    if (m_pReader) pointReader();
}

void JCArrayBufferEntry::copyFrom(const JCArrayBufferEntry& other) {
    // An own buffer of equal length is reused. Borrowed memory is not written to: a new copy takes
    // its place.
    if (!m_nOwnsData || m_nLength != other.m_nLength) {
        freeOwn();
        m_pData = new uint8_t[size_t(other.m_nLength) + 1];
        m_nOwnsData = 1;
        m_nLength = other.m_nLength;
    }
    if (other.m_nLength > 0) std::memcpy(m_pData, other.m_pData, size_t(other.m_nLength));
    m_nType = other.m_nType;
    if (other.m_pReader) {
        if (!m_pReader) m_pReader = std::make_unique<JCCommandEncoderBuffer>(0, 0);
        pointReader();
    } else {
        m_pReader.reset();
    }
}

void JCArrayBufferEntry::pointReader() {
    if (!m_pReader) return;
    int32_t w = 0;
    if (m_pData && m_nLength >= 4) std::memcpy(&w, m_pData, 4);
    // This is the raw word, before attachEncoder cuts it to the buffer, so getCommandReader
    // compares like with like.
    m_nLastWordCount = w;
    // A word 0 below 1 reads as empty: an old view could point at bytes since replaced.
    m_pReader->attachEncoder(m_pData, size_t(m_nLength));
}

JCCommandEncoderBuffer* JCArrayBufferEntry::getCommandReader() {
    if (!m_pReader) return nullptr;
    int32_t w = 0;
    if (m_pData && m_nLength >= 4) std::memcpy(&w, m_pData, 4);
    // Re-pointing also rewinds the reader; with an unchanged word 0 it keeps its read position.
    if (w != m_nLastWordCount) pointReader();
    return m_pReader.get();
}

} // namespace orva
