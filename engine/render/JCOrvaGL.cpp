#include "render/JCOrvaGL.h"

#include "core/JCLog.h"
#include "render/JCArrayBufferManager.h"
#include "render/JCOrvaGLDispatch.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orva {

namespace {
constexpr uint32_t kUnpackFlipY = 37440;
constexpr uint32_t kUnpackPremultiplyAlpha = 37441;
constexpr uint32_t kUnpackColorspaceConversion = 37443;
// Uploads and read-backs larger than this are refused before any allocation.
constexpr uint64_t kMaxPixelBytes = 256ull << 20;

std::vector<uint8_t>& zeroBlock() {
    static std::vector<uint8_t> block(JCOrvaGL::kZeroBlockBytes, 0);
    return block;
}

int32_t componentCount(uint32_t format) {
    switch (format) {
    case GL_ALPHA:
    case GL_LUMINANCE:
    case GL_RED:
    case GL_RED_INTEGER:
    case GL_DEPTH_COMPONENT:
        return 1;
    case GL_LUMINANCE_ALPHA:
    case GL_RG:
    case GL_RG_INTEGER:
        return 2;
    case GL_RGB:
    case GL_RGB_INTEGER:
        return 3;
    case GL_RGBA:
    case GL_RGBA_INTEGER:
        return 4;
    case GL_DEPTH_STENCIL:
        return 1; // packed types only
    default:
        return 0;
    }
}

// Bytes per pixel of a packed type, 0 for an unpacked one.
int32_t packedBytes(uint32_t type) {
    switch (type) {
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_5_5_5_1:
    case GL_UNSIGNED_SHORT_5_6_5:
        return 2;
    case GL_UNSIGNED_INT_2_10_10_10_REV:
    case GL_UNSIGNED_INT_10F_11F_11F_REV:
    case GL_UNSIGNED_INT_5_9_9_9_REV:
    case GL_UNSIGNED_INT_24_8:
        return 4;
    case GL_FLOAT_32_UNSIGNED_INT_24_8_REV:
        return 8;
    default:
        return 0;
    }
}

int32_t typeBytes(uint32_t type) {
    switch (type) {
    case GL_UNSIGNED_BYTE:
    case GL_BYTE:
        return 1;
    case GL_UNSIGNED_SHORT:
    case GL_SHORT:
    case GL_HALF_FLOAT:
    case 0x8D61 /* HALF_FLOAT_OES */:
        return 2;
    case GL_UNSIGNED_INT:
    case GL_INT:
    case GL_FLOAT:
        return 4;
    default:
        return 0;
    }
}

int32_t pixelBytes(uint32_t format, uint32_t type) {
    const int32_t components = componentCount(format);
    if (components == 0) return 0;
    if (const int32_t packed = packedBytes(type)) return packed;
    if (format == GL_DEPTH_STENCIL) return 0;
    return components * typeBytes(type);
}

// The state queries a script may make, with the number of values each answers.
struct ParameterInfo {
    uint32_t name;
    int32_t count;
    bool isFloat;
};
constexpr ParameterInfo kParameters[] = {
    {GL_ACTIVE_TEXTURE, 1, false},
    {GL_ALIASED_LINE_WIDTH_RANGE, 2, true},
    {GL_ALIASED_POINT_SIZE_RANGE, 2, true},
    {GL_ALPHA_BITS, 1, false},
    {GL_ARRAY_BUFFER_BINDING, 1, false},
    {GL_BLEND, 1, false},
    {GL_BLEND_COLOR, 4, true},
    {GL_BLEND_DST_ALPHA, 1, false},
    {GL_BLEND_DST_RGB, 1, false},
    {GL_BLEND_EQUATION_ALPHA, 1, false},
    {GL_BLEND_EQUATION_RGB, 1, false},
    {GL_BLEND_SRC_ALPHA, 1, false},
    {GL_BLEND_SRC_RGB, 1, false},
    {GL_BLUE_BITS, 1, false},
    {GL_COLOR_CLEAR_VALUE, 4, true},
    {GL_COLOR_WRITEMASK, 4, false},
    {GL_CULL_FACE, 1, false},
    {GL_CULL_FACE_MODE, 1, false},
    {GL_CURRENT_PROGRAM, 1, false},
    {GL_DEPTH_BITS, 1, false},
    {GL_DEPTH_CLEAR_VALUE, 1, true},
    {GL_DEPTH_FUNC, 1, false},
    {GL_DEPTH_RANGE, 2, true},
    {GL_DEPTH_TEST, 1, false},
    {GL_DEPTH_WRITEMASK, 1, false},
    {GL_DITHER, 1, false},
    {GL_ELEMENT_ARRAY_BUFFER_BINDING, 1, false},
    {GL_FRAMEBUFFER_BINDING, 1, false},
    {GL_FRONT_FACE, 1, false},
    {GL_GENERATE_MIPMAP_HINT, 1, false},
    {GL_GREEN_BITS, 1, false},
    {GL_LINE_WIDTH, 1, true},
    {GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, 1, false},
    {GL_MAX_CUBE_MAP_TEXTURE_SIZE, 1, false},
    {GL_MAX_FRAGMENT_UNIFORM_VECTORS, 1, false},
    {GL_MAX_RENDERBUFFER_SIZE, 1, false},
    {GL_MAX_TEXTURE_IMAGE_UNITS, 1, false},
    {GL_MAX_TEXTURE_SIZE, 1, false},
    {GL_MAX_VARYING_VECTORS, 1, false},
    {GL_MAX_VERTEX_ATTRIBS, 1, false},
    {GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, 1, false},
    {GL_MAX_VERTEX_UNIFORM_VECTORS, 1, false},
    {GL_MAX_VIEWPORT_DIMS, 2, false},
    {GL_PACK_ALIGNMENT, 1, false},
    {GL_POLYGON_OFFSET_FACTOR, 1, true},
    {GL_POLYGON_OFFSET_FILL, 1, false},
    {GL_POLYGON_OFFSET_UNITS, 1, true},
    {GL_RED_BITS, 1, false},
    {GL_RENDERBUFFER_BINDING, 1, false},
    {GL_SAMPLE_BUFFERS, 1, false},
    {GL_SAMPLE_COVERAGE_INVERT, 1, false},
    {GL_SAMPLE_COVERAGE_VALUE, 1, true},
    {GL_SAMPLES, 1, false},
    {GL_SCISSOR_BOX, 4, false},
    {GL_SCISSOR_TEST, 1, false},
    {GL_STENCIL_BACK_FAIL, 1, false},
    {GL_STENCIL_BACK_FUNC, 1, false},
    {GL_STENCIL_BACK_REF, 1, false},
    {GL_STENCIL_BACK_VALUE_MASK, 1, false},
    {GL_STENCIL_BACK_WRITEMASK, 1, false},
    {GL_STENCIL_BITS, 1, false},
    {GL_STENCIL_CLEAR_VALUE, 1, false},
    {GL_STENCIL_FAIL, 1, false},
    {GL_STENCIL_FUNC, 1, false},
    {GL_STENCIL_PASS_DEPTH_FAIL, 1, false},
    {GL_STENCIL_PASS_DEPTH_PASS, 1, false},
    {GL_STENCIL_REF, 1, false},
    {GL_STENCIL_TEST, 1, false},
    {GL_STENCIL_VALUE_MASK, 1, false},
    {GL_STENCIL_WRITEMASK, 1, false},
    {GL_SUBPIXEL_BITS, 1, false},
    {GL_TEXTURE_BINDING_2D, 1, false},
    {GL_TEXTURE_BINDING_CUBE_MAP, 1, false},
    {GL_UNPACK_ALIGNMENT, 1, false},
    {GL_VIEWPORT, 4, false},
    {GL_VERTEX_ARRAY_BINDING, 1, false},
    {GL_NUM_COMPRESSED_TEXTURE_FORMATS, 1, false},
    {GL_NUM_SHADER_BINARY_FORMATS, 1, false},
    {GL_STENCIL_BACK_PASS_DEPTH_FAIL, 1, false},
    {GL_STENCIL_BACK_PASS_DEPTH_PASS, 1, false},
};
} // namespace

