// Every native that reads a script ArrayBuffer or typed array, called with a buffer and a
// hostile argument whose conversion shrinks, grows or detaches that buffer: each must answer
// with the bytes as they are after the conversion (or its defined refusal), never read what
// the buffer no longer has. Then buffers that native code keeps across calls (ArrayBufferRef
// entries, the motion buffer of quarn.setBuffer), resized or detached between calls.
#include "support/EngineHost.h"
#include "support/HttpTestServer.h"
#include "support/JSTestContext.h"
#include "support/TempDir.h"

#include "core/JCSystemConfig.h"
#include "core/JSInput.h"
#include "core/bindings/JSCUtil.h"
#include "core/quarnRuntime.h"
#include "host/Platform.h"
#include "host/test/CapturingSystemLog.h"
#include "render/JCWebGLPlus.h"
#include "render/JSArrayBufferRef.h"
#include "resource/JCDownloadMgr.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

namespace orva::test {
namespace {

// B is the buffer argument over RAB (SIZE bytes of a pattern, resizable up to 4 x SIZE);
// LEN is B's byte length before the call. H(v) converts to v (or to v() evaluated after the
// change) and, at its first conversion, applies the change HOW to RAB: through valueOf and
// toString, or through Symbol.toPrimitive when VIA says so.
const char* kPrelude = R"(
var SIZE = 1 << 20, HOW = '', VIA = '', RAB = null, B = null, OFFSET = 0, LEN = 0, CASE = 0, KEEP = [];
var out = null, ref = null;
var viewByteLength = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(Uint8Array.prototype),
                                                     'byteLength').get;
function change() {
  if (HOW === 'shrink') RAB.resize(8);
  else if (HOW === 'grow') RAB.resize(SIZE * 2);
  else if (HOW === 'detach') RAB.transfer();
}
// Getters the engine must not consult: they lie and change the buffer.
class Sneaky extends Uint8Array {
  get length() { change(); return 1 << 30; }
  get byteLength() { change(); return 1 << 30; }
  get byteOffset() { change(); return 0; }
}
function makeB(kind) {
  RAB = kind === 'plain' ? new ArrayBuffer(SIZE) : new ArrayBuffer(SIZE, {maxByteLength: SIZE * 4});
  var u = new Uint8Array(RAB);
  for (var i = 0; i < u.length; i++) u[i] = (i * 7 + 3) & 255;
  OFFSET = kind === 'view' || kind === 'fixedview' || kind === 'sneaky' ? 64 : 0;
  if (kind === 'view') { LEN = SIZE - 64; return new Uint8Array(RAB, 64); }
  if (kind === 'fixedview') { LEN = SIZE / 2; return new Float32Array(RAB, 64, SIZE / 8); }
  if (kind === 'sneaky') { LEN = SIZE - 64; return new Sneaky(RAB, 64); }
  LEN = SIZE;
  return RAB;
}
// Puts the bytes at the end of B's bytes.
function placeAtEnd(bytes) { new Uint8Array(RAB, OFFSET, LEN).set(bytes, LEN - bytes.length); }
function sizeNow() { return ArrayBuffer.isView(B) ? viewByteLength.call(B) : B.byteLength; }
function H(v) {
  var done = false;
  function first() {
    if (!done) { done = true; change(); }
    return typeof v === 'function' ? v() : v;
  }
  if (VIA === 'toPrimitive') { var o = {}; o[Symbol.toPrimitive] = first; return o; }
  return { valueOf: first, toString: function () { return String(first()); } };
}
// A short text for a result: strings and buffers by length and hash.
function digest(x) {
  if (x === null || typeof x !== 'object' && typeof x !== 'string') return String(x);
  var h = 2166136261, n;
  if (typeof x === 'string') {
    for (n = 0; n < x.length; n++) h = Math.imul(h ^ x.charCodeAt(n), 16777619) >>> 0;
    return 's' + x.length + ':' + h;
  }
  var u = new Uint8Array(x);
  for (n = 0; n < u.length; n++) h = Math.imul(h ^ u[n], 16777619) >>> 0;
  return 'b' + u.length + ':' + h;
}
)";

