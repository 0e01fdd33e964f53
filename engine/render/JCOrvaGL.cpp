/*
 * Carries out WebGL-style calls on GL ES. Script ids lead through an id table to GL names and
 * location ids through a location table, while m_setNames keeps the live names by kind for
 * releaseAllGLObjects to delete. The state that draws depend on (buffers, attributes, vertex
 * arrays, programs) is mirrored in m_draws; such calls are checked against the mirror and recorded
 * in it, and GL and mirror must stay in step. Errors found here wait in m_nError until getError.
 * Viewport and scissor go through the screen transform while the default framebuffer is bound.
 */
#include "render/JCOrvaGL.h"

#include "core/JCLog.h"
#include "core/JCNumber.h"
#include "render/JCArrayBufferManager.h"
#include "render/JCOrvaGLDispatch.h"
#include "resource/JCImageIO.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace orva {

namespace {
// WebGL's own pixel store names, which GL ES does not have; pixelStorei deals with them itself and
// does not pass them on.
constexpr uint32_t kUnpackFlipY = 37440;
constexpr uint32_t kUnpackPremultiplyAlpha = 37441;
constexpr uint32_t kUnpackColorspaceConversion = 37443;
// Uploads and read-backs larger than this are refused before any allocation.
constexpr uint64_t kMaxPixelBytes = 256ull << 20;

// Shared zero bytes for buffer fills and for smaller textures made without data. Allocated at
// first use and kept for the life of the process, so such calls need no allocation of their own.
std::vector<uint8_t>& zeroBlock() {
    static std::vector<uint8_t> block(JCOrvaGL::kZeroBlockBytes, 0);
    return block;
}

// A script value through the screen transform, saturated to GL's int range: a float beyond
// that range has no int value.
GLint screenInt(float value) {
    return saturatingCast<GLint>(value);
}

// Components per pixel. 0 stands for a format not listed here, and pixelBytes and uploadBytes turn
// it into a size of 0, which refuses an upload that brings data.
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

// Bytes of one component. Packed types answer 0 here, so pixelBytes has to ask packedBytes first.
int32_t typeBytes(uint32_t type) {
    switch (type) {
    case GL_UNSIGNED_BYTE:
    case GL_BYTE:
        return 1;
    case GL_UNSIGNED_SHORT:
    case GL_SHORT:
    case GL_HALF_FLOAT:
    // The half float type of the ES 2 extension has another value than GL_HALF_FLOAT of ES 3, so
    // both are listed.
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

// A packed type holds the whole pixel, so its size is not multiplied: GL_RGB with
// GL_UNSIGNED_SHORT_5_6_5 is 2 bytes, while GL_RGBA with GL_HALF_FLOAT is 4 * 2 = 8. Whether a
// packed type suits the format is left to GL. GL_DEPTH_STENCIL with an unpacked type gives 0, as
// it exists in packed form only.
int32_t pixelBytes(uint32_t format, uint32_t type) {
    const int32_t components = componentCount(format);
    if (components == 0) return 0;
    if (const int32_t packed = packedBytes(type)) return packed;
    if (format == GL_DEPTH_STENCIL) return 0;
    return components * typeBytes(type);
}

// The names glGet knows, per GL ES version, with the values each answers: the ES 2.0 table
// and the ES 3.0 additions. Negative counts are lists whose length GL answers under another
// name; DRAW_BUFFERi is answered apart (its range depends on MAX_DRAW_BUFFERS).
enum ValueKind : uint8_t { IntValue, FloatValue, Int64Value };
// Stand in the count field for lists without a fixed length; parameterValueCount maps each to the
// GL name that holds the length. They must stay negative so that they cannot be taken for a real
// count.
constexpr int16_t kCompressedFormats = -1, kShaderBinaryFormats = -2, kProgramBinaryFormats = -3;
// count must be the number of values GL writes for the name, because getParameter sizes its array
// by it; a smaller number would let GL write past the end. kind picks the glGet variant, and
// version is the lowest context version that knows the name.
struct ParameterInfo {
    uint32_t name;
    int16_t count;
    ValueKind kind;
    uint8_t version;
};
constexpr ParameterInfo kParameters[] = {
    // ES 2.0
    {GL_ACTIVE_TEXTURE, 1, IntValue, 20},
    {GL_ALIASED_LINE_WIDTH_RANGE, 2, FloatValue, 20},
    {GL_ALIASED_POINT_SIZE_RANGE, 2, FloatValue, 20},
    {GL_ALPHA_BITS, 1, IntValue, 20},
    {GL_ARRAY_BUFFER_BINDING, 1, IntValue, 20},
    {GL_BLEND, 1, IntValue, 20},
    {GL_BLEND_COLOR, 4, FloatValue, 20},
    {GL_BLEND_DST_ALPHA, 1, IntValue, 20},
    {GL_BLEND_DST_RGB, 1, IntValue, 20},
    {GL_BLEND_EQUATION_ALPHA, 1, IntValue, 20},
    {GL_BLEND_EQUATION_RGB, 1, IntValue, 20},
    {GL_BLEND_SRC_ALPHA, 1, IntValue, 20},
    {GL_BLEND_SRC_RGB, 1, IntValue, 20},
    {GL_BLUE_BITS, 1, IntValue, 20},
    {GL_COLOR_CLEAR_VALUE, 4, FloatValue, 20},
    {GL_COLOR_WRITEMASK, 4, IntValue, 20},
    {GL_COMPRESSED_TEXTURE_FORMATS, kCompressedFormats, IntValue, 20},
    {GL_CULL_FACE, 1, IntValue, 20},
    {GL_CULL_FACE_MODE, 1, IntValue, 20},
    {GL_CURRENT_PROGRAM, 1, IntValue, 20},
    {GL_DEPTH_BITS, 1, IntValue, 20},
    {GL_DEPTH_CLEAR_VALUE, 1, FloatValue, 20},
    {GL_DEPTH_FUNC, 1, IntValue, 20},
    {GL_DEPTH_RANGE, 2, FloatValue, 20},
    {GL_DEPTH_TEST, 1, IntValue, 20},
    {GL_DEPTH_WRITEMASK, 1, IntValue, 20},
    {GL_DITHER, 1, IntValue, 20},
    {GL_ELEMENT_ARRAY_BUFFER_BINDING, 1, IntValue, 20},
    {GL_FRAMEBUFFER_BINDING, 1, IntValue, 20},
    {GL_FRONT_FACE, 1, IntValue, 20},
    {GL_GENERATE_MIPMAP_HINT, 1, IntValue, 20},
    {GL_GREEN_BITS, 1, IntValue, 20},
    {GL_IMPLEMENTATION_COLOR_READ_FORMAT, 1, IntValue, 20},
    {GL_IMPLEMENTATION_COLOR_READ_TYPE, 1, IntValue, 20},
    {GL_LINE_WIDTH, 1, FloatValue, 20},
    {GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, 1, IntValue, 20},
    {GL_MAX_CUBE_MAP_TEXTURE_SIZE, 1, IntValue, 20},
    {GL_MAX_FRAGMENT_UNIFORM_VECTORS, 1, IntValue, 20},
    {GL_MAX_RENDERBUFFER_SIZE, 1, IntValue, 20},
    {GL_MAX_TEXTURE_IMAGE_UNITS, 1, IntValue, 20},
    {GL_MAX_TEXTURE_SIZE, 1, IntValue, 20},
    {GL_MAX_VARYING_VECTORS, 1, IntValue, 20},
    {GL_MAX_VERTEX_ATTRIBS, 1, IntValue, 20},
    {GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, 1, IntValue, 20},
    {GL_MAX_VERTEX_UNIFORM_VECTORS, 1, IntValue, 20},
    {GL_MAX_VIEWPORT_DIMS, 2, IntValue, 20},
    {GL_NUM_COMPRESSED_TEXTURE_FORMATS, 1, IntValue, 20},
    {GL_NUM_SHADER_BINARY_FORMATS, 1, IntValue, 20},
    {GL_PACK_ALIGNMENT, 1, IntValue, 20},
    {GL_POLYGON_OFFSET_FACTOR, 1, FloatValue, 20},
    {GL_POLYGON_OFFSET_FILL, 1, IntValue, 20},
    {GL_POLYGON_OFFSET_UNITS, 1, FloatValue, 20},
    {GL_RED_BITS, 1, IntValue, 20},
    {GL_RENDERBUFFER_BINDING, 1, IntValue, 20},
    {GL_SAMPLE_ALPHA_TO_COVERAGE, 1, IntValue, 20},
    {GL_SAMPLE_BUFFERS, 1, IntValue, 20},
    {GL_SAMPLE_COVERAGE, 1, IntValue, 20},
    {GL_SAMPLE_COVERAGE_INVERT, 1, IntValue, 20},
    {GL_SAMPLE_COVERAGE_VALUE, 1, FloatValue, 20},
    {GL_SAMPLES, 1, IntValue, 20},
    {GL_SCISSOR_BOX, 4, IntValue, 20},
    {GL_SCISSOR_TEST, 1, IntValue, 20},
    {GL_SHADER_BINARY_FORMATS, kShaderBinaryFormats, IntValue, 20},
    {GL_SHADER_COMPILER, 1, IntValue, 20},
    {GL_STENCIL_BACK_FAIL, 1, IntValue, 20},
    {GL_STENCIL_BACK_FUNC, 1, IntValue, 20},
    {GL_STENCIL_BACK_PASS_DEPTH_FAIL, 1, IntValue, 20},
    {GL_STENCIL_BACK_PASS_DEPTH_PASS, 1, IntValue, 20},
    {GL_STENCIL_BACK_REF, 1, IntValue, 20},
    {GL_STENCIL_BACK_VALUE_MASK, 1, IntValue, 20},
    {GL_STENCIL_BACK_WRITEMASK, 1, IntValue, 20},
    {GL_STENCIL_BITS, 1, IntValue, 20},
    {GL_STENCIL_CLEAR_VALUE, 1, IntValue, 20},
    {GL_STENCIL_FAIL, 1, IntValue, 20},
    {GL_STENCIL_FUNC, 1, IntValue, 20},
    {GL_STENCIL_PASS_DEPTH_FAIL, 1, IntValue, 20},
    {GL_STENCIL_PASS_DEPTH_PASS, 1, IntValue, 20},
    {GL_STENCIL_REF, 1, IntValue, 20},
    {GL_STENCIL_TEST, 1, IntValue, 20},
    {GL_STENCIL_VALUE_MASK, 1, IntValue, 20},
    {GL_STENCIL_WRITEMASK, 1, IntValue, 20},
    {GL_SUBPIXEL_BITS, 1, IntValue, 20},
    {GL_TEXTURE_BINDING_2D, 1, IntValue, 20},
    {GL_TEXTURE_BINDING_CUBE_MAP, 1, IntValue, 20},
    {GL_UNPACK_ALIGNMENT, 1, IntValue, 20},
    {GL_VIEWPORT, 4, IntValue, 20},
    // ES 3.0
    {GL_COPY_READ_BUFFER_BINDING, 1, IntValue, 30},
    {GL_COPY_WRITE_BUFFER_BINDING, 1, IntValue, 30},
    {GL_FRAGMENT_SHADER_DERIVATIVE_HINT, 1, IntValue, 30},
    {GL_MAJOR_VERSION, 1, IntValue, 30},
    {GL_MAX_3D_TEXTURE_SIZE, 1, IntValue, 30},
    {GL_MAX_ARRAY_TEXTURE_LAYERS, 1, IntValue, 30},
    {GL_MAX_COLOR_ATTACHMENTS, 1, IntValue, 30},
    {GL_MAX_COMBINED_FRAGMENT_UNIFORM_COMPONENTS, 1, Int64Value, 30},
    {GL_MAX_COMBINED_UNIFORM_BLOCKS, 1, IntValue, 30},
    {GL_MAX_COMBINED_VERTEX_UNIFORM_COMPONENTS, 1, Int64Value, 30},
    {GL_MAX_DRAW_BUFFERS, 1, IntValue, 30},
    {GL_MAX_ELEMENT_INDEX, 1, Int64Value, 30},
    {GL_MAX_ELEMENTS_INDICES, 1, IntValue, 30},
    {GL_MAX_ELEMENTS_VERTICES, 1, IntValue, 30},
    {GL_MAX_FRAGMENT_INPUT_COMPONENTS, 1, IntValue, 30},
    {GL_MAX_FRAGMENT_UNIFORM_BLOCKS, 1, IntValue, 30},
    {GL_MAX_FRAGMENT_UNIFORM_COMPONENTS, 1, IntValue, 30},
    {GL_MAX_PROGRAM_TEXEL_OFFSET, 1, IntValue, 30},
    {GL_MAX_SAMPLES, 1, IntValue, 30},
    {GL_MAX_SERVER_WAIT_TIMEOUT, 1, Int64Value, 30},
    {GL_MAX_TEXTURE_LOD_BIAS, 1, FloatValue, 30},
    {GL_MAX_TRANSFORM_FEEDBACK_INTERLEAVED_COMPONENTS, 1, IntValue, 30},
    {GL_MAX_TRANSFORM_FEEDBACK_SEPARATE_ATTRIBS, 1, IntValue, 30},
    {GL_MAX_TRANSFORM_FEEDBACK_SEPARATE_COMPONENTS, 1, IntValue, 30},
    {GL_MAX_UNIFORM_BLOCK_SIZE, 1, Int64Value, 30},
    {GL_MAX_UNIFORM_BUFFER_BINDINGS, 1, IntValue, 30},
    {GL_MAX_VARYING_COMPONENTS, 1, IntValue, 30},
    {GL_MAX_VERTEX_OUTPUT_COMPONENTS, 1, IntValue, 30},
    {GL_MAX_VERTEX_UNIFORM_BLOCKS, 1, IntValue, 30},
    {GL_MAX_VERTEX_UNIFORM_COMPONENTS, 1, IntValue, 30},
    {GL_MIN_PROGRAM_TEXEL_OFFSET, 1, IntValue, 30},
    {GL_MINOR_VERSION, 1, IntValue, 30},
    {GL_NUM_EXTENSIONS, 1, IntValue, 30},
    {GL_NUM_PROGRAM_BINARY_FORMATS, 1, IntValue, 30},
    {GL_PACK_ROW_LENGTH, 1, IntValue, 30},
    {GL_PACK_SKIP_PIXELS, 1, IntValue, 30},
    {GL_PACK_SKIP_ROWS, 1, IntValue, 30},
    {GL_PIXEL_PACK_BUFFER_BINDING, 1, IntValue, 30},
    {GL_PIXEL_UNPACK_BUFFER_BINDING, 1, IntValue, 30},
    {GL_PRIMITIVE_RESTART_FIXED_INDEX, 1, IntValue, 30},
    {GL_PROGRAM_BINARY_FORMATS, kProgramBinaryFormats, IntValue, 30},
    {GL_RASTERIZER_DISCARD, 1, IntValue, 30},
    {GL_READ_BUFFER, 1, IntValue, 30},
    {GL_READ_FRAMEBUFFER_BINDING, 1, IntValue, 30},
    {GL_SAMPLER_BINDING, 1, IntValue, 30},
    {GL_TEXTURE_BINDING_2D_ARRAY, 1, IntValue, 30},
    {GL_TEXTURE_BINDING_3D, 1, IntValue, 30},
    {GL_TRANSFORM_FEEDBACK_ACTIVE, 1, IntValue, 30},
    {GL_TRANSFORM_FEEDBACK_BINDING, 1, IntValue, 30},
    {GL_TRANSFORM_FEEDBACK_BUFFER_BINDING, 1, IntValue, 30},
    {GL_TRANSFORM_FEEDBACK_PAUSED, 1, IntValue, 30},
    {GL_UNIFORM_BUFFER_BINDING, 1, IntValue, 30},
    {GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, 1, IntValue, 30},
    {GL_UNPACK_IMAGE_HEIGHT, 1, IntValue, 30},
    {GL_UNPACK_ROW_LENGTH, 1, IntValue, 30},
    {GL_UNPACK_SKIP_IMAGES, 1, IntValue, 30},
    {GL_UNPACK_SKIP_PIXELS, 1, IntValue, 30},
    {GL_UNPACK_SKIP_ROWS, 1, IntValue, 30},
    {GL_VERTEX_ARRAY_BINDING, 1, IntValue, 30},
};

// Searches in order and stops at the first match, so a name belongs in the table once. A name
// newer than the context answers null just as an unknown one does: GL_MAX_SAMPLES is listed with
// 30 and gives null for version 20.
const ParameterInfo* parameterInfo(uint32_t pname, int32_t version) {
    for (const ParameterInfo& info : kParameters)
        if (info.name == pname) return info.version <= version ? &info : nullptr;
    return nullptr;
}

// The format/type pairs a read-back takes, with the bytes one pixel takes.
struct ReadPair {
    uint32_t format;
    uint32_t type;
    int32_t bytes;
};
constexpr ReadPair kReadPairs[] = {
    {GL_ALPHA, GL_UNSIGNED_BYTE, 1},
    {GL_RGB, GL_UNSIGNED_BYTE, 3},
    {GL_RGBA, GL_UNSIGNED_BYTE, 4},
    {GL_ALPHA, GL_FLOAT, 4},
    {GL_RGB, GL_FLOAT, 12},
    {GL_RGBA, GL_FLOAT, 16},
    {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 2},
    {GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 2},
    {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2},
};
} // namespace

// Both copies of the screen geometry start equal, so viewport and scissor work before
// takeScreenGeometry is first called. The object becomes the current one at the end, when its
// tables are in place.
JCOrvaGL::JCOrvaGL(int32_t mainWidth, int32_t mainHeight, JCArrayBufferManager* arrayBuffers,
                   JCImageManager* images, std::vector<uint32_t>* idTable,
                   std::vector<int32_t>* locationTable, JCRegister* registers, JCWebGLPlus* webglPlus,
                   uint32_t defaultFramebuffer, const JCScreenGeometry& screen, bool contextCurrent)
    : m_pArrayBuffers(arrayBuffers), m_pImages(images), m_pRegisters(registers), m_pWebGLPlus(webglPlus),
      m_nDefaultFramebuffer(defaultFramebuffer), m_pIdTable(idTable), m_pLocationTable(locationTable),
      m_nMainWidth(mainWidth), m_nMainHeight(mainHeight), m_latestScreen(screen), m_screen(screen) {
    // The caller may pass tables that outlive this object or are shared with others; without one
    // the object makes its own. The rest of the code goes through the plain pointers and need not
    // know which case holds.
    if (!m_pIdTable) {
        m_pOwnIdTable = std::make_unique<std::vector<uint32_t>>();
        m_pIdTable = m_pOwnIdTable.get();
    }
    if (!m_pLocationTable) {
        m_pOwnLocationTable = std::make_unique<std::vector<int32_t>>();
        m_pLocationTable = m_pOwnLocationTable.get();
    }
    // GL may be queried only with a context current on this thread. Otherwise queryContext has to
    // be called later, before the first texture upload or draw.
    if (contextCurrent) queryContext();
    setCurrent(this);
}

// Runs once: later calls return at the flag, so it may be called whenever a context might have
// become current. The flag is set without asking whether GL answered, so a context must be current
// at the first call.
void JCOrvaGL::queryContext() {
    if (m_bContextQueried) return;
    m_bContextQueried = true;
    m_draws.init();
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &m_nMaxTextureSize);
    // Decoders refuse images no texture of this context could hold.
    setMaxImageSide(m_nMaxTextureSize);
    // texImage2D and copyTextureFlipped compare sizes with this limit, and a limit of 0 would
    // refuse every texture that is not empty.
    if (m_nMaxTextureSize <= 0) m_nMaxTextureSize = 4096;
}

// Leaves the current pointer alone when another instance has taken over since. GL objects are not
// deleted here, since that needs a current context; releaseAllGLObjects does it.
JCOrvaGL::~JCOrvaGL() {
    if (s_pCurrent == this) s_pCurrent = nullptr;
}

// Changes the pending geometry under the lock, so another thread may call it. The copy that
// viewport and scissor use stays as it is until takeScreenGeometry.
void JCOrvaGL::setScreenSize(int32_t width, int32_t height) {
    std::lock_guard lock(m_screenLock);
    m_latestScreen.width = width;
    m_latestScreen.height = height;
}

void JCOrvaGL::setScreenScale(float scaleX, float scaleY, float offsetX, float offsetY) {
    std::lock_guard lock(m_screenLock);
    m_latestScreen.scaleX = scaleX;
    m_latestScreen.scaleY = scaleY;
    m_latestScreen.offsetX = offsetX;
    m_latestScreen.offsetY = offsetY;
}

// Sets the pending and the used geometry at once, without waiting for takeScreenGeometry. viewport
// and scissor read m_screen without the lock, so this must not run at the same time as they do.
void JCOrvaGL::setScreenGeometry(const JCScreenGeometry& screen) {
    std::lock_guard lock(m_screenLock);
    m_latestScreen = screen;
    m_screen = screen;
}

// Takes over size, scale and offset as one set, so the calls up to the next take share one
// geometry even if another thread changes it meanwhile. Belongs on the thread that runs viewport
// and scissor.
void JCOrvaGL::takeScreenGeometry() {
    std::lock_guard lock(m_screenLock);
    m_screen = m_latestScreen;
}

// The height enters the vertical placement in viewport and scissor. A new size counts from their
// next call; rectangles already given to GL are not recomputed.
void JCOrvaGL::setMainContextSize(int32_t width, int32_t height) {
    m_nMainWidth = width;
    m_nMainHeight = height;
}

// Mesa skips compiling a text it compiled once before, in any stage or context version, and
// compiles it when the program links instead, reading freed memory when that compile fails.
// Ending each text with this tag keeps the texts of different stages and versions apart.
std::string JCOrvaGL::shaderTextTag(uint32_t type) {
    // For a vertex shader (35633) and a contextVersion() of 30 this is a line break, "// 35633 30"
    // and another line break. The first break keeps the tag off the last source line, which may
    // end in a directive or a comment. getShaderSource rebuilds the same text to strip it, so both
    // must agree.
    return "\n// " + std::to_string(type) + " " + std::to_string(JCDrawValidator::contextVersion()) + "\n";
}

// The length is passed along, so text needs no closing null. glShaderSource copies the characters,
// so the local string may end with this function.
void JCOrvaGL::setTaggedShaderSource(uint32_t shader, uint32_t type, std::string_view text) {
    const std::string source = std::string(text) + shaderTextTag(type);
    const char* tagged = source.c_str();
    const GLint length = GLint(source.size());
    glShaderSource(shader, 1, &tagged, &length);
}

// The caller owns the shader. A name comes back even when the compile failed, so the caller must
// ask for GL_COMPILE_STATUS; 0 means that GL could not create the shader at all.
uint32_t JCOrvaGL::compileTaggedShader(uint32_t type, std::string_view text) {
    const GLuint shader = glCreateShader(type);
    if (!shader) return 0;
    setTaggedShaderSource(shader, type, text);
    glCompileShader(shader);
    return shader;
}

// Counts the names of all kinds that releaseAllGLObjects would delete now; names taken out by a
// delete or a remove call no longer count.
size_t JCOrvaGL::liveNameCount() const {
    size_t total = 0;
    for (const auto& set : m_setNames)
        total += set.size();
    return total;
}

// Script picks the ids and the table grows to the highest one, so kMaxObjectID bounds its memory.
// False means that nothing was stored.
bool JCOrvaGL::storeName(uint32_t id, uint32_t name, Kind kind) {
    if (id > kMaxObjectID) {
        LOGE("JCOrvaGL: object id %u refused (above %u)", id, kMaxObjectID);
        return false;
    }
    // Ids skipped by the growth read as 0, the name for no object. Storing id 5 in an empty table
    // makes six entries, with 0 to 4 unset.
    if (id >= m_pIdTable->size()) m_pIdTable->resize(size_t(id) + 1, 0);
    (*m_pIdTable)[id] = name;
    // The set, not the table, drives releaseAllGLObjects, so an object whose id was given to a
    // newer one is still deleted there. The name 0 is no object and stays out.
    if (name != 0) m_setNames[kind].insert(name);
    return true;
}

// Keeps the first error until getError takes it, as GL does with its own: after GL_INVALID_VALUE a
// later GL_INVALID_OPERATION is dropped.
void JCOrvaGL::setError(uint32_t error) {
    if (m_nError == GL_NO_ERROR) m_nError = error;
}

// Each kind below 32 owns one bit of m_nLoggedKinds and is logged once until releaseAllGLObjects
// clears the bits; a kind of 32 or more has no bit and is logged each time.
void JCOrvaGL::logOnce(uint32_t kind, const char* what, const char* why) {
    // A script that repeats a refused call every frame must not flood the log.
    if (kind < 32 && (m_nLoggedKinds & (1u << kind)) != 0) return;
    if (kind < 32) m_nLoggedKinds |= 1u << kind;
    LOGE("JCOrvaGL::%s refused: %s", what, why);
}

// Draw lets the call go to GL, Skip drops it without an error, and any other verdict drops it,
// records the matching GL error and logs it once per verdict. Callers must not reach GL on false.
bool JCOrvaGL::admitDraw(JCDrawValidator::Verdict verdict, const char* what) {
    if (verdict == JCDrawValidator::Draw) return true;
    if (verdict == JCDrawValidator::Skip) return false;
    setError(JCDrawValidator::errorOf(verdict));
    logOnce(verdict, what, JCDrawValidator::describe(verdict));
    return false;
}

// Gives up the id: the table entry becomes 0 and the name leaves its set, so a second delete of
// the same id finds 0 and does nothing. Kinds share one table, so kind must be the one the object
// was created with, or the name stays in its own set. The caller deletes the GL object.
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
    // The last name asked for on any target, index buffers included; drawArrays drops its draw
    // while this is 0.
    m_nBoundBuffer = name;
    // A target the draws do not follow could resize a buffer behind them.
    if (const uint32_t error = m_draws.checkBufferTarget(target)) return setError(error);
    glBindBuffer(target, name);
    m_draws.bindBuffer(target, name);
}

