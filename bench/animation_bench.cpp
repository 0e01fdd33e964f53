// World matrices and skinning matrices per second: webglPlus called from script against
//   the same loop in plain C++ over native arrays, and
//   the same algorithm written in JavaScript, run by the same engine over the same arrays,
// in the same run, alternating (bench/BenchCompare.h). One run makes kCalls calls over a
// hierarchy of kNodes nodes (a binary tree) and a skin of kNodes bones.
// Usage: bench_animation_bench [--runs N]
#include "BenchCompare.h"

#include "core/JCSystemConfig.h"
#include "core/bindings/JSCBindings.h"
#include "core/bindings/JSCUtil.h"
#include "core/bindings/exportJSGlobals.h"
#include "render/JCWebGLPlus.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

using namespace orva;

namespace {

// Times two matrix loops on three sides and checks that the results agree before the exit code is
// chosen. The script builds the input arrays and Fixture copies them into native vectors, so the
// plain C++ loops start from identical bytes but write to their own outputs. The world comparisons
// come first because the skinning loops read the world matrices that those runs leave behind. The
// script has its own N of 128, which must equal kNodes: the C++ loops and the final check take
// their lengths from kNodes.
constexpr int kNodes = 128;
constexpr int kCalls = 2000;
// Matrices made by one run: 128 * 2000 = 256000, the amount of work behind the printed rates.
constexpr double kWork = double(kNodes) * kCalls;

// The arrays, made by script so that both script sides and the engine read the same bytes.
const char* kScript = R"(
var N = 128, seed = 7;
function rnd() { seed = (seed * 1103515245 + 12345) & 0x7fffffff; return seed / 0x7fffffff; }
var pos = new Float32Array(3 * N), rot = new Float32Array(4 * N), scl = new Float32Array(3 * N);
var par = new Int16Array(N), world = new Float32Array(16 * N), worldJ = new Float32Array(16 * N);
for (var i = 0; i < N; i++) {
  pos.set([rnd() * 4 - 2, rnd() * 4 - 2, rnd() * 4 - 2], 3 * i);
  var q = [rnd() - 0.5, rnd() - 0.5, rnd() - 0.5, rnd() - 0.5];
  var l = Math.hypot(q[0], q[1], q[2], q[3]); rot.set(q.map(function (v) { return v / l; }), 4 * i);
  scl.set([0.5 + rnd(), 0.5 + rnd(), 0.5 + rnd()], 3 * i);
  par[i] = i === 0 ? -1 : (i - 1) >> 1;
}
var ibp = new Float32Array(16 * N), wmi = new Uint16Array(N), bpi = new Uint16Array(N), bones = new Uint16Array(N);
for (var i = 0; i < 16 * N; i++) ibp[i] = rnd() * 2 - 1;
for (var i = 0; i < N; i++) { wmi[i] = (i * 37) % N; bpi[i] = (i * 11) % N; bones[i] = N - 1 - i; }
var out = new Float32Array(16 * N), outJ = new Float32Array(16 * N);

var L = new Float32Array(16), T = new Float32Array(16);
function worldJS(pos, rot, scl, par, w) {
  var n = par.length;
  for (var i = 0; i < n; i++) {
    var x = rot[4 * i], y = rot[4 * i + 1], z = rot[4 * i + 2], ww = rot[4 * i + 3];
    var x2 = x + x, y2 = y + y, z2 = z + z;
    var xx = x * x2, xy = x * y2, xz = x * z2, yy = y * y2, yz = y * z2, zz = z * z2;
    var wx = ww * x2, wy = ww * y2, wz = ww * z2;
    var sx = scl[3 * i], sy = scl[3 * i + 1], sz = scl[3 * i + 2];
    L[0] = sx * (1 - (yy + zz)); L[1] = sx * (xy + wz); L[2] = sx * (xz - wy); L[3] = 0;
    L[4] = sy * (xy - wz); L[5] = sy * (1 - (xx + zz)); L[6] = sy * (yz + wx); L[7] = 0;
    L[8] = sz * (xz + wy); L[9] = sz * (yz - wx); L[10] = sz * (1 - (xx + yy)); L[11] = 0;
    L[12] = pos[3 * i]; L[13] = pos[3 * i + 1]; L[14] = pos[3 * i + 2]; L[15] = 1;
    var p = par[i], o = 16 * i;
    if (p < 0) { for (var k = 0; k < 16; k++) w[o + k] = k % 5 === 0 ? 1 : 0; }
    else if (p < n) { mul(w, 16 * p, L, 0, T, 0); w.set(T, o); }
    else w.set(L, o);
  }
}
function mul(a, ao, b, bo, c, co) {
  for (var col = 0; col < 4; col++) {
    var b0 = b[bo + 4 * col], b1 = b[bo + 4 * col + 1], b2 = b[bo + 4 * col + 2], b3 = b[bo + 4 * col + 3];
    for (var r = 0; r < 4; r++)
      c[co + 4 * col + r] = a[ao + r] * b0 + a[ao + 4 + r] * b1 + a[ao + 8 + r] * b2 + a[ao + 12 + r] * b3;
  }
}
function skinJS(w, wmi, ibp, bones, bpi, o) {
  for (var k = 0; k < bones.length; k++) { var b = bones[k]; mul(w, 16 * wmi[b], ibp, 16 * bpi[b], o, 16 * k); }
}
function nativeWorld(n) { for (var i = 0; i < n; i++) webglPlus.updateAnimationNodeWorldMatix(pos, rot, scl, par, world); }
function scriptWorld(n) { for (var i = 0; i < n; i++) worldJS(pos, rot, scl, par, worldJ); }
function nativeSkin(n) { for (var i = 0; i < n; i++) webglPlus.computeSubSkinnedData(world, wmi, ibp, bones, bpi, out); }
function scriptSkin(n) { for (var i = 0; i < n; i++) skinJS(world, wmi, ibp, bones, bpi, outJ); }
)";

