// The performance overlay: its series registry through the real script globals (ids from
// script, history, names, the internal bars), its drawing over a real headless context (the
// game's GL state as it was afterwards, pixels read back), the mode-2 road of PerfAddData and
// PerfUpdateDt through commands 69 and 70, and the whole engine drawing it in both modes.
#include "support/EngineHost.h"
#include "support/HeadlessGL.h"
#include "support/JSTestContext.h"

#include "core/JCQuarnRender.h"
#include "core/JCSystemConfig.h"
#include "core/JCTime.h"
#include "core/quarnRuntime.h"
#include "host/test/CapturingSystemLog.h"
#include "render/JCOrvaGL.h"
#include "render/JCPerfDataRender.h"
#include "render/JCPerfHUD.h"
#include "render/JCRegister.h"
#include "render/JCWebGLPlus.h"
#include "render/PerfData.h"
#include "render/perfBarData.h"

#include <GLES3/gl3.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace orva::test {
namespace {

// The registry is process-wide: every test starts from the built-in series at scale 1 and
// leaves the overlay hidden.
struct FreshOverlay {
    FreshOverlay() { reset(); }
    ~FreshOverlay() { reset(); }
    static void reset() {
        JCPerfHUD::setOverlayScale(1.0f);
        JCPerfHUD::init();
        if (JCQuarnRender* render = JCQuarnRender::instance()) render->setPerfShowValue(0);
    }
};

PerfData* line(int32_t id) {
    return dynamic_cast<PerfData*>(JCPerfHUD::getData(id));
}
perfBarData* bars(int32_t id) {
    return dynamic_cast<perfBarData*>(JCPerfHUD::getData(id));
}
std::vector<int16_t> ids(std::initializer_list<int16_t> list) {
    return std::vector<int16_t>(list);
}

struct ModeOne {
    ModeOne() { systemConfig().m_nThreadMode = 1; }
    ~ModeOne() { systemConfig().m_nThreadMode = 2; }
};

TEST(PerfRegistry, SeriesIdsFromScriptAreBounded) {
    ModeOne mode;
    FreshOverlay fresh;
    JSTestContext js;
    host::CapturingSystemLog log;
    js.eval("PerfAddData(3, 0xFF00FF00, 1, 0); PerfUpdateDt(3, 7);");
    ASSERT_NE(line(3), nullptr);
    struct Case {
        const char* id;
        const char* shown; // as the message prints it
    } cases[] = {
        {"-1", "-1"},
        {"256", "256"},
        {"300", "300"},
        {"65539", "65539"}, // 3 once cut to 16 bits
        {"-65533", "-65533"},
        {"2147483647", "2147483647"},
        {"-2147483648", "-2147483648"},
        {"1e12", "2147483647"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        log.clear();
        js.eval(std::string("PerfAddData(") + c.id + ", 0xFFFFFFFF, 5, 0);");
        EXPECT_TRUE(log.contains(std::string("CPerfHUD::AddData超出最大数量 max=256,cur=") + c.shown));
        js.eval(std::string("PerfUpdateDt(") + c.id + ", 99);");
        EXPECT_TRUE(log.contains(std::string("JCPerfHUD::updateData超出最大数量 max=256,cur=") + c.shown));
        JCPerfHUD::delData(int32_t(std::stoll(c.shown)));
        EXPECT_EQ(JCPerfHUD::drawList(), ids({0, 1, 2, 3}));
        ASSERT_NE(line(3), nullptr);
        EXPECT_EQ(line(3)->values(), std::vector<float>{7});
        EXPECT_EQ(line(3)->m_nColour, 0xFF00FF00u);
        EXPECT_EQ(line(3)->m_fScale, 1.0f);
    }
    EXPECT_EQ(js.lastException(), "");
    // The top id is in the table.
    js.eval("PerfAddData(255, 0xFFFFFFFF, 1, 0); PerfUpdateDt(255, 1);");
    ASSERT_NE(line(255), nullptr);
    EXPECT_EQ(line(255)->values(), std::vector<float>{1});
}

TEST(PerfRegistry, LineSeriesHistoriesNamesAndScales) {
    ModeOne mode;
    FreshOverlay fresh;
    JSTestContext js;
    host::CapturingSystemLog log;
    js.eval("PerfShow(2); PerfShow(2);");
    EXPECT_EQ(JCPerfHUD::drawList(), ids({0, 1, 2}));
    ASSERT_NE(line(0), nullptr);
    EXPECT_EQ(line(0)->m_strName, "PHUD_FRAME_DELAY");
    EXPECT_EQ(line(1)->m_nColour, 0xFFFF0000u);
    EXPECT_EQ(line(2)->m_fScale, 2.0f);

    js.eval("PerfAddData(9, 0xFF0000FF, 1.5, 3); for (var i = 0; i < 150; ++i) PerfUpdateDt(9, i);");
    ASSERT_NE(line(9), nullptr);
    EXPECT_EQ(line(9)->m_strName, "");
    EXPECT_EQ(line(9)->m_fScale, 3.0f); // overlay scale times the series' own
    EXPECT_EQ(line(9)->m_fAlert, 3.0f);
    const std::vector<float> kept = line(9)->values();
    ASSERT_EQ(kept.size(), 100u);
    EXPECT_EQ(kept.front(), 50.0f);
    EXPECT_EQ(kept.back(), 149.0f);

    // An existing series keeps its name and values; scale and colour are set again.
    js.eval("PerfAddData(0, 0xFF112233, 4, 0);");
    EXPECT_EQ(line(0)->m_strName, "PHUD_FRAME_DELAY");
    EXPECT_EQ(line(0)->m_nColour, 0xFF112233u);
    EXPECT_EQ(line(0)->m_fScale, 8.0f);
    EXPECT_EQ(JCPerfHUD::drawList(), ids({0, 1, 2, 9}));

    // Any PerfShow starts over with the built-in series only.
    js.eval("PerfShow(0);");
    EXPECT_EQ(JCPerfHUD::drawList(), ids({0, 1, 2}));
    EXPECT_EQ(line(9), nullptr);
    EXPECT_EQ(line(0)->m_fScale, 0.0f);
    EXPECT_EQ(js.lastException(), "");
}

TEST(PerfRegistry, InternalBarsInstallOnceAndGo) {
    ModeOne mode;
    FreshOverlay fresh;
    JSTestContext js;
    host::CapturingSystemLog log;
    js.eval("quarnConfig.showInternalPerfBar(1, 0);");
    EXPECT_EQ(JCPerfHUD::drawList(), ids({0, 1, 2, 3, 4, 5, 6}));
    const struct {
        int32_t id;
        const char* name;
        uint32_t colour;
    } expected[] = {{3, "jsbar", 0x6600FF00},
                    {4, "renderbar", 0x66FF0000},
                    {5, "jswait", 0x66003300},
                    {6, "glwait", 0x66330000}};
    for (const auto& e : expected) {
        ASSERT_NE(bars(e.id), nullptr) << e.id;
        EXPECT_EQ(bars(e.id)->m_strName, e.name);
        EXPECT_EQ(bars(e.id)->m_nColour, e.colour);
        EXPECT_EQ(bars(e.id)->m_fScale, 10.0f);
    }
    js.eval("quarnConfig.showInternalPerfBar(1, 3); PerfUpdateDt(3, 5);");
    for (const auto& e : expected) {
        EXPECT_TRUE(log.contains("已经存在数据了 " + std::to_string(e.id) + " , " + e.name)) << e.id;
        EXPECT_EQ(bars(e.id)->m_fScale, 10.0f); // the first series stays
    }
    EXPECT_EQ(bars(3)->entryCount(), 0u); // a value for a bar series changes nothing
    EXPECT_EQ(JCPerfHUD::drawList(), ids({0, 1, 2, 3, 4, 5, 6}));
    js.eval("quarnConfig.showInternalPerfBar(0, 0);");
    EXPECT_EQ(JCPerfHUD::drawList(), ids({0, 1, 2}));
    EXPECT_EQ(JCPerfHUD::getData(3), nullptr);
}

// ---- drawing ----

// A frame driver of thread mode 1 without a script runtime over a headless context: each
// renderFrame is a display frame, and the overlay draws after it.
struct OverlayDriver {
    explicit OverlayDriver(int size, bool forceES2 = false) : gl(size, size, 1.0f, forceES2) {
        if (!gl.ok()) return;
        webgl.init(1);
        render =
            std::make_unique<JCQuarnRender>(&webgl, &registers, size, size, gl.view().defaultFramebuffer());
    }
    ~OverlayDriver() {
        if (render) render->perfRender()->release();
        render.reset();
    }
    void show(float scale) {
        JCPerfHUD::setOverlayScale(scale);
        JCPerfHUD::init();
        render->setPerfShowValue(scale);
    }
    ModeOne mode;
    FreshOverlay fresh;
    HeadlessGL gl;
    JCWebGLPlus webgl;
    JCRegister registers{32};
    std::unique_ptr<JCQuarnRender> render;
};

// Everything of GL state a game could find changed, read without changing any of it (the
// default vertex array's attributes are read by binding it and putting the game's back).
std::vector<int64_t> glStateOf(bool es3) {
    std::vector<int64_t> out;
    auto ints = [&](GLenum name, int n) {
        GLint v[4] = {};
        glGetIntegerv(name, v);
        for (int i = 0; i < n; ++i)
            out.push_back(v[i]);
    };
    const GLenum one[] = {GL_CURRENT_PROGRAM,     GL_ARRAY_BUFFER_BINDING, GL_ELEMENT_ARRAY_BUFFER_BINDING,
                          GL_FRAMEBUFFER_BINDING, GL_RENDERBUFFER_BINDING, GL_BLEND_SRC_RGB,
                          GL_BLEND_DST_RGB,       GL_BLEND_SRC_ALPHA,      GL_BLEND_DST_ALPHA,
                          GL_BLEND_EQUATION_RGB,  GL_BLEND_EQUATION_ALPHA, GL_DEPTH_FUNC,
                          GL_DEPTH_WRITEMASK,     GL_STENCIL_WRITEMASK,    GL_STENCIL_FUNC,
                          GL_ACTIVE_TEXTURE,      GL_TEXTURE_BINDING_2D,   GL_CULL_FACE_MODE,
                          GL_FRONT_FACE,          GL_UNPACK_ALIGNMENT,     GL_PACK_ALIGNMENT};
    for (GLenum name : one)
        ints(name, 1);
    ints(GL_VIEWPORT, 4);
    ints(GL_SCISSOR_BOX, 4);
    GLboolean mask[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    for (GLboolean b : mask)
        out.push_back(b);
    for (GLenum cap : {GL_BLEND, GL_CULL_FACE, GL_DEPTH_TEST, GL_SCISSOR_TEST, GL_STENCIL_TEST, GL_DITHER})
        out.push_back(glIsEnabled(cap));
    auto attribs = [&] {
        for (GLuint a = 0; a < 2; ++a) {
            for (GLenum name : {GL_VERTEX_ATTRIB_ARRAY_ENABLED, GL_VERTEX_ATTRIB_ARRAY_SIZE,
                                GL_VERTEX_ATTRIB_ARRAY_TYPE, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED,
                                GL_VERTEX_ATTRIB_ARRAY_STRIDE, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING}) {
                GLint v = 0;
                glGetVertexAttribiv(a, name, &v);
                out.push_back(v);
            }
            if (es3) {
                for (GLenum name : {GL_VERTEX_ATTRIB_ARRAY_DIVISOR, GL_VERTEX_ATTRIB_ARRAY_INTEGER}) {
                    GLint v = 0;
                    glGetVertexAttribiv(a, name, &v);
                    out.push_back(v);
                }
            }
            void* pointer = nullptr;
            glGetVertexAttribPointerv(a, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
            out.push_back(int64_t(reinterpret_cast<intptr_t>(pointer)));
        }
    };
    attribs();
    if (es3) {
        ints(GL_DRAW_FRAMEBUFFER_BINDING, 1);
        ints(GL_READ_FRAMEBUFFER_BINDING, 1);
        GLint vao = 0;
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
        out.push_back(vao);
        glBindVertexArray(0);
        ints(GL_ELEMENT_ARRAY_BUFFER_BINDING, 1);
        attribs();
        glBindVertexArray(GLuint(vao));
    }
    return out;
}

GLuint gameProgram() {
    auto shader = [](GLenum type, const char* text) {
        const GLuint s = glCreateShader(type);
        glShaderSource(s, 1, &text, nullptr);
        glCompileShader(s);
        return s;
    };
    const GLuint p = glCreateProgram();
    glAttachShader(p, shader(GL_VERTEX_SHADER, "attribute vec4 aPos; void main() { gl_Position = aPos; }"));
    glAttachShader(
        p, shader(GL_FRAGMENT_SHADER,
                  "precision mediump float; void main() { gl_FragColor = vec4(0.0, 0.0, 1.0, 1.0); }"));
    glLinkProgram(p);
    return p;
}

Rgba at(const std::vector<uint8_t>& shot, int width, int x, int y) {
    const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 4;
    return Rgba{shot[i], shot[i + 1], shot[i + 2], 255};
}

void clearRed(HeadlessGL& gl) {
    gl.bindDefault();
    glDisable(GL_SCISSOR_TEST);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

struct StateCase {
    const char* name;
    bool forceES2;
    bool ownVertexArray; // a vertex array of the game's bound (ES 3)
    bool ownFramebuffer; // the game left its own framebuffer bound
    bool integerAttrib;  // the default array's attribute 0 set as integers (ES 3)
};

// The game leaves a state of its own, a frame with the overlay runs, and every piece of
// state reads back as the game left it, with no GL error.
void checkStateKept(const StateCase& c, int esVersion) {
    {
        SCOPED_TRACE(c.name);
        OverlayDriver d(600, c.forceES2);
        QUARN_REQUIRE_GL(d.gl);
        ASSERT_EQ(d.render->orvaGL()->esVersion() >= 30, esVersion >= 30);
        const bool es3 = esVersion >= 30;
        d.show(1);
        d.render->renderFrame(); // the ring and the program exist from here
        clearRed(d.gl);
        GLuint buffers[3];
        glGenBuffers(3, buffers);
        for (GLuint b : buffers) {
            glBindBuffer(GL_ARRAY_BUFFER, b);
            glBufferData(GL_ARRAY_BUFFER, 256, nullptr, GL_STATIC_DRAW);
        }
        const GLuint program = gameProgram();
        glUseProgram(program);
        // The default array's attribute 0: disabled, pointing somewhere of the game's.
        glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
        if (es3 && c.integerAttrib) {
            glVertexAttribIPointer(0, 3, GL_SHORT, 6, reinterpret_cast<void*>(2));
            glVertexAttribDivisor(0, 2);
            glEnableVertexAttribArray(0);
        } else {
            glVertexAttribPointer(0, 3, GL_SHORT, GL_TRUE, 6, reinterpret_cast<void*>(2));
            if (es3) glVertexAttribDivisor(0, 1);
        }
        GLuint vao = 0;
        if (es3 && c.ownVertexArray) {
            glGenVertexArrays(1, &vao);
            glBindVertexArray(vao);
            glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
            glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, reinterpret_cast<void*>(4));
            glEnableVertexAttribArray(0);
        }
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[2]);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[2]);
        GLuint fbo = 0, rb = 0;
        if (c.ownFramebuffer) {
            glGenRenderbuffers(1, &rb);
            glBindRenderbuffer(GL_RENDERBUFFER, rb);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA4, 600, 600);
            glGenFramebuffers(1, &fbo);
            glBindFramebuffer(GL_FRAMEBUFFER, fbo);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
            glClearColor(0, 0, 1, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            // Reading from the view while drawing into the game's own.
            if (es3) glBindFramebuffer(GL_READ_FRAMEBUFFER, d.gl.view().defaultFramebuffer());
        }
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_DST_ALPHA, GL_SRC_COLOR);
        glBlendEquationSeparate(GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT);
        glEnable(GL_CULL_FACE);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_SCISSOR_TEST);
        glScissor(1, 2, 3, 4);
        glViewport(5, 6, 70, 80);
        glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        const std::vector<int64_t> before = glStateOf(es3);

        d.render->renderFrame();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(glStateOf(es3), before);
        EXPECT_GT(d.render->perfRender()->lastDrawCalls(), 0);
        if (c.ownFramebuffer) {
            // The game's framebuffer got nothing of the overlay.
            GLubyte px[4] = {};
            const GLint previous = GLint(fbo);
            glBindFramebuffer(GL_FRAMEBUFFER, fbo);
            glReadPixels(150, 449, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
            EXPECT_EQ(px[2], 255);
            EXPECT_EQ(px[0], 0);
            glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
        }
        // The view's own framebuffer got it.
        EXPECT_NEAR(d.gl.pixel(150, 150)[0], 153, 2);
        glBindFramebuffer(GL_FRAMEBUFFER, d.gl.view().defaultFramebuffer());
        if (vao) glDeleteVertexArrays(1, &vao);
        if (es3) glBindVertexArray(0);
        glDeleteFramebuffers(1, &fbo);
        glDeleteRenderbuffers(1, &rb);
        glDeleteBuffers(3, buffers);
        glDeleteProgram(program);
        glUseProgram(0);
        while (glGetError() != GL_NO_ERROR) {
        }
    }
}

TEST(PerfOverlayGL, TheGameFindsItsGLStateAsItLeftIt) {
    const StateCase cases[] = {
        {"game vertex array and framebuffer", false, true, true, false},
        {"default vertex array, integer attribute 0", false, false, false, true},
        {"default vertex array, game framebuffer", false, false, true, false},
    };
    for (const StateCase& c : cases)
        checkStateKept(c, 32);
}

TEST(PerfOverlayGL, TheGameFindsItsGLStateAsItLeftItOnES2) {
    if (std::getenv("QUARN_ES2_CHILD")) return checkStateKept({"ES 2 context", true, false, true, false}, 20);
    // Mesa offers ES 3.2 for an ES 2 request unless told otherwise before the process's first
    // context: the check runs in a child told so.
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    const std::string command = "QUARN_ES2_CHILD=1 MESA_GLES_VERSION_OVERRIDE=2.0 '" + std::string(self) +
                                "' --gtest_filter=PerfOverlayGL.TheGameFindsItsGLStateAsItLeftItOnES2 2>&1";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string output;
    std::array<char, 4096> chunk;
    while (size_t got = fread(chunk.data(), 1, chunk.size(), child))
        output.append(chunk.data(), got);
    EXPECT_EQ(pclose(child), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// 600 x 600: the graph covers x and y 100 to 500; its bottom edge is row 500.
TEST(PerfOverlayGL, BarsLinesAndBackgroundShowInAScreenshot) {
    OverlayDriver d(600);
    QUARN_REQUIRE_GL(d.gl);
    d.show(1);
    JCPerfHUD::addData(20, 0xFFFFFFFF, 1, 0);
    JCPerfHUD::updateData(20, 50.5f); // one value draws nothing
    JCPerfHUD::addData(21, 0xFFFFFFFF, 1, 0);
    for (float v : {120.5f, 120.5f})
        JCPerfHUD::updateData(21, v); // two values: one segment ending at the right edge
    ASSERT_NE(JCPerfHUD::AddData(std::make_unique<perfBarData>(10, 0xCC00FF00, "test bars", 1.0f)), nullptr);
    const double now = getTickCountMs();
    // Two seconds back: half way along the time line, 0 to 100 ms tall.
    JCPerfHUD::addBarEntry(10, now - 2000, 0, 100);
    JCPerfHUD::addBarEntry(10, now - 1000, 0, 100);
    clearRed(d.gl);
    d.render->renderFrame();
    const std::vector<uint8_t> shot = d.gl.view().snapshot();

    EXPECT_EQ(at(shot, 600, 50, 50), (Rgba{255, 0, 0, 255})); // outside the graph: the game's frame
    EXPECT_EQ(at(shot, 600, 550, 300), (Rgba{255, 0, 0, 255}));
    const Rgba background = at(shot, 600, 150, 150); // 0x66000000 over red
    EXPECT_NEAR(background[0], 153, 2);
    EXPECT_EQ(background[1], 0);
    // The reference line at 0: opaque 0x336633 along the bottom edge.
    bool bottomLine = false;
    for (int y = 498; y <= 501; ++y)
        bottomLine |= at(shot, 600, 300, y) == Rgba{0x33, 0x66, 0x33, 255};
    EXPECT_TRUE(bottomLine);
    // The two-value series: white from graph x 396 to 400 at 120.5 above the bottom.
    EXPECT_EQ(at(shot, 600, 498, 379), (Rgba{255, 255, 255, 255}));
    EXPECT_NE(at(shot, 600, 480, 379), (Rgba{255, 255, 255, 255}));
    // The one-value series drew nothing at its height.
    EXPECT_NE(at(shot, 600, 498, 449), (Rgba{255, 255, 255, 255}));
    // The first entry's bar: about 200 px into the graph, rows 400 to 500, green over the
    // background; nothing like it just beside.
    int greenest = 0;
    for (int x = 295; x <= 306; ++x)
        greenest = std::max(greenest, int(at(shot, 600, x, 430)[1]));
    EXPECT_GT(greenest, 150);
    EXPECT_EQ(at(shot, 600, 280, 430)[1], 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // Hidden again: the next frame draws none of it.
    d.render->setPerfShowValue(0);
    clearRed(d.gl);
    d.render->renderFrame();
    EXPECT_EQ(d.gl.pixel(150, 150), (Rgba{255, 0, 0, 255}));
}

TEST(PerfOverlayGL, ReferenceLinesFollowTheOverlayScale) {
    OverlayDriver d(600);
    QUARN_REQUIRE_GL(d.gl);
    d.show(2); // the first frame's series hold one value each: they draw nothing yet
    clearRed(d.gl);
    d.render->renderFrame();
    const std::vector<uint8_t> shot = d.gl.view().snapshot();
    const Rgba background = at(shot, 600, 300, 150);
    // A line on a pixel edge lands on the row above or below it.
    auto lineAt = [&](int above) {
        return at(shot, 600, 300, 500 - above) != background || at(shot, 600, 300, 499 - above) != background;
    };
    for (int above : {0, 20, 32, 66, 100, 200, 334})
        EXPECT_TRUE(lineAt(above)) << above;
    for (int above : {10, 16, 40, 50, 167, 300, 390})
        EXPECT_FALSE(lineAt(above)) << above;
}

TEST(PerfOverlayGL, ReleaseRebuildsAndAProgramThatFailsDrawsNothing) {
    OverlayDriver d(600);
    QUARN_REQUIRE_GL(d.gl);
    host::CapturingSystemLog log;
    d.show(1);
    JCPerfDataRender* overlay = d.render->perfRender();
    d.render->renderFrame();
    ASSERT_TRUE(overlay->buffersCreated());
    const uint32_t firstBuffer = overlay->m_vBuffers[0];
    EXPECT_TRUE(glIsBuffer(firstBuffer));
    d.render->clearAllData(); // releases the overlay's GL objects with the rest
    EXPECT_FALSE(overlay->buffersCreated());
    EXPECT_FALSE(glIsBuffer(firstBuffer));
    EXPECT_EQ(overlay->program(), 0u);
    clearRed(d.gl);
    d.render->renderFrame();
    EXPECT_TRUE(overlay->buffersCreated());
    EXPECT_NE(overlay->program(), 0u);
    EXPECT_NEAR(d.gl.pixel(150, 150)[0], 153, 2);

    overlay->release();
    overlay->m_strFragmentText = "precision mediump float; void main() { nonsense; }";
    for (int i = 0; i < 3; ++i) {
        clearRed(d.gl);
        d.render->renderFrame();
    }
    EXPECT_EQ(log.count("JCGpuProgram::checkCompile Could not compile shader PS"), 1u); // not every frame
    EXPECT_EQ(d.gl.pixel(150, 150), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    overlay->release();
    overlay->m_strFragmentText =
        "\nprecision mediump float;\nuniform vec4 color;\nvoid main(){\n    gl_FragColor = color;\n}";
    clearRed(d.gl);
    d.render->renderFrame();
    EXPECT_NEAR(d.gl.pixel(150, 150)[0], 153, 2);
}

// Mode 2: the globals do not touch the registry from the script thread; their entries follow
// the script's own commands in the frame buffer and take effect when the renderer runs them.
TEST(PerfOverlayModeTwo, EntriesTravelAsCommandsAfterTheScriptsOwn) {
    systemConfig().m_nThreadMode = 2;
    FreshOverlay fresh;
    HeadlessGL gl(64, 64);
    QUARN_REQUIRE_GL(gl);
    JCWebGLPlus::releaseInstance();
    JCWebGLPlus* webgl = JCWebGLPlus::getInstance();
    webgl->init(2);
    auto render = std::make_shared<JCQuarnRender>(webgl, nullptr, 64, 64, gl.view().defaultFramebuffer());
    JCQuarnRender::setInstance(render);
    host::CapturingSystemLog log;
    {
        JSTestContext js;
        js.eval("var enc = new Int32Array(64); enc[0] = 1;"
                "orvagl.setRootCommandEncoder(webglPlus.createArrayBufferRef(enc.buffer, 1, false, 0).id);"
                "function f2i(f) { return new Int32Array(new Float32Array([f]).buffer)[0]; }"
                // The script's own value for 30 comes before the series exists.
                "enc.set([70, 30, f2i(1), 69, 65539, 0, f2i(1), f2i(0)], 1); enc[0] = 9;"
                "PerfAddData(30, 0xFF00FF00, 0.5, 2); PerfUpdateDt(30, 7); PerfUpdateDt(300, 1);"
                "PerfAddData(-1, 0, 1, 0);");
        EXPECT_EQ(js.evalNumber("enc[0]"), 1);
        EXPECT_EQ(js.lastException(), "");
    }
    EXPECT_EQ(JCPerfHUD::getData(30), nullptr); // nothing yet: the commands wait for the renderer
    EXPECT_FALSE(log.contains("超出最大数量"));
    auto bits = [](float f) {
        int32_t i;
        std::memcpy(&i, &f, 4);
        return i;
    };
    std::vector<int32_t> words(render->frameBuffers().frameBuffer().used() / 4);
    std::memcpy(words.data(), render->frameBuffers().frameBuffer().data(), words.size() * 4);
    EXPECT_EQ(
        words,
        (std::vector<int32_t>{
            70,         30,      bits(1), 69, 65539,   0,  bits(1), bits(0), 69, 30, int32_t(0xFF00FF00),
            bits(0.5f), bits(2), 70,      30, bits(7), 70, 300,     bits(1), 69, -1, 0,
            bits(1),    bits(0)}));
    double frameTime = 0, fps = 0;
    render->swapFrame(-1, 0, frameTime, fps);
    render->renderFrame();
    ASSERT_NE(line(30), nullptr);
    EXPECT_EQ(line(30)->values(), std::vector<float>{7});
    EXPECT_EQ(line(30)->m_nColour, 0xFF00FF00u);
    EXPECT_EQ(line(30)->m_fScale, 0.5f);
    EXPECT_EQ(line(30)->m_fAlert, 2.0f);
    EXPECT_TRUE(log.contains("JCPerfHUD::updateData超出最大数量 max=256,cur=300"));
    EXPECT_TRUE(log.contains("CPerfHUD::AddData超出最大数量 max=256,cur=-1"));
    EXPECT_TRUE(log.contains("CPerfHUD::AddData超出最大数量 max=256,cur=65539"));
    EXPECT_EQ(JCPerfHUD::getData(3), nullptr); // not 65539 cut to 16 bits
    EXPECT_EQ(JCPerfHUD::drawList(), ids({0, 1, 2, 30}));
    // The frame driver fed its own series with that frame.
    EXPECT_EQ(line(0)->values().size(), 1u);
    EXPECT_EQ(line(1)->values().size(), 1u);
    render->perfRender()->release();
    JCQuarnRender::setInstance(nullptr);
    render.reset();
    JCWebGLPlus::releaseInstance();
}

// ---- the whole engine ----

const char* kGame =
    "var enc = new Int32Array(256);"
    "orvagl.setRootCommandEncoder(webglPlus.createArrayBufferRef(enc.buffer, 1, false, 0).id);"
    "function f2i(f) { return new Int32Array(new Float32Array([f]).buffer)[0]; }"
    // Each frame: the view's framebuffer cleared red.
    "var frame = [136, 0x8D40, 0, 174, 0x0C11, 150, f2i(1), f2i(0), f2i(0), f2i(1), 149, 0x4000];"
    "quarn.setOnDraw(function () { enc.set(frame, 1); enc[0] = frame.length + 1; });"
    "PerfShow(1); PerfAddData(40, 0xFFFFFFFF, 1, 0);"
    "quarn.setOnFrame(function () { PerfUpdateDt(40, 150.5); });"
    "console.log('ready');";

class PerfOverlayEngine : public ::testing::TestWithParam<int> {};

TEST_P(PerfOverlayEngine, TheOverlayDrawsOverTheGamesFrame) {
    FreshOverlay fresh;
    EngineHost::Options o;
    o.threadMode = GetParam();
    o.widthPoints = 600;
    o.heightPoints = 600;
    o.files = {{"game/index.js", kGame}};
    EngineHost host(o);
    ASSERT_TRUE(host.runUntilLogged("ready"));
    ASSERT_TRUE(host.runUntil([] {
        PerfData* series = line(40);
        return series && series->values().size() >= 3 && line(2) && !line(2)->values().empty();
    }));
    host.runFrames(3);
    ASSERT_NE(JCQuarnRender::instance(), nullptr);
    EXPECT_EQ(JCQuarnRender::instance()->perfShowValue(), 1.0f);
    EXPECT_FALSE(line(0)->values().empty());
    EXPECT_FALSE(line(1)->values().empty());
    const std::vector<uint8_t> shot = host.view().snapshot();
    ASSERT_EQ(shot.size(), size_t(600) * 600 * 4);
    EXPECT_EQ(at(shot, 600, 50, 50), (Rgba{255, 0, 0, 255}));
    EXPECT_NEAR(at(shot, 600, 150, 150)[0], 153, 2);
    EXPECT_EQ(at(shot, 600, 150, 150)[1], 0);
    // The script's series: 150.5 above the graph bottom, along the whole width once full.
    EXPECT_EQ(at(shot, 600, 498, 349), (Rgba{255, 255, 255, 255}));

    // The internal bars are fed by the frames: the script's and the renderer's work, and in
    // thread mode 2 the two sides' waits for each other.
    host.eval("quarnConfig.showInternalPerfBar(1, 0)");
    const bool twoThreads = GetParam() == 2;
    EXPECT_TRUE(host.runUntil([&] {
        return bars(3) && bars(3)->entryCount() > 2 && bars(4)->entryCount() > 2 &&
               (!twoThreads || (bars(5)->entryCount() > 2 && bars(6)->entryCount() > 2));
    }));
    if (!twoThreads) {
        EXPECT_EQ(bars(5)->entryCount(), 0u);
        EXPECT_EQ(bars(6)->entryCount(), 0u);
    }
    host.runFrames(2);
    EXPECT_EQ(at(host.view().snapshot(), 600, 50, 50), (Rgba{255, 0, 0, 255}));
}

// A reload keeps the registry, but the new context's start drops what the series measured.
TEST_P(PerfOverlayEngine, AScriptStartKeepsTheSeriesAndDropsTheirMeasures) {
    FreshOverlay fresh;
    EngineHost::Options o;
    o.threadMode = GetParam();
    o.files = {{"game/index.js", "var enc = new Int32Array(256);"
                                 "orvagl.setRootCommandEncoder("
                                 "webglPlus.createArrayBufferRef(enc.buffer, 1, false, 0).id);"
                                 "quarn.setOnDraw(function () {});"
                                 "console.log('ready');"}};
    EngineHost host(o);
    ASSERT_TRUE(host.runUntilLogged("ready"));
    host.eval("PerfAddData(41, 0xFF00FFFF, 2, 0), PerfUpdateDt(41, 7), PerfUpdateDt(41, 8), 1");
    ASSERT_TRUE(host.runUntil([] { return line(41) && line(41)->values() == std::vector<float>{7, 8}; }));
    host.eval("quarnConfig.showInternalPerfBar(1, 0), 1");
    ASSERT_TRUE(host.runUntil([] { return bars(3) && bars(3)->entryCount() > 10; }));

    host.runtime().reloadUrl();
    ASSERT_TRUE(host.runUntil([&] { return host.log().count("ready") == 2; }));
    {
        std::lock_guard<std::recursive_mutex> guard(JCPerfHUD::lock());
        PerfData* series = line(41);
        ASSERT_NE(series, nullptr);
        EXPECT_TRUE(series->values().empty());
        EXPECT_EQ(series->m_nColour, 0xFF00FFFFu);
        EXPECT_EQ(series->m_fScale, 2.0f);
        // The script's bars: only the new context's first frame or two.
        ASSERT_NE(bars(3), nullptr);
        EXPECT_LE(bars(3)->entryCount(), 3u);
    }
    EXPECT_EQ(JCPerfHUD::drawList(), ids({0, 1, 2, 41, 3, 4, 5, 6}));
    host.eval("PerfUpdateDt(41, 9), 1");
    EXPECT_TRUE(host.runUntil([] { return line(41)->values() == std::vector<float>{9}; }));
}

INSTANTIATE_TEST_SUITE_P(ThreadModes, PerfOverlayEngine, ::testing::Values(1, 2));

} // namespace
} // namespace orva::test