void JCOrvaGL::bindFramebuffer(uint32_t target, uint32_t framebuffer) {
    // Id 0 means the screen, which on some platforms is a framebuffer object of its own and not
    // GL's name 0.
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
    if (const uint32_t error = m_draws.checkBufferData(target, size, usage)) return setError(error);
    glBufferData(target, size, nullptr, usage);
    // An index buffer starts as zeros, as WebGL's do, so its kept copy is what GL holds.
    if (m_draws.bufferData(target, nullptr, size)) zeroFillBuffer(target, size);
}
// data may be null, which leaves the size reserved without contents. The check comes first, so a
// refused call changes neither GL nor the mirror.
void JCOrvaGL::bufferData(uint32_t target, int32_t size, const void* data, uint32_t usage) {
    if (const uint32_t error = m_draws.checkBufferData(target, size, usage)) return setError(error);
    glBufferData(target, size, data, usage);
    // The mirror is given the same bytes as GL. When it answers true, GL's store is filled with
    // zeros, as in bufferDataSize.
    if (m_draws.bufferData(target, data, size)) zeroFillBuffer(target, size);
}
// A range the check refuses reaches neither side. After a valid one the mirror repeats the write,
// so later index checks see the bytes that GL draws from.
void JCOrvaGL::bufferSubData(uint32_t target, int32_t offset, int32_t size, const void* data) {
    if (const uint32_t error = m_draws.checkBufferSubData(target, offset, size)) return setError(error);
    glBufferSubData(target, offset, size, data);
    m_draws.bufferSubData(target, offset, data, size);
}
// Writes in pieces of the shared block, so that a large buffer needs no allocation of its size: a
// buffer of two and a half blocks takes two full writes and one half. Size 0 writes nothing. The
// buffer must be bound to target with at least size bytes.
void JCOrvaGL::zeroFillBuffer(uint32_t target, int64_t size) {
    std::vector<uint8_t>& block = zeroBlock();
    for (int64_t at = 0; at < size; at += int64_t(block.size())) {
        const int64_t n = std::min<int64_t>(size - at, int64_t(block.size()));
        std::memset(block.data(), 0, size_t(n));
        glBufferSubData(target, GLintptr(at), GLsizeiptr(n), block.data());
    }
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
// Compressed data goes to GL as it is: m_bFlipY is not applied, since its blocks cannot be turned
// over row by row. data must hold size bytes, and GL refuses a size that does not fit the format
// and dimensions.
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

// Shared pattern of the create calls: an id above the limit is refused before GL makes anything,
// since a name the table cannot hold could not be reached again. storeName is called there just
// for its log line, and the comma makes the result 0.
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
    // The mirror has to know the program from its creation, because linkProgram and useProgram
    // later ask it by this name.
    m_draws.createProgram(name);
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
    // GL answers 0 for a type it does not know; then there is no object, and table and set are
    // left as they were.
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

// The mirror drops the buffer while the name still belongs to it; after glDeleteBuffers GL may
// give the same name to a new buffer. An unknown or already deleted id stops at name 0.
void JCOrvaGL::deleteBuffer(uint32_t id) {
    const GLuint name = takeName(id, Buffer);
    if (!name) return;
    m_draws.deleteBuffer(name);
    // GL unbinds a deleted buffer by itself, so the remembered name must go too; drawArrays then
    // drops draws until another buffer is bound.
    if (m_nBoundBuffer == name) m_nBoundBuffer = 0;
    glDeleteBuffers(1, &name);
}
void JCOrvaGL::deleteFramebuffer(uint32_t id) {
    const GLuint name = takeName(id, Framebuffer);
    if (name) glDeleteFramebuffers(1, &name);
}
// GL keeps a program that is in use until another takes its place, but the id is given up at once
// and cannot select it again.
void JCOrvaGL::deleteProgram(uint32_t id) {
    const GLuint name = takeName(id, Program);
    if (!name) return;
    m_draws.deleteProgram(name);
    glDeleteProgram(name);
}
void JCOrvaGL::deleteRenderbuffer(uint32_t id) {
    const GLuint name = takeName(id, Renderbuffer);
    if (name) glDeleteRenderbuffers(1, &name);
}
// A shader still attached to a program lives on in GL until it is detached or the program goes, so
// script may delete its shaders right after linking.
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
    // Noted before the call (GL ES 3 takes this name in any state), so the call is a tail
    // call for every other name.
    m_draws.capability(capability, false);
    glDisable(capability);
}
void JCOrvaGL::disableVertexAttribArray(uint32_t index) {
    if (const uint32_t error = m_draws.checkAttribIndex(index)) return setError(error);
    glDisableVertexAttribArray(index);
    m_draws.enableAttrib(index, false);
}

