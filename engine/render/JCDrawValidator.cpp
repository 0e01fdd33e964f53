/*
 * Mirrors the GL state that decides which vertex and index bytes a draw reads, and from it gives a
 * verdict on each draw. The check methods that return a GL error change nothing; methods such as
 * bindBuffer, bufferData and attribPointer record a call and rely on its check having passed.
 * checkArrays and checkElements combine the current vertex array, the program's attribute mask and
 * the buffer sizes. For indexed draws, copies of the index data and cached largest indices spare
 * repeated scans. init queries GL, so it needs a current context.
 */
#include "render/JCDrawValidator.h"

#include <GLES3/gl32.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace orva {

namespace {

// Bytes one element of an attribute takes.
uint64_t attribBytes(int32_t size, uint32_t type) {
    switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
        return uint64_t(size);
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
    case GL_HALF_FLOAT:
        return uint64_t(size) * 2;
    // The packed types hold all four components in one 32-bit word, so size does not multiply
    // here. Three GL_SHORT, by contrast, take 6 bytes.
    case GL_INT_2_10_10_10_REV:
    case GL_UNSIGNED_INT_2_10_10_10_REV:
        return 4;
    default: // INT, UNSIGNED_INT, FLOAT, FIXED
        return uint64_t(size) * 4;
    }
}

// version is major * 10 + minor, as contextVersion returns it, so 30 stands for ES 3.0.
bool validAttribType(uint32_t type, int32_t version) {
    switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
    case GL_FIXED:
    case GL_FLOAT:
        return true;
    case GL_HALF_FLOAT:
    case GL_INT:
    case GL_UNSIGNED_INT:
    case GL_INT_2_10_10_10_REV:
    case GL_UNSIGNED_INT_2_10_10_10_REV:
        return version >= 30;
    default:
        return false;
    }
}

bool validUsage(uint32_t usage, int32_t version) {
    switch (usage) {
    case GL_STREAM_DRAW:
    case GL_STATIC_DRAW:
    case GL_DYNAMIC_DRAW:
        return true;
    // ES 2 knows just the three DRAW usages; the READ and COPY ones arrived with ES 3.0.
    case GL_STREAM_READ:
    case GL_STREAM_COPY:
    case GL_STATIC_READ:
    case GL_STATIC_COPY:
    case GL_DYNAMIC_READ:
    case GL_DYNAMIC_COPY:
        return version >= 30;
    default:
        return false;
    }
}

// Attribute locations an attribute of this type takes (matrices take one per column).
int32_t locationsOf(uint32_t type) {
    // The first number in a matrix type is its column count: GL_FLOAT_MAT3x2 has three columns of
    // two rows and takes 3 locations.
    switch (type) {
    case GL_FLOAT_MAT2:
    case GL_FLOAT_MAT2x3:
    case GL_FLOAT_MAT2x4:
        return 2;
    case GL_FLOAT_MAT3:
    case GL_FLOAT_MAT3x2:
    case GL_FLOAT_MAT3x4:
        return 3;
    case GL_FLOAT_MAT4:
    case GL_FLOAT_MAT4x2:
    case GL_FLOAT_MAT4x3:
        return 4;
    default:
        return 1;
    }
}

// Gives -1 when count is 0 or restart skips all the indices, so that a caller adding 1 gets zero
// vertices. The 16-bit indices 3, 0xffff, 7 give 7 with restart on and 65535 with it off.
int64_t largestIndex(const uint8_t* bytes, int64_t count, int32_t typeBytes, bool restart) {
    int64_t best = -1;
    if (typeBytes == 1) {
        for (int64_t i = 0; i < count; ++i) {
            const uint8_t v = bytes[i];
            if (!(restart && v == 0xffu)) best = std::max<int64_t>(best, v);
        }
    } else if (typeBytes == 2) {
        for (int64_t i = 0; i < count; ++i) {
            uint16_t v;
            // The range may start at an offset that is not a multiple of the index size, so the
            // value is copied out instead of read through a cast pointer.
            std::memcpy(&v, bytes + i * 2, 2);
            if (!(restart && v == 0xffffu)) best = std::max<int64_t>(best, v);
        }
    } else {
        for (int64_t i = 0; i < count; ++i) {
            uint32_t v;
            std::memcpy(&v, bytes + i * 4, 4);
            if (!(restart && v == 0xffffffffu)) best = std::max<int64_t>(best, v);
        }
    }
    return best;
}

