// JCWebGLPlus: the native side of `webglPlus`. Holds the three ArrayBuffer tables and the
// thread mode, carries changed sync-to-render buffers to the render side at each frame swap
// (thread mode 2), and sets a shader's uniforms from description records through 21 setters
// that the engine root binds to the GL wrapper (bindUniformSetters does that binding).
#pragma once

#include "render/JCArrayBufferManager.h"

#include <cstdint>
#include <functional>

namespace orva {

class JCOrvaGL;

struct JCUniformSetters {
    std::function<void(uint32_t, float)> uniform1f;
    std::function<void(uint32_t, int32_t, const float*)> uniform1fv;
    std::function<void(uint32_t, int32_t)> uniform1i;
    std::function<void(uint32_t, int32_t, const int32_t*)> uniform1iv;
    std::function<void(uint32_t, float, float)> uniform2f;
    std::function<void(uint32_t, int32_t, const float*)> uniform2fv;
    std::function<void(uint32_t, int32_t, int32_t)> uniform2i;
    std::function<void(uint32_t, int32_t, const int32_t*)> uniform2iv;
    std::function<void(uint32_t, float, float, float)> uniform3f;
    std::function<void(uint32_t, int32_t, const float*)> uniform3fv;
    std::function<void(uint32_t, int32_t, int32_t, int32_t)> uniform3i;
    std::function<void(uint32_t, int32_t, const int32_t*)> uniform3iv;
    std::function<void(uint32_t, float, float, float, float)> uniform4f;
    std::function<void(uint32_t, int32_t, const float*)> uniform4fv;
    std::function<void(uint32_t, int32_t, int32_t, int32_t, int32_t)> uniform4i;
    std::function<void(uint32_t, int32_t, const int32_t*)> uniform4iv;
    std::function<void(uint32_t, int32_t, uint8_t, const float*)> uniformMatrix2fv;
    std::function<void(uint32_t, int32_t, uint8_t, const float*)> uniformMatrix3fv;
    std::function<void(uint32_t, int32_t, uint8_t, const float*)> uniformMatrix4fv;
    std::function<void(uint32_t)> activeTexture;
    std::function<void(uint32_t, uint32_t)> bindTexture;
};

class JCWebGLPlus {
public:
    enum Table { ScriptTable = 0, SyncTable = 1, RenderTable = 2, TableCount };

    static JCWebGLPlus* getInstance();
    static void releaseInstance();

    JCWebGLPlus();
    ~JCWebGLPlus();
    JCWebGLPlus(const JCWebGLPlus&) = delete;
    JCWebGLPlus& operator=(const JCWebGLPlus&) = delete;

    void init(int32_t threadMode);
    void reset();
    int32_t threadMode() const { return m_nThreadMode; }
    JCArrayBufferManager* table(int32_t index) const { return m_pTables[index]; }
    // The table a script registration goes to.
    JCArrayBufferManager* scriptTable(bool syncToRender) const {
        return m_nThreadMode == 2 && syncToRender ? m_pTables[SyncTable] : m_pTables[ScriptTable];
    }

    // Binds the 21 setters to the wrapper's uniform operations.
    void bindUniformSetters(JCOrvaGL* gl);
    JCUniformSetters m_setters;

    void uploadShaderUniforms(int32_t descriptionId, int32_t dataId);
    void uploadShaderUniformsBuffer(int32_t descriptionId, const uint8_t* data, int32_t length);
    void uniformMatrix2fvEx(uint32_t location, uint8_t transpose, int32_t id);
    void uniformMatrix3fvEx(uint32_t location, uint8_t transpose, int32_t id);
    void uniformMatrix4fvEx(uint32_t location, uint8_t transpose, int32_t id);
    // Interprets the description records against a data block of dataLength bytes.
    void runUniformItems(JCCommandEncoderBuffer* reader, const uint8_t* data, int64_t dataLength);

    // Frame counting at each submission: word 0 of the frame-and-sync-count buffer rises by
    // one, word 1 (the sync-list length) is taken and set to 0. False when the id names no
    // usable buffer.
    bool countFrame(int32_t frameAndSyncId, int32_t* r_frame, int32_t* r_syncCount);
    // Thread mode 2, at the swap: copies the listed sync-to-render buffers to the render
    // table, then carries out the deferred deletions.
    void syncArrayBuffers(int32_t syncListId, int32_t syncCount);
    void releaseDeletedArrayBuffers();

private:
    void matrixEx(int which, uint32_t location, uint8_t transpose, int32_t id);

    JCArrayBufferManager* m_pTables[TableCount] = {nullptr, nullptr, nullptr};
    int32_t m_nThreadMode = 2;
};

} // namespace orva