void JCOrvaGL::drawArrays(uint32_t mode, int32_t first, int32_t count) {
    // Without a bound buffer the draw is dropped silently, as it always was.
    if (!admitDraw(m_draws.checkArrays(first, count, 1), "drawArrays") || m_nBoundBuffer == 0) return;
    glDrawArrays(mode, first, count);
}
void JCOrvaGL::drawElements(uint32_t mode, int32_t count, uint32_t type, int32_t offset) {
    if (!admitDraw(m_draws.checkElements(count, type, offset, 1), "drawElements")) return;
    // offset counts bytes into the bound index buffer; GL takes it in a pointer argument for
    // historical reasons. The check before it covers count, type and offset.
    glDrawElements(mode, count, type, reinterpret_cast<const void*>(intptr_t(offset)));
}
void JCOrvaGL::enable(uint32_t capability) {
    m_draws.capability(capability, true);
    glEnable(capability);
}
void JCOrvaGL::enableVertexAttribArray(uint32_t index) {
    if (const uint32_t error = m_draws.checkAttribIndex(index)) return setError(error);
    glEnableVertexAttribArray(index);
    m_draws.enableAttrib(index, true);
}
void JCOrvaGL::finish() {
    glFinish();
}
void JCOrvaGL::flush() {
    glFlush();
}
// Id 0 detaches whatever is attached there; framebufferTexture2D treats it the same way.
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
// Names other than size and usage answer 0 without a GL call, so they raise no GL error.
int32_t JCOrvaGL::getBufferParameter(uint32_t target, uint32_t name) {
    GLint value = 0;
    if (name == GL_BUFFER_SIZE || name == GL_BUFFER_USAGE) glGetBufferParameteriv(target, name, &value);
    return value;
}