// The plain C++ loops over native arrays.
void multiply(const float* a, const float* b, float* c) {
    // Column-major c = a * b. For col 1, r 2 this gives c[6] = a[2]*b[4] + a[6]*b[5] + a[10]*b[6]
    // + a[14]*b[7]. c must not overlap a or b, since their elements are read again after the first
    // ones of c are written.
    for (int col = 0; col < 4; ++col)
        for (int r = 0; r < 4; ++r)
            c[4 * col + r] = a[r] * b[4 * col] + a[4 + r] * b[4 * col + 1] + a[8 + r] * b[4 * col + 2] +
                             a[12 + r] * b[4 * col + 3];
}

// Works in a single pass, so a parent must have a lower index than its children: its world matrix
// is read from w as it stands. The script's tree keeps to this with (i - 1) >> 1, which makes node
// 2 the parent of node 5.
void worldPlain(const float* pos, const float* rot, const float* scl, const int16_t* par, int n, float* w) {
    for (int i = 0; i < n; ++i) {
        const float x = rot[4 * i], y = rot[4 * i + 1], z = rot[4 * i + 2], ww = rot[4 * i + 3];
        // The doubled components put the factor 2 of the quaternion formula into the products
        // below. The formula has no division by the length, so rot must hold unit quaternions; the
        // script normalises them. A quarter turn about z has z = ww = 0.7071, so zz and wz are
        // about 1 and the first column becomes (0, sx, 0).
        const float x2 = x + x, y2 = y + y, z2 = z + z;
        const float xx = x * x2, xy = x * y2, xz = x * z2, yy = y * y2, yz = y * z2, zz = z * z2;
        const float wx = ww * x2, wy = ww * y2, wz = ww * z2;
        const float sx = scl[3 * i], sy = scl[3 * i + 1], sz = scl[3 * i + 2];
        // Translation * rotation * scale, one column per row of this initialiser. The scale
        // multiplies whole columns, so it applies before the rotation.
        const float l[16] = {sx * (1 - (yy + zz)), sx * (xy + wz),       sx * (xz - wy),       0,
                             sy * (xy - wz),       sy * (1 - (xx + zz)), sy * (yz + wx),       0,
                             sz * (xz + wy),       sz * (yz - wx),       sz * (1 - (xx + yy)), 0,
                             pos[3 * i],           pos[3 * i + 1],       pos[3 * i + 2],       1};
        float* o = w + 16 * i;
        const int p = par[i];
        // A negative parent marks a root. It gets the identity, and its own position, rotation and
        // scale are ignored. k % 5 == 0 picks elements 0, 5, 10 and 15, the diagonal.
        if (p < 0) {
            for (int k = 0; k < 16; ++k)
                o[k] = k % 5 == 0 ? 1.0f : 0.0f;
        } else if (p < n) {
            // The product goes through a temporary so that multiply never writes to the matrix it
            // reads, even if a node names itself as parent.
            float t[16];
            multiply(w + 16 * p, l, t);
            std::memcpy(o, t, sizeof t);
        } else {
            // A parent index of n or more names no node here, so the local matrix is used as the
            // world matrix.
            std::memcpy(o, l, sizeof l);
        }
    }
}