std::string hexOf(const std::string& bytes) {
    static const char* kDigits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

// Long byte strings are compared, and shown, by length and hash.
std::string shown(const std::string& bytes) {
    if (bytes.size() <= 80) return bytes;
    uint32_t h = 2166136261u;
    for (unsigned char c : bytes)
        h = (h ^ c) * 16777619u;
    return std::to_string(bytes.size()) + " bytes, hash " + std::to_string(h) + ", from " +
           hexOf(bytes.substr(0, 16));
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "absent";
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An archive made by libzip: a.txt = "in the archive", then a stored entry of padding bytes.
std::string makeZip(const std::string& path, size_t padding) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) return {};
    static const char kText[] = "in the archive";
    const std::string pad(padding, 'p');
    zip_file_add(archive, "a.txt", zip_source_buffer(archive, kText, sizeof kText - 1, 0), 0);
    const zip_int64_t index =
        zip_file_add(archive, "pad", zip_source_buffer(archive, pad.data(), pad.size(), 0), 0);
    if (index >= 0) zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
    if (zip_close(archive) != 0) return {};
    return readFile(path);
}

class BufferArguments;

struct Row {
    const char* name;
    // How the answer starts when nothing changes (the native really used the bytes).
    const char* plain;
    // Calls the native with B and H; leaves its answer in `out` (and a plain call's in `ref`).
    const char* script;
    // What the native took, and what it should have taken given B's bytes now.
    std::function<std::string(BufferArguments&)> took;
    std::function<std::string(BufferArguments&, const std::string& now)> expected;
};

class BufferArguments : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        host::Platform& platform = host::platform();
        m_saved = {platform.packagePath, platform.cachesPath, platform.documentsPath};
        platform.packagePath = m_package.path();
        platform.cachesPath = m_caches.path();
        platform.documentsPath = m_documents.path();
        systemConfig().m_nThreadMode = 1;
        JCWebGLPlus::releaseInstance();
        JCWebGLPlus::getInstance()->init(1);
        ASSERT_TRUE(m_server.start());
        m_server.route("/post", HttpResponse::text(200, "ok"));
        // One download thread: requests reach the server in the order they were made.
        JCDownloadMgr::getInstance()->init(1);
        js = std::make_unique<JSTestContext>();
        JCUniformSetters& setters = JCWebGLPlus::getInstance()->m_setters;
        setters.uniform1f = [this](uint32_t location, float value) {
            std::string bytes(4, '\0');
            std::memcpy(bytes.data(), &value, 4);
            m_calls += "1f:" + std::to_string(location) + ":" + hexOf(bytes) + ";";
        };
        setters.uniformMatrix4fv = [this](uint32_t location, int32_t count, uint8_t, const float* values) {
            const std::string bytes(reinterpret_cast<const char*>(values),
                                    size_t(count > 0 ? count : 0) * 64);
            m_calls +=
                "m4:" + std::to_string(location) + ":" + std::to_string(count) + ":" + shown(bytes) + ";";
        };
        js->eval(kPrelude);
        js->eval("var BASE = '" + m_server.url("/") + "', DIR = '" + m_caches.path() + "';");
        // Archives exactly as long as each kind of B, so that B holds one whole.
        const size_t overhead = makeZip(m_caches.file("z.zip"), 0).size();
        js->eval("var ZIPS = {};");
        for (const char* length : {"SIZE", "SIZE - 64", "SIZE / 2"}) {
            const size_t target = size_t(js->evalNumber(length));
            setGlobal("Z", makeZip(m_caches.file("z.zip"), target - overhead));
            js->eval("ZIPS[Z.byteLength] = new Uint8Array(Z);");
        }
        ASSERT_TRUE(js->evalBool("!!(ZIPS[SIZE] && ZIPS[SIZE - 64] && ZIPS[SIZE / 2])"));
        ASSERT_EQ(js->lastException(), "");
    }
    void TearDown() override {
        js.reset();
        JCDownloadMgr::delInstance();
        m_server.stop();
        JCWebGLPlus::releaseInstance();
        systemConfig().m_nThreadMode = JCSystemConfig::THREAD_MODE_DOUBLE;
        host::Platform& platform = host::platform();
        platform.packagePath = m_saved[0];
        platform.cachesPath = m_saved[1];
        platform.documentsPath = m_saved[2];
    }