// Tells how many values glGet writes for a name: -1 for a name this version does not know, 0 for a
// list that is empty now. With GL_MAX_DRAW_BUFFERS 4, GL_DRAW_BUFFER3 answers 1 and
// GL_DRAW_BUFFER4 answers -1, although both constants exist.
int32_t JCOrvaGL::parameterValueCount(uint32_t pname, int32_t version) {
    if (version >= 30 && pname >= GL_DRAW_BUFFER0 && pname < GL_DRAW_BUFFER0 + 16) {
        GLint buffers = 0;
        glGetIntegerv(GL_MAX_DRAW_BUFFERS, &buffers);
        return int64_t(pname - GL_DRAW_BUFFER0) < buffers ? 1 : -1;
    }
    const ParameterInfo* info = parameterInfo(pname, version);
    if (!info) return -1;
    if (info->count >= 0) return info->count;
    // The length of a list depends on the driver, so it is asked for at each call; a driver may
    // well report no binary formats at all.
    const GLenum lengthName = info->count == kCompressedFormats     ? GL_NUM_COMPRESSED_TEXTURE_FORMATS
                              : info->count == kShaderBinaryFormats ? GL_NUM_SHADER_BINARY_FORMATS
                                                                    : GL_NUM_PROGRAM_BINARY_FORMATS;
    GLint length = 0;
    glGetIntegerv(lengthName, &length);
    // length stays 0 when GL refuses the query. The lower bound keeps a negative answer from being
    // read as an unknown name.
    return std::max<GLint>(length, 0);
}