JCOrvaGL::JCOrvaGL(int32_t mainWidth, int32_t mainHeight, JCArrayBufferManager* arrayBuffers,
                   JCImageManager* images, std::vector<uint32_t>* idTable,
                   std::vector<int32_t>* locationTable, JCRegister* registers, JCWebGLPlus* webglPlus,
                   uint32_t defaultFramebuffer, const JCScreenGeometry& screen)
    : m_pArrayBuffers(arrayBuffers), m_pImages(images), m_pRegisters(registers), m_pWebGLPlus(webglPlus),
      m_nDefaultFramebuffer(defaultFramebuffer), m_pIdTable(idTable), m_pLocationTable(locationTable),
      m_nMainWidth(mainWidth), m_nMainHeight(mainHeight), m_screen(screen) {
    if (!m_pIdTable) {
        m_pOwnIdTable = std::make_unique<std::vector<uint32_t>>();
        m_pIdTable = m_pOwnIdTable.get();
    }
    if (!m_pLocationTable) {
        m_pOwnLocationTable = std::make_unique<std::vector<int32_t>>();
        m_pLocationTable = m_pOwnLocationTable.get();
    }
    m_pVertexArray = &m_mapVertexArrays[0];
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &m_nMaxTextureSize);
    if (m_nMaxTextureSize <= 0) m_nMaxTextureSize = 4096;
    setCurrent(this);
}

JCOrvaGL::~JCOrvaGL() {
    if (s_pCurrent == this) s_pCurrent = nullptr;
}

void JCOrvaGL::setMainContextSize(int32_t width, int32_t height) {
    m_nMainWidth = width;
    m_nMainHeight = height;
}

size_t JCOrvaGL::liveNameCount() const {
    size_t total = 0;
    for (const auto& set : m_setNames)
        total += set.size();
    return total;
}

bool JCOrvaGL::storeName(uint32_t id, uint32_t name, Kind kind) {
    if (id > kMaxObjectID) {
        LOGE("JCOrvaGL: object id %u refused (above %u)", id, kMaxObjectID);
        return false;
    }
    if (id >= m_pIdTable->size()) m_pIdTable->resize(size_t(id) + 1, 0);
    (*m_pIdTable)[id] = name;
    if (name != 0) m_setNames[kind].insert(name);
    return true;
}

uint32_t JCOrvaGL::takeName(uint32_t id, Kind kind) {
    if (id >= m_pIdTable->size()) return 0;
    const uint32_t name = (*m_pIdTable)[id];
    (*m_pIdTable)[id] = 0;
    m_setNames[kind].erase(name);
    return name;
}

void JCOrvaGL::activeTexture(uint32_t unit) {
    glActiveTexture(unit);
}
void JCOrvaGL::attachShader(uint32_t program, uint32_t shader) {
    glAttachShader(glName(program), glName(shader));
}
void JCOrvaGL::bindAttribLocation(uint32_t program, uint32_t index, const char* name) {
    glBindAttribLocation(glName(program), index, name);
}

void JCOrvaGL::bindBuffer(uint32_t target, uint32_t buffer) {
    const uint32_t name = buffer == 0 ? 0 : glName(buffer);
    glBindBuffer(target, name);
    m_nBoundBuffer = name;
    if (target == GL_ARRAY_BUFFER)
        m_nArrayBuffer = name;
    else if (target == GL_ELEMENT_ARRAY_BUFFER)
        m_pVertexArray->elementBuffer = name;
}

