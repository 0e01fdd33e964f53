// The script objects webglPlus and ArrayBufferRef in a real JS context: registration by id
// (with and without a copy, id reuse), re-pointing and refreshing, collected handles and
// buffers, the binder's class rules, and uniforms uploaded from script (thread mode 1).
#include "RenderFixture.h"
#include "support/JSTestContext.h"

#include "core/JCSystemConfig.h"
#include "host/test/CapturingSystemLog.h"
#include "render/JCWebGLPlus.h"
#include "render/JSArrayBufferRef.h"

namespace orva::test {
namespace {

// The webglPlus layer of a thread mode and a JS context over it.
class WebGLPlusScript {
public:
    explicit WebGLPlusScript(int mode) {
        systemConfig().m_nThreadMode = mode;
        JCWebGLPlus::releaseInstance();
        JCWebGLPlus::getInstance()->init(mode);
        js = std::make_unique<JSTestContext>();
    }
    ~WebGLPlusScript() {
        js.reset();
        JCWebGLPlus::releaseInstance();
        systemConfig().m_nThreadMode = JCSystemConfig::THREAD_MODE_DOUBLE;
    }
    JCArrayBufferManager* table(int index) { return JCWebGLPlus::getInstance()->table(index); }
    std::unique_ptr<JSTestContext> js;
};

TEST(WebGLPlusObject, RegistersBuffersByIdAndReusesFreedIds) {
    WebGLPlusScript s(1);
    JSTestContext& js = *s.js;
    EXPECT_EQ(js.evalString("var r = webglPlus.createArrayBufferRef(new Float32Array(2), 0, false, 1);"
                            "r.id + ',' + r.isSyncToRender() + ',' + (r instanceof ArrayBufferRef)"),
              "1,false,true");
    EXPECT_EQ(s.table(0)->getEntry(1)->m_nLength, 8);
    EXPECT_EQ(s.table(0)->getEntry(1)->m_nOwnsData, 1);
    EXPECT_EQ(js.evalString("var a = webglPlus.createArrayBufferRef(new ArrayBuffer(4), 0, false, 0);"
                            "var b = webglPlus.createArrayBufferRef(new ArrayBuffer(4), 0, false, 0);"
                            "a.id + ',' + b.id"),
              "2,3");
    // Collecting the handle of id 1 frees the id: the next registration takes it, then 4.
    js.eval("r = null;");
    js.gc();
    EXPECT_EQ(s.table(0)->getEntry(1), nullptr);
    EXPECT_EQ(js.evalString("var c = webglPlus.createArrayBufferRef(new ArrayBuffer(4), 0, false, 0);"
                            "var d = webglPlus.createArrayBufferRef(new ArrayBuffer(4), 0, false, 0);"
                            "c.id + ',' + d.id"),
              "1,4");
    // A new context starts again at 1 (the runtime empties the tables at each start).
    s.table(0)->clearAll();
    js.restart();
    EXPECT_EQ(js.evalNumber("webglPlus.createArrayBufferRef(new ArrayBuffer(4), 0, false, 0).id"), 1);
}

TEST(WebGLPlusObject, WrongArgumentsGiveTheFailureValues) {
    WebGLPlusScript s(1);
    JSTestContext& js = *s.js;
    host::CapturingSystemLog log;
    struct Case {
        const char* script;
        const char* answer;
        const char* message;
    } cases[] = {
        {"webglPlus.createArrayBufferRef([1, 2], 0, false, 1)", "null",
         "JSOrvaGL::createArrayBufferRef type error"},
        {"webglPlus.createArrayBufferRef(new ArrayBuffer(4), 0, false)", "null", nullptr},
        {"webglPlus.createArrayBufferRef(new DataView(new ArrayBuffer(4)), 0, false, 0)", "null",
         "JSOrvaGL::createArrayBufferRef type error"},
        {"webglPlus.updateArrayBufferRef(1, false, 'text')", "false",
         "JSOrvaGL::updateArrayBufferRef type error"},
        {"webglPlus.updateArrayBufferRef(1, false)", "false", nullptr},
        {"webglPlus.updateArrayBufferRef(77, false, new ArrayBuffer(4))", "true", nullptr},
        {"webglPlus.syncArrayBufferDataToRuntime(1, false, {})", "false",
         "JSOrvaGL::syncArrayBufferDataToRuntime type error"},
        {"webglPlus.syncArrayBufferDataToRuntime(1, false)", "false", nullptr},
        {"String(webglPlus.uploadShaderUniforms(1))", "undefined", nullptr},
        {"String(webglPlus.uniformMatrix4fvEx(1, false))", "undefined", nullptr},
        {"typeof new webglPlus().createArrayBufferRef", "undefined", nullptr},
    };
    for (const Case& c : cases) {
        log.clear();
        EXPECT_EQ(js.evalString(c.script), c.answer) << c.script;
        if (c.message) {
            EXPECT_TRUE(log.contains(c.message)) << c.script;
        }
    }
    EXPECT_EQ(s.table(0)->slotCount(), 1u); // nothing was registered
}

TEST(WebGLPlusObject, BinderClassRules) {
    WebGLPlusScript s(1);
    JSTestContext& js = *s.js;
    EXPECT_EQ(js.evalString("var n = new ArrayBufferRef(); n.id + ',' + n.isSyncToRender()"), "0,false");
    EXPECT_EQ(js.evalString("var id = n.jsc__cppclstypeid;"
                            "({jsc__cppclstypeid: id} instanceof ArrayBufferRef) + ',' +"
                            "({} instanceof ArrayBufferRef) + ',' + (n instanceof ArrayBufferRef)"),
              "true,false,true");
    EXPECT_EQ(js.evalString("n.isSyncToRender === n.isSyncToRender"), "true");
    EXPECT_EQ(js.evalString("n.extra = 5; n.extra + ',' + n.unknown"), "5,undefined");
    // A forged `this` never reaches the native part.
    EXPECT_EQ(js.evalString("n.isSyncToRender.call({})"), "false");
}

TEST(WebGLPlusObject, UpdateRepointsAndSyncCopies) {
    WebGLPlusScript s(1);
    JSTestContext& js = *s.js;
    host::CapturingSystemLog log;
    const int id =
        int(js.evalNumber("var first = new Int32Array([1, 2]);"
                          "var ref = webglPlus.createArrayBufferRef(first.buffer, 0, false, 0); ref.id"));
    auto word = [&](int i) {
        int32_t w = 0;
        std::memcpy(&w, s.table(0)->getEntry(id)->m_pData + 4 * i, 4);
        return w;
    };
    EXPECT_EQ(word(1), 2);
    js.eval("first[1] = 5;"); // no copy: the renderer reads the script's own bytes
    EXPECT_EQ(word(1), 5);
    EXPECT_EQ(js.evalString("var next = new Int32Array([7, 8, 9]);"
                            "webglPlus.updateArrayBufferRef(ref.id, false, next.buffer)"),
              "true");
    EXPECT_EQ(s.table(0)->getEntry(id)->m_nLength, 12);
    EXPECT_EQ(word(2), 9);
    // The old buffer may go; the new one is held while the entry points at it.
    js.eval("first = null; next = null;");
    js.gc();
    // The collector scans the stack conservatively: a stray slot may keep one more alive.
    EXPECT_LE(JSArrayBufferRef::heldCount(), 2u);
    EXPECT_EQ(word(0), 7);

    EXPECT_EQ(
        js.evalString("webglPlus.syncArrayBufferDataToRuntime(ref.id, false, new Int32Array([4, 5, 6]))"),
        "true");
    EXPECT_EQ(word(0), 4);
    EXPECT_EQ(js.evalString("webglPlus.syncArrayBufferDataToRuntime(ref.id, false, new Int8Array(11))"),
              "true");
    EXPECT_TRUE(log.contains("JCArrayBufferManager::syncArrayBufferDataToRuntime length error"));
    EXPECT_EQ(word(0), 4);

    js.eval("ref = null;");
    js.gc();
    EXPECT_EQ(s.table(0)->getEntry(id), nullptr);
    EXPECT_EQ(JSArrayBufferRef::heldCount(), 0u);
}

TEST(WebGLPlusObject, CollectedBuffersAndHandlesDoNotCrash) {
    WebGLPlusScript s(1);
    JSTestContext& js = *s.js;
    // The handle outlives the script's last reference to the buffer: the buffer stays.
    js.eval("var keep = webglPlus.createArrayBufferRef(new Uint8Array([9, 9, 9, 9]).buffer, 0, false, 0);"
            "for (var i = 0; i < 2000; i++) new ArrayBuffer(4096);");
    js.gc();
    JCArrayBufferEntry* entry = s.table(0)->getEntry(1);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->m_pData[3], 9);
    // Many handles dropped at once, their buffers with them.
    js.eval(
        "for (var i = 0; i < 200; i++) webglPlus.createArrayBufferRef(new ArrayBuffer(64), 1, false, 0);");
    js.gc();
    // The collector scans the stack conservatively: a stray slot may keep one more alive.
    EXPECT_LE(JSArrayBufferRef::heldCount(), 2u);
    // A registered buffer is pinned by the engine: transfer() copies instead of detaching,
    // so the entry keeps reading the script's live bytes; refreshing finds nothing changed.
    if (js.evalBool("typeof ArrayBuffer.prototype.transfer === 'function'")) {
        js.eval("var buf = new ArrayBuffer(16); var r2 = webglPlus.createArrayBufferRef(buf, 1, false, 0);"
                "var moved = buf.transfer(); new Int32Array(buf)[0] = 4;");
        JSArrayBufferRef::refreshBorrowedBuffers();
        JCArrayBufferEntry* e2 = s.table(0)->getEntry(int(js.evalNumber("r2.id")));
        ASSERT_NE(e2, nullptr);
        EXPECT_EQ(js.evalNumber("buf.byteLength"), 16);
        EXPECT_EQ(e2->m_nLength, 16);
        EXPECT_EQ(e2->getCommandReader()->used(), 12u);
    }
    // A context ending with live handles.
    js.restart();
    EXPECT_EQ(JSArrayBufferRef::heldCount(), 0u);
}

TEST(WebGLPlusObject, ModeTwoSyncBuffersWaitForTheSwap) {
    WebGLPlusScript s(2);
    JSTestContext& js = *s.js;
    EXPECT_EQ(js.evalString("var bytes = new Uint8Array([1, 2, 3, 4]);"
                            "var sync = webglPlus.createArrayBufferRef(bytes, 0, true, 0);"
                            "var plain = webglPlus.createArrayBufferRef(new ArrayBuffer(4), 0, false, 0);"
                            "sync.id + ',' + sync.isSyncToRender() + ',' + plain.id"),
              "1,true,1");
    EXPECT_NE(s.table(1)->getEntry(1), nullptr);
    EXPECT_NE(s.table(0)->getEntry(1), nullptr);
    js.eval("sync = null; bytes = null;");
    js.gc();
    // Removed at the next swap; until then the entry keeps its own copy of the bytes.
    ASSERT_NE(s.table(1)->getEntry(1), nullptr);
    EXPECT_EQ(s.table(1)->getEntry(1)->m_nOwnsData, 1);
    EXPECT_EQ(s.table(1)->getEntry(1)->m_pData[2], 3);
    EXPECT_EQ(s.table(1)->pendingDeletes().size(), 1u);
    JCWebGLPlus::getInstance()->releaseDeletedArrayBuffers();
    EXPECT_EQ(s.table(1)->getEntry(1), nullptr);
    EXPECT_EQ(JSArrayBufferRef::heldCount(), 1u);
}

// Uniforms from script, mode 1: a description buffer registered as type 1 and a data block.
TEST(WebGLPlusObject, UploadsUniformsFromScript) {
    WebGLPlusScript s(1);
    HeadlessGL gl(32, 32);
    QUARN_REQUIRE_GL(gl);
    JCImageManager images;
    JCRegister registers{32};
    JCWebGLPlus* webgl = JCWebGLPlus::getInstance();
    auto orva = std::make_unique<JCOrvaGL>(32, 32, webgl->table(JCWebGLPlus::RenderTable), &images, nullptr,
                                           nullptr, &registers, webgl, gl.view().defaultFramebuffer());
    webgl->bindUniformSetters(orva.get());
    JCFrameCommandBuffers frames(1);
    const char* fs = "precision mediump float; uniform float uF; uniform int uI; uniform mat4 uM;\n"
                     "void main() { gl_FragColor = vec4(uF + float(uI) + uM[0][0]); }\n";
    Stream st;
    quadSetup(st, kQuadVS, fs);
    st.c(getUniformLocation, {1, 10}).text("uF").c(getUniformLocation, {1, 11}).text("uI");
    st.c(getUniformLocation, {1, 12}).text("uM");
    std::vector<uint8_t> setup = st.encoder();
    frames.dispatchCmdBuffersNow(setup.data(), setup.size(), true);
    const GLuint program = orva->glName(1);
    ASSERT_NE(program, 0u);

    JSTestContext& js = *s.js;
    js.eval("var desc = new Int32Array([13, 0, 0, 10, 0, 0, 0,  0, 2, 11, 0, 1, 0]);"
            "var descRef = webglPlus.createArrayBufferRef(desc, 1, false, 0);"
            "var data = new DataView(new ArrayBuffer(8)); data.setFloat32(0, 1.25, true); data.setInt32(4, "
            "6, true);"
            "webglPlus.uploadShaderUniformsBuffer(descRef.id, data.buffer);"
            "var m = new Float32Array(16); m[0] = 3.5;"
            "var mRef = webglPlus.createArrayBufferRef(m, 0, false, 0);"
            "webglPlus.uniformMatrix4fvEx(12, false, mRef.id);");
    EXPECT_EQ(js.lastException(), "");
    float f[16] = {};
    glGetUniformfv(program, glGetUniformLocation(program, "uF"), f);
    EXPECT_FLOAT_EQ(f[0], 1.25f);
    GLint i[4] = {};
    glGetUniformiv(program, glGetUniformLocation(program, "uI"), i);
    EXPECT_EQ(i[0], 6);
    glGetUniformfv(program, glGetUniformLocation(program, "uM"), f);
    EXPECT_FLOAT_EQ(f[0], 3.5f);
    s.js.reset();
    orva->releaseAllGLObjects();
    images.clearAllImages();
}

} // namespace
} // namespace orva::test