// Logs a refused name the first time it is seen, as script may ask each frame. Once
// kMaxRefusedNamesLogged names are stored no further one is logged, which also bounds the set.
int32_t JCOrvaGL::checkedValueCount(uint32_t pname) {
    const int32_t count = parameterValueCount(pname);
    if (count < 0 && m_setRefusedNames.size() < kMaxRefusedNamesLogged &&
        m_setRefusedNames.insert(pname).second)
        LOGE("JCOrvaGL::getParameter refused name 0x%x", pname);
    return count;
}

// r_values is emptied first, so it holds nothing after a refused name (-1) or an empty list (0).
// Otherwise it gets count values as doubles, whatever type GL keeps them in.
int32_t JCOrvaGL::getParameter(uint32_t pname, std::vector<double>& r_values) {
    r_values.clear();
    const int32_t count = checkedValueCount(pname);
    if (count <= 0) return count;
    const ParameterInfo* info = parameterInfo(pname, esVersion());
    // The GL_DRAW_BUFFERi names pass the count check without a table entry, so a null info is
    // normal here and means an integer.
    const ValueKind kind = info ? info->kind : IntValue;
    if (kind == FloatValue) {
        std::vector<GLfloat> values(size_t(count), 0.0f);
        glGetFloatv(pname, values.data());
        r_values.assign(values.begin(), values.end());
    } else if (kind == Int64Value) {
        std::vector<GLint64> values(size_t(count), 0);
        glGetInteger64v(pname, values.data());
        // A double holds integers exactly up to 2^53; larger 64-bit answers are rounded.
        for (GLint64 v : values)
            r_values.push_back(double(v));
    } else {
        std::vector<GLint> values(size_t(count), 0);
        glGetIntegerv(pname, values.data());
        r_values.assign(values.begin(), values.end());
    }
    return count;
}

// Tells two failures apart as GL does. GL_ALPHA with GL_UNSIGNED_SHORT_5_6_5 is a wrong pairing of
// two listed values and gives GL_INVALID_OPERATION; GL_RED with GL_UNSIGNED_BYTE has a format no
// pair uses and gives GL_INVALID_ENUM. A result of 0 means that r_error is set.
int32_t JCOrvaGL::readPixelBytes(uint32_t format, uint32_t type, uint32_t* r_error) {
    bool formatKnown = false, typeKnown = false;
    for (const ReadPair& pair : kReadPairs) {
        if (pair.format == format && pair.type == type) {
            *r_error = GL_NO_ERROR;
            return pair.bytes;
        }
        formatKnown = formatKnown || pair.format == format;
        typeKnown = typeKnown || pair.type == type;
    }
    *r_error = formatKnown && typeKnown ? GL_INVALID_OPERATION : GL_INVALID_ENUM;
    return 0;
}

// programName is GL's own name here, not a script id, so it does not go through glName.
bool JCOrvaGL::getActiveInfo(uint32_t programName, uint32_t index, bool uniform, JCShaderActiveInfo* r_info) {
    char name[255] = {};
    GLsizei length = 0;
    GLint size = 0;
    GLenum type = 0;
    if (uniform)
        glGetActiveUniform(programName, index, sizeof name, &length, &size, &type, name);
    else
        glGetActiveAttrib(programName, index, sizeof name, &length, &size, &type, name);
    // GL leaves length at 0 when index is out of range, so that case ends here with r_info
    // untouched. length leaves out the closing null, so a name takes at most 254 of the 255
    // characters.
    if (length <= 0 || length >= GLsizei(sizeof name)) return false;
    r_info->type = int32_t(type);
    r_info->size = size;
    r_info->name.assign(name, size_t(length));
    return true;
}

// The zeros set beforehand are the answer when GL refuses the types.
JCShaderPrecision JCOrvaGL::getShaderPrecisionFormat(uint32_t shaderType, uint32_t precisionType) {
    GLint range[2] = {0, 0};
    GLint precision = 0;
    glGetShaderPrecisionFormat(shaderType, precisionType, range, &precision);
    return {range[0], range[1], precision};
}

// Answers an empty string for other names and when GL has no text, so the result can be used
// without a null test. GL owns the text it returns; the string is a copy of it.
std::string JCOrvaGL::getString(uint32_t name) {
    if (name != GL_VENDOR && name != GL_RENDERER && name != GL_VERSION &&
        name != GL_SHADING_LANGUAGE_VERSION && name != GL_EXTENSIONS)
        return {};
    const GLubyte* text = glGetString(name);
    return text ? reinterpret_cast<const char*>(text) : "";
}

