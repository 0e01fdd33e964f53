// State queries over the whole glGet name list of GL ES 2.0 and the ES 3.0 additions, against
// a raw glGet in the same context: every name the context's version knows answers as many
// values as GL writes, with GL's values, through the wrapper and through the orvagl query
// methods; names GL does not know are refused and logged once. The ES 2 context runs in a
// child process, since Mesa fixes the version it offers once per process.
#include "RenderFixture.h"

#include "core/JCSystemConfig.h"
#include "host/test/CapturingSystemLog.h"
#include "render/JCWebGLPlus.h"
#include "render/JSOrvaGL.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace orva::test {
namespace {

// The ES 2.0 glGet table.
const GLenum kES2Names[] = {
    GL_ACTIVE_TEXTURE,
    GL_ALIASED_LINE_WIDTH_RANGE,
    GL_ALIASED_POINT_SIZE_RANGE,
    GL_ALPHA_BITS,
    GL_ARRAY_BUFFER_BINDING,
    GL_BLEND,
    GL_BLEND_COLOR,
    GL_BLEND_DST_ALPHA,
    GL_BLEND_DST_RGB,
    GL_BLEND_EQUATION_ALPHA,
    GL_BLEND_EQUATION_RGB,
    GL_BLEND_SRC_ALPHA,
    GL_BLEND_SRC_RGB,
    GL_BLUE_BITS,
    GL_COLOR_CLEAR_VALUE,
    GL_COLOR_WRITEMASK,
    GL_COMPRESSED_TEXTURE_FORMATS,
    GL_CULL_FACE,
    GL_CULL_FACE_MODE,
    GL_CURRENT_PROGRAM,
    GL_DEPTH_BITS,
    GL_DEPTH_CLEAR_VALUE,
    GL_DEPTH_FUNC,
    GL_DEPTH_RANGE,
    GL_DEPTH_TEST,
    GL_DEPTH_WRITEMASK,
    GL_DITHER,
    GL_ELEMENT_ARRAY_BUFFER_BINDING,
    GL_FRAMEBUFFER_BINDING,
    GL_FRONT_FACE,
    GL_GENERATE_MIPMAP_HINT,
    GL_GREEN_BITS,
    GL_IMPLEMENTATION_COLOR_READ_FORMAT,
    GL_IMPLEMENTATION_COLOR_READ_TYPE,
    GL_LINE_WIDTH,
    GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS,
    GL_MAX_CUBE_MAP_TEXTURE_SIZE,
    GL_MAX_FRAGMENT_UNIFORM_VECTORS,
    GL_MAX_RENDERBUFFER_SIZE,
    GL_MAX_TEXTURE_IMAGE_UNITS,
    GL_MAX_TEXTURE_SIZE,
    GL_MAX_VARYING_VECTORS,
    GL_MAX_VERTEX_ATTRIBS,
    GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS,
    GL_MAX_VERTEX_UNIFORM_VECTORS,
    GL_MAX_VIEWPORT_DIMS,
    GL_NUM_COMPRESSED_TEXTURE_FORMATS,
    GL_NUM_SHADER_BINARY_FORMATS,
    GL_PACK_ALIGNMENT,
    GL_POLYGON_OFFSET_FACTOR,
    GL_POLYGON_OFFSET_FILL,
    GL_POLYGON_OFFSET_UNITS,
    GL_RED_BITS,
    GL_RENDERBUFFER_BINDING,
    GL_SAMPLE_ALPHA_TO_COVERAGE,
    GL_SAMPLE_BUFFERS,
    GL_SAMPLE_COVERAGE,
    GL_SAMPLE_COVERAGE_INVERT,
    GL_SAMPLE_COVERAGE_VALUE,
    GL_SAMPLES,
    GL_SCISSOR_BOX,
    GL_SCISSOR_TEST,
    GL_SHADER_BINARY_FORMATS,
    GL_SHADER_COMPILER,
    GL_STENCIL_BACK_FAIL,
    GL_STENCIL_BACK_FUNC,
    GL_STENCIL_BACK_PASS_DEPTH_FAIL,
    GL_STENCIL_BACK_PASS_DEPTH_PASS,
    GL_STENCIL_BACK_REF,
    GL_STENCIL_BACK_VALUE_MASK,
    GL_STENCIL_BACK_WRITEMASK,
    GL_STENCIL_BITS,
    GL_STENCIL_CLEAR_VALUE,
    GL_STENCIL_FAIL,
    GL_STENCIL_FUNC,
    GL_STENCIL_PASS_DEPTH_FAIL,
    GL_STENCIL_PASS_DEPTH_PASS,
    GL_STENCIL_REF,
    GL_STENCIL_TEST,
    GL_STENCIL_VALUE_MASK,
    GL_STENCIL_WRITEMASK,
    GL_SUBPIXEL_BITS,
    GL_TEXTURE_BINDING_2D,
    GL_TEXTURE_BINDING_CUBE_MAP,
    GL_UNPACK_ALIGNMENT,
    GL_VIEWPORT,
};

// What ES 3.0 adds to it (DRAW_BUFFERi are added per context, up to MAX_DRAW_BUFFERS).
const GLenum kES3Names[] = {
    GL_COPY_READ_BUFFER_BINDING,
    GL_COPY_WRITE_BUFFER_BINDING,
    GL_FRAGMENT_SHADER_DERIVATIVE_HINT,
    GL_MAJOR_VERSION,
    GL_MAX_3D_TEXTURE_SIZE,
    GL_MAX_ARRAY_TEXTURE_LAYERS,
    GL_MAX_COLOR_ATTACHMENTS,
    GL_MAX_COMBINED_FRAGMENT_UNIFORM_COMPONENTS,
    GL_MAX_COMBINED_UNIFORM_BLOCKS,
    GL_MAX_COMBINED_VERTEX_UNIFORM_COMPONENTS,
    GL_MAX_DRAW_BUFFERS,
    GL_MAX_ELEMENT_INDEX,
    GL_MAX_ELEMENTS_INDICES,
    GL_MAX_ELEMENTS_VERTICES,
    GL_MAX_FRAGMENT_INPUT_COMPONENTS,
    GL_MAX_FRAGMENT_UNIFORM_BLOCKS,
    GL_MAX_FRAGMENT_UNIFORM_COMPONENTS,
    GL_MAX_PROGRAM_TEXEL_OFFSET,
    GL_MAX_SAMPLES,
    GL_MAX_SERVER_WAIT_TIMEOUT,
    GL_MAX_TEXTURE_LOD_BIAS,
    GL_MAX_TRANSFORM_FEEDBACK_INTERLEAVED_COMPONENTS,
    GL_MAX_TRANSFORM_FEEDBACK_SEPARATE_ATTRIBS,
    GL_MAX_TRANSFORM_FEEDBACK_SEPARATE_COMPONENTS,
    GL_MAX_UNIFORM_BLOCK_SIZE,
    GL_MAX_UNIFORM_BUFFER_BINDINGS,
    GL_MAX_VARYING_COMPONENTS,
    GL_MAX_VERTEX_OUTPUT_COMPONENTS,
    GL_MAX_VERTEX_UNIFORM_BLOCKS,
    GL_MAX_VERTEX_UNIFORM_COMPONENTS,
    GL_MIN_PROGRAM_TEXEL_OFFSET,
    GL_MINOR_VERSION,
    GL_NUM_EXTENSIONS,
    GL_NUM_PROGRAM_BINARY_FORMATS,
    GL_PACK_ROW_LENGTH,
    GL_PACK_SKIP_PIXELS,
    GL_PACK_SKIP_ROWS,
    GL_PIXEL_PACK_BUFFER_BINDING,
    GL_PIXEL_UNPACK_BUFFER_BINDING,
    GL_PRIMITIVE_RESTART_FIXED_INDEX,
    GL_PROGRAM_BINARY_FORMATS,
    GL_RASTERIZER_DISCARD,
    GL_READ_BUFFER,
    GL_READ_FRAMEBUFFER_BINDING,
    GL_SAMPLER_BINDING,
    GL_TEXTURE_BINDING_2D_ARRAY,
    GL_TEXTURE_BINDING_3D,
    GL_TRANSFORM_FEEDBACK_ACTIVE,
    GL_TRANSFORM_FEEDBACK_BINDING,
    GL_TRANSFORM_FEEDBACK_BUFFER_BINDING,
    GL_TRANSFORM_FEEDBACK_PAUSED,
    GL_UNIFORM_BUFFER_BINDING,
    GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT,
    GL_UNPACK_IMAGE_HEIGHT,
    GL_UNPACK_ROW_LENGTH,
    GL_UNPACK_SKIP_IMAGES,
    GL_UNPACK_SKIP_PIXELS,
    GL_UNPACK_SKIP_ROWS,
    GL_VERTEX_ARRAY_BINDING,
};

// Names no GL ES context knows: desktop-only state, a made-up number, 0.
const GLenum kUnknownNames[] = {0x0BA6 /* MODELVIEW_MATRIX */, 0x0B24 /* LINE_STIPPLE */, 0x12345, 0};

// The number of values a raw glGetIntegerv writes for name: the last slot two different fill
// patterns do not both keep.
int rawValueCount(GLenum name) {
    int written = 0;
    for (GLint fill : {GLint(0x5eadbeef), GLint(-0x1234567)}) {
        std::vector<GLint> values(1024, fill);
        glGetIntegerv(name, values.data());
        for (int i = int(values.size()) - 1; i >= 0; --i) {
            if (values[size_t(i)] != fill) {
                written = std::max(written, i + 1);
                break;
            }
        }
    }
    return written;
}

// GL itself refuses each of these names.
void expectGLRefuses(const std::vector<GLenum>& names) {
    for (GLenum name : names) {
        GLint values[64] = {};
        glGetIntegerv(name, values);
        EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM)) << "name 0x" << std::hex << name;
    }
}