// bindingSlot hands out this slot and readBack restores the binding from it, so both have to use
// the same number.
constexpr int32_t kCopyReadSlot = 1;

} // namespace

uint32_t JCDrawValidator::errorOf(Verdict verdict) {
    switch (verdict) {
    case Draw:
    case Skip:
        // An empty draw is legal in GL and has no effect, so Skip raises no error.
        return GL_NO_ERROR;
    case NegativeValue:
        return GL_INVALID_VALUE;
    case BadIndexType:
        return GL_INVALID_ENUM;
    default:
        return GL_INVALID_OPERATION;
    }
}

const char* JCDrawValidator::describe(Verdict verdict) {
    switch (verdict) {
    case NegativeValue:
        return "negative first, count, offset or instance count";
    case BadIndexType:
        return "not an index type";
    case NoProgram:
        return "no current program";
    case TooManyInvocations:
        return "more vertex invocations than the limit";
    case ClientMemory:
        return "vertex data not in a buffer";
    case AttribPastBuffer:
        return "an attribute would read past its buffer";
    case IndicesPastBuffer:
        return "indices past their buffer";
    case IndicesUnknown:
        return "index data not known";
    default:
        return "";
    }
}

JCDrawValidator::JCDrawValidator() {
    // This makes m_pVertexArray point at the default vertex array, so the recording methods have
    // one to write to even before init.
    reset();
}

int32_t JCDrawValidator::contextVersion() {
    int major = 2, minor = 0;
    const GLubyte* version = glGetString(GL_VERSION);
    // A version string that starts with "OpenGL ES 3.2" gives 32. When just one number or none can
    // be read, both are set back, because sscanf may already have stored the major number.
    if (version &&
        std::sscanf(reinterpret_cast<const char*>(version), "OpenGL ES %d.%d", &major, &minor) != 2)
        major = 2, minor = 0;
    return std::clamp(major * 10 + minor, 20, 32);
}

void JCDrawValidator::init() {
    m_nVersion = contextVersion();
    GLint attribs = 0;
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attribs);
    // Our masks have 32 bits: indices past them are refused, so GL never holds one we miss.
    m_nMaxAttribs = std::clamp<int32_t>(attribs, 8, kMaxAttribs);
    // Zero means no known stride limit, and checkAttribPointer then skips that test. The limit can
    // be queried from ES 3.1 on.
    m_nMaxStride = 0;
    if (m_nVersion >= 31) glGetIntegerv(GL_MAX_VERTEX_ATTRIB_STRIDE, &m_nMaxStride);
    // With fixed-index restart on, the highest value of an index type separates primitives and
    // names no vertex, so largestIndex must pass over it.
    m_bRestart = m_nVersion >= 30 && glIsEnabled(GL_PRIMITIVE_RESTART_FIXED_INDEX);
    reset();
}

void JCDrawValidator::reset() {
    // findBuffer remembers pointers into m_mapBuffers, which the next line would leave dangling.
    forgetFound();
    m_mapBuffers.clear();
    m_mapPrograms.clear();
    m_mapVertexArrays.clear();
    // The lookup creates array 0, GL's default vertex array. The pointer has to be set again here
    // because clear destroyed the array it referred to.
    m_pVertexArray = &m_mapVertexArrays[0];
    std::fill(std::begin(m_aBindings), std::end(m_aBindings), 0u);
    m_nProgram = 0;
    m_nProgramAttribs = 0;
}