// Output slot k belongs to the k-th entry of bones, not to bone number k. With the script's
// tables, k = 0 gives b = 127, wmi[127] = 4699 % 128 = 91 and bpi[127] = 1397 % 128 = 117, so slot
// 0 is world 91 times ibp matrix 117. The indices are used unchecked and must lie inside their
// arrays.
void skinPlain(const float* w, const uint16_t* wmi, const float* ibp, const uint16_t* bones,
               const uint16_t* bpi, int n, float* out) {
    for (int k = 0; k < n; ++k) {
        const int b = bones[k];
        multiply(w + 16 * wmi[b], ibp + 16 * bpi[b], out + 16 * k);
    }
}

struct Fixture {
    Fixture() {
        systemConfig().m_nThreadMode = 1;
        JCWebGLPlus::getInstance()->init(1);
        ctx = JSGlobalContextCreate(nullptr);
        JSCBindings::beginContext(ctx);
        exportJSGlobals(ctx);
        // Must precede the copies, which look up the script's arrays by name.
        eval(kScript);
        copy("pos", &pos);
        copy("rot", &rot);
        copy("scl", &scl);
        copy("par", &par);
        copy("ibp", &ibp);
        copy("wmi", &wmi);
        copy("bpi", &bpi);
        copy("bones", &bones);
        // Sized here, 2048 floats each, so that the timed C++ loops do no allocation.
        world.resize(16 * kNodes);
        out.resize(16 * kNodes);
    }
    ~Fixture() { JSCBindings::releaseContext(ctx); }

    // An exception is reported on stderr but does not stop the bench. scriptSide calls this inside
    // its timing, so making the string and evaluating the short call count towards the result.
    void eval(const char* script) {
        JSStringRef s = JSStringCreateWithUTF8CString(script);
        JSValueRef exception = nullptr;
        JSEvaluateScript(ctx, s, nullptr, nullptr, 1, &exception);
        JSStringRelease(s);
        if (exception) std::fprintf(stderr, "bench script failed\n");
    }
    // Finds the arrays because top-level var declarations become properties of the global object;
    // let or const would not. The value is not protected here: the global variable keeps it alive.
    JSValueRef get(const char* name) {
        JSStringRef s = JSStringCreateWithUTF8CString(name);
        JSValueRef v = JSObjectGetProperty(ctx, JSContextGetGlobalObject(ctx), s, nullptr);
        JSStringRelease(s);
        return v;
    }
    // length counts bytes, so T must match the element type of the script array: pos has 1536
    // bytes and becomes 384 floats.
    template <class T> void copy(const char* name, std::vector<T>* r_values) {
        char* bytes = nullptr;
        int32_t length = 0;
        getJSArrayBufferData(get(name), &bytes, &length);
        r_values->resize(size_t(length) / sizeof(T));
        if (length > 0) std::memcpy(r_values->data(), bytes, size_t(length));
    }
    // Borrows the script array's storage without copying, so the pointer is good only while that
    // array keeps its storage.
    const float* floats(const char* name) {
        char* bytes = nullptr;
        int32_t length = 0;
        getJSArrayBufferData(get(name), &bytes, &length);
        return reinterpret_cast<const float*>(bytes);
    }
    // One script loop of kCalls calls.
    bench::Side scriptSide(const char* label, const char* function) {
        // The closure keeps this and the function name pointer, so the fixture must outlive the
        // returned side.
        return {label, [this, function] {
                    // Built before the clock starts, for example "nativeWorld(2000)". The loop
                    // itself runs in script, so one evaluation covers 2000 calls.
                    const std::string call = std::string(function) + "(" + std::to_string(kCalls) + ")";
                    return bench::timeSeconds([&] { eval(call.c_str()); });
                }};
    }
    // The largest difference between two script arrays, relative to their size.
    double largestDifference(const char* a, const char* b, const float* plain = nullptr) {
        const float* x = floats(a);
        // With plain given, b is never looked up and may be null.
        const float* y = plain ? plain : floats(b);
        // The 1 in the divisor makes this an absolute difference near zero and a relative one for
        // large values: 9 against 9.001 gives 0.001 / 10 = 0.0001.
        double worst = 0;
        for (int i = 0; i < 16 * kNodes; ++i)
            worst = std::max(worst, std::fabs(double(x[i]) - double(y[i])) / (1 + std::fabs(double(x[i]))));
        return worst;
    }