public:
    void setGlobal(const char* name, const std::string& bytes) {
        JSValueRef buffer = createJSArrayBuffer(bytes.data(), int32_t(bytes.size()));
        JSStringRef s = JSStringCreateWithUTF8CString(name);
        JSObjectSetProperty(js->ctx(), JSContextGetGlobalObject(js->ctx()), s, buffer,
                            kJSPropertyAttributeNone, nullptr);
        JSStringRelease(s);
    }
    JSValueRef global(const char* name) {
        JSStringRef s = JSStringCreateWithUTF8CString(name);
        JSValueRef v = JSObjectGetProperty(js->ctx(), JSContextGetGlobalObject(js->ctx()), s, nullptr);
        JSStringRelease(s);
        return v;
    }
    // The bytes of a script buffer as they are now.
    std::string bytesOf(JSValueRef value) {
        char* bytes = nullptr;
        int32_t length = 0;
        if (!getJSArrayBufferData(value, &bytes, &length)) return "no buffer";
        return std::string(bytes ? bytes : "", size_t(bytes ? length : 0));
    }
    // The bytes of script-table entry `out` as the native keeps them (no refresh first).
    std::string entryOfOut() {
        const int id = int(js->evalNumber("out"));
        JCArrayBufferEntry* entry = JCWebGLPlus::getInstance()->table(JCWebGLPlus::ScriptTable)->getEntry(id);
        if (!entry) return "no entry";
        return std::string(reinterpret_cast<const char*>(entry->m_pData),
                           size_t(entry->m_pData ? entry->m_nLength : 0));
    }
    std::string evalText(const std::string& script) { return js->evalString(script); }
    std::string calls() const { return m_calls; }
    const TempDir& caches() const { return m_caches; }
    HttpTestServer& server() { return m_server; }

    void runCase(const Row& row, const std::string& kind, const std::string& how, const std::string& via) {
        const int id = ++m_nCase;
        m_calls.clear();
        for (const char* name : {"a.png", "b.png", "a.jpg", "b.jpg", "w.bin"})
            std::remove(m_caches.file(name).c_str());
        js->eval("HOW = ''; VIA = '" + via + "'; B = makeB('" + kind +
                 "'); out = ref = null; CASE = " + std::to_string(id) + "; HOW = '" + how + "';");
        js->eval(row.script);
        ASSERT_EQ(js->lastException(), "");
        js->eval("HOW = '';");
        const std::string now = bytesOf(global("B"));
        const std::string took = row.took(*this);
        EXPECT_EQ(shown(took), shown(row.expected(*this, now)));
        if (how.empty() && row.plain) {
            EXPECT_EQ(took.substr(0, std::strlen(row.plain)), row.plain);
        }
    }

    std::unique_ptr<JSTestContext> js;

private:
    TempDir m_package, m_caches, m_documents;
    std::vector<std::string> m_saved;
    HttpTestServer m_server;
    std::string m_calls;
    int m_nCase = 0;
};

std::string sameAsNow(BufferArguments&, const std::string& now) {
    return now;
}
std::string tookEntry(BufferArguments& t) {
    return t.entryOfOut();
}
// Natives without native-side state: the answer must equal a plain call's on the bytes of now.
std::string tookOut(BufferArguments& t) {
    return t.evalText("(typeof out === 'string' ? out.slice(0, 24) : String(out)) + '|' + digest(out)");
}
std::string sameAsPlainCall(BufferArguments& t, const std::string&) {
    return t.evalText("(typeof ref === 'string' ? ref.slice(0, 24) : String(ref)) + '|' + digest(ref)");
}
// Writers: their answer and the file they wrote, against a plain call's.
std::function<std::string(BufferArguments&)> tookFile(const char* name) {
    return [name](BufferArguments& t) {
        return t.evalText("String(out)") + ":" + readFile(t.caches().file(name));
    };
}
std::function<std::string(BufferArguments&, const std::string&)> sameFileAsPlainCall(const char* name) {
    return [name](BufferArguments& t, const std::string&) {
        return t.evalText("String(ref)") + ":" + readFile(t.caches().file(name));
    };
}