// Returns the target's index in m_aBindings, or -1 when this ES version does not have the target.
// GL_ELEMENT_ARRAY_BUFFER also gives -1, because its binding belongs to the vertex array; callers
// handle it before or beside this call.
int32_t JCDrawValidator::bindingSlot(uint32_t target) const {
    switch (target) {
    case GL_ARRAY_BUFFER:
        return 0;
    case GL_COPY_READ_BUFFER:
        return m_nVersion >= 30 ? kCopyReadSlot : -1;
    case GL_COPY_WRITE_BUFFER:
        return m_nVersion >= 30 ? 2 : -1;
    case GL_PIXEL_PACK_BUFFER:
        return m_nVersion >= 30 ? 3 : -1;
    case GL_PIXEL_UNPACK_BUFFER:
        return m_nVersion >= 30 ? 4 : -1;
    case GL_TRANSFORM_FEEDBACK_BUFFER:
        return m_nVersion >= 30 ? 5 : -1;
    case GL_UNIFORM_BUFFER:
        return m_nVersion >= 30 ? 6 : -1;
    case GL_ATOMIC_COUNTER_BUFFER:
        return m_nVersion >= 31 ? 7 : -1;
    case GL_DISPATCH_INDIRECT_BUFFER:
        return m_nVersion >= 31 ? 8 : -1;
    case GL_DRAW_INDIRECT_BUFFER:
        return m_nVersion >= 31 ? 9 : -1;
    case GL_SHADER_STORAGE_BUFFER:
        return m_nVersion >= 31 ? 10 : -1;
    case GL_TEXTURE_BUFFER:
        return m_nVersion >= 32 ? 11 : -1;
    default:
        return -1;
    }
}

uint32_t JCDrawValidator::checkBufferTarget(uint32_t target) const {
    // Every target GL knows is tracked: a binding we did not see could resize a buffer.
    return target == GL_ELEMENT_ARRAY_BUFFER || bindingSlot(target) >= 0 ? GL_NO_ERROR : GL_INVALID_ENUM;
}

void JCDrawValidator::bindBuffer(uint32_t target, uint32_t name) {
    if (target != GL_ELEMENT_ARRAY_BUFFER) {
        const int32_t slot = bindingSlot(target);
        if (slot >= 0) m_aBindings[slot] = name;
        return;
    }
    // The element binding is part of the vertex array's state, so switching arrays switches it
    // too.
    m_pVertexArray->elementBuffer = name;
    if (name == 0) return;
    Buffer& buffer = m_mapBuffers[name];
    if (!buffer.element) {
        // Data given before it served as indices is read back from GL when first drawn.
        buffer.element = true;
        // An empty buffer has no index bytes to read back, so it counts as known at once.
        buffer.known = buffer.size == 0;
        buffer.indices.clear();
        buffer.changed();
    }
}

uint32_t JCDrawValidator::boundBuffer(uint32_t target) const {
    if (target == GL_ELEMENT_ARRAY_BUFFER) return m_pVertexArray->elementBuffer;
    const int32_t slot = bindingSlot(target);
    return slot >= 0 ? m_aBindings[slot] : 0;
}

uint32_t JCDrawValidator::checkBufferData(uint32_t target, int64_t size, uint32_t usage) const {
    // The order of the tests decides which error is reported when several apply: first a bad enum,
    // then a negative size, then a missing buffer.
    if (checkBufferTarget(target) != GL_NO_ERROR || !validUsage(usage, m_nVersion)) return GL_INVALID_ENUM;
    if (size < 0) return GL_INVALID_VALUE;
    if (boundBuffer(target) == 0) return GL_INVALID_OPERATION;
    return GL_NO_ERROR;
}

// Call it after glBufferData with the buffer still bound to target, because the size is queried
// there. True means the index copy was filled with zeros for a null source, while GL leaves such a
// store undefined; the two match once zeros are written to GL as well.
bool JCDrawValidator::bufferData(uint32_t target, const void* data, int64_t size) {
    const uint32_t name = boundBuffer(target);
    if (name == 0 || name == kDeletedBuffer) return false;
    Buffer& buffer = m_mapBuffers[name];
    // The size GL really holds: a store it could not allocate is not the size asked for.
    GLint real = 0;
    glGetBufferParameteriv(target, GL_BUFFER_SIZE, &real);
    buffer.size = real;
    buffer.changed();
    buffer.indices.clear();
    buffer.known = false;
    if (!buffer.element) return false;
    // Without a copy, known stays false and checkElements has to read the indices back from GL.
    if (real != size || size > kMaxShadowBytes) return false;
    if (data) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        buffer.indices.assign(bytes, bytes + size);
    } else {
        buffer.indices.assign(size_t(size), 0);
    }
    buffer.known = true;
    return data == nullptr && size > 0;
}

