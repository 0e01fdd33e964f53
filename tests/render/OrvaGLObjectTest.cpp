// The script object orvagl in a real JS context over a headless ES 3 context: its answers in
// thread mode 1 (queries run inline), the mode-2 answer table (queries handed to a render
// loop on the GL thread while the script thread waits), the program cache, pixel read-back
// through the root encoder, and the ids after a context restart.
#include "RenderFixture.h"
#include "support/JSTestContext.h"

#include "core/JCQuarnRender.h"
#include "core/JCSystemConfig.h"
#include "host/test/CapturingSystemLog.h"
#include "render/JCGpuProgram.h"
#include "render/JCGpuProgramTemplate.h"
#include "render/JCWebGLPlus.h"
#include "render/JSOrvaGL.h"

#include <atomic>
#include <thread>

namespace orva::test {
namespace {

// Both attributes and all four elements of uColors are read, so the compiler has no reason to drop
// any. The program queries below count on that: 2 active attributes, and uColors reported with
// size 4.
const char* kVS = "attribute vec4 aPos; attribute vec2 aUV; varying vec2 vUV;\n"
                  "void main() { vUV = aUV; gl_Position = aPos; }\n";
const char* kFS = "precision mediump float; varying vec2 vUV; uniform vec4 uColors[4];\n"
                  "void main() { gl_FragColor = uColors[0] + uColors[1] + uColors[2] + uColors[3] + "
                  "vec4(vUV, 0.0, 0.0); }\n";

// Wraps shader text in a single-quoted script literal. Raw newlines would end the literal and
// quotes would close it, so both are escaped; a backslash goes through as it is, so pass text
// without one.
std::string jsText(const char* text) {
    std::string out = "'";
    for (const char* p = text; *p; ++p) {
        if (*p == '\n')
            out += "\\n";
        else if (*p == '\'')
            out += "\\'";
        else
            out += *p;
    }
    return out + "'";
}

// The render layer of a thread mode, a GL context on this thread and (optionally) a script
// context over it.
class OrvaScript {
public:
    // The thread mode is set before the old JCWebGLPlus instance is dropped and a new one is
    // initialised with it. The script context comes last, so its globals start over a finished
    // render layer.
    explicit OrvaScript(int mode, bool withScript = true) : gl(64, 64) {
        systemConfig().m_nThreadMode = mode;
        JCWebGLPlus::releaseInstance();
        JCWebGLPlus* webgl = JCWebGLPlus::getInstance();
        webgl->init(mode);
        // Without a GL context orva and js stay null, so each test runs QUARN_REQUIRE_GL before it
        // touches either of them.
        if (!gl.ok()) return;
        orva = std::make_unique<JCOrvaGL>(64, 64, webgl->table(JCWebGLPlus::RenderTable), &images, nullptr,
                                          nullptr, &registers, webgl, gl.view().defaultFramebuffer());
        webgl->bindUniformSetters(orva.get());
        if (withScript) js = std::make_unique<JSTestContext>();
    }
    // Tears down in reverse: the script context goes first, then the GL objects while the wrapper
    // and the GL context still exist, then the wrapper and the JCWebGLPlus instance it was given.
    // The thread mode is process-wide, so it goes back to THREAD_MODE_DOUBLE for whichever test
    // runs next.
    ~OrvaScript() {
        js.reset();
        if (orva) orva->releaseAllGLObjects();
        images.clearAllImages();
        orva.reset();
        JCWebGLPlus::releaseInstance();
        systemConfig().m_nThreadMode = JCSystemConfig::THREAD_MODE_DOUBLE;
    }
    // Declared first and so destroyed last: the context outlives the images, the registers and the
    // wrapper. The wrapper holds pointers to images and registers, which is why orva stands after
    // them.
    HeadlessGL gl;
    JCImageManager images;
    JCRegister registers{32};
    std::unique_ptr<JCOrvaGL> orva;
    std::unique_ptr<JSTestContext> js;
};

// In mode 1 the script and the direct GL calls share this thread and its context, so each answer
// can be compared with what GL itself reports or was just told.
TEST(OrvaGLObject, LimitsAndStateQueriesInModeOne) {
    OrvaScript s(1);
    QUARN_REQUIRE_GL(s.gl);
    JSTestContext& js = *s.js;
    GLint maxTexture = 0, attribs = 0, viewport[4] = {}, dims[2] = {};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attribs);
    // Four different values, so a swapped or dropped element of the array answer would show.
    glViewport(1, 2, 30, 40);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
    EXPECT_EQ(js.evalNumber("orvagl.getIntegerv(3379)"), maxTexture);
    EXPECT_EQ(js.evalNumber("orvagl.getParameter(3379)"), maxTexture);
    EXPECT_EQ(js.evalNumber("orvagl.getIntegerv(34921)"), attribs);
    EXPECT_EQ(js.evalString("orvagl.getIntegerArrayv(2978).join()"), "1,2,30,40");
    EXPECT_EQ(js.evalString("orvagl.getIntegerArrayv(3386).join()"),
              std::to_string(dims[0]) + "," + std::to_string(dims[1]));
    // A name that GL does not know gives an empty array, not null, so script can read its length
    // without a check.
    EXPECT_EQ(js.evalString("JSON.stringify(orvagl.getIntegerArrayv(1))"), "[]");
    glEnable(GL_BLEND);
    EXPECT_TRUE(js.evalBool("orvagl.getBooleanv(0x0BE2) && orvagl.isEnabled(0x0BE2)"));
    glDisable(GL_BLEND);
    EXPECT_FALSE(js.evalBool("orvagl.isEnabled(0x0BE2)"));
    // Fractions that a float holds exactly, so join() prints them without rounding digits.
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    EXPECT_EQ(js.evalString("orvagl.getFloatArrayv(0x0C22).join()"), "0.25,0.5,0.75,1");
    EXPECT_EQ(js.evalString("orvagl.getFloatArrayv(0x0B70).join()"), "0,1");
    EXPECT_EQ(js.evalNumber("orvagl.getFloatv(0x0B73)"), 1); // DEPTH_CLEAR_VALUE
    EXPECT_EQ(js.evalNumber("orvagl.getThreadMode()"), 1);
    EXPECT_NE(js.evalString("orvagl.getStringEx(0x1F02)"), "");
    EXPECT_EQ(js.evalString("orvagl.getStringEx(12345)"), "");
    // A list longer than any fixed slot answers its first value; a name GL ES does not know
    // (a desktop 16-value matrix) is refused.
    GLint formats = 0;
    glGetIntegerv(GL_NUM_COMPRESSED_TEXTURE_FORMATS, &formats);
    // One element more than the driver reports, so list[0] exists, as 0, even when there are no
    // compressed formats.
    std::vector<GLint> list(size_t(formats) + 1, 0);
    glGetIntegerv(GL_COMPRESSED_TEXTURE_FORMATS, list.data());
    EXPECT_EQ(js.evalNumber("orvagl.getParameter(0x86A3)"), list[0]);
    EXPECT_EQ(js.evalNumber("orvagl.getIntegerv(0x86A3)"), list[0]);
    for (const char* script : {"orvagl.getParameter(0x0BA6)", "orvagl.getFloatv(0x0BA6)"})
        EXPECT_EQ(js.evalNumber(script), 0) << script;
    EXPECT_EQ(js.evalString("JSON.stringify(orvagl.getFloatArrayv(0x0BA6))"), "[]");
    EXPECT_EQ(js.evalString("JSON.stringify(orvagl.getIntegerArrayv(0x86A3))"), "[]");
    // glGetError hands back one recorded error per call, so it is called until none is left; the
    // unknown names asked for above may have recorded some.
    while (glGetError() != GL_NO_ERROR) {
    }
}

TEST(OrvaGLObject, ES3NamesAnswerFromScript) {
    OrvaScript s(1);
    QUARN_REQUIRE_GL(s.gl);
    JSTestContext& js = *s.js;
    // Limits and versions differ between drivers, so the expected values are read from the context
    // instead of being written down here.
    auto integer = [](GLenum name) {
        GLint v = 0;
        glGetIntegerv(name, &v);
        return v;
    };
    // The last two rows test the script type along with the value: getBooleanv has to answer a
    // real boolean, where 0 would print as "number 0".
    struct Case {
        const char* script;
        std::string expected;
    } cases[] = {
        {"orvagl.getParameter(0x8D57)", std::to_string(integer(GL_MAX_SAMPLES))},
        {"orvagl.getIntegerv(0x821B) + '.' + orvagl.getIntegerv(0x821C)",
         std::to_string(integer(GL_MAJOR_VERSION)) + "." + std::to_string(integer(GL_MINOR_VERSION))},
        {"orvagl.getParameter(0x821D)", std::to_string(integer(GL_NUM_EXTENSIONS))},
        {"orvagl.getIntegerv(0x8073)", std::to_string(integer(GL_MAX_3D_TEXTURE_SIZE))},
        {"typeof orvagl.getFloatv(0x84FD) + ' ' + (orvagl.getFloatv(0x84FD) > 0)", "number true"},
        {"typeof orvagl.getBooleanv(0x8D69) + ' ' + orvagl.getBooleanv(0x8D69)", "boolean false"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(js.evalString(c.script), c.expected) << c.script;
    EXPECT_GE(integer(GL_MAJOR_VERSION), 3);
    // The table above saw this switch at its initial false; turning it on shows that the answer
    // follows the GL state and is not a constant.
    glEnable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
    EXPECT_TRUE(js.evalBool("orvagl.getBooleanv(0x8D69)"));
    glDisable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
}

// The Ex queries take shader texts instead of a program object. The script object keeps the last
// template, program and define text, and a query with the same three texts is answered from them.
TEST(OrvaGLObject, ProgramQueriesThroughTheCache) {
    OrvaScript s(1);
    QUARN_REQUIRE_GL(s.gl);
    JSTestContext& js = *s.js;
    host::CapturingSystemLog log;
    js.eval("var vs = " + jsText(kVS) + ", fs = " + jsText(kFS) + ";");
    EXPECT_GE(js.evalNumber("orvagl.getAttribLocationEx(vs, fs, '', 'aUV')"), 0);
    // Looked up after the first query and used to read the cache fields directly, since script has
    // no view of them.
    JSOrvaGL* orvagl = JSOrvaGL::peekInstance();
    ASSERT_NE(orvagl, nullptr);
    // Kept only for comparison: the next query asks for another attribute of the same texts and
    // must find this same template, with its program still built just once.
    JCGpuProgramTemplate* first = orvagl->m_pCachedTemplate.get();
    EXPECT_GE(js.evalNumber("orvagl.getAttribLocationEx(vs, fs, '', 'aPos')"), 0);
    EXPECT_EQ(orvagl->m_pCachedTemplate.get(), first);
    EXPECT_EQ(orvagl->m_pCachedProgram->m_nBuildCount, 1);
    EXPECT_EQ(js.evalNumber("orvagl.getAttribLocationEx(vs, fs, '', 'missing')"), -1);
    // Another define text rebuilds; going back rebuilds again.
    js.eval("orvagl.getAttribLocationEx(vs, fs, '#define X 1\\n', 'aPos')");
    EXPECT_EQ(orvagl->m_strCachedDefine, "#define X 1\n");
    js.eval("orvagl.getAttribLocationEx(vs, fs, '', 'aPos')");
    EXPECT_EQ(orvagl->m_strCachedDefine, "");
    EXPECT_EQ(orvagl->m_pCachedProgram->m_nBuildCount, 1);

    EXPECT_EQ(js.evalNumber("orvagl.getProgramParameterEx(vs, fs, '', 35721)"), 2); // ACTIVE_ATTRIBUTES
    EXPECT_EQ(js.evalNumber("orvagl.getProgramParameterEx(vs, fs, '', 35714)"), 1); // LINK_STATUS
    // An array counts as one active uniform: GL reports the four vec4 values as type 35666, size
    // 4, under the name of the first element. The result stays in the script variable u for the
    // write test that follows.
    EXPECT_EQ(js.evalString("var u = orvagl.getActiveUniformEx(vs, fs, '', 0);"
                            "u.type + ',' + u.size + ',' + u.name + ',' + (u instanceof shaderActiveInfo)"),
              "35666,4,uColors[0],true");
    // evalString returns a thrown exception as text starting with "EXC:". The next line then
    // checks that the refused write left the value alone.
    EXPECT_EQ(js.evalString("u.type = 1"), "EXC:SetProperty property is read only");
    EXPECT_EQ(js.evalNumber("u.type"), 35666);
    // An index past the last attribute gives an object with zero type, zero size and an empty
    // name. Script therefore reads fields of a real object and not of null; an object made with
    // new looks the same.
    EXPECT_EQ(js.evalString(
                  "var a = orvagl.getActiveAttribEx(vs, fs, '', 99); a.type + ',' + a.size + ',' + a.name"),
              "0,0,");
    EXPECT_EQ(js.evalString("var n = new shaderActiveInfo(); n.type + ',' + n.size + ',[' + n.name + ']'"),
              "0,0,[]");
    EXPECT_EQ(js.evalString(
                  "var p = orvagl.getShaderPrecisionFormat(35632, 36338);"
                  "(p.precision > 0) + ',' + (p.rangeMax > 0) + ',' + (p instanceof shaderPrecisionFormat)"),
              "true,true,true");

    // Compile errors come back through the Ex queries.
    log.clear();
    // Script gets this fixed text for a program that cannot be built, whichever stage is broken;
    // the log is what tells the stages apart, VS here and PS for the fragment text below.
    EXPECT_EQ(js.evalString("orvagl.getProgramInfoLogEx('void main() { nonsense }', fs, '')"),
              "invalid shaders");
    EXPECT_TRUE(log.contains("JCGpuProgram::checkCompile Could not compile shader VS"));
    // A program that fails to build answers -1, the same as an attribute the program does not
    // have.
    EXPECT_EQ(js.evalNumber("orvagl.getAttribLocationEx('void main() { nonsense }', fs, '', 'aPos')"), -1);
    EXPECT_EQ(
        js.evalString("orvagl.getProgramInfoLogEx(vs, 'precision mediump float; void main() { oops; }', '')"),
        "invalid shaders");
    EXPECT_TRUE(log.contains("Could not compile shader PS"));
    // This query takes a single stage and its type, and it returns a text for the broken shader;
    // the same query on a good shader with an unknown type answers an empty string.
    EXPECT_NE(js.evalString("orvagl.getShaderInfoLogEx('void main() { nonsense }', 35633)"), "");
    EXPECT_EQ(js.evalNumber("orvagl.getShaderParameter('void main() { nonsense }', 35633, 35713)"), 0);
    EXPECT_EQ(js.evalNumber("orvagl.getShaderParameter(vs, 35633, 35713)"), 1);
    EXPECT_EQ(js.evalString("orvagl.getShaderInfoLogEx(vs, 12345)"), ""); // no such shader type
    EXPECT_EQ(js.lastException(), "");
    while (glGetError() != GL_NO_ERROR) {
    }
}

TEST(OrvaGLObject, GetUniformExReadsTheCurrentProgram) {
    OrvaScript s(1);
    QUARN_REQUIRE_GL(s.gl);
    JSTestContext& js = *s.js;
    JCFrameCommandBuffers frames(1);
    // All three uniforms feed the colour, so they stay active and can be found by name after
    // linking.
    const char* fs = "precision mediump float; uniform mat4 uM; uniform vec3 uV; uniform sampler2D uS;\n"
                     "void main() { gl_FragColor = uM[0] + vec4(uV, 1.0) + texture2D(uS, vec2(0.5)); }\n";
    Stream st;
    quadSetup(st, kQuadVS, fs);
    std::vector<uint8_t> setup = st.encoder();
    // Runs the setup stream on this thread at once, so the program exists in GL before the next
    // line asks for its name.
    frames.dispatchCmdBuffersNow(setup.data(), setup.size(), true);
    // Translates id 1 of the command stream into the GL name; 0 would mean that the stream made no
    // such program.
    const GLuint program = s.orva->glName(1);
    ASSERT_NE(program, 0u);
    // Only the first and last elements carry marks, 2 and 7, so a shifted or shortened answer is
    // noticed at either end.
    const float m[16] = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 7};
    // glUniform calls write to the program in use, so these three lines rely on the setup stream
    // having left it current.
    glUniformMatrix4fv(glGetUniformLocation(program, "uM"), 1, GL_FALSE, m);
    glUniform3f(glGetUniformLocation(program, "uV"), 1, 2, 3);
    glUniform1i(glGetUniformLocation(program, "uS"), 2);
    // The answer starts with the element type and the values follow: a mat4 gives 1 + 16 = 17
    // entries, with m[0] at r[1] and m[15] at r[16]. Type 5126 is GL_FLOAT.
    EXPECT_EQ(
        js.evalString("var r = orvagl.getUniformEx('uM'); r.length + ',' + r[0] + ',' + r[1] + ',' + r[16]"),
        "17,5126,2,7");
    EXPECT_EQ(js.evalString("orvagl.getUniformEx('uV').join()"), "5126,1,2,3");
    // A sampler answers as an integer, type 5124 (GL_INT), followed by the texture unit set above.
    EXPECT_EQ(js.evalString("orvagl.getUniformEx('uS').join()"), "5124,2");
    EXPECT_EQ(js.evalString("JSON.stringify(orvagl.getUniformEx('nope'))"), "[]");
    // With no program in use even a known name answers an empty array: the query reads the current
    // program, not one remembered from earlier.
    glUseProgram(0);
    EXPECT_EQ(js.evalString("JSON.stringify(orvagl.getUniformEx('uM'))"), "[]");
}

TEST(OrvaGLObject, GpuProgramBuildsOnceAndRetriesFailures) {
    OrvaScript s(1, false);
    QUARN_REQUIRE_GL(s.gl);
    host::CapturingSystemLog log;
    {
        // The names are listed in the opposite order to the shader's declarations, so aPos at
        // location 1 points to the binding by list index and not to a driver that numbers
        // attributes as declared.
        JCGpuProgramTemplate good(kVS, kFS, {"aUV", "aPos"});
        // Equal define texts share one program object per template. getInst does not build it; the
        // first getProgram does, and later calls return the same GL name without another build.
        JCGpuProgram* p = good.getInst("");
        EXPECT_EQ(good.getInst(""), p);
        const uint32_t name = p->getProgram();
        ASSERT_NE(name, 0u);
        EXPECT_EQ(p->getProgram(), name);
        EXPECT_EQ(p->m_nBuildCount, 1);
        EXPECT_EQ(glGetAttribLocation(name, "aPos"), 1); // attribute names bound in order
        EXPECT_NE(good.getInst("#define A\n"), p);
    }
    // The first text fails at compile time. The second compiles, but its vec3 vUV does not match
    // the vec2 one in kVS, so that build only fails at the link, when both shader objects already
    // exist.
    struct Case {
        const char* fs;
        const char* message;
    } cases[] = {
        {"precision mediump float; void main() { oops; }", "Could not compile shader PS"},
        {"precision mediump float; varying vec3 vUV; void main() { gl_FragColor = vec4(vUV, 1.0); }",
         "JCGpuProgram::compile Could not link program"},
    };
    // Live shader objects of the context, counted over the names handed out so far.
    auto liveShaders = [] {
        // A fresh shader name marks roughly how far names have been handed out. The scan starts at
        // 1, since 0 is never a shader, goes a little past the probe and leaves the probe itself
        // out.
        const GLuint probe = glCreateShader(GL_VERTEX_SHADER);
        int live = 0;
        for (GLuint n = 1; n < probe + 16; ++n)
            live += n != probe && glIsShader(n) ? 1 : 0;
        glDeleteShader(probe);
        return live;
    };
    for (const Case& c : cases) {
        log.clear();
        JCGpuProgramTemplate bad(kVS, c.fs, {});
        JCGpuProgram* p = bad.getInst("");
        // Taken after getInst and before the first build, so any shader object left by the three
        // failed attempts below raises the later count.
        const int shadersBefore = liveShaders();
        EXPECT_EQ(p->getProgram(), 0u) << c.fs;
        EXPECT_TRUE(log.contains(c.message)) << c.fs;
        EXPECT_EQ(p->getProgram(), 0u);
        // A success is remembered but a failure is not: two getProgram calls made two attempts.
        // The count is checked before compile() is called directly.
        EXPECT_EQ(p->m_nBuildCount, 2); // tried again at the next request
        // A failed build answers false and keeps nothing: no names, no GL shaders left.
        EXPECT_FALSE(p->compile()) << c.fs;
        EXPECT_EQ(p->m_nVertexShader, 0u) << c.fs;
        EXPECT_EQ(p->m_nFragmentShader, 0u) << c.fs;
        EXPECT_EQ(liveShaders(), shadersBefore) << c.fs;
    }
    while (glGetError() != GL_NO_ERROR) {
    }
}

// One text built as a fragment shader, then as a vertex shader where it cannot compile:
// Mesa remembered the text as compiling and read freed memory compiling it at the link.
TEST(OrvaGLObject, GpuProgramTextInTwoStagesFailsToBuild) {
    OrvaScript s(1, false);
    QUARN_REQUIRE_GL(s.gl);
    host::CapturingSystemLog log;
    const std::string text = "precision mediump float; void main() { gl_FragColor = vec4(0.75); }";
    // The order matters: the text has to build as a fragment shader first, so that the driver has
    // already seen it succeed when it comes back as a vertex shader.
    JCGpuProgramTemplate fragment(kVS, text, {});
    EXPECT_NE(fragment.getInst("")->getProgram(), 0u);
    JCGpuProgramTemplate both(text, text, {});
    EXPECT_EQ(both.getInst("")->getProgram(), 0u);
    // The failure is reported for the vertex stage, so it was caught at compile time and not left
    // for the link.
    EXPECT_TRUE(log.contains("Could not compile shader VS"));
}

// The script's root encoder: commands written from script run at the flush before a query.
const char* kEncoderScript =
    "var enc = new Int32Array(256); enc[0] = 1;"
    "var encRef = webglPlus.createArrayBufferRef(enc.buffer, 1, false, 0);"
    "orvagl.setRootCommandEncoder(encRef.id);"
    "function f2i(f) { return new Int32Array(new Float32Array([f]).buffer)[0]; }"
    "function cmd() { var at = enc[0]; for (var i = 0; i < arguments.length; i++) enc[at + i] = arguments[i];"
    "  enc[0] = at + arguments.length; }";

TEST(OrvaGLObject, ReadPixelsRunsTheRootEncoderFirst) {
    OrvaScript s(1);
    QUARN_REQUIRE_GL(s.gl);
    JSTestContext& js = *s.js;
    host::CapturingSystemLog log;
    // In this script enc[0] is the index of the next free word, 1 when the buffer is empty. cmd()
    // appends its arguments there and moves the index on.
    js.eval(kEncoderScript);
    js.eval(
        "cmd(136, 0x8D40, 0); cmd(174, 0x0C11); cmd(150, f2i(0), f2i(1), f2i(0), f2i(1)); cmd(149, 0x4000);");
    // These commands end in a clear to green and have only been written so far. A green pixel
    // proves that readPixels ran them before reading; 2 x 2 pixels of 4 bytes make the 16.
    EXPECT_EQ(
        js.evalString("var px = orvagl.readPixels(0, 0, 2, 2, 6408, 5121);"
                      "px.byteLength + ':' + Array.prototype.slice.call(new Uint8Array(px), 0, 4).join()"),
        "16:0,255,0,255");
    // Back at 1, so the words that ran were consumed and will not run a second time.
    EXPECT_EQ(js.evalNumber("enc[0]"), 1);
    // Byte counts are width x height x pixel size with no row padding: 3 x 1 RGB is 9, not 12, and
    // 2 x 1 float RGBA is 2 x 4 x 4 = 32. Empty and negative sizes give an empty buffer. The last
    // row's size, about 2^62 pixels of 16 bytes, does not fit in 64 bits and has to be refused
    // before anything is allocated.
    struct Case {
        const char* args;
        int bytes;
        const char* message;
    } cases[] = {
        {"0, 0, 3, 1, 6407, 5121", 9, nullptr},
        {"0, 0, 2, 2, 6408, 33635", 0, "OrvaGL Invalid operation"},
        {"0, 0, 2, 2, 6407, 32819", 0, "OrvaGL Invalid operation"},
        // The packed types go with one format each, ALPHA with none of them.
        {"0, 0, 2, 2, 6406, 32819", 0, "OrvaGL Invalid operation"},
        {"0, 0, 2, 2, 6406, 32820", 0, "OrvaGL Invalid operation"},
        {"0, 0, 2, 2, 6406, 33635", 0, "OrvaGL Invalid operation"},
        {"0, 0, 2, 2, 6407, 32820", 0, "OrvaGL Invalid operation"},
        {"0, 0, 2, 2, 6408, 32819", 8, nullptr},
        {"0, 0, 2, 2, 6408, 32820", 8, nullptr},
        {"0, 0, 2, 2, 6406, 5121", 4, nullptr},
        {"0, 0, 2, 1, 6408, 5126", 32, nullptr},
        {"0, 0, 2, 2, 6407, 33635", 8, nullptr},
        {"0, 0, 2, 2, 1, 5121", 0, "OrvaGL Invalid parameter"},
        {"0, 0, 2, 2, 6408, 1", 0, "OrvaGL Invalid parameter"},
        {"0, 0, 0, 2, 6408, 5121", 0, nullptr},
        {"0, 0, -4, 2, 6408, 5121", 0, nullptr},
        {"0, 0, 2147483647, 2147483647, 6408, 5126", 0, "OrvaGL Invalid parameter"},
    };
    for (const Case& c : cases) {
        // Cleared for each row, so a message from an earlier row cannot satisfy this one.
        log.clear();
        EXPECT_EQ(js.evalNumber(std::string("orvagl.readPixels(") + c.args + ").byteLength"), c.bytes)
            << c.args;
        // A null message means that only the byte count is checked.
        if (c.message) {
            EXPECT_TRUE(log.contains(c.message)) << c.args;
        }
    }
    // The encoder grown from script: re-pointed by id, still the root encoder.
    js.eval("var big = new Int32Array(1024); big.set(enc.subarray(0, enc[0])); enc = big;"
            "webglPlus.updateArrayBufferRef(encRef.id, false, big.buffer); "
            "orvagl.setRootCommandEncoder(encRef.id);"
            "cmd(150, f2i(1), f2i(0), f2i(0), f2i(1)); cmd(149, 0x4000);");
    // Red can only come from the words written after the switch to the larger array, so the flush
    // reads the new memory and not the old.
    EXPECT_EQ(
        js.evalString(
            "Array.prototype.slice.call(new Uint8Array(orvagl.readPixels(0, 0, 1, 1, 6408, 5121))).join()"),
        "255,0,0,255");
    // setMainContextSize in mode 1 reaches the wrapper at once.
    js.eval("orvagl.setMainContextSize(40, 30);");
    EXPECT_EQ(s.orva->mainContextWidth(), 40);
    EXPECT_EQ(s.orva->mainContextHeight(), 30);
}

TEST(OrvaGLObject, IdsAndRootEncoderLifecycle) {
    OrvaScript s(1);
    QUARN_REQUIRE_GL(s.gl);
    JSTestContext& js = *s.js;
    js.eval(kEncoderScript);
    JSOrvaGL* orvagl = JSOrvaGL::peekInstance();
    EXPECT_NE(orvagl->m_pRootCommandEncoder, nullptr);
    js.eval("orvagl.setFrameAndSyncCountArrayBufferID(5); orvagl.setSyncArrayBufferID(6);");
    EXPECT_EQ(orvagl->m_nFrameAndSyncCountArrayBufferID, 5);
    EXPECT_EQ(orvagl->m_nSyncArrayBufferID, 6);
    // None of these ids names a usable buffer. Setting one drops the current root encoder instead
    // of keeping the previous one.
    for (const char* id : {"-1", "99", "0"}) {
        js.eval(std::string("orvagl.setRootCommandEncoder(") + id + ");");
        EXPECT_EQ(orvagl->m_pRootCommandEncoder, nullptr) << id;
    }
    // Two words written from index 1 move enc[0] to 3; a flush that had run them would have put it
    // back to 1.
    js.eval("cmd(149, 0x4000); orvagl.flushCommand();");
    EXPECT_EQ(js.evalNumber("enc[0]"), 3); // no root encoder: nothing ran
    // Collecting the encoder's handle leaves no stale record behind.
    js.eval("orvagl.setRootCommandEncoder(encRef.id); encRef = null;");
    // The script has dropped its handle, so this collection frees it. The root encoder pointer
    // must be cleared along with it, or the flush below would follow a dangling pointer.
    js.gc();
    EXPECT_EQ(orvagl->m_pRootCommandEncoder, nullptr);
    js.eval("orvagl.flushCommand();");
    // orvagl is an object and not a constructor; rfind with position 0 tests that the result
    // starts with the exception mark.
    EXPECT_EQ(js.evalString("String(new orvagl())").rfind("EXC:", 0), 0u);

    s.js->restart();
    // The restart replaces the script object, so it has to be looked up again; the pointer taken
    // above belongs to the old context. All three ids start over at -1.
    JSOrvaGL* fresh = JSOrvaGL::peekInstance();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->m_nRootCommandEncoderID, -1);
    EXPECT_EQ(fresh->m_nFrameAndSyncCountArrayBufferID, -1);
    EXPECT_EQ(fresh->m_nSyncArrayBufferID, -1);
    EXPECT_EQ(s.js->evalNumber("orvagl.getThreadMode()"), 1);
}

// Only the listed state queries run the commands written so far; getParameter never does.
TEST(OrvaGLObject, StateQueriesFlushOnlyForTheirNames) {
    OrvaScript s(1);
    QUARN_REQUIRE_GL(s.gl);
    JSTestContext& js = *s.js;
    JCFrameCommandBuffers frames(1);
    // The pointer is process-wide while frames is local, so it is set back to null before the test
    // ends.
    JSOrvaGL::setFrameCommandBuffers(&frames);
    js.eval(kEncoderScript);
    glDisable(GL_BLEND);
    js.eval("cmd(178, 0x0BE2);"); // enable(BLEND), not yet run
    // Still 0, because the enable is only written in the encoder and has not reached GL.
    EXPECT_EQ(js.evalNumber("orvagl.getParameter(0x0BE2)"), 0);
    // getIntegerv with a fixed limit does not flush either: enc[0] stays at 3, its two words still
    // waiting.
    EXPECT_EQ(js.evalNumber("orvagl.getIntegerv(0x0D33)"), js.evalNumber("orvagl.getParameter(0x0D33)"));
    EXPECT_EQ(js.evalNumber("enc[0]"), 3);
    // The same name through getBooleanv does flush, so the enable runs first and the answer is
    // true.
    EXPECT_TRUE(js.evalBool("orvagl.getBooleanv(0x0BE2)"));
    EXPECT_EQ(js.evalNumber("enc[0]"), 1);
    js.eval("cmd(143, 0x0302, 0x0303);"); // blendFunc(SRC_ALPHA, ONE_MINUS_SRC_ALPHA)
    EXPECT_EQ(js.evalNumber("orvagl.getIntegerv(0x80C9)"), 0x0302); // BLEND_SRC_RGB flushes
    JSOrvaGL::setFrameCommandBuffers(nullptr);
    glDisable(GL_BLEND);
}

// Mode 2: the script runs on its own thread; this thread holds GL and runs the render loop.
TEST(OrvaGLObject, ModeTwoAnswerTable) {
    // No script context here: the script threads below make their own.
    OrvaScript s(2, false);
    QUARN_REQUIRE_GL(s.gl);
    host::CapturingSystemLog log;
    auto render = std::make_shared<JCQuarnRender>(JCWebGLPlus::getInstance(), nullptr, 64, 64,
                                                  s.gl.view().defaultFramebuffer());
    JCOrvaGL::setCurrent(s.orva.get()); // the queries answer from the fixture's wrapper
    JCQuarnRender::setInstance(render);
    GLint maxTexture = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    // Blending and the viewport are given values that differ from the answers expected below. The
    // false and zero results therefore show that mode 2 does not read this state from GL.
    glEnable(GL_BLEND);
    glViewport(1, 2, 3, 4);

    std::vector<std::string> answers;
    // The loop below reads this while the script thread writes it, hence the atomic. The answers
    // themselves are read only after the join.
    std::atomic<bool> done{false};
    std::thread script([&] {
        JSTestContext js;
        js.eval("var vs = " + jsText(kVS) + ", fs = " + jsText(kFS) + ";");
        // Listed in the order of the expected table at the end of the test; a query added here
        // needs its answer at the same position there.
        for (const char* q : {
                 "orvagl.getIntegerv(3379)",
                 "orvagl.getParameter(3379)",
                 "orvagl.getIntegerv(2978)",
                 "orvagl.getIntegerArrayv(2978).join()",
                 "JSON.stringify(orvagl.getIntegerArrayv(1))",
                 "orvagl.getIntegerArrayv(3386).length",
                 "orvagl.isEnabled(0x0BE2)",
                 "orvagl.getBooleanv(0x0BE2)",
                 "orvagl.getFloatArrayv(0x0C22).join()",
                 "orvagl.getFloatArrayv(0x0B70).join()",
                 "orvagl.getFloatv(0x0B73)",
                 "orvagl.readPixels(0, 0, 2, 2, 6408, 5121).byteLength",
                 "JSON.stringify(orvagl.getUniformEx('uColors'))",
                 "orvagl.getAttribLocationEx(vs, fs, '', 'aUV') >= 0",
                 "orvagl.getActiveUniformEx(vs, fs, '', 0).name",
                 "orvagl.getProgramInfoLogEx('bad', fs, '')",
                 "orvagl.getShaderPrecisionFormat(35632, 36338).precision > 0",
                 "orvagl.getStringEx(0x1F02).length > 0",
                 "orvagl.getThreadMode()",
                 "orvagl.checkFramebufferStatusEx(0x8D40)",
             })
            answers.push_back(js.evalString(q));
        done = true;
    });
    // The script thread waits inside a query until this thread answers it, so frames must keep
    // running until the script is done. Joining first would leave both sides waiting.
    while (!done)
        render->renderFrame();
    script.join();

    // The collected object's program cache waits for the render side, which deletes it at
    // the next query; setMainContextSize travels in the frame buffer after the script's words.
    EXPECT_LE(JSOrvaGL::orphanedProgramCaches(), 1u);
    JCFrameCommandBuffers frames(2);
    JSOrvaGL::setFrameCommandBuffers(&frames);
    // Reset before the second thread starts; otherwise the loop below would end at once and leave
    // its first query unanswered.
    done = false;
    std::string encoderWords;
    std::thread second([&] {
        JSTestContext js;
        // A query that needs the render side, which gives it the occasion to delete the cache left
        // by the first context.
        js.eval("orvagl.getStringEx(0x1F00);");
        js.eval(kEncoderScript);
        js.eval("cmd(149, 0x4000); orvagl.setMainContextSize(40, 30);");
        encoderWords = js.evalString("enc[0]");
        done = true;
    });
    while (!done)
        render->renderFrame();
    second.join();
    // Both process-wide pointers are cleared while frames and render still exist, so nothing later
    // can reach them once they are gone.
    JSOrvaGL::setFrameCommandBuffers(nullptr);
    JCQuarnRender::setInstance(nullptr);
    EXPECT_EQ(JSOrvaGL::orphanedProgramCaches(), 0u);
    // The encoder is empty again although nothing was drawn from it: its words were moved into the
    // frame buffer.
    EXPECT_EQ(encoderWords, "1");
    // used() counts bytes and each command word has four. The clear, 149 with 0x4000, must come
    // before 71, 40, 30 from setMainContextSize, in the order the script issued them.
    std::vector<int32_t> words(frames.frameBuffer().used() / 4);
    std::memcpy(words.data(), frames.frameBuffer().data(), words.size() * 4);
    EXPECT_EQ(words, (std::vector<int32_t>{149, 0x4000, 71, 40, 30}));

    // Limits and program queries get real answers through the render loop. State, uniform and
    // pixel queries get zero, false or empty ones, and the log checks below cover the messages for
    // three of them.
    const std::vector<std::string> expected = {std::to_string(maxTexture),
                                               std::to_string(maxTexture),
                                               "0",
                                               "0,0,0,0",
                                               "[]",
                                               "2",
                                               "false",
                                               "false",
                                               "0,0,0,0",
                                               "0,1",
                                               "0",
                                               "0",
                                               "[]",
                                               "true",
                                               "uColors[0]",
                                               "invalid shaders",
                                               "true",
                                               "true",
                                               "2",
                                               "0"};
    EXPECT_EQ(answers, expected);
    EXPECT_TRUE(log.contains("getIntegerv not supported this type=2978"));
    EXPECT_TRUE(log.contains("readPixels not supported"));
    EXPECT_TRUE(log.contains("getUniformEx is not supported"));
    glDisable(GL_BLEND);
}

} // namespace
} // namespace orva::test
