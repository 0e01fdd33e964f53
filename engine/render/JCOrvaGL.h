// JCOrvaGL: the renderer's one gateway to OpenGL ES, on the GL thread. Maps the script's
// object ids to GL names (one bounded id space), keeps the uniform locations the script asked
// for and the set of every GL object it made (so a reload frees them all), and adds its own
// rules over plain GL: the host view's default framebuffer, flip-Y uploads, draws checked
// before GL runs them (JCDrawValidator: no program, client memory, reads past a buffer, too
// many vertex invocations), uploads checked against the bytes really present, zero-filled
// allocations, the screen transform of scissor and viewport, state queries answered from a
// table of the names the context's GL ES version knows, and pixel read-back. A call the
// wrapper refuses records a GL error of its own that getError reports before GL's.
// JCOrvaGLDispatch calls it for every command; JCWebGLPlus reaches the uniform operations
// through bound setters. The operations are virtual so a do-nothing wrapper can measure
// decode cost alone.
#pragma once

#include "render/JCDrawValidator.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace orva {

class JCArrayBufferManager;
class JCImageManager;
class JCRegister;
class JCWebGLPlus;

// Screen geometry read by scissor and viewport on the default framebuffer.
struct JCScreenGeometry {
    int32_t width = 1024;
    int32_t height = 768;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
};

// Answers of the shader introspection queries, for the script's info objects.
struct JCShaderActiveInfo {
    int32_t type = 0;
    int32_t size = 0;
    std::string name;
};
struct JCShaderPrecision {
    int32_t rangeMin = 0;
    int32_t rangeMax = 0;
    int32_t precision = 0;
};

class JCOrvaGL {
public:
    // Ids above this are refused, so one stray id cannot grow a table without bound.
    static constexpr uint32_t kMaxObjectID = 1u << 20;
    static constexpr int32_t kMaxAttribs = JCDrawValidator::kMaxAttribs;
    static constexpr size_t kZeroBlockBytes = 4194304;

    // Read-back result: RGBA8 pixels, width, height and the script's callback ids.
    using PixelsCallback = std::function<void(std::vector<uint8_t>&& pixels, int32_t width, int32_t height,
                                              int32_t objectId, int32_t functionId)>;

    // idTable and locationTable belong to the frame driver; null makes the wrapper keep
    // its own. defaultFramebuffer is the host view's framebuffer name.
    JCOrvaGL(int32_t mainWidth, int32_t mainHeight, JCArrayBufferManager* arrayBuffers,
             JCImageManager* images, std::vector<uint32_t>* idTable, std::vector<int32_t>* locationTable,
             JCRegister* registers, JCWebGLPlus* webglPlus, uint32_t defaultFramebuffer,
             const JCScreenGeometry& screen = {}, bool contextCurrent = true);
    virtual ~JCOrvaGL();
    // Reads what it needs of the context (limits, version) once: at construction when the
    // context is current then, else when it has become current (the frame driver's GL start).
    void queryContext();
    JCOrvaGL(const JCOrvaGL&) = delete;
    JCOrvaGL& operator=(const JCOrvaGL&) = delete;

    // The process-wide wrapper the command handlers reach.
    static JCOrvaGL* current() { return s_pCurrent; }
    static void setCurrent(JCOrvaGL* gl) { s_pCurrent = gl; }

    // The screen geometry has two writers: the frame driver sets the view's size every frame on
    // the GL thread, the script sets scale and offset (on the JS thread in thread mode 2). Each
    // setter changes only its own fields, under a lock, so neither writes back the other's old
    // values; a command buffer's scissor and viewport read the copy taken when its dispatch began.
    void setScreenSize(int32_t width, int32_t height);
    void setScreenScale(float scaleX, float scaleY, float offsetX, float offsetY);
    // GL thread: every field, in effect at once.
    void setScreenGeometry(const JCScreenGeometry& screen);
    // GL thread, as a command buffer's dispatch begins: the latest values set take effect.
    void takeScreenGeometry();
    void setMainContextSize(int32_t width, int32_t height);
    int32_t mainContextWidth() const { return m_nMainWidth; }
    int32_t mainContextHeight() const { return m_nMainHeight; }
    uint32_t defaultFramebuffer() const { return m_nDefaultFramebuffer; }
    void setDefaultFramebuffer(uint32_t name) { m_nDefaultFramebuffer = name; }
    void setPixelsCallback(PixelsCallback callback) { m_pixelsCallback = std::move(callback); }