void JCOrvaGL::bindFramebuffer(uint32_t target, uint32_t framebuffer) {
    glBindFramebuffer(target, framebuffer == 0 ? m_nDefaultFramebuffer : glName(framebuffer));
}
void JCOrvaGL::bindRenderbuffer(uint32_t target, uint32_t renderbuffer) {
    glBindRenderbuffer(target, renderbuffer == 0 ? 0 : glName(renderbuffer));
}
void JCOrvaGL::bindTexture(uint32_t target, uint32_t texture) {
    glBindTexture(target, texture == 0 ? 0 : glName(texture));
}
void JCOrvaGL::blendColor(float r, float g, float b, float a) {
    glBlendColor(r, g, b, a);
}
void JCOrvaGL::blendEquation(uint32_t mode) {
    glBlendEquation(mode);
}
void JCOrvaGL::blendEquationSeparate(uint32_t rgb, uint32_t alpha) {
    glBlendEquationSeparate(rgb, alpha);
}
void JCOrvaGL::blendFunc(uint32_t source, uint32_t destination) {
    glBlendFunc(source, destination);
}
void JCOrvaGL::blendFuncSeparate(uint32_t srcRgb, uint32_t dstRgb, uint32_t srcAlpha, uint32_t dstAlpha) {
    glBlendFuncSeparate(srcRgb, dstRgb, srcAlpha, dstAlpha);
}
void JCOrvaGL::bufferDataSize(uint32_t target, int32_t size, uint32_t usage) {
    glBufferData(target, size, nullptr, usage);
}
void JCOrvaGL::bufferData(uint32_t target, int32_t size, const void* data, uint32_t usage) {
    glBufferData(target, size, data, usage);
}
void JCOrvaGL::bufferSubData(uint32_t target, int32_t offset, int32_t size, const void* data) {
    glBufferSubData(target, offset, size, data);
}
uint32_t JCOrvaGL::checkFramebufferStatus(uint32_t target) {
    return glCheckFramebufferStatus(target);
}
void JCOrvaGL::clear(uint32_t mask) {
    glClear(mask);
}
void JCOrvaGL::clearColor(float r, float g, float b, float a) {
    glClearColor(r, g, b, a);
}
void JCOrvaGL::clearDepth(float depth) {
    glClearDepthf(depth);
}
void JCOrvaGL::clearStencil(int32_t index) {
    glClearStencil(index);
}
void JCOrvaGL::colorMask(bool r, bool g, bool b, bool a) {
    glColorMask(r, g, b, a);
}
void JCOrvaGL::compileShader(uint32_t shader) {
    glCompileShader(glName(shader));
}
void JCOrvaGL::compressedTexImage2D(uint32_t target, int32_t level, uint32_t internalFormat, int32_t width,
                                    int32_t height, int32_t border, int32_t size, const void* data) {
    glCompressedTexImage2D(target, level, internalFormat, width, height, border, size, data);
}
void JCOrvaGL::compressedTexSubImage2D(uint32_t target, int32_t level, int32_t xoffset, int32_t yoffset,
                                       int32_t width, int32_t height, uint32_t format, int32_t size,
                                       const void* data) {
    glCompressedTexSubImage2D(target, level, xoffset, yoffset, width, height, format, size, data);
}
void JCOrvaGL::copyTexImage2D(uint32_t target, int32_t level, uint32_t internalFormat, int32_t x, int32_t y,
                              int32_t width, int32_t height, int32_t border) {
    glCopyTexImage2D(target, level, internalFormat, x, y, width, height, border);
}
void JCOrvaGL::copyTexSubImage2D(uint32_t target, int32_t level, int32_t xoffset, int32_t yoffset, int32_t x,
                                 int32_t y, int32_t width, int32_t height) {
    glCopyTexSubImage2D(target, level, xoffset, yoffset, x, y, width, height);
}

uint32_t JCOrvaGL::createBuffer(uint32_t id) {
    if (id > kMaxObjectID) return storeName(id, 0, Buffer), 0;
    GLuint name = 0;
    glGenBuffers(1, &name);
    storeName(id, name, Buffer);
    return name;
}
uint32_t JCOrvaGL::createFramebuffer(uint32_t id) {
    if (id > kMaxObjectID) return storeName(id, 0, Framebuffer), 0;
    GLuint name = 0;
    glGenFramebuffers(1, &name);
    storeName(id, name, Framebuffer);
    return name;
}
uint32_t JCOrvaGL::createProgram(uint32_t id) {
    if (id > kMaxObjectID) return storeName(id, 0, Program), 0;
    const GLuint name = glCreateProgram();
    storeName(id, name, Program);
    return name;
}
uint32_t JCOrvaGL::createRenderbuffer(uint32_t id) {
    if (id > kMaxObjectID) return storeName(id, 0, Renderbuffer), 0;
    GLuint name = 0;
    glGenRenderbuffers(1, &name);
    storeName(id, name, Renderbuffer);
    return name;
}
uint32_t JCOrvaGL::createShader(uint32_t id, uint32_t type) {
    if (id > kMaxObjectID) return storeName(id, 0, Shader), 0;
    const GLuint name = glCreateShader(type);
    if (name) storeName(id, name, Shader);
    return name;
}
uint32_t JCOrvaGL::createTexture(uint32_t id) {
    if (id > kMaxObjectID) return storeName(id, 0, Texture), 0;
    GLuint name = 0;
    glGenTextures(1, &name);
    storeName(id, name, Texture);
    return name;
}
void JCOrvaGL::cullFace(uint32_t mode) {
    glCullFace(mode);
}

void JCOrvaGL::deleteBuffer(uint32_t id) {
    const GLuint name = takeName(id, Buffer);
    if (!name) return;
    // GL unbinds a deleted buffer from the current vertex array; the shadow follows.
    VertexArrayState& state = *m_pVertexArray;
    for (int32_t i = 0; i < kMaxAttribs; ++i) {
        if (state.attribBuffer[i] == name) {
            state.attribBuffer[i] = 0;
            state.buffered &= ~(1u << i);
        }
    }
    if (state.elementBuffer == name) state.elementBuffer = 0;
    if (m_nArrayBuffer == name) m_nArrayBuffer = 0;
    if (m_nBoundBuffer == name) m_nBoundBuffer = 0;
    glDeleteBuffers(1, &name);
}
void JCOrvaGL::deleteFramebuffer(uint32_t id) {
    const GLuint name = takeName(id, Framebuffer);
    if (name) glDeleteFramebuffers(1, &name);
}
void JCOrvaGL::deleteProgram(uint32_t id) {
    const GLuint name = takeName(id, Program);
    if (!name) return;
    if (m_nCurrentProgram == name) m_nCurrentProgram = 0;
    glDeleteProgram(name);
}
void JCOrvaGL::deleteRenderbuffer(uint32_t id) {
    const GLuint name = takeName(id, Renderbuffer);
    if (name) glDeleteRenderbuffers(1, &name);
}
void JCOrvaGL::deleteShader(uint32_t id) {
    const GLuint name = takeName(id, Shader);
    if (name) glDeleteShader(name);
}
void JCOrvaGL::deleteTexture(uint32_t id) {
    const GLuint name = takeName(id, Texture);
    if (name) glDeleteTextures(1, &name);
}
void JCOrvaGL::depthFunc(uint32_t func) {
    glDepthFunc(func);
}
void JCOrvaGL::depthMask(bool flag) {
    glDepthMask(flag);
}
void JCOrvaGL::depthRange(float zNear, float zFar) {
    glDepthRangef(zNear, zFar);
}
void JCOrvaGL::detachShader(uint32_t program, uint32_t shader) {
    glDetachShader(glName(program), glName(shader));
}
void JCOrvaGL::disable(uint32_t capability) {
    glDisable(capability);
}
void JCOrvaGL::disableVertexAttribArray(uint32_t index) {
    if (index < uint32_t(kMaxAttribs)) m_pVertexArray->enabled &= ~(1u << index);
    glDisableVertexAttribArray(index);
}