// One context: the render layer in thread mode 1 and the orvagl object, its queries answered
// inline.
class QueryContext {
public:
    explicit QueryContext(bool forceES2) : gl(64, 64, 1.0f, forceES2) {
        systemConfig().m_nThreadMode = 1;
        JCWebGLPlus::releaseInstance();
        JCWebGLPlus::getInstance()->init(1);
        if (!gl.ok()) return;
        orva = std::make_unique<JCOrvaGL>(64, 64, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          gl.view().defaultFramebuffer());
        orvagl = std::make_unique<JSOrvaGL>();
    }
    ~QueryContext() {
        orvagl.reset();
        orva.reset();
        JCWebGLPlus::releaseInstance();
        systemConfig().m_nThreadMode = JCSystemConfig::THREAD_MODE_DOUBLE;
    }

    // Every name of the lists for this context's version answers what a raw glGet answers.
    void checkKnownNames(const std::vector<GLenum>& names) {
        const bool es3 = orva->esVersion() >= 30;
        for (GLenum name : names) {
            SCOPED_TRACE(testing::Message() << "name 0x" << std::hex << name);
            while (glGetError() != GL_NO_ERROR) {
            }
            const int count = rawValueCount(name);
            ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "GL does not know the name";
            std::vector<GLint> ints(size_t(count) + 1, 0);
            std::vector<GLfloat> floats(size_t(count) + 1, 0);
            std::vector<GLint64> longs(size_t(count) + 1, 0);
            std::vector<GLboolean> bools(size_t(count) + 1, 0);
            glGetIntegerv(name, ints.data());
            glGetFloatv(name, floats.data());
            glGetBooleanv(name, bools.data());
            if (es3) glGetInteger64v(name, longs.data());

            EXPECT_EQ(orva->parameterValueCount(name), count);
            std::vector<double> values;
            ASSERT_EQ(orva->getParameter(name, values), count);
            ASSERT_EQ(values.size(), size_t(count));
            for (int i = 0; i < count; ++i) {
                const double v = values[size_t(i)];
                EXPECT_TRUE(v == double(ints[size_t(i)]) || float(v) == floats[size_t(i)] ||
                            (es3 && v == double(longs[size_t(i)])))
                    << "value " << i << ": " << v;
            }
            // The script's queries answer the first value (0 for an empty list).
            EXPECT_EQ(orvagl->getParameter(int32_t(name)), ints[0]);
            EXPECT_EQ(orvagl->getIntegerv(int32_t(name)), ints[0]);
            EXPECT_EQ(orvagl->getFloatv(int32_t(name)), double(floats[0]));
            EXPECT_EQ(orvagl->getBooleanv(int32_t(name)), bools[0] != 0);
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        }
    }