    JCArrayBufferManager* arrayBufferManager() const { return m_pArrayBuffers; }
    JCImageManager* imageManager() const { return m_pImages; }
    JCWebGLPlus* webglPlus() const { return m_pWebGLPlus; }
    JCRegister* registerFile() const { return m_pRegisters; }
    void setArrayBufferManager(JCArrayBufferManager* manager) { m_pArrayBuffers = manager; }

    // Id lookups (0 for ids never created or beyond the table).
    uint32_t glName(uint32_t id) const { return id < m_pIdTable->size() ? (*m_pIdTable)[id] : 0u; }
    int32_t glLocation(uint32_t id) const {
        return id < m_pLocationTable->size() ? (*m_pLocationTable)[id] : -1;
    }
    size_t idTableSize() const { return m_pIdTable->size(); }
    bool flipY() const { return m_bFlipY; }
    uint32_t boundBuffer() const { return m_nBoundBuffer; }
    uint32_t currentProgram() const { return m_draws.currentProgram(); }
    // GL ES version of the context: 20, 30, 31 or 32.
    int32_t esVersion() const { return m_draws.esVersion(); }
    // Vertex invocations (count x instances) one draw may make; see JCDrawValidator.
    void setMaxDrawInvocations(uint64_t limit) { m_draws.setMaxInvocations(limit); }
    uint64_t maxDrawInvocations() const { return m_draws.maxInvocations(); }
    size_t liveNameCount() const;