uint32_t JCOrvaGL::getError() {
    // The wrapper's own error first, as WebGL reports its synthetic errors.
    GLenum error = m_nError;
    m_nError = GL_NO_ERROR;
    // GL is asked just when no own error waits, so a GL error pending at the same time is kept for
    // the next call.
    if (error == GL_NO_ERROR) error = glGetError();
    if (error != GL_NO_ERROR) LOGE("GL_ERROR (0x%x)", error);
    return error;
}
int32_t JCOrvaGL::getFramebufferAttachmentParameter(uint32_t target, uint32_t attachment, uint32_t name) {
    GLint value = 0;
    glGetFramebufferAttachmentParameteriv(target, attachment, name, &value);
    return value;
}
// An unlisted name answers 0 and raises no error. For the listed ones GL writes one value, which
// is what the single GLint has room for.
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
// The length GL reports includes the closing null, so the buffer fits the whole text and the
// second resize drops the rest: a log of 10 characters reports 11 and ends as 10. A program
// without a log, or an unknown id, gives an empty string.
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
// Unlisted names answer 0 without a GL call.
int32_t JCOrvaGL::getShaderParameter(uint32_t shader, uint32_t name) {
    GLint value = 0;
    switch (name) {
    case GL_SHADER_TYPE:
    case GL_DELETE_STATUS:
    case GL_COMPILE_STATUS:
    case GL_INFO_LOG_LENGTH:
        glGetShaderiv(glName(shader), name, &value);
        break;
    case GL_SHADER_SOURCE_LENGTH: {
        // GL's own length would count the tag added by shaderSource, so it is taken from the
        // stripped text. The closing null is counted as GL does: the source "abc" gives 4, and no
        // source gives 0.
        const std::string source = getShaderSource(shader);
        value = source.empty() ? 0 : GLint(source.size() + 1);
        break;
    }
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
// Reads the stored text back and takes off the tag that setTaggedShaderSource put at its end, so
// script does not see it.
std::string JCOrvaGL::getShaderSource(uint32_t shader) {
    const GLuint name = glName(shader);
    GLint length = 0;
    glGetShaderiv(name, GL_SHADER_SOURCE_LENGTH, &length);
    if (length <= 0) return {};
    std::string text(size_t(length), '\0');
    GLsizei written = 0;
    glGetShaderSource(name, length, &written, text.data());
    text.resize(size_t(std::max<GLsizei>(written, 0)));
    // The script gets back the text it gave.
    GLint type = 0;
    glGetShaderiv(name, GL_SHADER_TYPE, &type);
    const std::string tag = shaderTextTag(uint32_t(type));
    // Compares the end before cutting, so a text that does not end in this tag comes back whole.
    if (text.size() >= tag.size() && text.compare(text.size() - tag.size(), tag.size(), tag) == 0)
        text.resize(text.size() - tag.size());
    return text;
}
// Only the filters and the two wrap modes are passed on; another name answers 0 without a GL
// error.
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
    // Just the first component comes back, as an integer: a vector or matrix gives its first
    // element, and GL converts a float value on the way.
    return values[0];
}
// Besides returning the location, files it under the id script chose, which is how the uniform
// calls find it later. An id above the limit still gets its answer but is not filed.
int32_t JCOrvaGL::getUniformLocation(uint32_t program, uint32_t locationId, const char* name) {
    const GLint location = glGetUniformLocation(glName(program), name);
    if (locationId > kMaxObjectID) {
        LOGE("JCOrvaGL: location id %u refused (above %u)", locationId, kMaxObjectID);
        return location;
    }
    // New entries are -1, the location GL ignores without an error, so a uniform call through an
    // id not yet filled has no effect.
    if (locationId >= m_pLocationTable->size()) m_pLocationTable->resize(size_t(locationId) + 1, -1);
    (*m_pLocationTable)[locationId] = location;
    return location;
}
// Unlisted names answer 0 without a GL call; the listed ones have a single value.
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
// Not supported: logs a warning and answers 0 at each call.
int32_t JCOrvaGL::getVertexAttribOffset() {
    LOGW("Can't support webgl getVertexAttribOffset(...) function");
    return 0;
}
void JCOrvaGL::hint(uint32_t target, uint32_t mode) {
    glHint(target, mode);
}
// GL calls a generated name a buffer only once it has been bound, so this is false right after
// createBuffer. Framebuffers, renderbuffers and textures behave the same way in their calls below.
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
    const GLuint name = glName(program);
    glLinkProgram(name);
    // Told after the link, when its result can be asked for; useProgram relies on what the mirror
    // learns here, also when a program is linked again.
    m_draws.linked(name);
}