    JSGlobalContextRef ctx;
    // The first four are copies of script inputs. world and out receive the C++ results and are
    // separate from the script arrays of the same names.
    std::vector<float> pos, rot, scl, ibp, world, out;
    std::vector<int16_t> par;
    std::vector<uint16_t> wmi, bpi, bones;
};

} // namespace

int main(int argc, char** argv) {
    const int runs = bench::runsFromArgs(argc, argv);
    auto fixture = std::make_unique<Fixture>();
    Fixture& f = *fixture;
    bench::Side plainWorld{"plain C++ loop", [&f] {
                               return bench::timeSeconds([&] {
                                   for (int i = 0; i < kCalls; ++i)
                                       worldPlain(f.pos.data(), f.rot.data(), f.scl.data(), f.par.data(),
                                                  kNodes, f.world.data());
                               });
                           }};
    // Reads f.world, which plainWorld fills during the first comparison.
    bench::Side plainSkin{"plain C++ loop", [&f] {
                              return bench::timeSeconds([&] {
                                  for (int i = 0; i < kCalls; ++i)
                                      skinPlain(f.world.data(), f.wmi.data(), f.ibp.data(), f.bones.data(),
                                                f.bpi.data(), kNodes, f.out.data());
                              });
                          }};
    bench::compare("world matrices: webglPlus from script vs plain C++", runs,
                   f.scriptSide("webglPlus from script", "nativeWorld"), plainWorld, kWork, "Mmatrices/s",
                   1e6);
    // The JavaScript side writes worldJ, so world still holds the engine's matrices for the
    // skinning runs.
    bench::compare("world matrices: webglPlus from script vs JavaScript", runs,
                   f.scriptSide("webglPlus from script", "nativeWorld"),
                   f.scriptSide("JavaScript", "scriptWorld"), kWork, "Mmatrices/s", 1e6);
    bench::compare("skinning matrices: webglPlus from script vs plain C++", runs,
                   f.scriptSide("webglPlus from script", "nativeSkin"), plainSkin, kWork, "Mmatrices/s", 1e6);
    // scriptSkin also reads world rather than worldJ, so jsSkin below reflects the skinning step
    // alone.
    bench::compare("skinning matrices: webglPlus from script vs JavaScript", runs,
                   f.scriptSide("webglPlus from script", "nativeSkin"),
                   f.scriptSide("JavaScript", "scriptSkin"), kWork, "Mmatrices/s", 1e6);
    // The sides must agree: exactly with the C++ loop, to float rounding with the script (which
    // computes in double between its stores).
    const double cppWorld = f.largestDifference("world", nullptr, f.world.data());
    const double jsWorld = f.largestDifference("world", "worldJ");
    // Each side multiplied its own world matrices, so a zero here depends on the world results
    // matching as well.
    const double cppSkin = f.largestDifference("out", nullptr, f.out.data());
    const double jsSkin = f.largestDifference("out", "outJ");
    std::printf("largest differences: world %g (C++) %g (JS), skinning %g (C++) %g (JS)\n", cppWorld, jsWorld,
                cppSkin, jsSkin);
    const bool same = cppWorld == 0 && cppSkin == 0 && jsWorld < 1e-4 && jsSkin < 1e-4;
    // Undoes the setup in reverse: the script context goes before the engine instance.
    fixture.reset();
    JCWebGLPlus::releaseInstance();
    if (!same) std::fprintf(stderr, "the sides disagree\n");
    return same ? 0 : 1;
}