    virtual void activeTexture(uint32_t unit);
    virtual void attachShader(uint32_t program, uint32_t shader);
    virtual void bindAttribLocation(uint32_t program, uint32_t index, const char* name);
    virtual void bindBuffer(uint32_t target, uint32_t buffer);
    virtual void bindFramebuffer(uint32_t target, uint32_t framebuffer);
    virtual void bindRenderbuffer(uint32_t target, uint32_t renderbuffer);
    virtual void bindTexture(uint32_t target, uint32_t texture);
    virtual void blendColor(float r, float g, float b, float a);
    virtual void blendEquation(uint32_t mode);
    virtual void blendEquationSeparate(uint32_t rgb, uint32_t alpha);
    virtual void blendFunc(uint32_t source, uint32_t destination);
    virtual void blendFuncSeparate(uint32_t srcRgb, uint32_t dstRgb, uint32_t srcAlpha, uint32_t dstAlpha);
    virtual void bufferDataSize(uint32_t target, int32_t size, uint32_t usage);
    virtual void bufferData(uint32_t target, int32_t size, const void* data, uint32_t usage);
    virtual void bufferSubData(uint32_t target, int32_t offset, int32_t size, const void* data);
    virtual uint32_t checkFramebufferStatus(uint32_t target);
    virtual void clear(uint32_t mask);
    virtual void clearColor(float r, float g, float b, float a);
    virtual void clearDepth(float depth);
    virtual void clearStencil(int32_t index);
    virtual void colorMask(bool r, bool g, bool b, bool a);
    virtual void compileShader(uint32_t shader);
    virtual void compressedTexImage2D(uint32_t target, int32_t level, uint32_t internalFormat, int32_t width,
                                      int32_t height, int32_t border, int32_t size, const void* data);
    virtual void compressedTexSubImage2D(uint32_t target, int32_t level, int32_t xoffset, int32_t yoffset,
                                         int32_t width, int32_t height, uint32_t format, int32_t size,
                                         const void* data);
    virtual void copyTexImage2D(uint32_t target, int32_t level, uint32_t internalFormat, int32_t x, int32_t y,
                                int32_t width, int32_t height, int32_t border);
    virtual void copyTexSubImage2D(uint32_t target, int32_t level, int32_t xoffset, int32_t yoffset,
                                   int32_t x, int32_t y, int32_t width, int32_t height);
    virtual uint32_t createBuffer(uint32_t id);
    virtual uint32_t createFramebuffer(uint32_t id);
    virtual uint32_t createProgram(uint32_t id);
    virtual uint32_t createRenderbuffer(uint32_t id);
    virtual uint32_t createShader(uint32_t id, uint32_t type);
    virtual uint32_t createTexture(uint32_t id);
    virtual void cullFace(uint32_t mode);
    virtual void deleteBuffer(uint32_t id);
    virtual void deleteFramebuffer(uint32_t id);
    virtual void deleteProgram(uint32_t id);
    virtual void deleteRenderbuffer(uint32_t id);
    virtual void deleteShader(uint32_t id);
    virtual void deleteTexture(uint32_t id);
    virtual void depthFunc(uint32_t func);
    virtual void depthMask(bool flag);
    virtual void depthRange(float zNear, float zFar);
    virtual void detachShader(uint32_t program, uint32_t shader);
    virtual void disable(uint32_t capability);
    virtual void disableVertexAttribArray(uint32_t index);
    virtual void drawArrays(uint32_t mode, int32_t first, int32_t count);
    virtual void drawElements(uint32_t mode, int32_t count, uint32_t type, int32_t offset);
    virtual void enable(uint32_t capability);
    virtual void enableVertexAttribArray(uint32_t index);
    virtual void finish();
    virtual void flush();
    virtual void framebufferRenderbuffer(uint32_t target, uint32_t attachment, uint32_t rbTarget,
                                         uint32_t id);
    virtual void framebufferTexture2D(uint32_t target, uint32_t attachment, uint32_t texTarget, uint32_t id,
                                      int32_t level);
    virtual void frontFace(uint32_t mode);
    virtual void generateMipmap(uint32_t target);
    virtual int32_t getAttribLocation(uint32_t program, const char* name);
    virtual int32_t getBufferParameter(uint32_t target, uint32_t name);
    // State query: the values of pname into r_values; -1 for a name GL does not know on this
    // context (logged once per name).
    virtual int32_t getParameter(uint32_t pname, std::vector<double>& r_values);
    // Values glGet answers for pname on this context; -1 for a name it does not know here.
    int32_t parameterValueCount(uint32_t pname) const { return parameterValueCount(pname, esVersion()); }
    // The same, logging a refused name once.
    int32_t checkedValueCount(uint32_t pname);
    // For a context of GL ES version (20, 30, ...), which must be current for the lists
    // whose length GL answers.
    static int32_t parameterValueCount(uint32_t pname, int32_t version);
    // Bytes one pixel of a read-back in this format and type takes; 0 with r_error set to
    // GL_INVALID_ENUM (a format or type it does not know) or GL_INVALID_OPERATION (a pair
    // that does not go together).
    static int32_t readPixelBytes(uint32_t format, uint32_t type, uint32_t* r_error);
    // Introspection of a GL program name (the program cache's, not a script id).
    virtual bool getActiveInfo(uint32_t programName, uint32_t index, bool uniform,
                               JCShaderActiveInfo* r_info);
    virtual JCShaderPrecision getShaderPrecisionFormat(uint32_t shaderType, uint32_t precisionType);
    // Whitelisted string query; empty for names outside the list.
    virtual std::string getString(uint32_t name);
    virtual uint32_t getError();
    virtual int32_t getFramebufferAttachmentParameter(uint32_t target, uint32_t attachment, uint32_t name);
    virtual int32_t getProgramParameter(uint32_t program, uint32_t name);
    virtual std::string getProgramInfoLog(uint32_t program);
    virtual int32_t getRenderbufferParameter(uint32_t target, uint32_t name);
    virtual int32_t getShaderParameter(uint32_t shader, uint32_t name);
    virtual std::string getShaderInfoLog(uint32_t shader);
    virtual std::string getShaderSource(uint32_t shader);
    virtual int32_t getTexParameter(uint32_t target, uint32_t name);
    virtual int32_t getUniform(uint32_t program, int32_t location);
    virtual int32_t getUniformLocation(uint32_t program, uint32_t locationId, const char* name);
    virtual int32_t getVertexAttrib(uint32_t index, uint32_t name);
    virtual int32_t getVertexAttribOffset();
    virtual void hint(uint32_t target, uint32_t mode);
    virtual bool isBuffer(uint32_t id);
    virtual bool isEnabled(uint32_t capability);
    virtual bool isFramebuffer(uint32_t id);
    virtual bool isProgram(uint32_t id);
    virtual bool isRenderbuffer(uint32_t id);
    virtual bool isShader(uint32_t id);
    virtual bool isTexture(uint32_t id);
    virtual void lineWidth(float width);
    virtual void linkProgram(uint32_t program);
    virtual void pixelStorei(uint32_t name, int32_t value);
    virtual void polygonOffset(float factor, float units);
    virtual void readPixelsAsync(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t format,
                                 uint32_t type, int32_t objectId, int32_t functionId);
    virtual void renderbufferStorage(uint32_t target, uint32_t internalFormat, int32_t width, int32_t height);
    virtual void sampleCoverage(float value, bool invert);
    virtual void scissor(int32_t x, int32_t y, int32_t width, int32_t height);
    virtual void shaderSource(uint32_t shader, const char* text, int32_t length);
    virtual void stencilFunc(uint32_t func, int32_t ref, uint32_t mask);
    virtual void stencilFuncSeparate(uint32_t face, uint32_t func, int32_t ref, uint32_t mask);
    virtual void stencilMask(uint32_t mask);
    virtual void stencilMaskSeparate(uint32_t face, uint32_t mask);
    virtual void stencilOp(uint32_t fail, uint32_t zfail, uint32_t zpass);
    virtual void stencilOpSeparate(uint32_t face, uint32_t fail, uint32_t zfail, uint32_t zpass);
    // pixels may be null (zero-filled allocation); pixelBytes is what the caller really has.
    virtual void texImage2D(uint32_t target, int32_t level, int32_t internalFormat, int32_t width,
                            int32_t height, int32_t border, uint32_t format, uint32_t type,
                            const void* pixels, size_t pixelBytes);
    virtual void texSubImage2D(uint32_t target, int32_t level, int32_t xoffset, int32_t yoffset,
                               int32_t width, int32_t height, uint32_t format, uint32_t type,
                               const void* pixels, size_t pixelBytes);
    virtual void texParameterf(uint32_t target, uint32_t name, float value);
    virtual void texParameteri(uint32_t target, uint32_t name, int32_t value);
    virtual void uniform1f(uint32_t location, float x);
    virtual void uniform1fv(uint32_t location, int32_t count, const float* v);
    virtual void uniform1i(uint32_t location, int32_t x);
    virtual void uniform1iv(uint32_t location, int32_t count, const int32_t* v);
    virtual void uniform2f(uint32_t location, float x, float y);
    virtual void uniform2fv(uint32_t location, int32_t count, const float* v);
    virtual void uniform2i(uint32_t location, int32_t x, int32_t y);
    virtual void uniform2iv(uint32_t location, int32_t count, const int32_t* v);
    virtual void uniform3f(uint32_t location, float x, float y, float z);
    virtual void uniform3fv(uint32_t location, int32_t count, const float* v);
    virtual void uniform3i(uint32_t location, int32_t x, int32_t y, int32_t z);
    virtual void uniform3iv(uint32_t location, int32_t count, const int32_t* v);
    virtual void uniform4f(uint32_t location, float x, float y, float z, float w);
    virtual void uniform4fv(uint32_t location, int32_t count, const float* v);
    virtual void uniform4i(uint32_t location, int32_t x, int32_t y, int32_t z, int32_t w);
    virtual void uniform4iv(uint32_t location, int32_t count, const int32_t* v);
    virtual void uniformMatrix2fv(uint32_t location, int32_t count, uint8_t transpose, const float* v);
    virtual void uniformMatrix3fv(uint32_t location, int32_t count, uint8_t transpose, const float* v);
    virtual void uniformMatrix4fv(uint32_t location, int32_t count, uint8_t transpose, const float* v);
    virtual void useProgram(uint32_t program);
    virtual void validateProgram(uint32_t program);
    virtual void vertexAttrib1f(uint32_t index, float x);
    virtual void vertexAttrib1fv(uint32_t index, const float* v);
    virtual void vertexAttrib2f(uint32_t index, float x, float y);
    virtual void vertexAttrib2fv(uint32_t index, const float* v);
    virtual void vertexAttrib3f(uint32_t index, float x, float y, float z);
    virtual void vertexAttrib3fv(uint32_t index, const float* v);
    virtual void vertexAttrib4f(uint32_t index, float x, float y, float z, float w);
    virtual void vertexAttrib4fv(uint32_t index, const float* v);
    virtual void vertexAttribPointer(uint32_t index, int32_t size, uint32_t type, bool normalized,
                                     int32_t stride, int32_t offset);
    virtual void viewport(int32_t x, int32_t y, int32_t width, int32_t height);
    // Native callers only: reads into memory the caller sized for RGBA8 width * height.
    virtual void readPixels(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t format,
                            uint32_t type, void* pixels);
    virtual uint32_t createVertexArray(uint32_t id);
    virtual void bindVertexArray(uint32_t id);
    virtual void deleteVertexArray(uint32_t id);
    virtual void vertexAttribDivisor(uint32_t index, uint32_t divisor);
    virtual void drawArraysInstanced(uint32_t mode, int32_t first, int32_t count, int32_t instances);
    virtual void drawElementsInstanced(uint32_t mode, int32_t count, uint32_t type, int32_t offset,
                                       int32_t instances);
    virtual void copyTextureFlipped(int32_t width, int32_t height, uint32_t textureId);
    virtual void texStorage2D(uint32_t target, int32_t levels, uint32_t internalFormat, int32_t width,
                              int32_t height);
    virtual void runCommandBuffer(int32_t arrayBufferId);
    virtual void releaseAllGLObjects();
    virtual void removeTextureName(uint32_t name);
    virtual void removeFramebufferName(uint32_t name);
    virtual void removeProgramName(uint32_t name);
    virtual void removeShaderName(uint32_t name);
    virtual void removeRenderbufferName(uint32_t name);
    virtual void removeBufferName(uint32_t name);
    virtual void removeVertexArrayName(uint32_t name);

