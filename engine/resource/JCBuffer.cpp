/*
 * Holds one byte block that is either owned, and freed with delete[], or merely borrowed; every
 * way of refilling it frees the old block first.
 */
#include "resource/JCBuffer.h"

#include <cstddef>
#include <new>
#include <utility>

namespace orva {

JCBuffer& JCBuffer::operator=(JCBuffer&& other) noexcept {
    if (this != &other) {
        free();
        m_pPtr = other.m_pPtr;
        m_nLen = other.m_nLen;
        m_bOwns = other.m_bOwns;
        m_Lease = std::move(other.m_Lease);
        other.m_pPtr = nullptr;
        other.m_nLen = 0;
        other.m_bOwns = false;
    }
    return *this;
}

// The bytes start uninitialised; length 0 succeeds with a non-null pointer, and a failure leaves
// the buffer empty.
bool JCBuffer::create(int64_t length) {
    free();
    if (length < 0 || length > kMaxLength) return false;
    m_pPtr = new (std::nothrow) char[size_t(length)];
    if (!m_pPtr) return false;
    m_nLen = int32_t(length);
    m_bOwns = true;
    return true;
}

bool JCBuffer::wrap(char* data, int64_t length, bool owns) {
    free();
    if (length < 0 || length > kMaxLength) {
        // With owns set, the block is taken over even on failure, so the caller must not delete it
        // again.
        if (owns) delete[] data;
        return false;
    }
    m_pPtr = data;
    m_nLen = int32_t(length);
    m_bOwns = owns;
    return true;
}

void JCBuffer::free() {
    m_Lease.reset();
    if (m_bOwns) delete[] m_pPtr;
    m_pPtr = nullptr;
    m_nLen = 0;
    m_bOwns = false;
}

// An owned block becomes the caller's to delete[].
char* JCBuffer::release() {
    char* p = m_pPtr;
    m_pPtr = nullptr;
    m_nLen = 0;
    m_bOwns = false;
    return p;
}

std::string JCBuffer::textWithoutBom() const {
    if (!m_pPtr || m_nLen <= 0) return {};
    const auto* b = reinterpret_cast<const unsigned char*>(m_pPtr);
    // The bytes EF BB BF 41 give "A"; a lone mark gives an empty text.
    const int32_t skip = (m_nLen >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) ? 3 : 0;
    return std::string(m_pPtr + skip, size_t(m_nLen - skip));
}

} // namespace orva