bool JCOrvaGL::clientMemoryDraw(bool indexed, const char* what) {
    const VertexArrayState& state = *m_pVertexArray;
    // An enabled attribute without a buffer, or indices without one, would read client memory.
    if ((state.enabled & ~state.buffered) != 0 || (indexed && state.elementBuffer == 0)) {
        LOGE("JCOrvaGL::%s refused: vertex data not in a buffer", what);
        return true;
    }
    return false;
}

void JCOrvaGL::drawArrays(uint32_t mode, int32_t first, int32_t count) {
    if (m_nCurrentProgram == 0 || m_nBoundBuffer == 0) return;
    if (clientMemoryDraw(false, "drawArrays")) return;
    glDrawArrays(mode, first, count);
}
void JCOrvaGL::drawElements(uint32_t mode, int32_t count, uint32_t type, int32_t offset) {
    if (m_nCurrentProgram == 0) return;
    if (clientMemoryDraw(true, "drawElements")) return;
    glDrawElements(mode, count, type, reinterpret_cast<const void*>(intptr_t(offset)));
}
void JCOrvaGL::enable(uint32_t capability) {
    glEnable(capability);
}
void JCOrvaGL::enableVertexAttribArray(uint32_t index) {
    if (index < uint32_t(kMaxAttribs)) m_pVertexArray->enabled |= 1u << index;
    glEnableVertexAttribArray(index);
}
void JCOrvaGL::finish() {
    glFinish();
}
void JCOrvaGL::flush() {
    glFlush();
}
void JCOrvaGL::framebufferRenderbuffer(uint32_t target, uint32_t attachment, uint32_t rbTarget, uint32_t id) {
    glFramebufferRenderbuffer(target, attachment, rbTarget, id == 0 ? 0 : glName(id));
}
void JCOrvaGL::framebufferTexture2D(uint32_t target, uint32_t attachment, uint32_t texTarget, uint32_t id,
                                    int32_t level) {
    glFramebufferTexture2D(target, attachment, texTarget, id == 0 ? 0 : glName(id), level);
}
void JCOrvaGL::frontFace(uint32_t mode) {
    glFrontFace(mode);
}
void JCOrvaGL::generateMipmap(uint32_t target) {
    glGenerateMipmap(target);
}
int32_t JCOrvaGL::getAttribLocation(uint32_t program, const char* name) {
    return glGetAttribLocation(glName(program), name);
}
int32_t JCOrvaGL::getBufferParameter(uint32_t target, uint32_t name) {
    GLint value = 0;
    if (name == GL_BUFFER_SIZE || name == GL_BUFFER_USAGE) glGetBufferParameteriv(target, name, &value);
    return value;
}

int32_t JCOrvaGL::getParameter(uint32_t pname, double* r_values, int32_t capacity) {
    for (const ParameterInfo& info : kParameters) {
        if (info.name != pname) continue;
        if (info.count > capacity || info.count > 4) break;
        if (info.isFloat) {
            GLfloat values[4] = {};
            glGetFloatv(pname, values);
            for (int32_t i = 0; i < info.count; ++i)
                r_values[i] = values[i];
        } else {
            GLint values[4] = {};
            glGetIntegerv(pname, values);
            for (int32_t i = 0; i < info.count; ++i)
                r_values[i] = values[i];
        }
        return info.count;
    }
    LOGE("JCOrvaGL::getParameter refused name 0x%x", pname);
    return 0;
}

int32_t JCOrvaGL::parameterValueCount(uint32_t pname) {
    for (const ParameterInfo& info : kParameters)
        if (info.name == pname) return info.count;
    return 0;
}

bool JCOrvaGL::getActiveInfo(uint32_t programName, uint32_t index, bool uniform, JCShaderActiveInfo* r_info) {
    char name[255] = {};
    GLsizei length = 0;
    GLint size = 0;
    GLenum type = 0;
    if (uniform)
        glGetActiveUniform(programName, index, sizeof name, &length, &size, &type, name);
    else
        glGetActiveAttrib(programName, index, sizeof name, &length, &size, &type, name);
    if (length <= 0 || length >= GLsizei(sizeof name)) return false;
    r_info->type = int32_t(type);
    r_info->size = size;
    r_info->name.assign(name, size_t(length));
    return true;
}

JCShaderPrecision JCOrvaGL::getShaderPrecisionFormat(uint32_t shaderType, uint32_t precisionType) {
    GLint range[2] = {0, 0};
    GLint precision = 0;
    glGetShaderPrecisionFormat(shaderType, precisionType, range, &precision);
    return {range[0], range[1], precision};
}

std::string JCOrvaGL::getString(uint32_t name) {
    if (name != GL_VENDOR && name != GL_RENDERER && name != GL_VERSION &&
        name != GL_SHADING_LANGUAGE_VERSION && name != GL_EXTENSIONS)
        return {};
    const GLubyte* text = glGetString(name);
    return text ? reinterpret_cast<const char*>(text) : "";
}