    // The comment that ends every shader text of this stage GL is given (GL must be current);
    // getShaderSource answers the text without it.
    static std::string shaderTextTag(uint32_t type);
    // Gives the shader its text with that tag; every shader text reaches GL through here.
    static void setTaggedShaderSource(uint32_t shader, uint32_t type, std::string_view text);
    // A new shader of that stage, given its tagged text and compiled; 0 when GL makes none.
    static uint32_t compileTaggedShader(uint32_t type, std::string_view text);

    // Bytes GL reads for a width x height upload with this format and type under the
    // wrapper's unpack state; 0 for a format or type it does not know.
    static uint64_t uploadBytes(uint32_t format, uint32_t type, int32_t width, int32_t height);

protected:
    static inline JCOrvaGL* s_pCurrent = nullptr;
    // Distinct refused query names logged; later ones are refused without a line.
    static constexpr size_t kMaxRefusedNamesLogged = 64;

    enum Kind { Texture, Framebuffer, Program, Shader, Renderbuffer, Buffer, VertexArray, KindCount };

    bool storeName(uint32_t id, uint32_t name, Kind kind);
    uint32_t takeName(uint32_t id, Kind kind);
    // Records a wrapper-side error (the first one stays until getError reads it).
    void setError(uint32_t error);
    // Whether a draw with this verdict goes to GL; a refusal records its error and is logged
    // once per kind.
    bool admitDraw(JCDrawValidator::Verdict verdict, const char* what);
    // Logs a refusal of this kind the first time only.
    void logOnce(uint32_t kind, const char* what, const char* why);
    void zeroFillBuffer(uint32_t target, int64_t size);
    const uint8_t* flippedCopy(const void* pixels, uint32_t format, uint32_t type, int32_t width,
                               int32_t height);