uint32_t JCDrawValidator::checkBufferSubData(uint32_t target, int64_t offset, int64_t size) const {
    if (checkBufferTarget(target) != GL_NO_ERROR) return GL_INVALID_ENUM;
    const uint32_t name = boundBuffer(target);
    if (name == 0) return GL_INVALID_OPERATION;
    // The sum is 64-bit and cannot wrap for 32-bit inputs. In a buffer of 100 bytes, 8 bytes at
    // offset 96 end at 104 and are refused. A buffer that was never given data has size 0.
    if (offset < 0 || size < 0 || offset + size > bufferSize(name)) return GL_INVALID_VALUE;
    return GL_NO_ERROR;
}

// The range must have passed checkBufferSubData, since a negative offset or size is not tested
// here. The index copy receives the same bytes as GL so that later scans see the current indices.
void JCDrawValidator::bufferSubData(uint32_t target, int64_t offset, const void* data, int64_t size) {
    auto it = m_mapBuffers.find(boundBuffer(target));
    if (it == m_mapBuffers.end()) return;
    Buffer& buffer = it->second;
    buffer.changed();
    if (buffer.element && buffer.known && data && offset + size <= int64_t(buffer.indices.size()))
        std::memcpy(buffer.indices.data() + offset, data, size_t(size));
}

void JCDrawValidator::deleteBuffer(uint32_t name) {
    if (name == 0) return;
    m_mapBuffers.erase(name);
    // The two remembered lookups may point at the record just erased.
    forgetFound();
    // GL unbinds it from the current vertex array and the context's targets; other vertex
    // arrays keep reading the deleted object, whose size we no longer know.
    for (auto& [arrayName, array] : m_mapVertexArrays) {
        const bool current = &array == m_pVertexArray;
        for (int32_t i = 0; i < kMaxAttribs; ++i) {
            if (array.attribs[i].buffer != name) continue;
            // In the other arrays the buffered bit stays set and the marker has size 0, so a draw
            // that reads through it ends as AttribPastBuffer. In the current array the bit is
            // cleared, and a draw with that attribute enabled ends as ClientMemory.
            array.attribs[i].buffer = current ? 0 : kDeletedBuffer;
            if (current) array.buffered &= ~(1u << i);
        }
        if (array.elementBuffer == name) array.elementBuffer = current ? 0 : kDeletedBuffer;
    }
    for (uint32_t& binding : m_aBindings)
        if (binding == name) binding = 0;
}

// Looks in a two-entry cache before the map, which suits draws that alternate between a vertex and
// an index buffer. Code that erases records must call forgetFound, or a stale pointer would be
// returned. A failed lookup is not remembered, because the name may get a record later.
JCDrawValidator::Buffer* JCDrawValidator::findBuffer(uint32_t name) const {
    if (name == 0 || name == kDeletedBuffer) return nullptr;
    if (name == m_aFoundNames[0]) return m_aFound[0];
    if (name == m_aFoundNames[1]) return m_aFound[1];
    auto it = m_mapBuffers.find(name);
    if (it == m_mapBuffers.end()) return nullptr;
    // Elements of an unordered_map stay where they are until erased.
    const uint32_t slot = m_nFoundNext;
    // Flips between 0 and 1, so the older of the two entries is replaced next time.
    m_nFoundNext ^= 1;
    m_aFoundNames[slot] = name;
    m_aFound[slot] = const_cast<Buffer*>(&it->second);
    return m_aFound[slot];
}

int64_t JCDrawValidator::bufferSize(uint32_t name) const {
    const Buffer* buffer = findBuffer(name);
    // An unknown or deleted buffer counts as 0 bytes, so a read of one byte or more from it fails
    // the size tests.
    return buffer ? buffer->size : 0;
}

