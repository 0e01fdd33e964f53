// JSOrvaGL: the script object "orvagl", one per script context. It keeps the ids of the
// shared ArrayBuffers the frame submit works with (root command encoder, frame-and-sync-count
// buffer, sync list), answers the synchronous GL queries a command stream cannot carry
// (program and shader introspection through a one-program cache, GL state, pixel read-back)
// and offers flushCommand and setMainContextSize. Render-side queries run through
// JCQuarnRender::runOnRenderThread (inline in thread mode 1) and pass their answer back in a
// result slot of this object. GL state queries are answered in thread mode 1 only; every
// state query takes only the names the context's GL ES version knows, into a slot sized by
// the name's element count.
// The script runtime's frame submit reads the ids and writes m_nFrameCount/m_nFrameSyncCount.
#pragma once

#include "core/bindings/JSObjNode.h"
#include "core/bindings/JsObjBase.h"

#include <JavaScriptCore/JavaScript.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orva {

class JCArrayBufferEntry;
class JCFrameCommandBuffers;
class JCGpuProgram;
class JCGpuProgramTemplate;

class JSOrvaGL : public JsObjBase, public JSObjNode {
public:
    static const JSObjClassInfo s_ClassInfo;

    struct PrecisionRecord {
        int32_t rangeMin = 0;
        int32_t rangeMax = 0;
        int32_t precision = 0;
    };
    struct ActiveInfoRecord {
        int32_t nameLength = 0;
        int32_t size = 0;
        uint32_t type = 0;
        char name[256] = {};
    };

    JSOrvaGL();
    ~JSOrvaGL() override;

    static JSOrvaGL* getInstance();
    static JSOrvaGL* peekInstance() { return s_pInstance; }
    // Context start: lets go of the earlier context's object (its wrapper deletes it), after
    // releasing its program cache where GL is current.
    static void releaseInstanceForNewContext();
    static void exportJS();
    // The frame command buffers of the frame driver (flush, mode-2 setMainContextSize);
    // without them a mode-1 flush decodes the root encoder itself.
    static void setFrameCommandBuffers(JCFrameCommandBuffers* buffers) { s_pFrameBuffers = buffers; }
    // Program caches of collected mode-2 objects waiting for the render side (tests read it).
    static size_t orphanedProgramCaches();
    // A script-side ArrayBuffer entry went away.
    static void onArrayBufferRemoved(int32_t id);

    // The root encoder's current script-side entry (looked up again by id), or null.
    JCArrayBufferEntry* rootEncoder();
    // Mode 1: runs the commands written into the root encoder since the last flush.
    void flush();

    void setFrameAndSyncCountArrayBufferID(int32_t id) { m_nFrameAndSyncCountArrayBufferID = id; }
    void setSyncArrayBufferID(int32_t id) { m_nSyncArrayBufferID = id; }
    void setRootCommandEncoder(int32_t id);
    int32_t getProgramParameterEx(std::string vs, std::string ps, std::string define, int32_t pname);
    std::string getStringEx(uint32_t pname);
    JSValueRef getActiveAttribEx(std::string vs, std::string ps, std::string define, int32_t index);
    JSValueRef getActiveUniformEx(std::string vs, std::string ps, std::string define, int32_t index);
    int32_t getAttribLocationEx(std::string vs, std::string ps, std::string define, std::string name);
    std::string getShaderInfoLogEx(std::string source, int32_t shaderType);
    std::string getProgramInfoLogEx(std::string vs, std::string ps, std::string define);
    JSValueRef getShaderPrecisionFormat(int32_t shaderType, int32_t precisionType);
    JSValueRef getUniformEx(std::string name);
    int32_t getParameter(int32_t pname);
    bool getBooleanv(int32_t pname);
    int32_t getIntegerv(int32_t pname);
    JSValueRef getIntegerArrayv(int32_t pname);
    double getFloatv(int32_t pname);
    JSValueRef getFloatArrayv(int32_t pname);
    int32_t getFramebufferAttachmentParameter(int32_t target, int32_t attachment, int32_t pname);
    int32_t getShaderParameter(std::string source, int32_t shaderType, int32_t pname);
    int32_t getThreadMode();
    int32_t checkFramebufferStatusEx(int32_t target);
    int32_t getBufferParameterEx(int32_t target, int32_t pname);
    int32_t getRenderbufferParameterEx(int32_t target, int32_t pname);
    int32_t getTexParameterEx(int32_t target, int32_t pname);
    bool isEnabled(int32_t capability);
    int32_t getVertexAttribEx(int32_t index, int32_t pname);
    JSValueRef getVertexAttribExfv(int32_t index, int32_t pname);
    int32_t getVertexAttribOffset(int32_t index, int32_t pname);
    void flushCommand();
    JSValueRef readPixels(int32_t x, int32_t y, int32_t width, int32_t height, int32_t format, int32_t type);
    void setMainContextSize(int32_t width, int32_t height);

    // Largest read-back answered; bigger requests are refused as invalid.
    static constexpr uint64_t kMaxReadPixelsBytes = 64ull << 20;

    int32_t m_nSyncArrayBufferID = -1;
    int32_t m_nFrameAndSyncCountArrayBufferID = -1;
    int32_t m_nRootCommandEncoderID = -1;
    JCArrayBufferEntry* m_pRootCommandEncoder = nullptr;
    // The encoder's entry was there once; its loss has been logged.
    bool m_bRootEncoderSeen = false;
    bool m_bRootEncoderLossLogged = false;
    int32_t m_nFrameCount = 0;
    int32_t m_nFrameSyncCount = 0;
    int32_t m_nIntResult = 0;
    float m_fFloatResult = 0;
    uint8_t m_nBoolResult = 0;
    std::vector<float> m_vArrayResult;
    std::vector<uint8_t> m_vPixels;
    int32_t m_nAttribLocation = -1;
    int32_t m_nProgramParameter = 0;
    std::unique_ptr<PrecisionRecord> m_pPrecision;
    std::unique_ptr<ActiveInfoRecord> m_pActiveInfo;
    std::unique_ptr<JCGpuProgramTemplate> m_pCachedTemplate;
    JCGpuProgram* m_pCachedProgram = nullptr;
    std::string m_strCachedVS;
    std::string m_strCachedPS;
    std::string m_strCachedDefine;
    std::string m_strInfoLog;
    std::string m_strStringResult;

private:
    // Program identification: the GL program of the cached copy for the triple (0 = none).
    uint32_t identifyProgram(const std::string& vs, const std::string& ps, const std::string& define);
    void runOnRender(const std::function<void()>& task);
    JSValueRef activeInfoEx(const std::string& vs, const std::string& ps, const std::string& define,
                            int32_t index, bool uniform);
    JSValueRef arrayResult();
    void releaseProgramCache();

    static inline JSOrvaGL* s_pInstance = nullptr;
    static inline JCFrameCommandBuffers* s_pFrameBuffers = nullptr;
};

} // namespace orva
