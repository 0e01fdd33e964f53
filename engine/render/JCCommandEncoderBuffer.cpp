/*
 * Grows, fills and re-points a byte buffer and records which ranges native code wrote. An append
 * makes room with expand, copies at m_nUsed, records the range with addSegment and advances
 * m_nUsed. attachStream switches to borrowed memory and expand switches back to owned memory, with
 * m_bOwnsData deciding whether the bytes are freed here.
 */
#include "render/JCCommandEncoderBuffer.h"

#include <algorithm>
#include <cstdlib>

namespace orva {

JCCommandEncoderBuffer::JCCommandEncoderBuffer(int32_t capacity, int32_t growthStep)
    : m_nGrowthStep(growthStep > 0 ? uint32_t(growthStep) : 0u) {
    if (capacity > 0) expand(capacity);
}

JCCommandEncoderBuffer::~JCCommandEncoderBuffer() {
    if (m_bOwnsData) delete[] m_pData;
}

void JCCommandEncoderBuffer::expand(int32_t missing) {
    if (missing <= 0) return;
    if (!m_bOwnsData) {
        // A reader over script memory turns into an owning buffer with a copy.
        m_bOwnsData = true;
        uint8_t* borrowed = m_pData;
        m_pData = nullptr;
        const uint32_t oldCapacity = m_nCapacity;
        m_nCapacity = 0;
        // The buffer now counts as owned and empty, so this call just allocates. With 100 borrowed
        // bytes, 20 missing and a growth step of 50 it gets 170 bytes; the old 100 are copied in
        // below.
        expand(int32_t(oldCapacity) + missing);
        if (borrowed) std::memcpy(m_pData, borrowed, oldCapacity);
        return;
    }
    // The sum is taken in 64 bits so that the limit test sees the true size.
    const uint64_t newCapacity = uint64_t(m_nCapacity) + uint64_t(missing) + m_nGrowthStep;
    if (newCapacity > 0x7fffffffu) std::abort(); // a stream of 2 GiB is a runaway
    uint8_t* grown = new uint8_t[newCapacity];
    if (m_pData) std::memcpy(grown, m_pData, m_nCapacity);
    delete[] m_pData;
    m_pData = grown;
    m_nCapacity = uint32_t(newCapacity);
}

void JCCommandEncoderBuffer::addSegment(uint32_t begin, uint32_t end, bool native) {
    if (begin == end) return;
    // Native appends join into one segment; every script flush stays a segment of its own.
    if (native && !m_vSegments.empty() && m_vSegments.back().native && m_vSegments.back().end == begin)
        m_vSegments.back().end = end;
    else
        m_vSegments.push_back({begin, end, native});
}

void JCCommandEncoderBuffer::appendInt(int32_t value) {
    // The unsigned difference wraps when there is room: used 8 and capacity 64 give -52 after the
    // cast, and expand returns at once.
    expand(int32_t(m_nUsed + 4 - m_nCapacity));
    std::memcpy(m_pData + m_nUsed, &value, 4);
    addSegment(m_nUsed, m_nUsed + 4, true);
    m_nUsed += 4;
}

void JCCommandEncoderBuffer::appendFloat(float value) {
    int32_t bits;
    std::memcpy(&bits, &value, 4);
    appendInt(bits);
}

void JCCommandEncoderBuffer::appendPointer(uint64_t value) {
    expand(int32_t(m_nUsed + 8 - m_nCapacity));
    std::memcpy(m_pData + m_nUsed, &value, 8);
    addSegment(m_nUsed, m_nUsed + 8, true);
    m_nUsed += 8;
}

uint8_t* JCCommandEncoderBuffer::appendRaw(const void* source, int32_t length, bool native) {
    if (!source || length < 0) return nullptr;
    // With alignment on, 5 bytes take 8, the last 3 zeroed, so the next word starts 4-aligned.
    const uint32_t n = m_bAlign ? ((uint32_t(length) + 3u) & ~3u) : uint32_t(length);
    expand(int32_t(int64_t(m_nUsed) + n - m_nCapacity));
    uint8_t* at = m_pData + m_nUsed;
    std::memcpy(at, source, size_t(length));
    if (n > uint32_t(length)) std::memset(at + length, 0, n - uint32_t(length));
    addSegment(m_nUsed, m_nUsed + n, native);
    m_nUsed += n;
    // The pointer holds until the buffer next grows, because expand moves the bytes.
    return at;
}

uint8_t* JCCommandEncoderBuffer::appendBlob(const void* source, int32_t length) {
    return appendRaw(source, length, true);
}

uint8_t* JCCommandEncoderBuffer::appendScriptBlob(const void* source, int32_t length) {
    return appendRaw(source, length, false);
}

void JCCommandEncoderBuffer::appendBuffer(const JCCommandEncoderBuffer& other) {
    if (!other.m_pData || other.m_nUsed == 0) return;
    const uint32_t base = m_nUsed;
    const uint32_t n = other.m_nUsed;
    expand(int32_t(int64_t(m_nUsed) + n - m_nCapacity));
    std::memcpy(m_pData + m_nUsed, other.m_pData, n);
    m_nUsed += n;
    if (other.m_vSegments.empty()) {
        addSegment(base, base + n, false);
        return;
    }
    // Other's offsets count from its own start: with base 16, its segment 0 to 8 becomes 16 to 24.
    for (const Segment& segment : other.m_vSegments)
        addSegment(base + segment.begin, base + segment.end, segment.native);
}

void JCCommandEncoderBuffer::attachEncoder(uint8_t* bytes, size_t byteLength) {
    uint32_t streamBytes = 0;
    if (bytes && byteLength >= 4) {
        int32_t w;
        std::memcpy(&w, bytes, 4);
        // Word 0 counts itself. W = 5 in a 12-byte buffer is cut to 3 words, which leaves 8 stream
        // bytes.
        const uint64_t words = w < 1 ? 1u : std::min<uint64_t>(uint64_t(w), byteLength / 4);
        streamBytes = uint32_t((words - 1) * 4);
    }
    attachStream(bytes && byteLength >= 4 ? bytes + 4 : nullptr, streamBytes);
}

void JCCommandEncoderBuffer::attachStream(uint8_t* stream, uint32_t byteLength) {
    // This has to come before the pointer and the ownership flag are overwritten.
    if (m_bOwnsData) delete[] m_pData;
    m_pData = stream;
    m_nCapacity = m_nUsed = stream ? byteLength : 0;
    m_nReadPos = 0;
    m_nLimit = m_nUsed;
    m_bOwnsData = false;
    m_vSegments.clear();
}

void JCCommandEncoderBuffer::clear() {
    // The allocation and its capacity stay for the next appends.
    m_nUsed = 0;
    m_nReadPos = 0;
    m_nLimit = 0;
    m_vSegments.clear();
}

void JCCommandEncoderBuffer::keepNativeSegments() {
    uint32_t kept = 0;
    for (const Segment& segment : m_vSegments) {
        if (!segment.native) continue;
        const uint32_t n = segment.end - segment.begin;
        // Source and target can overlap. With script bytes 0 to 8 and native bytes 8 to 20, the
        // native 12 move to the front.
        if (segment.begin != kept) std::memmove(m_pData + kept, m_pData + segment.begin, n);
        kept += n;
    }
    // clear empties the segment list, so it has to wait until the loop is done.
    clear();
    addSegment(0, kept, true);
    m_nUsed = kept;
}

// m_bRunning is not exchanged: it stays with the object, not with the bytes.
void JCCommandEncoderBuffer::swap(JCCommandEncoderBuffer& other) {
    std::swap(m_pData, other.m_pData);
    std::swap(m_nCapacity, other.m_nCapacity);
    std::swap(m_nUsed, other.m_nUsed);
    std::swap(m_nReadPos, other.m_nReadPos);
    std::swap(m_nGrowthStep, other.m_nGrowthStep);
    std::swap(m_bOwnsData, other.m_bOwnsData);
    std::swap(m_bAlign, other.m_bAlign);
    std::swap(m_nLimit, other.m_nLimit);
    std::swap(m_bNativeSegment, other.m_bNativeSegment);
    m_vSegments.swap(other.m_vSegments);
}

} // namespace orva