const Row kRows[] = {
    {"webglPlus_createArrayBufferRef_copied", "\x03\x0a\x11\x18",
     "var r = webglPlus.createArrayBufferRef(B, H(0), false, 1); KEEP.push(r); out = r ? r.id : 0;",
     tookEntry, sameAsNow},
    {"webglPlus_createArrayBufferRef_borrowed", "\x03\x0a\x11\x18",
     "var r = webglPlus.createArrayBufferRef(B, H(0), false, 0); KEEP.push(r); out = r ? r.id : 0;",
     tookEntry, sameAsNow},
    {"webglPlus_updateArrayBufferRef", "\x03\x0a\x11\x18",
     "var t = webglPlus.createArrayBufferRef(new ArrayBuffer(4), 0, false, 1); KEEP.push(t);"
     "out = webglPlus.updateArrayBufferRef(H(t.id), false, B) ? t.id : 0;",
     tookEntry, sameAsNow},
    {"quarn_updateArrayBufferRef", "\x03\x0a\x11\x18",
     "var t = webglPlus.createArrayBufferRef(new ArrayBuffer(4), 0, false, 1); KEEP.push(t);"
     "out = quarn.updateArrayBufferRef(H(t.id), false, B) ? t.id : 0;",
     tookEntry, sameAsNow},
    // The target is made after the change, as long as B is then: the copy must fit it exactly.
    {"webglPlus_syncArrayBufferDataToRuntime", "\x03\x0a\x11\x18",
     "var t = null; var target = H(function () {"
     "  t = webglPlus.createArrayBufferRef(new ArrayBuffer(sizeNow()), 0, false, 1); KEEP.push(t); return "
     "t.id; });"
     "out = webglPlus.syncArrayBufferDataToRuntime(target, false, B) && t ? t.id : 0;",
     tookEntry, sameAsNow},
    // One uniform1f record reading B's last whole word as it was before the call.
    {"webglPlus_uploadShaderUniformsBuffer", "1f:5:",
     "var d = webglPlus.createArrayBufferRef(new Int32Array([7, 0, 0, 5, 0, (LEN >> 2) - 1, 0]), 1, false, "
     "1);"
     "KEEP.push(d); webglPlus.uploadShaderUniformsBuffer(H(d.id), B);",
     [](BufferArguments& t) { return t.calls(); },
     [](BufferArguments& t, const std::string& now) {
         const size_t at = size_t((t.js->evalNumber("LEN") / 4) - 1) * 4;
         return now.size() >= at + 4 ? "1f:5:" + hexOf(now.substr(at, 4)) + ";" : std::string();
     }},
    // Script runs inside the native after it took the bytes (a setter reached while the handle
    // is made); the entry is read again before its next use.
    {"webglPlus_createArrayBufferRef_then_uniformMatrix4fvEx", "m4:9:16384:",
     "Object.defineProperty(Object.prototype, 'jsc__cppclstypeid', {set: function () { change(); },"
     "  configurable: true});"
     "try { var r = webglPlus.createArrayBufferRef(B, 0, false, 0); }"
     "finally { delete Object.prototype.jsc__cppclstypeid; }"
     "KEEP.push(r); webglPlus.uniformMatrix4fvEx(9, false, r.id);",
     [](BufferArguments& t) { return t.calls(); },
     [](BufferArguments&, const std::string& now) {
         const size_t count = now.size() / 64;
         return "m4:9:" + std::to_string(count) + ":" + shown(now.substr(0, count * 64)) + ";";
     }},
    {"quarn_saveAsPng", "true:\x89PNG",
     "out = quarn.saveAsPng(B, 128, LEN >> 9, H(DIR + '/a.png'));"
     "ref = quarn.saveAsPng(B, 128, LEN >> 9, DIR + '/b.png');",
     tookFile("a.png"), sameFileAsPlainCall("b.png")},
    {"quarn_saveAsJpeg", "false:\xFF\xD8",
     "out = quarn.saveAsJpeg(B, 128, H(LEN >> 9), DIR + '/a.jpg');"
     "ref = quarn.saveAsJpeg(B, 128, LEN >> 9, DIR + '/b.jpg');",
     tookFile("a.jpg"), sameFileAsPlainCall("b.jpg")},
    {"quarn_convertBitmapToPng", "[object ArrayBuffer]",
     "out = quarn.convertBitmapToPng(B, 128, H(LEN >> 9)); ref = quarn.convertBitmapToPng(B, 128, LEN >> 9);",
     tookOut, sameAsPlainCall},
    {"quarn_convertBitmapToJpeg", "[object ArrayBuffer]",
     "out = quarn.convertBitmapToJpeg(B, 128, H(LEN >> 9)); ref = quarn.convertBitmapToJpeg(B, 128, LEN >> "
     "9);",
     tookOut, sameAsPlainCall},
    {"fs_writeFileSync", "true:\x03\x0a\x11\x18", "out = fs_writeFileSync(H(DIR + '/w.bin'), B);",
     [](BufferArguments& t) { return t.evalText("String(out)") + ":" + readFile(t.caches().file("w.bin")); },
     [](BufferArguments&, const std::string& now) { return now.empty() ? "false:absent" : "true:" + now; }},
    // One parameter: nothing else is converted, and the typed array's own getters are not asked.
    {"calcmd5", nullptr, "out = calcmd5(B, H(0)); ref = calcmd5(B);", tookOut, sameAsPlainCall},
    {"quarnToBase64", "data:image/png;base64,",
     "out = quarnToBase64(H('image/png'), 1, B, 16, H(LEN >> 6)); ref = quarnToBase64('image/png', 1, B, 16, "
     "LEN >> 6);",
     tookOut, sameAsPlainCall},
    // Flips B in place: the plain call without flip on the flipped bytes gives the same image.
    {"quarnToBase64FlipY", "data:image/jpeg;base64,",
     "out = quarnToBase64FlipY('image/jpeg', H(1), B, 16, LEN >> 6); ref = quarnToBase64('image/jpeg', 1, B, "
     "16, LEN >> 6);",
     tookOut, sameAsPlainCall},
    {"ZipFile_setBuffer", "true:in the archive",
     "placeAtEnd(ZIPS[LEN]); var z = new ZipFile(), plain = new ZipFile();"
     "out = z.setBuffer(B, H(0)) + ':' + z.readAsTextByID(0);"
     "ref = plain.setBuffer(B) + ':' + plain.readAsTextByID(0);",
     tookOut, sameAsPlainCall},
    // The URL is converted first; a sentinel request behind it says when it has been sent.
    {"XMLHttpRequest_postData", "\x03\x0a\x11\x18",
     "var x = new _XMLHttpRequest(); x._open('POST', BASE + 'post', true);"
     "x.postData(H(BASE + 'post?case=' + CASE), B);"
     "var y = new _XMLHttpRequest(); y._open('POST', BASE + 'post', true);"
     "y.postData(BASE + 'post?sentinel=' + CASE, 'x');",
     [](BufferArguments& t) {
         const std::string c = t.evalText("String(CASE)");
         for (int i = 0; i < 500; ++i) {
             bool sentinel = false;
             std::string body = "none";
             for (const HttpRequestRecord& r : t.server().requestsFor("/post")) {
                 if (r.query == "sentinel=" + c) sentinel = true;
                 if (r.query == "case=" + c) body = r.body;
             }
             if (sentinel) return body;
             std::this_thread::sleep_for(std::chrono::milliseconds(10));
         }
         return std::string("no sentinel");
     },
     [](BufferArguments&, const std::string& now) { return now.empty() ? std::string("none") : now; }},
    // A sphere record at the end of B, culled against a frustum once the count is converted.
    {"webglPlus_culling", "1:1",
     "placeAtEnd(new Uint8Array(new Float32Array([1, 0, 0, 0, 1]).buffer));"
     "var F = new Float32Array([1,0,0,10, -1,0,0,10, 0,1,0,10, 0,-1,0,10, 0,0,1,10, 0,0,-1,10]);"
     "var I = new Int32Array([(LEN - 20) / 4]), r1 = new Int32Array(1).fill(-1), r2 = new "
     "Int32Array(1).fill(-1);"
     "out = webglPlus.culling(F, B, I, H(1), r1) + ':' + r1[0];"
     "ref = webglPlus.culling(F, B, I, 1, r2) + ':' + r2[0];",
     tookOut, sameAsPlainCall},
    // B is a keyframe node's output, held since before the call and read after the time is
    // converted: the plain call over a copy of what the first wrote must write the same. B is
    // pinned by then, so detaching it throws: the time still converts to the same number.
    {"webglPlus_evaluateClipDatasRealTime", "[object ArrayBuffer]",
     "var KD = KD || (function () { var a = new Float32Array(3 * SIZE / 4), b = new Float32Array(3 * SIZE / "
     "4);"
     "  for (var i = 0; i < a.length; i++) { a[i] = i % 7; b[i] = i % 5 - 2; } return [a, b]; })();"
     "function clipOver(o) {"
     "  var n = new _quarnKeyframeNode(); n.type = 1; n._setKeyframeCount(2);"
     "  var k0 = new _quarnFloatArrayKeyframe(), k1 = new _quarnFloatArrayKeyframe();"
     "  k0.setTime(0); k1.setTime(2); k0.setData(KD[0]); k1.setData(KD[1]);"
     "  n._setKeyframeByIndex1(0, k0); n._setKeyframeByIndex1(1, k1); n.setFloat32ArrayData(o);"
     "  var l = new _quarnKeyframeNodeList(); l.setCount(1); l.setNodeByIndex(0, n); KEEP.push(l, n, k0, k1);"
     "  return l; }"
     "function bytesOfB() { var n = sizeNow(); return n ? new Uint8Array(ArrayBuffer.isView(B) ? RAB : B,"
     "  ArrayBuffer.isView(B) ? OFFSET : 0, n).slice().buffer : new ArrayBuffer(0); }"
     "var h = H(0.75), T = {valueOf: function () { try { return +h; } catch (e) { return 0.75; } }};"
     "webglPlus.evaluateClipDatasRealTime(clipOver(B), T, new Int16Array([0]), false, 0);"
     "out = bytesOfB(); ref = out.slice(0);"
     "webglPlus.evaluateClipDatasRealTime(clipOver(ref), 0.75, new Int16Array([0]), false, 0);",
     tookOut, sameAsPlainCall},
};