uint32_t JCOrvaGL::getError() {
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR) LOGE("GL_ERROR (0x%x)", error);
    return error;
}
int32_t JCOrvaGL::getFramebufferAttachmentParameter(uint32_t target, uint32_t attachment, uint32_t name) {
    GLint value = 0;
    glGetFramebufferAttachmentParameteriv(target, attachment, name, &value);
    return value;
}
int32_t JCOrvaGL::getProgramParameter(uint32_t program, uint32_t name) {
    GLint value = 0;
    // Single-value names only: ES 3 has none with more, but the list keeps it so.
    switch (name) {
    case GL_DELETE_STATUS:
    case GL_LINK_STATUS:
    case GL_VALIDATE_STATUS:
    case GL_ATTACHED_SHADERS:
    case GL_ACTIVE_ATTRIBUTES:
    case GL_ACTIVE_UNIFORMS:
    case GL_INFO_LOG_LENGTH:
    case GL_ACTIVE_ATTRIBUTE_MAX_LENGTH:
    case GL_ACTIVE_UNIFORM_MAX_LENGTH:
        glGetProgramiv(glName(program), name, &value);
        break;
    default:
        break;
    }
    return value;
}
std::string JCOrvaGL::getProgramInfoLog(uint32_t program) {
    const GLuint name = glName(program);
    GLint length = 0;
    glGetProgramiv(name, GL_INFO_LOG_LENGTH, &length);
    if (length <= 0) return {};
    std::string text(size_t(length), '\0');
    GLsizei written = 0;
    glGetProgramInfoLog(name, length, &written, text.data());
    text.resize(size_t(std::max<GLsizei>(written, 0)));
    return text;
}
int32_t JCOrvaGL::getRenderbufferParameter(uint32_t target, uint32_t name) {
    GLint value = 0;
    glGetRenderbufferParameteriv(target, name, &value);
    return value;
}
int32_t JCOrvaGL::getShaderParameter(uint32_t shader, uint32_t name) {
    GLint value = 0;
    switch (name) {
    case GL_SHADER_TYPE:
    case GL_DELETE_STATUS:
    case GL_COMPILE_STATUS:
    case GL_INFO_LOG_LENGTH:
    case GL_SHADER_SOURCE_LENGTH:
        glGetShaderiv(glName(shader), name, &value);
        break;
    default:
        break;
    }
    return value;
}
std::string JCOrvaGL::getShaderInfoLog(uint32_t shader) {
    const GLuint name = glName(shader);
    GLint length = 0;
    glGetShaderiv(name, GL_INFO_LOG_LENGTH, &length);
    if (length <= 0) return {};
    std::string text(size_t(length), '\0');
    GLsizei written = 0;
    glGetShaderInfoLog(name, length, &written, text.data());
    text.resize(size_t(std::max<GLsizei>(written, 0)));
    return text;
}
std::string JCOrvaGL::getShaderSource(uint32_t shader) {
    const GLuint name = glName(shader);
    GLint length = 0;
    glGetShaderiv(name, GL_SHADER_SOURCE_LENGTH, &length);
    if (length <= 0) return {};
    std::string text(size_t(length), '\0');
    GLsizei written = 0;
    glGetShaderSource(name, length, &written, text.data());
    text.resize(size_t(std::max<GLsizei>(written, 0)));
    return text;
}
int32_t JCOrvaGL::getTexParameter(uint32_t target, uint32_t name) {
    GLint value = 0;
    switch (name) {
    case GL_TEXTURE_MAG_FILTER:
    case GL_TEXTURE_MIN_FILTER:
    case GL_TEXTURE_WRAP_S:
    case GL_TEXTURE_WRAP_T:
        glGetTexParameteriv(target, name, &value);
        break;
    default:
        break;
    }
    return value;
}
int32_t JCOrvaGL::getUniform(uint32_t program, int32_t location) {
    // Room for the largest uniform (a mat4), whatever the location holds.
    GLint values[16] = {};
    glGetUniformiv(glName(program), location, values);
    return values[0];
}
int32_t JCOrvaGL::getUniformLocation(uint32_t program, uint32_t locationId, const char* name) {
    const GLint location = glGetUniformLocation(glName(program), name);
    if (locationId > kMaxObjectID) {
        LOGE("JCOrvaGL: location id %u refused (above %u)", locationId, kMaxObjectID);
        return location;
    }
    if (locationId >= m_pLocationTable->size()) m_pLocationTable->resize(size_t(locationId) + 1, -1);
    (*m_pLocationTable)[locationId] = location;
    return location;
}
int32_t JCOrvaGL::getVertexAttrib(uint32_t index, uint32_t name) {
    GLint values[4] = {};
    switch (name) {
    case GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING:
    case GL_VERTEX_ATTRIB_ARRAY_ENABLED:
    case GL_VERTEX_ATTRIB_ARRAY_SIZE:
    case GL_VERTEX_ATTRIB_ARRAY_STRIDE:
    case GL_VERTEX_ATTRIB_ARRAY_TYPE:
    case GL_VERTEX_ATTRIB_ARRAY_NORMALIZED:
    case GL_VERTEX_ATTRIB_ARRAY_DIVISOR:
        glGetVertexAttribiv(index, name, values);
        break;
    default:
        break;
    }
    return values[0];
}
int32_t JCOrvaGL::getVertexAttribOffset() {
    LOGW("Can't support webgl getVertexAttribOffset(...) function");
    return 0;
}
void JCOrvaGL::hint(uint32_t target, uint32_t mode) {
    glHint(target, mode);
}
bool JCOrvaGL::isBuffer(uint32_t id) {
    return glIsBuffer(glName(id));
}
bool JCOrvaGL::isEnabled(uint32_t capability) {
    return glIsEnabled(capability);
}
bool JCOrvaGL::isFramebuffer(uint32_t id) {
    return glIsFramebuffer(glName(id));
}
bool JCOrvaGL::isProgram(uint32_t id) {
    return glIsProgram(glName(id));
}
bool JCOrvaGL::isRenderbuffer(uint32_t id) {
    return glIsRenderbuffer(glName(id));
}
bool JCOrvaGL::isShader(uint32_t id) {
    return glIsShader(glName(id));
}
bool JCOrvaGL::isTexture(uint32_t id) {
    return glIsTexture(glName(id));
}
void JCOrvaGL::lineWidth(float width) {
    glLineWidth(width);
}
void JCOrvaGL::linkProgram(uint32_t program) {
    glLinkProgram(glName(program));
}

void JCOrvaGL::pixelStorei(uint32_t name, int32_t value) {
    switch (name) {
    case GL_UNPACK_ALIGNMENT:
    case GL_PACK_ALIGNMENT:
        // The wrapper owns the alignment: uploads set it around themselves.
        return;
    case kUnpackFlipY:
        m_bFlipY = value != 0;
        return;
    case kUnpackPremultiplyAlpha:
    case kUnpackColorspaceConversion:
        return;
    default:
        // Row length, skips and image height would make GL read beyond the checked sizes.
        LOGE("JCOrvaGL::pixelStorei refused name 0x%x", name);
        return;
    }
}
void JCOrvaGL::polygonOffset(float factor, float units) {
    glPolygonOffset(factor, units);
}

void JCOrvaGL::readPixelsAsync(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t format,
                               uint32_t type, int32_t objectId, int32_t functionId) {
    if (x < 0 || y < 0 || width < 1 || height < 1) return;
    if (format != GL_ALPHA && format != GL_RGB && format != GL_RGBA) {
        LOGE("OrvaGL Invalid parameter");
        return;
    }
    switch (type) {
    case GL_UNSIGNED_BYTE:
    case GL_FLOAT:
        break;
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_5_5_5_1:
        if (format != GL_RGBA) {
            LOGE("OrvaGL Invalid operation");
            return;
        }
        break;
    case GL_UNSIGNED_SHORT_5_6_5:
        if (format != GL_RGB) {
            LOGE("OrvaGL Invalid operation");
            return;
        }
        break;
    default:
        LOGE("OrvaGL Invalid parameter");
        return;
    }
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * 4;
    if (bytes > kMaxPixelBytes) {
        LOGE("OrvaGL Invalid parameter");
        return;
    }
    std::vector<uint8_t> pixels(bytes);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    if (m_pixelsCallback) m_pixelsCallback(std::move(pixels), width, height, objectId, functionId);
}