// Keeps GL's pixel store state in the hands of this class. The byte counts of uploadBytes hold
// only for the alignment set around each upload and for rows without gaps or skips, so script must
// not change either.
void JCOrvaGL::pixelStorei(uint32_t name, int32_t value) {
    switch (name) {
    case GL_UNPACK_ALIGNMENT:
    case GL_PACK_ALIGNMENT:
        // The wrapper owns the alignment: uploads set it around themselves.
        return;
    case kUnpackFlipY:
        // Read by texImage2D and texSubImage2D when they have pixels, and stays in force until
        // script changes it or releaseAllGLObjects clears it.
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

// format and type decide only whether the request is accepted; what is read and handed on is
// always RGBA with one byte per component. The read itself happens within this call, and the
// result goes to m_pixelsCallback with the two ids passed through. A refused request makes no
// callback.
void JCOrvaGL::readPixelsAsync(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t format,
                               uint32_t type, int32_t objectId, int32_t functionId) {
    if (x < 0 || y < 0 || width < 1 || height < 1) return;
    uint32_t error = GL_NO_ERROR;
    if (readPixelBytes(format, type, &error) == 0) {
        if (error == GL_INVALID_OPERATION)
            LOGE("OrvaGL Invalid operation");
        else
            LOGE("OrvaGL Invalid parameter");
        return;
    }
    // Computed in 64 bits, where two positive int32 sizes times 4 still fit. 8192 x 8192 comes to
    // exactly 256 MiB and is accepted; one more row is refused before the allocation.
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * 4;
    if (bytes > kMaxPixelBytes) {
        LOGE("OrvaGL Invalid parameter");
        return;
    }
    std::vector<uint8_t> pixels(bytes);
    // Rows of 4-byte pixels are multiples of 4, so this alignment adds no padding and the vector
    // has the exact size GL writes.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    if (m_pixelsCallback) m_pixelsCallback(std::move(pixels), width, height, objectId, functionId);
}

// WebGL takes the unsized GL_DEPTH_STENCIL here, while GL ES wants a sized format for storage, so
// it is replaced by 24 bits of depth and 8 of stencil.
void JCOrvaGL::renderbufferStorage(uint32_t target, uint32_t internalFormat, int32_t width, int32_t height) {
    glRenderbufferStorage(target, internalFormat == GL_DEPTH_STENCIL ? GL_DEPTH24_STENCIL8 : internalFormat,
                          width, height);
}
void JCOrvaGL::sampleCoverage(float value, bool invert) {
    glSampleCoverage(value, invert);
}

// Script gives the rectangle in its own pixels. For an own framebuffer these are GL's pixels too
// and pass unchanged; for the default framebuffer the rectangle is scaled and moved to where the
// picture lies on the screen.
void JCOrvaGL::scissor(int32_t x, int32_t y, int32_t width, int32_t height) {
    GLint bound = 0;
    // Asks GL instead of remembering the last bind, so the answer is right whoever bound the
    // framebuffer.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    if (uint32_t(bound) != m_nDefaultFramebuffer) {
        glScissor(x, y, width, height);
        return;
    }
    const JCScreenGeometry& s = m_screen;
    // GL counts y from the bottom while offsetY is the gap at the top, so this is the bottom edge
    // of the picture. Screen height 1000, offsetY 100, scaleY 2 and main height 400 give 1000 -
    // 100 - 800 = 100; script's y 10 then becomes 2 * 10 + 100 = 120.
    const float top = float(s.height) - s.offsetY - std::trunc(s.scaleY * float(m_nMainHeight));
    glScissor(screenInt(s.offsetX + s.scaleX * float(x)), screenInt(s.scaleY * float(y) + top),
              screenInt(s.scaleX * float(width)), screenInt(s.scaleY * float(height)));
}

// The tag needs the shader's type, which is asked from GL because script does not pass it. An
// unknown id leaves type 0 and name 0, and GL reports the error.
void JCOrvaGL::shaderSource(uint32_t shader, const char* text, int32_t length) {
    const GLuint name = glName(shader);
    GLint type = 0;
    if (name) glGetShaderiv(name, GL_SHADER_TYPE, &type);
    // A negative length means that text ends at its null; a null text counts as an empty source.
    const std::string_view source =
        text ? std::string_view(text, length >= 0 ? size_t(length) : std::strlen(text)) : std::string_view();
    setTaggedShaderSource(name, uint32_t(type), source);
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

// Counts the bytes GL reads for an upload, and 0 for an unknown format or type or a negative or
// empty size. The last row is counted without padding, since GL does not read beyond it. GL_RGBA
// with GL_UNSIGNED_SHORT_4_4_4_4 at 3 x 2 has rows of 6 bytes at a distance of 8, so 8 + 6 = 14
// bytes.
uint64_t JCOrvaGL::uploadBytes(uint32_t format, uint32_t type, int32_t width, int32_t height) {
    const int32_t bpp = pixelBytes(format, type);
    if (bpp == 0 || width < 0 || height < 0) return 0;
    if (width == 0 || height == 0) return 0;
    const uint64_t row = uint64_t(width) * uint64_t(bpp);
    // RGBA uploads run with alignment 4, every other format with 1.
    const uint64_t align = format == GL_RGBA ? 4 : 1;
    // Rounds the row up to the next multiple of align: 6 becomes 8 for an alignment of 4, and with
    // 1 the row stays as it is.
    const uint64_t stride = (row + align - 1) / align * align;
    return stride * uint64_t(height - 1) + row;
}

// Needs a source that uploadBytes has measured with a result above 0. The copy lives in m_vScratch
// and is good until the next flip, so it must go to GL before that.
const uint8_t* JCOrvaGL::flippedCopy(const void* pixels, uint32_t format, uint32_t type, int32_t width,
                                     int32_t height) {
    // The source may be a replayed nested encoder or an image: flip a copy, never the source.
    const uint64_t bytes = uploadBytes(format, type, width, height);
    const int32_t bpp = pixelBytes(format, type);
    // Row, alignment and distance must be computed as in uploadBytes, as the scratch buffer has
    // the size from there.
    const uint64_t row = uint64_t(width) * uint64_t(bpp);
    const uint64_t align = format == GL_RGBA ? 4 : 1;
    const uint64_t stride = (row + align - 1) / align * align;
    m_vScratch.resize(bytes);
    const auto* src = static_cast<const uint8_t*>(pixels);
    // Copies row by row into the mirrored place, without the padding. For two rows of 6 bytes at
    // distance 8, row 0 goes to byte 8 and row 1 to byte 0, which ends at byte 14, the size of the
    // buffer.
    for (int32_t i = 0; i < height; ++i)
        std::memcpy(m_vScratch.data() + uint64_t(height - 1 - i) * stride, src + uint64_t(i) * stride, row);
    return m_vScratch.data();
}

// Uploads an image, or makes a zero-filled texture when pixels is null. pixelBytes is the number
// of bytes behind pixels and is compared with what GL would read.
void JCOrvaGL::texImage2D(uint32_t target, int32_t level, int32_t internalFormat, int32_t width,
                          int32_t height, int32_t border, uint32_t format, uint32_t type, const void* pixels,
                          size_t pixelBytes) {
    // GL refuses these sizes, but Mesa overruns its stack first for a size of 2^27 or more.
    if (width < 0 || height < 0 || width > m_nMaxTextureSize || height > m_nMaxTextureSize)
        return setError(GL_INVALID_VALUE);
    const uint64_t needed = uploadBytes(format, type, width, height);
    if (pixels) {
        // A needed size of 0 means an unknown format or type or an empty image; with data present
        // it is refused as well, since its length could not be checked. Extra bytes are accepted
        // and not read.
        if (needed == 0 || needed > pixelBytes) {
            LOGE("JCOrvaGL::texImage2D refused: %zu bytes for %dx%d format 0x%x type 0x%x", pixelBytes, width,
                 height, format, type);
            return;
        }
        // One row has nothing to flip. The flip comes after the length check because it reads the
        // whole source.
        if (m_bFlipY && height >= 2) pixels = flippedCopy(pixels, format, type, width, height);
    }
    // Must match the alignment uploadBytes assumed. An RGB image 5 wide has rows of 15 bytes; at
    // alignment 4 GL would step 16, slant the picture and read 31 bytes for two rows where 30 were
    // checked.
    if (format != GL_RGBA) glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (pixels) {
        glTexImage2D(target, level, internalFormat, width, height, border, format, type, pixels);
    } else if (width < 0 || height < 0 || width > m_nMaxTextureSize || height > m_nMaxTextureSize ||
               needed == 0 || needed > kMaxPixelBytes) {
        // GL reports its own error; nothing is allocated for a size it will refuse.
        glTexImage2D(target, level, internalFormat, width, height, border, format, type, nullptr);
    } else {
        // WebGL promises zeros in a texture made without data, while GL leaves its contents
        // undefined, so zeros are uploaded. The block gets at least 4 bytes per pixel, 8 for other
        // types than bytes, and more if needed is larger: RGB bytes at 16 x 16 need 768 and get
        // 1024, RGBA floats at 100 x 100 need 160000 and get that.
        const uint64_t plain = uint64_t(width) * uint64_t(height) * (type == GL_UNSIGNED_BYTE ? 4 : 8);
        const uint64_t bytes = std::max(plain, needed);
        // The shared block serves the smaller sizes; a larger texture gets a vector of its own
        // that is freed right after the upload, so the memory is not held.
        if (bytes <= kZeroBlockBytes) {
            std::vector<uint8_t>& block = zeroBlock();
            std::memset(block.data(), 0, size_t(bytes)); // only what GL reads
            glTexImage2D(target, level, internalFormat, width, height, border, format, type, block.data());
        } else {
            std::vector<uint8_t> block(bytes, 0);
            glTexImage2D(target, level, internalFormat, width, height, border, format, type, block.data());
        }
    }
    // Back to 4, the value that RGBA uploads expect without setting it; each path that changed it
    // must come through here.
    if (format != GL_RGBA) glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

void JCOrvaGL::texSubImage2D(uint32_t target, int32_t level, int32_t xoffset, int32_t yoffset, int32_t width,
                             int32_t height, uint32_t format, uint32_t type, const void* pixels,
                             size_t pixelBytes) {
    // There is no zero fill for a part of a texture: without pixels the call does nothing.
    if (!pixels) return;
    const uint64_t needed = uploadBytes(format, type, width, height);
    if (needed == 0 || needed > pixelBytes) {
        LOGE("JCOrvaGL::texSubImage2D refused: %zu bytes for %dx%d format 0x%x type 0x%x", pixelBytes, width,
             height, format, type);
        return;
    }
    // Turns over the given rows within their own rectangle; yoffset is passed on as it came. That
    // the rectangle lies inside the texture is checked by GL.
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

// Each uniform call takes a location id, translated by glLocation to the GL location that
// getUniformLocation filed. The value goes to the program in use, so useProgram must have selected
// the one the location belongs to.
void JCOrvaGL::uniform1f(uint32_t l, float x) {
    glUniform1f(glLocation(l), x);
}
// In the vector forms n counts array elements, not numbers, so v must hold n times the component
// count: uniform3fv with n 2 reads 6 floats.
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
// n counts matrices, so v must hold 4, 9 or 16 floats for each, depending on the call. t asks GL
// to transpose, which ES 2 refuses unless it is false.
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
    // GL refuses a program that is not linked and keeps the one in use; the draws must know
    // which one that is, so a name they do not know as linked never reaches GL.
    if (!m_draws.usable(name)) return setError(GL_INVALID_OPERATION);
    glUseProgram(name);
    m_draws.useProgram(name);
}
void JCOrvaGL::validateProgram(uint32_t program) {
    glValidateProgram(glName(program));
}
void JCOrvaGL::vertexAttrib1f(uint32_t index, float x) {
    glVertexAttrib1f(index, x);
}
// The constant used for the attribute while its array is disabled. The vector forms read as many
// floats from v as their name says.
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
    // Arguments GL would refuse never reach it, so the pointer GL holds is always the one
    // the draws check; with no buffer bound the offset would be a client address.
    if (const uint32_t error = m_draws.checkAttribPointer(index, size, type, stride, offset)) {
        // The error alone does not say why the call failed, so the missing buffer, a likely slip
        // in script, gets a log line. The kind is VerdictCount, while admitDraw logs under the
        // verdicts themselves.
        if (m_draws.boundBuffer(GL_ARRAY_BUFFER) == 0 && index < uint32_t(kMaxAttribs))
            logOnce(JCDrawValidator::VerdictCount, "vertexAttribPointer", "no array buffer bound");
        return setError(error);
    }
    glVertexAttribPointer(index, size, type, normalized, stride,
                          reinterpret_cast<const void*>(intptr_t(offset)));
    // Recorded after the check and the GL call, and must get the same values as GL: the draw
    // checks work out from it how far each attribute reads. GL ties the pointer to the buffer
    // bound at this moment, so a later bindBuffer does not move it.
    m_draws.attribPointer(index, size, type, stride, offset);
}

// Uses the same mapping as scissor, so a scissor and a viewport with equal arguments cover the
// same part of the screen; a change to one formula belongs in the other too.
void JCOrvaGL::viewport(int32_t x, int32_t y, int32_t width, int32_t height) {
    // An empty viewport is ignored and the previous one stays in force.
    if (width == 0 || height == 0) return;
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    if (uint32_t(bound) != m_nDefaultFramebuffer) {
        glViewport(x, y, width, height);
        return;
    }
    const JCScreenGeometry& s = m_screen;
    const float top = float(s.height) - s.offsetY - std::trunc(s.scaleY * float(m_nMainHeight));
    glViewport(screenInt(s.offsetX + s.scaleX * float(x)), screenInt(s.scaleY * float(y) + top),
               screenInt(s.scaleX * float(width)), screenInt(s.scaleY * float(height)));
}

// pixels must have room for the whole rectangle; readPixelBytes gives the bytes per pixel of the
// pairs that are accepted, and rows are padded to the pack alignment. The caller has to check both
// before this call.
void JCOrvaGL::readPixels(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t format, uint32_t type,
                          void* pixels) {
    glReadPixels(x, y, width, height, format, type, pixels);
}

uint32_t JCOrvaGL::createVertexArray(uint32_t id) {
    if (id > kMaxObjectID) return storeName(id, 0, VertexArray), 0;
    GLuint name = 0;
    glGenVertexArrays(1, &name);
    // Name 0 (no vertex arrays on this context) must not reset the default array's state.
    if (storeName(id, name, VertexArray) && name != 0) m_draws.createVertexArray(name);
    return name;
}
void JCOrvaGL::bindVertexArray(uint32_t id) {
    const uint32_t name = id == 0 ? 0 : glName(id);
    // A name GL does not know leaves the binding, with GL's error.
    if (!m_draws.hasVertexArray(name)) return setError(GL_INVALID_OPERATION);
    glBindVertexArray(name);
    m_draws.bindVertexArray(name);
}
// The mirror forgets the vertex array before GL frees the name for reuse. If it was bound, GL goes
// back to the default one.
void JCOrvaGL::deleteVertexArray(uint32_t id) {
    const GLuint name = takeName(id, VertexArray);
    if (!name) return;
    m_draws.deleteVertexArray(name);
    glDeleteVertexArrays(1, &name);
}
void JCOrvaGL::vertexAttribDivisor(uint32_t index, uint32_t divisor) {
    // ES 2 has no divisors: what the draws assume must be what GL does.
    if (esVersion() < 30) return setError(GL_INVALID_OPERATION);
    if (const uint32_t error = m_draws.checkAttribIndex(index)) return setError(error);
    glVertexAttribDivisor(index, divisor);
    m_draws.attribDivisor(index, divisor);
}
// Judged by the mirror alone: the last bound buffer, which drawArrays also asks for, plays no part
// here. The instance count goes into the check because attributes with a divisor advance per
// instance.
void JCOrvaGL::drawArraysInstanced(uint32_t mode, int32_t first, int32_t count, int32_t instances) {
    if (!admitDraw(m_draws.checkArrays(first, count, instances), "drawArraysInstanced")) return;
    glDrawArraysInstanced(mode, first, count, instances);
}
void JCOrvaGL::drawElementsInstanced(uint32_t mode, int32_t count, uint32_t type, int32_t offset,
                                     int32_t instances) {
    if (!admitDraw(m_draws.checkElements(count, type, offset, instances), "drawElementsInstanced")) return;
    glDrawElementsInstanced(mode, count, type, reinterpret_cast<const void*>(intptr_t(offset)), instances);
}

// Reads the texture textureId through a framebuffer of its own, turns the rows over in memory and
// uploads them to whatever 2D texture is bound, which may be another one. The earlier framebuffer
// and renderbuffer bindings are put back.
void JCOrvaGL::copyTextureFlipped(int32_t width, int32_t height, uint32_t textureId) {
    // Bounds width * height * 4 before the scratch buffer is sized and the pixels are read.
    if (width < 1 || height < 1 || width > m_nMaxTextureSize || height > m_nMaxTextureSize) return;
    GLint oldFramebuffer = 0, oldRenderbuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &oldFramebuffer);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &oldRenderbuffer);
    GLuint framebuffer = 0, renderbuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glGenRenderbuffers(1, &renderbuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, glName(textureId), 0);
    // A name that is no complete texture has nothing to read: the bound texture is left alone
    // rather than given the scratch buffer's old bytes.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        // The scratch buffer is a member, so repeated copies of one size do not allocate it again;
        // it keeps its last contents.
        m_vFlipArray.resize(size_t(width) * size_t(height) * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, m_vFlipArray.data());
        std::vector<uint8_t> rows(size_t(width) * 4);
        // Swaps the outer rows inwards, so half the height is enough. With 5 rows, 0 and 4 change
        // places, then 1 and 3, and row 2 stays where it is.
        for (int32_t i = 0; i < height / 2; ++i) {
            uint8_t* a = m_vFlipArray.data() + size_t(i) * rows.size();
            uint8_t* b = m_vFlipArray.data() + size_t(height - 1 - i) * rows.size();
            std::memcpy(rows.data(), a, rows.size());
            std::memcpy(a, b, rows.size());
            std::memcpy(b, rows.data(), rows.size());
        }
        texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, m_vFlipArray.data(),
                   m_vFlipArray.size());
    }
    // Deleting a bound object makes GL fall back to name 0, so the old bindings are restored after
    // the deletes and not before.
    glDeleteRenderbuffers(1, &renderbuffer);
    glDeleteFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(oldFramebuffer));
    glBindRenderbuffer(GL_RENDERBUFFER, GLuint(oldRenderbuffer));
}