TEST_P(BufferArguments, TakeTheBytesAsTheyAreAfterEveryConversion) {
    const Row& row = GetParam();
    struct Variant {
        const char* kind;
        const char* how;
        const char* via;
    };
    const Variant variants[] = {
        {"ab", "shrink", ""},
        {"ab", "grow", ""},
        {"ab", "detach", ""},
        {"ab", "shrink", "toPrimitive"},
        {"view", "shrink", ""},
        {"view", "grow", ""},
        {"view", "detach", ""},
        {"fixedview", "shrink", ""},
        {"fixedview", "grow", ""},
        {"fixedview", "detach", "toPrimitive"},
        {"plain", "detach", ""},
        {"sneaky", "shrink", ""},
        {"ab", "", ""},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(std::string(row.name) + " " + v.kind + " " + v.how + " " + v.via);
        runCase(row, v.kind, v.how, v.via);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryBufferNative, BufferArguments, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& p) { return std::string(p.param.name); });

// The webglPlus layer of a thread mode with a JS context over it; matrix and float uniform
// uploads are recorded instead of reaching GL.
class WebGLPlusContext {
public:
    explicit WebGLPlusContext(int mode) {
        systemConfig().m_nThreadMode = mode;
        JCWebGLPlus::releaseInstance();
        JCWebGLPlus::getInstance()->init(mode);
        js = std::make_unique<JSTestContext>();
        JCUniformSetters& setters = JCWebGLPlus::getInstance()->m_setters;
        setters.uniform1f = [this](uint32_t location, float value) {
            calls += "1f:" + std::to_string(location) + ":" + std::to_string(value) + ";";
        };
        setters.uniformMatrix4fv = [this](uint32_t location, int32_t count, uint8_t, const float* values) {
            calls += "m4:" + std::to_string(location) + ":" + std::to_string(count) + ":" +
                     shown(std::string(reinterpret_cast<const char*>(values), size_t(count) * 64)) + ";";
        };
        js->eval(kPrelude);
    }
    ~WebGLPlusContext() {
        js.reset();
        JCWebGLPlus::releaseInstance();
        systemConfig().m_nThreadMode = JCSystemConfig::THREAD_MODE_DOUBLE;
    }
    JCArrayBufferManager* table(int index) { return JCWebGLPlus::getInstance()->table(index); }
    // The bytes of a script buffer now, by the expression that names it.
    std::string bytesOf(const std::string& expression) {
        char* bytes = nullptr;
        int32_t length = 0;
        if (!getJSArrayBufferData(js->eval(expression), &bytes, &length) || !bytes) return {};
        return std::string(bytes, size_t(length));
    }
    std::unique_ptr<JSTestContext> js;
    std::string calls;
};