    JCArrayBufferManager* m_pArrayBuffers;
    JCImageManager* m_pImages;
    JCRegister* m_pRegisters;
    JCWebGLPlus* m_pWebGLPlus;
    uint32_t m_nDefaultFramebuffer;
    std::vector<uint32_t>* m_pIdTable;
    std::vector<int32_t>* m_pLocationTable;
    std::unique_ptr<std::vector<uint32_t>> m_pOwnIdTable;
    std::unique_ptr<std::vector<int32_t>> m_pOwnLocationTable;
    bool m_bFlipY = false;
    uint32_t m_nBoundBuffer = 0;
    JCDrawValidator m_draws;
    uint32_t m_nError = 0;
    uint32_t m_nLoggedKinds = 0;
    std::unordered_set<uint32_t> m_setRefusedNames;
    int32_t m_nMainWidth;
    int32_t m_nMainHeight;
    mutable std::mutex m_screenLock;
    JCScreenGeometry m_latestScreen; // under m_screenLock
    JCScreenGeometry m_screen;       // the dispatch's copy, GL thread only
    std::unordered_set<uint32_t> m_setNames[KindCount];
    std::vector<uint8_t> m_vScratch;
    std::vector<uint8_t> m_vFlipArray;
    PixelsCallback m_pixelsCallback;
    int32_t m_nMaxTextureSize = 0;
    bool m_bContextQueried = false;
};

} // namespace orva