void JCOrvaGL::texStorage2D(uint32_t target, int32_t levels, uint32_t internalFormat, int32_t width,
                            int32_t height) {
    glTexStorage2D(target, levels, internalFormat, width, height);
}

// Replays the commands that script recorded in an array buffer. An unknown id, or an entry whose
// m_nType is not 1, is ignored without an error.
void JCOrvaGL::runCommandBuffer(int32_t arrayBufferId) {
    JCArrayBufferEntry* entry = m_pArrayBuffers ? m_pArrayBuffers->getEntry(arrayBufferId) : nullptr;
    if (!entry || entry->m_nType != 1) return;
    // A running reader must not be re-pointed under its own decoding: refuse before asking.
    if (entry->m_pReader && entry->m_pReader->m_bRunning)
        return JCOrvaGLDispatch::refuseNested("encoder already running");
    JCCommandEncoderBuffer* reader = entry->getCommandReader();
    // The commands run within this call and may change any GL state; what follows in the outer
    // stream sees that state.
    if (reader) JCOrvaGLDispatch::dispatchNested(*reader);
}

// Brings GL and this object back to a fresh start. It works from the live name sets, so it also
// reaches objects whose id has since been reused. The context must be current.
void JCOrvaGL::releaseAllGLObjects() {
    m_bFlipY = false;
    m_nBoundBuffer = 0;
    // GL only marks a program for deletion while it is in use, so it is taken out of use first and
    // can go at once.
    glUseProgram(0);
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
    glBindVertexArray(0);
    // The default vertex array keeps its attribute state in GL; start its copy afresh.
    GLint attribs = 0;
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attribs);
    // Covers no more attributes than the context has, since a higher index would raise a GL error,
    // and no more than kMaxAttribs. Divisors exist from ES 3 on. The default vertex array must be
    // bound, as these calls act on the bound one.
    for (GLint i = 0; i < std::min<GLint>(attribs, kMaxAttribs); ++i) {
        glDisableVertexAttribArray(GLuint(i));
        if (esVersion() >= 30) glVertexAttribDivisor(GLuint(i), 0);
    }
    // Comes after GL's own state is back at its start, so that the mirror begins again in step
    // with it.
    m_draws.reset();
    // Each glGetError call takes one error, so the loop runs until none is left; the next getError
    // then does not report something that happened before the reset.
    while (glGetError() != GL_NO_ERROR) {
    }
    m_nError = GL_NO_ERROR;
    // Messages logged once before may appear again after the reset.
    m_nLoggedKinds = 0;
}

// Takes a name out of the set without deleting the GL object, for a name someone else deletes or
// takes over; releaseAllGLObjects then leaves it alone. It expects GL's name, not a script id, and
// does not touch the id table. The calls below do the same for the other kinds.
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