void JCDrawValidator::createVertexArray(uint32_t name) {
    // A reused name starts again with fresh state. Name 0 is the default array, which reset
    // creates and which must not be wiped here.
    if (name != 0) m_mapVertexArrays[name] = VertexArray();
}

bool JCDrawValidator::hasVertexArray(uint32_t name) const {
    return m_mapVertexArrays.count(name) != 0;
}

void JCDrawValidator::bindVertexArray(uint32_t name) {
    auto it = m_mapVertexArrays.find(name);
    // An unknown name leaves the current array bound; hasVertexArray tells the two cases apart.
    if (it != m_mapVertexArrays.end()) m_pVertexArray = &it->second;
}

void JCDrawValidator::deleteVertexArray(uint32_t name) {
    auto it = m_mapVertexArrays.find(name);
    if (name == 0 || it == m_mapVertexArrays.end()) return;
    // Deleting the bound vertex array binds the default one.
    if (m_pVertexArray == &it->second) m_pVertexArray = &m_mapVertexArrays[0];
    // The current pointer has to leave this element before it goes. Array 0 exists since reset, so
    // the lookup above inserted nothing.
    m_mapVertexArrays.erase(it);
}

uint32_t JCDrawValidator::checkAttribIndex(uint32_t index) const {
    return index < uint32_t(m_nMaxAttribs) ? GL_NO_ERROR : GL_INVALID_VALUE;
}

void JCDrawValidator::enableAttrib(uint32_t index, bool enabled) {
    // This bound protects the 32-bit shift; the context's own, possibly lower, limit is the
    // business of checkAttribIndex.
    if (index >= uint32_t(kMaxAttribs)) return;
    if (enabled)
        m_pVertexArray->enabled |= 1u << index;
    else
        m_pVertexArray->enabled &= ~(1u << index);
}

uint32_t JCDrawValidator::checkAttribPointer(uint32_t index, int32_t size, uint32_t type, int32_t stride,
                                             int32_t offset) const {
    if (checkAttribIndex(index) != GL_NO_ERROR) return GL_INVALID_VALUE;
    if (size < 1 || size > 4 || stride < 0 || offset < 0) return GL_INVALID_VALUE;
    if (m_nMaxStride > 0 && stride > m_nMaxStride) return GL_INVALID_VALUE;
    if (!validAttribType(type, m_nVersion)) return GL_INVALID_ENUM;
    // The packed formats hold four components, and GL accepts no other size for them.
    if ((type == GL_INT_2_10_10_10_REV || type == GL_UNSIGNED_INT_2_10_10_10_REV) && size != 4)
        return GL_INVALID_OPERATION;
    // With no buffer bound the offset would be a client address.
    if (m_aBindings[0] == 0) return GL_INVALID_OPERATION;
    return GL_NO_ERROR;
}

void JCDrawValidator::attribPointer(uint32_t index, int32_t size, uint32_t type, int32_t stride,
                                    int32_t offset) {
    if (index >= uint32_t(kMaxAttribs)) return;
    Attrib& attrib = m_pVertexArray->attribs[index];
    attrib.size = size;
    attrib.type = type;
    attrib.stride = stride;
    attrib.offset = offset;
    // As in GL, the attribute keeps the buffer bound to GL_ARRAY_BUFFER at this moment; binding
    // another one later does not change it.
    attrib.buffer = m_aBindings[0];
    // checkAttribPointer refuses a call without an array buffer, which is what makes this bit mean
    // that the data lies in a buffer.
    m_pVertexArray->buffered |= 1u << index;
}

void JCDrawValidator::attribDivisor(uint32_t index, uint32_t divisor) {
    if (index < uint32_t(kMaxAttribs)) m_pVertexArray->attribs[index].divisor = divisor;
}

void JCDrawValidator::createProgram(uint32_t name) {
    if (name != 0) m_mapPrograms[name] = Program();
}

