// JCDrawValidator: the vertex state a draw reads, kept as GL keeps it, so that the GL wrapper
// can check a draw before GL runs it, the way browsers' WebGL layers check theirs. It holds,
// per vertex array, the attribute pointers and the element buffer; per buffer name, its size
// and, for index buffers, a copy of the indices with the largest index of each range drawn
// (forgotten when the buffer changes); per program, the attribute locations it reads. A draw
// with no program, with an attribute the program reads past the end of its buffer, with
// indices past their buffer, or with more vertex invocations than the limit, is refused.
// The state only follows calls GL accepts: the wrapper asks check*() first and makes the
// GL call only when they pass, so what is written here is what GL holds.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <unordered_map>
#include <vector>

namespace orva {

class JCDrawValidator {
public:
    static constexpr int32_t kMaxAttribs = 32;
    // Vertex invocations (count x instances) one draw may make. A card game's largest draw is
    // a sprite batch of some thousands of quads (16-bit indices: under 100k vertices); 1 Mi
    // is ten times that, and keeps one draw on a software rasteriser near half a second at
    // worst (llvmpipe: 1 Mi points 0.44 s, 16 Mi points 4.4 s).
    static constexpr uint64_t kDefaultMaxInvocations = 1ull << 20;
    // Index buffers up to this size keep a copy of their indices; larger ones are read back
    // from GL range by range (ES 3; on ES 2 their indexed draws are refused).
    static constexpr int64_t kMaxShadowBytes = 64ll << 20;
    // Ranges of one buffer whose largest index is remembered before the memo starts afresh.
    static constexpr size_t kMaxRanges = 1024;
    // An attribute or element binding whose buffer was deleted while another vertex array
    // was bound: GL keeps reading the old object, whose size is no longer known.
    static constexpr uint32_t kDeletedBuffer = 0xffffffffu;

    enum Verdict : uint8_t {
        Draw,
        Skip, // zero count or zero instances: nothing to draw, no error
        NegativeValue,
        BadIndexType,
        NoProgram,
        TooManyInvocations,
        ClientMemory,
        AttribPastBuffer,
        IndicesPastBuffer,
        IndicesUnknown,
        VerdictCount
    };
    // The error a refused draw records: INVALID_VALUE for negatives, INVALID_ENUM for an index
    // type GL does not know, else INVALID_OPERATION.
    static uint32_t errorOf(Verdict verdict);
    static const char* describe(Verdict verdict);

    // GL ES version of the current context as 20, 30, 31 or 32.
    static int32_t contextVersion();

    JCDrawValidator();
    // Reads the context's version and limits; GL must be current.
    void init();
    // Reload: every object is gone and the default vertex array starts afresh.
    void reset();
    // 20, 30, 31 or 32.
    int32_t esVersion() const { return m_nVersion; }
    void setMaxInvocations(uint64_t limit) { m_nMaxInvocations = limit; }
    uint64_t maxInvocations() const { return m_nMaxInvocations; }

    // Buffers. check* answer 0 when GL takes the call, else the error GL would raise.
    uint32_t checkBufferTarget(uint32_t target) const;
    void bindBuffer(uint32_t target, uint32_t name);
    uint32_t boundBuffer(uint32_t target) const;
    uint32_t checkBufferData(uint32_t target, int64_t size, uint32_t usage) const;
    // After GL took the data (null: none given): answers whether the caller must fill the
    // buffer with zeros, because its indices are kept and must match what GL holds.
    bool bufferData(uint32_t target, const void* data, int64_t size);
    uint32_t checkBufferSubData(uint32_t target, int64_t offset, int64_t size) const;
    void bufferSubData(uint32_t target, int64_t offset, const void* data, int64_t size);
    void deleteBuffer(uint32_t name);
    int64_t bufferSize(uint32_t name) const;

    // Vertex arrays and attributes.
    void createVertexArray(uint32_t name);
    bool hasVertexArray(uint32_t name) const;
    void bindVertexArray(uint32_t name);
    void deleteVertexArray(uint32_t name);
    uint32_t checkAttribIndex(uint32_t index) const;
    void enableAttrib(uint32_t index, bool enabled);
    uint32_t checkAttribPointer(uint32_t index, int32_t size, uint32_t type, int32_t stride,
                                int32_t offset) const;
    void attribPointer(uint32_t index, int32_t size, uint32_t type, int32_t stride, int32_t offset);
    void attribDivisor(uint32_t index, uint32_t divisor);
    void capability(uint32_t capability, bool enabled) {
        // PRIMITIVE_RESTART_FIXED_INDEX: GL ES 2 refuses the name.
        if (capability == 0x8D69 && m_nVersion >= 30) m_bRestart = enabled;
    }