    // Names the wrapper refuses answer 0 everywhere.
    void checkRefusedNames(const std::vector<GLenum>& names) {
        for (GLenum name : names) {
            SCOPED_TRACE(testing::Message() << "name 0x" << std::hex << name);
            std::vector<double> values{1.0};
            EXPECT_EQ(orva->parameterValueCount(name), -1);
            EXPECT_EQ(orva->getParameter(name, values), -1);
            EXPECT_TRUE(values.empty());
            EXPECT_EQ(orvagl->getParameter(int32_t(name)), 0);
            EXPECT_EQ(orvagl->getIntegerv(int32_t(name)), 0);
            EXPECT_EQ(orvagl->getFloatv(int32_t(name)), 0);
            EXPECT_FALSE(orvagl->getBooleanv(int32_t(name)));
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "a refused name reached GL";
        }
    }

    std::vector<GLenum> es2Names() const { return {std::begin(kES2Names), std::end(kES2Names)}; }
    std::vector<GLenum> es3Names() const {
        std::vector<GLenum> names(std::begin(kES3Names), std::end(kES3Names));
        GLint drawBuffers = 0;
        glGetIntegerv(GL_MAX_DRAW_BUFFERS, &drawBuffers);
        for (GLint i = 0; i < drawBuffers; ++i)
            names.push_back(GL_DRAW_BUFFER0 + GLenum(i));
        return names;
    }