// Builds a mask with one bit for each location the linked program reads. A mat4 at location 2
// takes 4 locations and sets bits 2 to 5, which is 0x3c.
uint32_t JCDrawValidator::readAttribMask(uint32_t program) const {
    GLint count = 0, longest = 0;
    glGetProgramiv(program, GL_ACTIVE_ATTRIBUTES, &count);
    glGetProgramiv(program, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, &longest);
    // The clamp gives a usable name buffer even when the query returns 0 or something absurd; the
    // added byte leaves room for the terminator.
    std::vector<char> name(size_t(std::clamp<GLint>(longest, 1, 4096)) + 1, 0);
    uint32_t mask = 0;
    for (GLint i = 0; i < count; ++i) {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveAttrib(program, GLuint(i), GLsizei(name.size()), &length, &size, &type, name.data());
        if (length <= 0) continue;
        const GLint location = glGetAttribLocation(program, name.data());
        if (location < 0) continue; // built-ins such as gl_VertexID read no buffer
        const int64_t slots = int64_t(locationsOf(type)) * std::max<GLint>(size, 1);
        // Stopping at kMaxAttribs keeps the shift within the 32 bits of the mask.
        for (int64_t s = 0; s < slots && location + s < kMaxAttribs; ++s)
            mask |= 1u << (location + s);
    }
    return mask;
}

// Call it after glLinkProgram, since it reads the link status and the attributes from GL.
void JCDrawValidator::linked(uint32_t name) {
    auto it = m_mapPrograms.find(name);
    if (it == m_mapPrograms.end()) return;
    GLint ok = 0;
    glGetProgramiv(name, GL_LINK_STATUS, &ok);
    it->second.linked = ok != 0;
    if (!ok) return; // a current program that fails to link keeps its executable in use
    it->second.attribs = readAttribMask(name);
    // A successful relink of the current program takes effect at once, without another useProgram,
    // so the mask used for draws must follow.
    if (name == m_nProgram) m_nProgramAttribs = it->second.attribs;
}

bool JCDrawValidator::usable(uint32_t name) const {
    // Name 0 is a legal argument to glUseProgram: it leaves no program current.
    if (name == 0) return true;
    auto it = m_mapPrograms.find(name);
    return it != m_mapPrograms.end() && it->second.linked;
}

void JCDrawValidator::useProgram(uint32_t name) {
    auto it = m_mapPrograms.find(name);
    // An unknown name is recorded as 0, after which draws that are not empty get NoProgram.
    m_nProgram = it == m_mapPrograms.end() ? 0 : name;
    m_nProgramAttribs = it == m_mapPrograms.end() ? 0 : it->second.attribs;
}

void JCDrawValidator::deleteProgram(uint32_t name) {
    m_mapPrograms.erase(name);
    // GL keeps a deleted current program until another is used; draws are refused meanwhile.
    if (name == m_nProgram) {
        m_nProgram = 0;
        m_nProgramAttribs = 0;
    }
}

// Tests the last byte that each attribute in use would read against the size of its buffer.
// vertices is the highest vertex index plus one, not the number of vertices drawn.
JCDrawValidator::Verdict JCDrawValidator::checkAttribs(uint64_t vertices, uint64_t instances) const {
    const VertexArray& array = *m_pVertexArray;
    // Only the attributes the program reads: an enabled one it ignores reads nothing.
    for (uint32_t used = array.enabled & m_nProgramAttribs; used != 0; used &= used - 1) {
        // The loop clears the lowest set bit each round, so a mask of binary 1010 visits
        // attributes 1 and 3. The bit scan needs a nonzero value, which the loop condition
        // ensures.
        const Attrib& attrib = array.attribs[__builtin_ctz(used)];
        // A divisor makes one element serve several instances, rounded up: 5 instances with
        // divisor 2 read 3 elements.
        const uint64_t elements =
            attrib.divisor ? (instances + attrib.divisor - 1) / attrib.divisor : vertices;
        // With no elements there is nothing to read, and elements - 1 below would wrap around.
        if (elements == 0) continue;
        const uint64_t bytes = attribBytes(attrib.size, attrib.type);
        // Stride 0 means tightly packed. The last element needs just its own bytes, not a full
        // stride: 10 vertices of 12 bytes with stride 16 at offset 4 end at 4 + 9 * 16 + 12 = 160.
        const uint64_t stride = attrib.stride ? uint64_t(attrib.stride) : bytes;
        // elements < 2^33 and stride < 2^31: no overflow in 64 bits.
        const uint64_t end = uint64_t(attrib.offset) + (elements - 1) * stride + bytes;
        if (end > uint64_t(bufferSize(attrib.buffer))) return AttribPastBuffer;
    }
    return Draw;
}