// Entries that borrow a script buffer are read through again before each use: a buffer resized,
// or "detached" by a transfer, between calls is never read through its old pointer or length.
TEST(HeldBuffers, BorrowedEntriesAreReadAgainAfterTheirBufferChanged) {
    WebGLPlusContext c(1);
    JSTestContext& js = *c.js;
    js.eval("var rab = new ArrayBuffer(SIZE, {maxByteLength: SIZE * 4});"
            "var u = new Uint8Array(rab); for (var i = 0; i < u.length; i++) u[i] = (i * 7 + 3) & 255;"
            "var tail = new Float32Array(rab, 64);"
            "var fixed = new Float32Array(64).fill(2);"
            "var refs = [rab, tail, fixed].map(function (b) { return webglPlus.createArrayBufferRef(b, 0, "
            "false, 0); });"
            // Two float records; a shrunk description keeps only the first.
            "var desc = new ArrayBuffer(52, {maxByteLength: 52});"
            "new Int32Array(desc).set([13, 0, 0, 7, 0, 0, 0, 0, 0, 8, 0, 1, 0]);"
            "var descRef = webglPlus.createArrayBufferRef(new Int32Array(desc), 1, false, 0);"
            "var dataRef = webglPlus.createArrayBufferRef(new Float32Array([1.5, 2.5]), 0, false, 0);"
            "function upload() {"
            "  refs.forEach(function (r, i) { webglPlus.uniformMatrix4fvEx(i, false, r.id); });"
            "  webglPlus.uploadShaderUniforms(descRef.id, dataRef.id);"
            "}");
    ASSERT_EQ(js.lastException(), "");
    struct Step {
        const char* script;
        int wholeCount, tailCount;
        const char* floats;
    } steps[] = {
        {"", 16384, 16383, "1f:7:1.500000;1f:8:2.500000;"},
        {"rab.resize(130);", 2, 1, "1f:7:1.500000;1f:8:2.500000;"},
        {"rab.resize(0); desc.resize(28);", 0, 0, "1f:7:1.500000;"},
        // Grown bytes are zero: the second record reads as kind 0 at location 0.
        {"rab.resize(SIZE * 2); desc.resize(52);", 32768, 32767, "1f:7:1.500000;1f:0:1.500000;"},
        // A registered buffer is pinned: transfer() copies it (fixed) or refuses (resizable).
        {"var moved = fixed.buffer.transfer(); try { rab.transfer(); } catch (e) {}", 32768, 32767,
         "1f:7:1.500000;1f:0:1.500000;"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.script);
        js.eval(step.script);
        c.calls.clear();
        js.eval("upload();");
        ASSERT_EQ(js.lastException(), "");
        const std::string whole = c.bytesOf("rab"), tail = c.bytesOf("tail"), fixed = c.bytesOf("fixed");
        ASSERT_EQ(whole.size() / 64, size_t(step.wholeCount));
        ASSERT_EQ(tail.size() / 64, size_t(step.tailCount));
        auto matrix = [](int location, const std::string& bytes) {
            const size_t count = bytes.size() / 64;
            return "m4:" + std::to_string(location) + ":" + std::to_string(count) + ":" +
                   shown(bytes.substr(0, count * 64)) + ";";
        };
        EXPECT_EQ(c.calls, matrix(0, whole) + matrix(1, tail) + matrix(2, fixed) + step.floats);
    }
}