    HeadlessGL gl;
    std::unique_ptr<JCOrvaGL> orva;
    std::unique_ptr<JSOrvaGL> orvagl;
};

// Some state away from its defaults, so the answers are not all zeros.
void setSomeState() {
    glEnable(GL_BLEND);
    glBlendColor(0.25f, 0.5f, 0.75f, 1.0f);
    glViewport(1, 2, 30, 40);
    glLineWidth(1.0f);
    glPolygonOffset(2.0f, 3.0f);
    glStencilMask(0x0f);
}

TEST(StateQueries, EveryES3NameAnswersWhatGLAnswers) {
    QueryContext c(false);
    QUARN_REQUIRE_GL(c.gl);
    ASSERT_GE(c.orva->esVersion(), 30);
    setSomeState();
    c.checkKnownNames(c.es2Names());
    c.checkKnownNames(c.es3Names());
    c.checkRefusedNames({std::begin(kUnknownNames), std::end(kUnknownNames)});
    expectGLRefuses({std::begin(kUnknownNames), std::end(kUnknownNames)});
    // DRAW_BUFFERi past MAX_DRAW_BUFFERS is not a name this context knows.
    GLint drawBuffers = 0;
    glGetIntegerv(GL_MAX_DRAW_BUFFERS, &drawBuffers);
    if (drawBuffers < 16) c.checkRefusedNames({GL_DRAW_BUFFER0 + GLenum(drawBuffers)});
    glDisable(GL_BLEND);
}

// Runs in a child process with the context version forced to 2.0 (see below).
void checkES2Context() {
    QueryContext c(true);
    QUARN_REQUIRE_GL(c.gl);
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    ASSERT_EQ(std::string(version).rfind("OpenGL ES 2.0", 0), 0u) << version;
    ASSERT_EQ(c.orva->esVersion(), 20);
    setSomeState();
    c.checkKnownNames(c.es2Names());
    // ES 3 names are not names of this version: refused without asking GL.
    c.checkRefusedNames(c.es3Names());
    c.checkRefusedNames({std::begin(kUnknownNames), std::end(kUnknownNames)});
    expectGLRefuses({std::begin(kUnknownNames), std::end(kUnknownNames)});
    expectGLRefuses({GL_MAJOR_VERSION, GL_MINOR_VERSION, GL_MAX_ELEMENT_INDEX});
}

TEST(StateQueries, EveryES2NameAnswersWhatGLAnswers) {
    if (std::getenv("QUARN_ES2_CHILD")) return checkES2Context();
    // Mesa offers an ES 3.2 context for an ES 2 request unless told otherwise before the
    // first context of the process: the check runs in a child told so.
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    const std::string command = "QUARN_ES2_CHILD=1 MESA_GLES_VERSION_OVERRIDE=2.0 '" + std::string(self) +
                                "' --gtest_filter=StateQueries.EveryES2NameAnswersWhatGLAnswers 2>&1";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string output;
    std::array<char, 4096> chunk;
    while (size_t got = fread(chunk.data(), 1, chunk.size(), child))
        output.append(chunk.data(), got);
    const int status = pclose(child);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(StateQueries, ARefusedNameIsLoggedOnce) {
    QueryContext c(false);
    QUARN_REQUIRE_GL(c.gl);
    host::CapturingSystemLog log;
    std::vector<double> values;
    for (int i = 0; i < 3; ++i) {
        c.orva->getParameter(0x12345, values);
        c.orvagl->getParameter(0x12345);
        c.orvagl->getIntegerv(0x12345);
    }
    c.orvagl->getFloatv(0x0BA6);
    EXPECT_EQ(log.count("JCOrvaGL::getParameter refused name 0x12345"), 1u);
    EXPECT_EQ(log.count("JCOrvaGL::getParameter refused name 0xba6"), 1u);
}

} // namespace
} // namespace orva::test