JCDrawValidator::Verdict JCDrawValidator::checkArrays(int32_t first, int32_t count, int32_t instances) {
    if (first < 0 || count < 0 || instances < 0) return NegativeValue;
    // Empty draws are settled before the program and memory tests, so they raise no error even
    // without a program.
    if (count == 0 || instances == 0) return Skip;
    if (m_nProgram == 0) return NoProgram;
    if (uint64_t(count) * uint64_t(instances) > m_nMaxInvocations) return TooManyInvocations;
    const VertexArray& array = *m_pVertexArray;
    // This covers enabled attributes the program ignores as well, unlike checkAttribs: each of
    // them needs a pointer into a buffer.
    if ((array.enabled & ~array.buffered) != 0) return ClientMemory;
    // Vertices are addressed from index 0, so first 10 with count 3 needs room for 13.
    return checkAttribs(uint64_t(first) + uint64_t(count), uint64_t(instances));
}

JCDrawValidator::Verdict JCDrawValidator::checkElements(int32_t count, uint32_t type, int32_t offset,
                                                        int32_t instances) {
    if (count < 0 || offset < 0 || instances < 0) return NegativeValue;
    int32_t typeBytes = 0;
    switch (type) {
    case GL_UNSIGNED_BYTE:
        typeBytes = 1;
        break;
    case GL_UNSIGNED_SHORT:
        typeBytes = 2;
        break;
    case GL_UNSIGNED_INT:
        typeBytes = 4;
        break;
    default:
        return BadIndexType;
    }
    if (count == 0 || instances == 0) return Skip;
    if (m_nProgram == 0) return NoProgram;
    if (uint64_t(count) * uint64_t(instances) > m_nMaxInvocations) return TooManyInvocations;
    const VertexArray& array = *m_pVertexArray;
    if (array.elementBuffer == 0 || (array.enabled & ~array.buffered) != 0) return ClientMemory;
    const uint32_t name = array.elementBuffer;
    Buffer* buffer = findBuffer(name);
    // In 64 bits the sum cannot wrap: 36 two-byte indices at offset 6 need a buffer of 78 bytes. A
    // deleted element buffer has no record and fails here too.
    if (!buffer || uint64_t(offset) + uint64_t(count) * uint64_t(typeBytes) > uint64_t(buffer->size))
        return IndicesPastBuffer;
    // The largest index matters only to attributes read per vertex.
    bool perVertex = false;
    for (uint32_t used = array.enabled & m_nProgramAttribs; used != 0 && !perVertex; used &= used - 1)
        perVertex = array.attribs[__builtin_ctz(used)].divisor == 0;
    // The attributes left all advance per instance, so the vertex count of 0 is not used and the
    // indices need no scan.
    if (!perVertex) return checkAttribs(0, uint64_t(instances));
    if (!ensureKnown(name, *buffer)) {
        // Too large to keep: the range alone is read back (ES 3).
        const int64_t largest = maxIndex(name, *buffer, offset, count, typeBytes);
        if (largest == -2) return IndicesUnknown;
        // If the range holds nothing but restart indices, largest is -1 and the vertex count
        // becomes 0.
        return checkAttribs(uint64_t(largest + 1), uint64_t(instances));
    }
    // The whole buffer's largest index bounds every aligned range: when the attributes hold
    // that many vertices, the range itself need not be looked at.
    if (offset % typeBytes == 0 &&
        checkAttribs(uint64_t(wholeMax(*buffer, typeBytes) + 1), uint64_t(instances)) == Draw)
        return Draw;
    // Failing the test on the whole buffer proves nothing about this range. With indices up to 999
    // in the buffer, 100 vertices in the attributes and a range that stops at 99, the draw still
    // passes here.
    const int64_t largest = maxIndex(name, *buffer, offset, count, typeBytes);
    if (largest == -2) return IndicesUnknown;
    return checkAttribs(uint64_t(largest + 1), uint64_t(instances));
}