// Thread mode 2: a collected ArrayBufferRef of a sync-to-render buffer leaves its entry until
// the next swap. A resizable buffer may shrink after its last refresh; the copy the entry keeps
// is made from the bytes of the next refresh, not from the old view inside the finalizer.
TEST(HeldBuffers, ACollectedSyncRefOfAShrunkBufferKeepsTheBytesOfTheNextRefresh) {
    WebGLPlusContext c(2);
    JSTestContext& js = *c.js;
    js.eval("var rab = new ArrayBuffer(SIZE, {maxByteLength: SIZE * 4}); new Uint8Array(rab).fill(5);"
            "(function () { webglPlus.createArrayBufferRef(rab, 0, true, 0); })();"
            "rab.resize(8);");
    ASSERT_EQ(js.lastException(), "");
    js.gc();
    JCArrayBufferManager* sync = c.table(JCWebGLPlus::SyncTable);
    ASSERT_EQ(sync->pendingDeletes().size(), 1u) << "the handle was not collected";
    ASSERT_NE(sync->getEntry(1), nullptr);
    JSArrayBufferRef::refreshBorrowedBuffers();
    JCArrayBufferEntry* entry = sync->getEntry(1);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->m_nOwnsData, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry->m_pData), size_t(entry->m_nLength)),
              std::string(8, '\x05'));
    EXPECT_EQ(JSArrayBufferRef::heldCount(), 0u);
    JCWebGLPlus::getInstance()->releaseDeletedArrayBuffers();
    EXPECT_EQ(sync->getEntry(1), nullptr);
}