    // Programs: link status and the attribute locations each reads.
    void createProgram(uint32_t name);
    // After glLinkProgram.
    void linked(uint32_t name);
    // Whether GL takes useProgram(name): 0 or a linked program.
    bool usable(uint32_t name) const;
    void useProgram(uint32_t name);
    void deleteProgram(uint32_t name);
    uint32_t currentProgram() const { return m_nProgram; }
    uint32_t currentAttribMask() const { return m_nProgramAttribs; }

    // Draws.
    Verdict checkArrays(int32_t first, int32_t count, int32_t instances);
    Verdict checkElements(int32_t count, uint32_t type, int32_t offset, int32_t instances);

private:
    struct Attrib {
        int32_t size = 4;
        uint32_t type = 0x1406; // FLOAT
        int32_t stride = 0;
        int32_t offset = 0;
        uint32_t buffer = 0;
        uint32_t divisor = 0;
    };
    struct VertexArray {
        uint32_t enabled = 0;
        uint32_t buffered = 0;
        uint32_t elementBuffer = 0;
        Attrib attribs[kMaxAttribs];
    };
    struct Range {
        int64_t offset;
        int64_t count;
        int32_t typeBytes;
        bool restart;
        bool operator==(const Range& o) const {
            return offset == o.offset && count == o.count && typeBytes == o.typeBytes && restart == o.restart;
        }
    };
    struct RangeHash {
        size_t operator()(const Range& r) const {
            return std::hash<int64_t>()(r.offset * 31 + r.count) ^ size_t(r.typeBytes * 2 + r.restart);
        }
    };
    static constexpr int64_t kNotFound = -3;
    struct Buffer {
        int64_t size = 0;
        bool element = false; // bound as an element buffer once: its indices are kept
        bool known = true;    // the copy holds what GL holds
        std::vector<uint8_t> indices;
        std::unordered_map<Range, int64_t, RangeHash> maxIndex; // -1: only restart indices
        // Largest index of the whole buffer per index type and restart state (kNotFound:
        // not looked for yet): a bound for every aligned range, found in one pass.
        int64_t wholeMax[6] = {kNotFound, kNotFound, kNotFound, kNotFound, kNotFound, kNotFound};
        void changed() {
            maxIndex.clear();
            std::fill(std::begin(wholeMax), std::end(wholeMax), kNotFound);
        }
    };
    struct Program {
        bool linked = false;
        uint32_t attribs = 0;
    };

    // Slot of a buffer target in m_aBindings (the element binding lives in the vertex array).
    int32_t bindingSlot(uint32_t target) const;
    uint32_t readAttribMask(uint32_t program) const;
    Buffer* findBuffer(uint32_t name) const;
    void forgetFound() {
        m_aFoundNames[0] = m_aFoundNames[1] = 0;
        m_aFound[0] = m_aFound[1] = nullptr;
    }
    // Makes the copy of an index buffer's indices hold what GL holds (read back on ES 3).
    bool ensureKnown(uint32_t name, Buffer& buffer);
    // Largest index of count indices at offset, or -2 when the indices are not known.
    int64_t maxIndex(uint32_t name, Buffer& buffer, int64_t offset, int64_t count, int32_t typeBytes);
    int64_t wholeMax(Buffer& buffer, int32_t typeBytes);
    bool readBack(uint32_t name, Buffer& buffer, int64_t offset, int64_t length,
                  std::vector<uint8_t>& r_bytes);
    Verdict checkAttribs(uint64_t vertices, uint64_t instances) const;

    int32_t m_nVersion = 20;
    int32_t m_nMaxAttribs = 16;
    int32_t m_nMaxStride = 0; // 0: no limit (ES 3.0 and before)
    uint64_t m_nMaxInvocations = kDefaultMaxInvocations;
    bool m_bRestart = false;
    uint32_t m_aBindings[16] = {};
    std::unordered_map<uint32_t, Buffer> m_mapBuffers;
    std::unordered_map<uint32_t, VertexArray> m_mapVertexArrays;
    VertexArray* m_pVertexArray = nullptr;
    std::unordered_map<uint32_t, Program> m_mapPrograms;
    uint32_t m_nProgram = 0;
    uint32_t m_nProgramAttribs = 0;
    // The two buffers looked up last: a draw asks for its index buffer and its (often one,
    // interleaved) vertex buffer, the same ones draw after draw.
    mutable uint32_t m_aFoundNames[2] = {};
    mutable Buffer* m_aFound[2] = {};
    mutable uint32_t m_nFoundNext = 0;
};

} // namespace orva