void JCOrvaGL::renderbufferStorage(uint32_t target, uint32_t internalFormat, int32_t width, int32_t height) {
    glRenderbufferStorage(target, internalFormat == GL_DEPTH_STENCIL ? GL_DEPTH24_STENCIL8 : internalFormat,
                          width, height);
}
void JCOrvaGL::sampleCoverage(float value, bool invert) {
    glSampleCoverage(value, invert);
}

void JCOrvaGL::scissor(int32_t x, int32_t y, int32_t width, int32_t height) {
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    if (uint32_t(bound) != m_nDefaultFramebuffer) {
        glScissor(x, y, width, height);
        return;
    }
    const JCScreenGeometry& s = m_screen;
    const float top = float(s.height) - s.offsetY - std::trunc(s.scaleY * float(m_nMainHeight));
    glScissor(GLint(s.offsetX + s.scaleX * float(x)), GLint(s.scaleY * float(y) + top),
              GLsizei(s.scaleX * float(width)), GLsizei(s.scaleY * float(height)));
}

void JCOrvaGL::shaderSource(uint32_t shader, const char* text, int32_t length) {
    const GLint len = length;
    glShaderSource(glName(shader), 1, &text, &len);
}
void JCOrvaGL::stencilFunc(uint32_t func, int32_t ref, uint32_t mask) {
    glStencilFunc(func, ref, mask);
}
void JCOrvaGL::stencilFuncSeparate(uint32_t face, uint32_t func, int32_t ref, uint32_t mask) {
    glStencilFuncSeparate(face, func, ref, mask);
}
void JCOrvaGL::stencilMask(uint32_t mask) {
    glStencilMask(mask);
}
void JCOrvaGL::stencilMaskSeparate(uint32_t face, uint32_t mask) {
    glStencilMaskSeparate(face, mask);
}
void JCOrvaGL::stencilOp(uint32_t fail, uint32_t zfail, uint32_t zpass) {
    glStencilOp(fail, zfail, zpass);
}
void JCOrvaGL::stencilOpSeparate(uint32_t face, uint32_t fail, uint32_t zfail, uint32_t zpass) {
    glStencilOpSeparate(face, fail, zfail, zpass);
}

uint64_t JCOrvaGL::uploadBytes(uint32_t format, uint32_t type, int32_t width, int32_t height) {
    const int32_t bpp = pixelBytes(format, type);
    if (bpp == 0 || width < 0 || height < 0) return 0;
    if (width == 0 || height == 0) return 0;
    const uint64_t row = uint64_t(width) * uint64_t(bpp);
    // RGBA uploads run with alignment 4, every other format with 1.
    const uint64_t align = format == GL_RGBA ? 4 : 1;
    const uint64_t stride = (row + align - 1) / align * align;
    return stride * uint64_t(height - 1) + row;
}

const uint8_t* JCOrvaGL::flippedCopy(const void* pixels, uint32_t format, uint32_t type, int32_t width,
                                     int32_t height) {
    // The source may be a replayed nested encoder or an image: flip a copy, never the source.
    const uint64_t bytes = uploadBytes(format, type, width, height);
    const int32_t bpp = pixelBytes(format, type);
    const uint64_t row = uint64_t(width) * uint64_t(bpp);
    const uint64_t align = format == GL_RGBA ? 4 : 1;
    const uint64_t stride = (row + align - 1) / align * align;
    m_vScratch.resize(bytes);
    const auto* src = static_cast<const uint8_t*>(pixels);
    for (int32_t i = 0; i < height; ++i)
        std::memcpy(m_vScratch.data() + uint64_t(height - 1 - i) * stride, src + uint64_t(i) * stride, row);
    return m_vScratch.data();
}

