// JCCommandEncoderBuffer: the render command stream of little-endian 32-bit words, both as a
// buffer native code appends to (frame, deferred and render command buffers) and as a reader
// over a script encoder's ArrayBuffer (mode-1 root encoder, nested encoders). JCOrvaGLDispatch
// decodes it; every read goes through words() and blob(), which check the bounds, so a bad
// stream stops at its first bad command instead of running past the used length.
//
// The buffer also keeps its bytes as segments: each flush of script words is one segment,
// runs of native appends are others. The dispatcher decodes segment by segment, so a script
// segment that ends mid-command cannot swallow or misalign the native commands after it, and
// commands that hand native records to the renderer (image hand-over and delete) are
// honoured only in native segments.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace orva {

class JCCommandEncoderBuffer {
public:
    JCCommandEncoderBuffer(int32_t capacity, int32_t growthStep);
    ~JCCommandEncoderBuffer();
    JCCommandEncoderBuffer(const JCCommandEncoderBuffer&) = delete;
    JCCommandEncoderBuffer& operator=(const JCCommandEncoderBuffer&) = delete;

    // Makes room for `missing` more bytes beyond the capacity (plus the growth step).
    void expand(int32_t missing);

    // Native appends: marked as native-written.
    void appendInt(int32_t value);
    void appendFloat(float value);
    // An 8-byte value at the next 4-aligned position (command 64's record slot).
    void appendPointer(uint64_t value);
    // L bytes, padded to 4 when the align flag is set; null source appends nothing.
    uint8_t* appendBlob(const void* source, int32_t length);
    // Script words (a root encoder flush): not native-written.
    uint8_t* appendScriptBlob(const void* source, int32_t length);
    // Appends other's used bytes with their native marks.
    void appendBuffer(const JCCommandEncoderBuffer& other);

    // Reads a script encoder in place: `bytes` is the encoder's ArrayBuffer (word 0 = W), of
    // byteLength bytes. W is cut to what the buffer holds; W < 1 is an empty encoder.
    void attachEncoder(uint8_t* bytes, size_t byteLength);
    // Points the reader at the stream bytes themselves (after word 0).
    void attachStream(uint8_t* stream, uint32_t byteLength);

    void clear();
    void swap(JCCommandEncoderBuffer& other);
    // Drops the script segments: the native ones move to the front, in their order.
    void keepNativeSegments();

    struct Segment {
        uint32_t begin;
        uint32_t end;
        bool native;
    };
    // The segments in stream order; a reader attached to script memory has none (one
    // script segment over the used bytes).
    const std::vector<Segment>& segments() const { return m_vSegments; }
    // Limits reading to [readPos, limit) while one segment is decoded.
    void beginSegment(uint32_t begin, uint32_t end, bool native) {
        m_nReadPos = begin;
        m_nLimit = end < m_nUsed ? end : m_nUsed;
        m_bNativeSegment = native;
    }
    bool inNativeSegment() const { return m_bNativeSegment; }
    uint32_t limit() const { return m_nLimit; }

    // Reader: n fixed words at the read position, or null when they would run past used.
    const int32_t* words(uint32_t n) {
        if (uint64_t(m_nReadPos) + uint64_t(n) * 4 > m_nLimit) return nullptr;
        const int32_t* p = reinterpret_cast<const int32_t*>(m_pData + m_nReadPos);
        m_nReadPos += n * 4;
        return p;
    }
    // Reader: one length word L and L bytes (padded to 4 when `padded` and the align flag is
    // set). ok is false when the length is negative or the bytes run past used; L <= 0 gives
    // no data.
    struct Blob {
        const uint8_t* data;
        int32_t length;
        bool ok;
    };
    Blob blob(bool padded) {
        const int32_t* w = words(1);
        if (!w) return {nullptr, 0, false};
        const int32_t length = w[0];
        if (length < 0) return {nullptr, length, false};
        uint64_t step = uint64_t(length);
        if (padded && m_bAlign) step = (step + 3) & ~uint64_t(3);
        if (uint64_t(m_nReadPos) + step > m_nLimit) return {nullptr, length, false};
        const uint8_t* p = m_pData + m_nReadPos;
        m_nReadPos += uint32_t(step);
        return {length > 0 ? p : nullptr, length, true};
    }
    // Abandons the rest of the current segment.
    void stop() { m_nReadPos = m_nLimit; }

    uint8_t* data() { return m_pData; }
    const uint8_t* data() const { return m_pData; }
    uint32_t capacity() const { return m_nCapacity; }
    uint32_t used() const { return m_nUsed; }
    void setUsed(uint32_t used) { m_nUsed = used <= m_nCapacity ? used : m_nCapacity; }
    uint32_t readPos() const { return m_nReadPos; }
    void setReadPos(uint32_t pos) { m_nReadPos = pos; }
    bool ownsData() const { return m_bOwnsData; }
    bool align() const { return m_bAlign; }

    // Set while the dispatcher decodes this buffer, so a nested replay cannot re-enter it.
    bool m_bRunning = false;

private:
    void addSegment(uint32_t begin, uint32_t end, bool native);
    uint8_t* appendRaw(const void* source, int32_t length, bool native);

    uint8_t* m_pData = nullptr;
    uint32_t m_nCapacity = 0;
    uint32_t m_nUsed = 0;
    uint32_t m_nReadPos = 0;
    uint32_t m_nGrowthStep = 0;
    bool m_bOwnsData = true;
    bool m_bAlign = true;
    uint32_t m_nLimit = 0;
    bool m_bNativeSegment = false;
    std::vector<Segment> m_vSegments;
};

} // namespace orva