// Copies a byte range of a GL buffer into r_bytes by mapping it. GL_COPY_READ_BUFFER is used
// because binding it disturbs neither the vertex array nor the array buffer binding. An empty
// range succeeds with no bytes; ES 2 has no glMapBufferRange in its core, so a range with bytes
// fails there.
bool JCDrawValidator::readBack(uint32_t name, Buffer& buffer, int64_t offset, int64_t length,
                               std::vector<uint8_t>& r_bytes) {
    r_bytes.clear();
    if (length <= 0) return true;
    if (m_nVersion < 30 || offset < 0 || offset + length > buffer.size) return false;
    glBindBuffer(GL_COPY_READ_BUFFER, name);
    const void* mapped = glMapBufferRange(GL_COPY_READ_BUFFER, offset, length, GL_MAP_READ_BIT);
    if (mapped) {
        const auto* bytes = static_cast<const uint8_t*>(mapped);
        r_bytes.assign(bytes, bytes + length);
        glUnmapBuffer(GL_COPY_READ_BUFFER);
    }
    // The binding recorded by bindBuffer is put back even when mapping failed, so that GL and
    // m_aBindings keep agreeing.
    glBindBuffer(GL_COPY_READ_BUFFER, m_aBindings[kCopyReadSlot]);
    return mapped != nullptr;
}

bool JCDrawValidator::ensureKnown(uint32_t name, Buffer& buffer) {
    if (buffer.known) return true;
    // Indices given while the buffer served another target: ask GL once (ES 3 only).
    if (buffer.size > kMaxShadowBytes || !readBack(name, buffer, 0, buffer.size, buffer.indices))
        return false;
    // From now on bufferSubData keeps the copy up to date, so GL need not be asked again until the
    // store is replaced.
    buffer.known = true;
    return true;
}

int64_t JCDrawValidator::wholeMax(Buffer& buffer, int32_t typeBytes) {
    // There is one cached result for each index size with restart off and on, six in all: 2-byte
    // indices with restart use entry 1 * 2 + 1 = 3. The index copy must be known before this is
    // called.
    int64_t& largest = buffer.wholeMax[(typeBytes == 1   ? 0
                                        : typeBytes == 2 ? 1
                                                         : 2) *
                                           2 +
                                       (m_bRestart ? 1 : 0)];
    // The division drops trailing bytes that form no full index: 7 bytes hold three 2-byte
    // indices.
    if (largest == kNotFound)
        largest = largestIndex(buffer.indices.data(), int64_t(buffer.indices.size()) / typeBytes, typeBytes,
                               m_bRestart);
    return largest;
}

int64_t JCDrawValidator::maxIndex(uint32_t name, Buffer& buffer, int64_t offset, int64_t count,
                                  int32_t typeBytes) {
    // Index size and restart belong to the key because the same bytes give another result under
    // either change.
    const Range range{offset, count, typeBytes, m_bRestart};
    auto it = buffer.maxIndex.find(range);
    if (it != buffer.maxIndex.end()) return it->second;
    const uint8_t* bytes = nullptr;
    std::vector<uint8_t> part;
    if (buffer.known) {
        if (offset + count * typeBytes > int64_t(buffer.indices.size())) return -2;
        bytes = buffer.indices.data() + offset;
    } else {
        // A result of -2 means the bytes could not be read, as distinct from -1 for no index at
        // all. It is not cached, so a later draw tries again.
        if (!readBack(name, buffer, offset, count * typeBytes, part)) return -2;
        bytes = part.data();
    }
    const int64_t largest = largestIndex(bytes, count, typeBytes, m_bRestart);
    // A full cache is emptied in one go, which bounds its memory; the price is a new scan for
    // ranges used again.
    if (buffer.maxIndex.size() >= kMaxRanges) buffer.maxIndex.clear();
    buffer.maxIndex.emplace(range, largest);
    return largest;
}

} // namespace orva