void JCOrvaGL::texImage2D(uint32_t target, int32_t level, int32_t internalFormat, int32_t width,
                          int32_t height, int32_t border, uint32_t format, uint32_t type, const void* pixels,
                          size_t pixelBytes) {
    const uint64_t needed = uploadBytes(format, type, width, height);
    if (pixels) {
        if (needed == 0 || needed > pixelBytes) {
            LOGE("JCOrvaGL::texImage2D refused: %zu bytes for %dx%d format 0x%x type 0x%x", pixelBytes, width,
                 height, format, type);
            return;
        }
        if (m_bFlipY && height >= 2) pixels = flippedCopy(pixels, format, type, width, height);
    }
    if (format != GL_RGBA) glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (pixels) {
        glTexImage2D(target, level, internalFormat, width, height, border, format, type, pixels);
    } else if (width < 0 || height < 0 || width > m_nMaxTextureSize || height > m_nMaxTextureSize ||
               needed == 0 || needed > kMaxPixelBytes) {
        // GL reports its own error; nothing is allocated for a size it will refuse.
        glTexImage2D(target, level, internalFormat, width, height, border, format, type, nullptr);
    } else {
        const uint64_t plain = uint64_t(width) * uint64_t(height) * (type == GL_UNSIGNED_BYTE ? 4 : 8);
        const uint64_t bytes = std::max(plain, needed);
        if (bytes <= kZeroBlockBytes) {
            std::vector<uint8_t>& block = zeroBlock();
            std::memset(block.data(), 0, size_t(bytes)); // only what GL reads
            glTexImage2D(target, level, internalFormat, width, height, border, format, type, block.data());
        } else {
            std::vector<uint8_t> block(bytes, 0);
            glTexImage2D(target, level, internalFormat, width, height, border, format, type, block.data());
        }
    }
    if (format != GL_RGBA) glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

void JCOrvaGL::texSubImage2D(uint32_t target, int32_t level, int32_t xoffset, int32_t yoffset, int32_t width,
                             int32_t height, uint32_t format, uint32_t type, const void* pixels,
                             size_t pixelBytes) {
    if (!pixels) return;
    const uint64_t needed = uploadBytes(format, type, width, height);
    if (needed == 0 || needed > pixelBytes) {
        LOGE("JCOrvaGL::texSubImage2D refused: %zu bytes for %dx%d format 0x%x type 0x%x", pixelBytes, width,
             height, format, type);
        return;
    }
    if (m_bFlipY && height >= 2) pixels = flippedCopy(pixels, format, type, width, height);
    if (format == GL_RGBA) {
        glTexSubImage2D(target, level, xoffset, yoffset, width, height, format, type, pixels);
        return;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(target, level, xoffset, yoffset, width, height, format, type, pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

void JCOrvaGL::texParameterf(uint32_t target, uint32_t name, float value) {
    glTexParameterf(target, name, value);
}
void JCOrvaGL::texParameteri(uint32_t target, uint32_t name, int32_t value) {
    glTexParameteri(target, name, value);
}

void JCOrvaGL::uniform1f(uint32_t l, float x) {
    glUniform1f(glLocation(l), x);
}
void JCOrvaGL::uniform1fv(uint32_t l, int32_t n, const float* v) {
    glUniform1fv(glLocation(l), n, v);
}
void JCOrvaGL::uniform1i(uint32_t l, int32_t x) {
    glUniform1i(glLocation(l), x);
}
void JCOrvaGL::uniform1iv(uint32_t l, int32_t n, const int32_t* v) {
    glUniform1iv(glLocation(l), n, v);
}
void JCOrvaGL::uniform2f(uint32_t l, float x, float y) {
    glUniform2f(glLocation(l), x, y);
}
void JCOrvaGL::uniform2fv(uint32_t l, int32_t n, const float* v) {
    glUniform2fv(glLocation(l), n, v);
}
void JCOrvaGL::uniform2i(uint32_t l, int32_t x, int32_t y) {
    glUniform2i(glLocation(l), x, y);
}
void JCOrvaGL::uniform2iv(uint32_t l, int32_t n, const int32_t* v) {
    glUniform2iv(glLocation(l), n, v);
}
void JCOrvaGL::uniform3f(uint32_t l, float x, float y, float z) {
    glUniform3f(glLocation(l), x, y, z);
}
void JCOrvaGL::uniform3fv(uint32_t l, int32_t n, const float* v) {
    glUniform3fv(glLocation(l), n, v);
}
void JCOrvaGL::uniform3i(uint32_t l, int32_t x, int32_t y, int32_t z) {
    glUniform3i(glLocation(l), x, y, z);
}
void JCOrvaGL::uniform3iv(uint32_t l, int32_t n, const int32_t* v) {
    glUniform3iv(glLocation(l), n, v);
}
void JCOrvaGL::uniform4f(uint32_t l, float x, float y, float z, float w) {
    glUniform4f(glLocation(l), x, y, z, w);
}
void JCOrvaGL::uniform4fv(uint32_t l, int32_t n, const float* v) {
    glUniform4fv(glLocation(l), n, v);
}
void JCOrvaGL::uniform4i(uint32_t l, int32_t x, int32_t y, int32_t z, int32_t w) {
    glUniform4i(glLocation(l), x, y, z, w);
}
void JCOrvaGL::uniform4iv(uint32_t l, int32_t n, const int32_t* v) {
    glUniform4iv(glLocation(l), n, v);
}
void JCOrvaGL::uniformMatrix2fv(uint32_t l, int32_t n, uint8_t t, const float* v) {
    glUniformMatrix2fv(glLocation(l), n, t, v);
}
void JCOrvaGL::uniformMatrix3fv(uint32_t l, int32_t n, uint8_t t, const float* v) {
    glUniformMatrix3fv(glLocation(l), n, t, v);
}
void JCOrvaGL::uniformMatrix4fv(uint32_t l, int32_t n, uint8_t t, const float* v) {
    glUniformMatrix4fv(glLocation(l), n, t, v);
}

void JCOrvaGL::useProgram(uint32_t program) {
    const uint32_t name = glName(program);
    glUseProgram(name);
    m_nCurrentProgram = name;
}
void JCOrvaGL::validateProgram(uint32_t program) {
    glValidateProgram(glName(program));
}
void JCOrvaGL::vertexAttrib1f(uint32_t index, float x) {
    glVertexAttrib1f(index, x);
}
void JCOrvaGL::vertexAttrib1fv(uint32_t index, const float* v) {
    glVertexAttrib1fv(index, v);
}
void JCOrvaGL::vertexAttrib2f(uint32_t index, float x, float y) {
    glVertexAttrib2f(index, x, y);
}
void JCOrvaGL::vertexAttrib2fv(uint32_t index, const float* v) {
    glVertexAttrib2fv(index, v);
}
void JCOrvaGL::vertexAttrib3f(uint32_t index, float x, float y, float z) {
    glVertexAttrib3f(index, x, y, z);
}
void JCOrvaGL::vertexAttrib3fv(uint32_t index, const float* v) {
    glVertexAttrib3fv(index, v);
}
void JCOrvaGL::vertexAttrib4f(uint32_t index, float x, float y, float z, float w) {
    glVertexAttrib4f(index, x, y, z, w);
}
void JCOrvaGL::vertexAttrib4fv(uint32_t index, const float* v) {
    glVertexAttrib4fv(index, v);
}

void JCOrvaGL::vertexAttribPointer(uint32_t index, int32_t size, uint32_t type, bool normalized,
                                   int32_t stride, int32_t offset) {
    if (index >= uint32_t(kMaxAttribs)) return;
    if (m_nArrayBuffer == 0) {
        // With no buffer bound the offset would be a client address.
        LOGE("JCOrvaGL::vertexAttribPointer refused: no array buffer bound");
        return;
    }
    // Arguments GL would refuse leave its pointer unchanged: check them here, so the shadow
    // never marks as buffered an attribute GL still reads from client memory.
    bool valid = size >= 1 && size <= 4 && stride >= 0 && offset >= 0;
    switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
    case GL_INT:
    case GL_UNSIGNED_INT:
    case GL_FLOAT:
    case GL_HALF_FLOAT:
    case GL_FIXED:
        break;
    case GL_INT_2_10_10_10_REV:
    case GL_UNSIGNED_INT_2_10_10_10_REV:
        valid = valid && size == 4;
        break;
    default:
        valid = false;
        break;
    }
    glVertexAttribPointer(index, size, type, normalized, stride,
                          reinterpret_cast<const void*>(intptr_t(offset)));
    if (!valid) return;
    m_pVertexArray->buffered |= 1u << index;
    m_pVertexArray->attribBuffer[index] = m_nArrayBuffer;
}

void JCOrvaGL::viewport(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (width == 0 || height == 0) return;
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    if (uint32_t(bound) != m_nDefaultFramebuffer) {
        glViewport(x, y, width, height);
        return;
    }
    const JCScreenGeometry& s = m_screen;
    const float top = float(s.height) - s.offsetY - std::trunc(s.scaleY * float(m_nMainHeight));
    glViewport(GLint(s.offsetX + s.scaleX * float(x)), GLint(s.scaleY * float(y) + top),
               GLsizei(s.scaleX * float(width)), GLsizei(s.scaleY * float(height)));
}

void JCOrvaGL::readPixels(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t format, uint32_t type,
                          void* pixels) {
    glReadPixels(x, y, width, height, format, type, pixels);
}

uint32_t JCOrvaGL::createVertexArray(uint32_t id) {
    if (id > kMaxObjectID) return storeName(id, 0, VertexArray), 0;
    GLuint name = 0;
    glGenVertexArrays(1, &name);
    // Name 0 (no vertex arrays on this context) must not reset the default array's shadow.
    if (storeName(id, name, VertexArray) && name != 0) m_mapVertexArrays[name] = VertexArrayState();
    return name;
}
void JCOrvaGL::bindVertexArray(uint32_t id) {
    const uint32_t name = id == 0 ? 0 : glName(id);
    glBindVertexArray(name);
    auto it = m_mapVertexArrays.find(name);
    // A name GL does not know leaves the binding (GL raises an error).
    if (it != m_mapVertexArrays.end()) m_pVertexArray = &it->second;
}
void JCOrvaGL::deleteVertexArray(uint32_t id) {
    const GLuint name = takeName(id, VertexArray);
    if (!name) return;
    if (m_pVertexArray == &m_mapVertexArrays[name]) m_pVertexArray = &m_mapVertexArrays[0];
    m_mapVertexArrays.erase(name);
    glDeleteVertexArrays(1, &name);
}
void JCOrvaGL::vertexAttribDivisor(uint32_t index, uint32_t divisor) {
    glVertexAttribDivisor(index, divisor);
}
void JCOrvaGL::drawArraysInstanced(uint32_t mode, int32_t first, int32_t count, int32_t instances) {
    if (clientMemoryDraw(false, "drawArraysInstanced")) return;
    glDrawArraysInstanced(mode, first, count, instances);
}
void JCOrvaGL::drawElementsInstanced(uint32_t mode, int32_t count, uint32_t type, int32_t offset,
                                     int32_t instances) {
    if (clientMemoryDraw(true, "drawElementsInstanced")) return;
    glDrawElementsInstanced(mode, count, type, reinterpret_cast<const void*>(intptr_t(offset)), instances);
}

void JCOrvaGL::copyTextureFlipped(int32_t width, int32_t height, uint32_t textureId) {
    if (width < 1 || height < 1 || width > m_nMaxTextureSize || height > m_nMaxTextureSize) return;
    GLint oldFramebuffer = 0, oldRenderbuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &oldFramebuffer);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &oldRenderbuffer);
    m_vFlipArray.resize(size_t(width) * size_t(height) * 4);
    GLuint framebuffer = 0, renderbuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glGenRenderbuffers(1, &renderbuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, glName(textureId), 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, m_vFlipArray.data());
    std::vector<uint8_t> rows(size_t(width) * 4);
    for (int32_t i = 0; i < height / 2; ++i) {
        uint8_t* a = m_vFlipArray.data() + size_t(i) * rows.size();
        uint8_t* b = m_vFlipArray.data() + size_t(height - 1 - i) * rows.size();
        std::memcpy(rows.data(), a, rows.size());
        std::memcpy(a, b, rows.size());
        std::memcpy(b, rows.data(), rows.size());
    }
    texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, m_vFlipArray.data(),
               m_vFlipArray.size());
    glDeleteRenderbuffers(1, &renderbuffer);
    glDeleteFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(oldFramebuffer));
    glBindRenderbuffer(GL_RENDERBUFFER, GLuint(oldRenderbuffer));
}