// A context that ends with live sync refs: their finalizers run after the holds are gone and
// must not copy from buffers that may already be freed.
TEST(HeldBuffers, SyncRefsAliveAtTheContextsEndLeaveEmptyEntries) {
    WebGLPlusContext c(2);
    c.js->eval("var keep = [new Uint8Array(64).fill(9), new ArrayBuffer(SIZE, {maxByteLength: SIZE * 2})]"
               "  .map(function (b) { return webglPlus.createArrayBufferRef(b, 0, true, 0); });");
    ASSERT_EQ(c.js->lastException(), "");
    c.js->restart();
    for (int id : {1, 2}) {
        SCOPED_TRACE(id);
        JCArrayBufferEntry* entry = c.table(JCWebGLPlus::SyncTable)->getEntry(id);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->m_pData, nullptr);
        EXPECT_EQ(entry->m_nLength, 0);
    }
    EXPECT_EQ(JSArrayBufferRef::heldCount(), 0u);
}

// The motion buffer of quarn.setBuffer is held by the runtime and written at every motion
// event: it is taken again each time, so a buffer shrunk below the 40 bytes of an event is
// left alone and one grown again is written.
TEST(HeldBuffers, TheMotionBufferIsTakenAgainAtEveryEvent) {
    EngineHost::Options o;
    o.threadMode = 2;
    o.files = {{"game/index.js", R"(
var rab = new ArrayBuffer(40, {maxByteLength: 400});
quarn.setBuffer(rab);
quarn.setDeviceMotionEvtFunction(function (type) {
  if (type !== 'devicemotion') return;
  var n = Math.min(2, rab.byteLength >> 2);
  console.log('motion ' + rab.byteLength + ':' + Array.prototype.join.call(new Float32Array(rab, 0, n), ','));
});
console.log('ready');
)"}};
    EngineHost host(o);
    ASSERT_TRUE(host.runUntilLogged("ready"));
    struct Step {
        const char* script;
        float first;
        const char* logged;
    } steps[] = {
        {"", 1, "motion 40:1,2"},
        {"rab.resize(8);", 3, "motion 8:1,2"},
        {"rab.resize(400);", 5, "motion 400:5,6"},
        {"rab.resize(39);", 7, "motion 39:5,6"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.script);
        host.log().clear();
        host.runtime().runJS(std::string(step.script) + "console.log('changed');");
        ASSERT_TRUE(host.runUntilLogged("changed"));
        DeviceMotionEvent event;
        std::strcpy(event.m_sType, "devicemotion");
        event.m_nType = 15;
        event.agx = step.first;
        event.agy = step.first + 1;
        JSInput::getInstance()->onDeviceMotionEvent(event);
        EXPECT_TRUE(host.runUntilLogged(step.logged));
    }
}

} // namespace
} // namespace orva::test
