/*
 * Manages up to three tables of array buffers, for script, sync and render, and uploads shader
 * uniforms from the render one. init must create the tables and bindUniformSetters must supply the
 * GL calls before an upload has any effect. An upload pairs a description, a run of fixed-size
 * records, with a data block holding a value or buffer id for each record. Between the threads,
 * countFrame takes the number of listed buffers, syncArrayBuffers copies those from the sync table
 * to the render table, and releaseDeletedArrayBuffers drops the deleted ones.
 */
#include "render/JCWebGLPlus.h"

#include "core/JCLog.h"
#include "render/JCOrvaGL.h"

#include <algorithm>
#include <cstring>

namespace orva {

namespace {
JCWebGLPlus* g_pWebGLPlus = nullptr;

constexpr uint32_t kTexture0 = 33984;
constexpr uint32_t kTexture2D = 3553;
constexpr uint32_t kTextureCubeMap = 34067;

// The description's records; null while it is being decoded as commands, as re-pointing
// its reader would restart that decoding.
JCCommandEncoderBuffer* descriptionReader(JCArrayBufferEntry* description) {
    if (description->m_pReader && description->m_pReader->m_bRunning) return nullptr;
    return description->getCommandReader();
}

int32_t readWord(const uint8_t* p) {
    // Copied rather than dereferenced, so the address need not be aligned to 4 bytes.
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
} // namespace

JCWebGLPlus* JCWebGLPlus::getInstance() {
    if (!g_pWebGLPlus) g_pWebGLPlus = new JCWebGLPlus();
    return g_pWebGLPlus;
}

void JCWebGLPlus::releaseInstance() {
    delete g_pWebGLPlus;
    // Cleared so that the next getInstance builds a new object, which needs init and
    // bindUniformSetters again.
    g_pWebGLPlus = nullptr;
}

JCWebGLPlus::JCWebGLPlus() = default;

JCWebGLPlus::~JCWebGLPlus() {
    // In mode 1 both slots hold the same table, and deleting each without this test would free it
    // twice.
    if (m_pTables[RenderTable] != m_pTables[ScriptTable]) delete m_pTables[RenderTable];
    delete m_pTables[ScriptTable];
    delete m_pTables[SyncTable];
}

void JCWebGLPlus::init(int32_t threadMode) {
    // An existing script table marks a finished init: later calls return here, and the first
    // thread mode stays in force.
    if (m_pTables[ScriptTable]) return;
    m_nThreadMode = threadMode;
    m_pTables[ScriptTable] = new JCArrayBufferManager();
    m_pTables[SyncTable] = new JCArrayBufferManager();
    if (threadMode == 1) {
        // With one shared table, a buffer registered by script is at once visible to uploads, with
        // no copy in between.
        m_pTables[RenderTable] = m_pTables[ScriptTable];
        return;
    }
    // A mode other than 1 or 2 is logged and then handled as 2, with separate script and render
    // tables.
    if (threadMode != 2) {
        logError("JCWebGLPlus::init thread mode error");
        m_nThreadMode = 2;
    }
    m_pTables[RenderTable] = new JCArrayBufferManager();
}

void JCWebGLPlus::reset() {
    // In mode 1 the shared table is visited twice, so clearAll has to tolerate a repeated call.
    for (JCArrayBufferManager* table : m_pTables)
        if (table) table->clearAll();
}

void JCWebGLPlus::bindUniformSetters(JCOrvaGL* gl) {
    // Each setter keeps the raw gl pointer. That object must outlive the uploads, or the setters
    // must be bound again to a new one before the next upload.
    JCUniformSetters& s = m_setters;
    s.uniform1f = [gl](uint32_t l, float x) { gl->uniform1f(l, x); };
    s.uniform1fv = [gl](uint32_t l, int32_t n, const float* v) { gl->uniform1fv(l, n, v); };
    s.uniform1i = [gl](uint32_t l, int32_t x) { gl->uniform1i(l, x); };
    s.uniform1iv = [gl](uint32_t l, int32_t n, const int32_t* v) { gl->uniform1iv(l, n, v); };
    s.uniform2f = [gl](uint32_t l, float x, float y) { gl->uniform2f(l, x, y); };
    s.uniform2fv = [gl](uint32_t l, int32_t n, const float* v) { gl->uniform2fv(l, n, v); };
    s.uniform2i = [gl](uint32_t l, int32_t x, int32_t y) { gl->uniform2i(l, x, y); };
    s.uniform2iv = [gl](uint32_t l, int32_t n, const int32_t* v) { gl->uniform2iv(l, n, v); };
    s.uniform3f = [gl](uint32_t l, float x, float y, float z) { gl->uniform3f(l, x, y, z); };
    s.uniform3fv = [gl](uint32_t l, int32_t n, const float* v) { gl->uniform3fv(l, n, v); };
    s.uniform3i = [gl](uint32_t l, int32_t x, int32_t y, int32_t z) { gl->uniform3i(l, x, y, z); };
    s.uniform3iv = [gl](uint32_t l, int32_t n, const int32_t* v) { gl->uniform3iv(l, n, v); };
    s.uniform4f = [gl](uint32_t l, float x, float y, float z, float w) { gl->uniform4f(l, x, y, z, w); };
    s.uniform4fv = [gl](uint32_t l, int32_t n, const float* v) { gl->uniform4fv(l, n, v); };
    s.uniform4i = [gl](uint32_t l, int32_t x, int32_t y, int32_t z, int32_t w) {
        gl->uniform4i(l, x, y, z, w);
    };
    s.uniform4iv = [gl](uint32_t l, int32_t n, const int32_t* v) { gl->uniform4iv(l, n, v); };
    s.uniformMatrix2fv = [gl](uint32_t l, int32_t n, uint8_t t, const float* v) {
        gl->uniformMatrix2fv(l, n, t, v);
    };
    s.uniformMatrix3fv = [gl](uint32_t l, int32_t n, uint8_t t, const float* v) {
        gl->uniformMatrix3fv(l, n, t, v);
    };
    s.uniformMatrix4fv = [gl](uint32_t l, int32_t n, uint8_t t, const float* v) {
        gl->uniformMatrix4fv(l, n, t, v);
    };
    s.activeTexture = [gl](uint32_t unit) { gl->activeTexture(unit); };
    s.bindTexture = [gl](uint32_t target, uint32_t id) { gl->bindTexture(target, id); };
}

void JCWebGLPlus::uploadShaderUniforms(int32_t descriptionId, int32_t dataId) {
    JCArrayBufferManager* table = m_pTables[RenderTable];
    if (!table) return;
    JCArrayBufferEntry* description = table->getEntry(descriptionId);
    JCArrayBufferEntry* data = table->getEntry(dataId);
    if (!description || !data) return;
    // The reader may be null while the description is being decoded; runUniformItems then returns
    // without uploading anything.
    runUniformItems(descriptionReader(description), data->m_pData, data->m_nLength);
}

// Works like uploadShaderUniforms, but the values come straight from the caller's memory, so only
// the description has to be in the render table. length is in bytes and bounds each record's data
// offset.
void JCWebGLPlus::uploadShaderUniformsBuffer(int32_t descriptionId, const uint8_t* data, int32_t length) {
    JCArrayBufferManager* table = m_pTables[RenderTable];
    if (!table || !data) return;
    JCArrayBufferEntry* description = table->getEntry(descriptionId);
    if (!description) return;
    runUniformItems(descriptionReader(description), data, length);
}

void JCWebGLPlus::matrixEx(int which, uint32_t location, uint8_t transpose, int32_t id) {
    JCArrayBufferManager* table = m_pTables[RenderTable];
    JCArrayBufferEntry* entry = table ? table->getEntry(id) : nullptr;
    if (!entry) return;
    const float* values = reinterpret_cast<const float*>(entry->m_pData);
    // The divisors are the byte sizes of one matrix: 4, 9 or 16 floats of 4 bytes. A buffer of 128
    // bytes therefore uploads two 4 x 4 matrices, and bytes beyond the last whole matrix are left
    // out.
    switch (which) {
    case 2:
        if (m_setters.uniformMatrix2fv)
            m_setters.uniformMatrix2fv(location, entry->m_nLength / 16, transpose, values);
        break;
    case 3:
        if (m_setters.uniformMatrix3fv)
            m_setters.uniformMatrix3fv(location, entry->m_nLength / 36, transpose, values);
        break;
    default:
        if (m_setters.uniformMatrix4fv)
            m_setters.uniformMatrix4fv(location, entry->m_nLength / 64, transpose, values);
        break;
    }
}

void JCWebGLPlus::uniformMatrix2fvEx(uint32_t location, uint8_t transpose, int32_t id) {
    matrixEx(2, location, transpose, id);
}
void JCWebGLPlus::uniformMatrix3fvEx(uint32_t location, uint8_t transpose, int32_t id) {
    matrixEx(3, location, transpose, id);
}
void JCWebGLPlus::uniformMatrix4fvEx(uint32_t location, uint8_t transpose, int32_t id) {
    matrixEx(4, location, transpose, id);
}

void JCWebGLPlus::runUniformItems(JCCommandEncoderBuffer* reader, const uint8_t* data, int64_t dataLength) {
    if (!reader || !reader->data() || !data) return;
    JCArrayBufferManager* table = m_pTables[RenderTable];
    const JCUniformSetters& s = m_setters;
    const uint32_t used = reader->used();
    // Only whole 24-byte records are read; a trailing partial record is ignored.
    for (uint32_t pos = 0; pos + 24 <= used; pos += 24) {
        // Of the six words in a record, four are used: kind at byte 4, location at 8, the data
        // offset at 16 and the texture unit at 20.
        const uint8_t* record = reader->data() + pos;
        const uint32_t kind = uint32_t(readWord(record + 4));
        const uint32_t location = uint32_t(readWord(record + 8));
        const int32_t offset = readWord(record + 16);
        const int32_t unit = readWord(record + 20);
        // Read as unsigned, a negative kind becomes a huge number and is skipped here too.
        if (kind > 20) continue;
        // The data word must lie inside the data block.
        if (offset < 0 || int64_t(offset) * 4 + 4 > dataLength) continue;
        // What this word means depends on the kind: an int for 2, a texture id for 19 and 20, a
        // buffer id for the array and matrix kinds. For kind 0 it is the bit pattern of a float,
        // hence the copy instead of a conversion.
        const int32_t w = readWord(data + int64_t(offset) * 4);
        if (kind == 0) {
            float f;
            std::memcpy(&f, &w, 4);
            if (s.uniform1f) s.uniform1f(location, f);
            continue;
        }
        if (kind == 2) {
            if (s.uniform1i) s.uniform1i(location, w);
            continue;
        }
        if (kind == 19 || kind == 20) {
            // The unit must be made active first, because GL binds a texture to whichever unit is
            // active. The sampler uniform then takes the unit's index, not its enum: 33986 - 33984
            // = 2.
            if (s.activeTexture) s.activeTexture(uint32_t(unit));
            if (s.bindTexture) s.bindTexture(kind == 19 ? kTexture2D : kTextureCubeMap, uint32_t(w));
            // Wraps, as GL's own enum arithmetic would, for a word that names no texture unit.
            if (s.uniform1i) s.uniform1i(location, int32_t(uint32_t(unit) - kTexture0));
            continue;
        }
        // The remaining kinds find their values through a buffer in the render table; an id
        // without an entry or without bytes skips just this record.
        JCArrayBufferEntry* entry = table ? table->getEntry(w) : nullptr;
        if (!entry || !entry->m_pData) continue;
        const int32_t length = entry->m_nLength;
        const float* fv = reinterpret_cast<const float*>(entry->m_pData);
        const int32_t* iv = reinterpret_cast<const int32_t*>(entry->m_pData);
        switch (kind) {
        case 1:
            if (s.uniform1fv) s.uniform1fv(location, length / 4, fv);
            break;
        case 3:
            if (s.uniform1iv) s.uniform1iv(location, length / 4, iv);
            break;
        // Paired kinds take the same path. The count is in whole vectors, so 20 bytes give two
        // vec2 values and the last 4 bytes are not sent.
        case 4:
        case 5:
            if (s.uniform2fv) s.uniform2fv(location, length / 8, fv);
            break;
        case 6:
        case 7:
            if (s.uniform2iv) s.uniform2iv(location, length / 8, iv);
            break;
        case 8:
        case 9:
            if (s.uniform3fv) s.uniform3fv(location, length / 12, fv);
            break;
        case 10:
        case 11:
            if (s.uniform3iv) s.uniform3iv(location, length / 12, iv);
            break;
        // A vec4 buffer shorter than one vec4 would be read past its end: skipped.
        case 12:
        case 13:
            if (length >= 16 && s.uniform4fv) s.uniform4fv(location, length / 16, fv);
            break;
        case 14:
        case 15:
            if (length >= 16 && s.uniform4iv) s.uniform4iv(location, length / 16, iv);
            break;
        case 16:
            // The third argument is the transpose flag: matrices from records are sent as they
            // lie, column by column, while the Ex calls let the caller choose.
            if (s.uniformMatrix2fv) s.uniformMatrix2fv(location, length / 16, 0, fv);
            break;
        case 17:
            if (s.uniformMatrix3fv) s.uniformMatrix3fv(location, length / 36, 0, fv);
            break;
        case 18:
            if (s.uniformMatrix4fv) s.uniformMatrix4fv(location, length / 64, 0, fv);
            break;
        default:
            break;
        }
    }
}

bool JCWebGLPlus::countFrame(int32_t frameAndSyncId, int32_t* r_frame, int32_t* r_syncCount) {
    JCArrayBufferManager* table = m_pTables[ScriptTable];
    JCArrayBufferEntry* entry = table && frameAndSyncId != -1 ? table->getEntry(frameAndSyncId) : nullptr;
    // The block needs two int32 words, the frame number and the sync count. On failure the output
    // arguments keep their old values, so callers must check the result.
    if (!entry || !entry->m_pData || entry->m_nLength < 8) return false;
    int32_t w[2];
    std::memcpy(w, entry->m_pData, 8);
    // Saved before the word is zeroed, which starts the next frame's count. A block holding (41,
    // 3) reports frame 42 and 3 buffers to sync, and is left as (42, 0).
    const int32_t syncCount = w[1];
    w[0] += 1;
    w[1] = 0;
    std::memcpy(entry->m_pData, w, 8);
    if (r_frame) *r_frame = w[0];
    if (r_syncCount) *r_syncCount = syncCount;
    return true;
}

void JCWebGLPlus::syncArrayBuffers(int32_t syncListId, int32_t syncCount) {
    JCArrayBufferManager* source = m_pTables[SyncTable];
    JCArrayBufferManager* target = m_pTables[RenderTable];
    JCArrayBufferEntry* list =
        m_pTables[ScriptTable] ? m_pTables[ScriptTable]->getEntry(syncListId) : nullptr;
    if (!source || !target || source == target || syncCount < 1 || !list || !list->m_pData) return;
    // The list holds as many ids as its bytes allow, whatever word 1 claimed.
    const int32_t count = std::min<int64_t>(syncCount, list->m_nLength / 4);
    // Done before the loop so that the render table has a slot for each id the sync table can hold
    // when setEntry is called.
    target->growSlots(source->slotCount());
    for (int32_t i = 0; i < count; ++i) {
        const int32_t id = readWord(list->m_pData + size_t(i) * 4);
        // Zero and negative ids are not copied, and one beyond the sync table is skipped without
        // ending the pass.
        if (id <= 0 || size_t(id) >= source->slotCount()) continue;
        JCArrayBufferEntry* s = source->getEntry(id);
        JCArrayBufferEntry* r = target->getEntry(id);
        // An entry in the sync table is copied over, first creating an empty one of the same type
        // if the render table has none. An id now missing from the sync table is removed from the
        // render table as well, so uploads stop finding it.
        if (s) {
            if (!r) {
                r = new JCArrayBufferEntry(nullptr, 0, s->m_nType, true);
                target->setEntry(id, r);
            }
            r->copyFrom(*s);
        } else if (r) {
            target->removeArrayBuffer(id);
        }
    }
}

void JCWebGLPlus::releaseDeletedArrayBuffers() {
    JCArrayBufferManager* source = m_pTables[SyncTable];
    JCArrayBufferManager* target = m_pTables[RenderTable];
    if (!source) return;
    for (int32_t id : source->pendingDeletes()) {
        source->removeArrayBuffer(id);
        // In mode 1 the render table is also the script table, so the entry goes from there; in
        // mode 2 the script table is left alone.
        if (target && target != source) target->removeArrayBuffer(id);
    }
    // Without this, the next call would remove the same ids again, even if new buffers had taken
    // them meanwhile.
    source->clearPendingDeletes();
}

} // namespace orva