void JCOrvaGL::texStorage2D(uint32_t target, int32_t levels, uint32_t internalFormat, int32_t width,
                            int32_t height) {
    glTexStorage2D(target, levels, internalFormat, width, height);
}

void JCOrvaGL::runCommandBuffer(int32_t arrayBufferId) {
    JCArrayBufferEntry* entry = m_pArrayBuffers ? m_pArrayBuffers->getEntry(arrayBufferId) : nullptr;
    if (!entry || entry->m_nType != 1) return;
    // A running reader must not be re-pointed under its own decoding: refuse before asking.
    if (entry->m_pReader && entry->m_pReader->m_bRunning) {
        LOGE("JCOrvaGLDispatch::_orvaGL_runCommandBuffer refused: encoder already running");
        return;
    }
    JCCommandEncoderBuffer* reader = entry->getCommandReader();
    if (reader) JCOrvaGLDispatch::dispatchNested(*reader);
}

void JCOrvaGL::releaseAllGLObjects() {
    m_bFlipY = false;
    m_nBoundBuffer = 0;
    m_nArrayBuffer = 0;
    m_nCurrentProgram = 0;
    for (GLuint name : m_setNames[Texture])
        glDeleteTextures(1, &name);
    m_setNames[Texture].clear();
    for (GLuint name : m_setNames[Framebuffer])
        glDeleteFramebuffers(1, &name);
    m_setNames[Framebuffer].clear();
    for (GLuint name : m_setNames[Program])
        glDeleteProgram(name);
    m_setNames[Program].clear();
    for (GLuint name : m_setNames[Shader])
        glDeleteShader(name);
    m_setNames[Shader].clear();
    for (GLuint name : m_setNames[Renderbuffer])
        glDeleteRenderbuffers(1, &name);
    m_setNames[Renderbuffer].clear();
    for (GLuint name : m_setNames[Buffer])
        glDeleteBuffers(1, &name);
    m_setNames[Buffer].clear();
    for (GLuint name : m_setNames[VertexArray])
        glDeleteVertexArrays(1, &name);
    m_setNames[VertexArray].clear();
    m_mapVertexArrays.clear();
    m_pVertexArray = &m_mapVertexArrays[0];
    glBindVertexArray(0);
    // The default vertex array keeps its attribute state in GL; start its shadow afresh.
    for (int32_t i = 0; i < kMaxAttribs; ++i)
        glDisableVertexAttribArray(GLuint(i));
    while (glGetError() != GL_NO_ERROR) {
    }
}

void JCOrvaGL::removeTextureName(uint32_t name) {
    m_setNames[Texture].erase(name);
}
void JCOrvaGL::removeFramebufferName(uint32_t name) {
    m_setNames[Framebuffer].erase(name);
}
void JCOrvaGL::removeProgramName(uint32_t name) {
    m_setNames[Program].erase(name);
}
void JCOrvaGL::removeShaderName(uint32_t name) {
    m_setNames[Shader].erase(name);
}
void JCOrvaGL::removeRenderbufferName(uint32_t name) {
    m_setNames[Renderbuffer].erase(name);
}
void JCOrvaGL::removeBufferName(uint32_t name) {
    m_setNames[Buffer].erase(name);
}
void JCOrvaGL::removeVertexArrayName(uint32_t name) {
    m_setNames[VertexArray].erase(name);
}

} // namespace orva
