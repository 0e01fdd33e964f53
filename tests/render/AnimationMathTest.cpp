// webglPlus's batch math from real script: world matrices of node hierarchies, skinning
// matrices and frustum culling, each as a table of exact results, then the same methods
// given wrong kinds, short arrays and indexes outside their arrays: each refuses with its
// message and failure value and leaves its output as it was.
#include "support/JSTestContext.h"

#include "core/JCSystemConfig.h"
#include "host/test/CapturingSystemLog.h"
#include "render/JCWebGLPlus.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace orva::test {
namespace {

// Matrix helpers of the cases: column-major 4 x 4, as the engine reads them.
const char* kPrelude = R"(
function T(x, y, z) { return [1,0,0,0, 0,1,0,0, 0,0,1,0, x,y,z,1]; }
function S(x, y, z) { return [x,0,0,0, 0,y,0,0, 0,0,z,0, 0,0,0,1]; }
function mats() { var a = []; for (var i = 0; i < arguments.length; i++) a = a.concat(Array.from(arguments[i]));
                  return new Float32Array(a); }
function show(a) { return Array.prototype.join.call(a, ','); }
function filled(n, v) { return new Float32Array(n).fill(v); }
)";

// Owns what a table of cases needs: the JCWebGLPlus instance, set up for thread mode 1, and a
// script context with the helpers loaded. The mode and the instance are shared by the whole
// process, so two MathScripts alive at once would disturb each other.
class MathScript {
public:
    MathScript() {
        systemConfig().m_nThreadMode = 1;
        // An instance left from earlier is released so that init(1) works on a new one. The script
        // context comes last, after the mode and the instance its webglPlus calls depend on.
        JCWebGLPlus::releaseInstance();
        JCWebGLPlus::getInstance()->init(1);
        js = std::make_unique<JSTestContext>();
        js->eval(kPrelude);
    }
    ~MathScript() {
        // The context goes before the instance its scripts call into. The thread mode then returns
        // to the double mode constant, not to the value found at construction.
        js.reset();
        JCWebGLPlus::releaseInstance();
        systemConfig().m_nThreadMode = JCSystemConfig::THREAD_MODE_DOUBLE;
    }
    std::unique_ptr<JSTestContext> js;
};

struct Case {
    std::string name;
    // Sets up the arguments and makes the call; the expression whose text is compared.
    std::string script;
    // Mostly the return value, a colon and the output array, so one comparison covers both the
    // result and what was or was not written. The match is on exact text, with numbers as script
    // prints them.
    std::string expected;
    // The message the call must log, or null when it logs nothing.
    const char* message;
};

// Runs a whole table in one MathScript. Each script declares its arguments afresh, so a case that
// shortens or detaches an array does not affect the next. Capturing starts after the setup and the
// log is cleared before each case, so a message belongs to the case that caused it.
void runCases(const std::vector<Case>& cases) {
    MathScript s;
    host::CapturingSystemLog log;
    for (const Case& c : cases) {
        log.clear();
        EXPECT_EQ(s.js->evalString(c.script), c.expected) << c.name;
        if (c.message)
            EXPECT_TRUE(log.contains(c.message)) << c.name;
        else
            EXPECT_TRUE(log.entries().empty()) << c.name << ": " << log.entries().front();
    }
}

// Inputs of a three-node chain: a root (any transform), node 1 under it with a rotation of
// 120 degrees about (1, 1, 1) (x to y, y to z, z to x), scale (2, 3, 4) and position (1, 0, 0),
// node 2 under node 1 at (0, 2, 0).
const char* kChain = "var pos = new Float32Array([5,6,7, 1,0,0, 0,2,0]);"
                     "var rot = new Float32Array([.5,.5,.5,.5, .5,.5,.5,.5, 0,0,0,1]);"
                     "var scl = new Float32Array([9,9,9, 2,3,4, 1,1,1]);";

// Each node is multiplied by its parent's matrix as it stands in the output array, so parents
// should come before their children. A parent index of -1 marks a root, whose slot becomes the
// identity whatever its transform is. A parent index that is too large is logged but the call
// still returns true, while an output that is too small gives false after the matrices that fit
// are written.
TEST(AnimationMath, WorldMatricesOfHierarchies) {
    const std::string chain = kChain;
    // The call is the left operand, so show(world) reads the array after the call has written it.
    // Where world starts filled with -1, slots left alone stand out.
    const std::string run =
        "webglPlus.updateAnimationNodeWorldMatix(pos, rot, scl, par, world) + ':' + show(world)";
    const std::string a = chain + "var par = new Int16Array([-1, 0, 1]); var world = filled(48, -1);" + run;
    // Translations alone: the root's (3, 3, 3) is ignored, node 1 stays at (1, 0, 0) and node 2
    // lands at (1, 0, 0) + (0, 2, 0) = (1, 2, 0).
    const std::string b = "var pos = new Float32Array([3,3,3, 1,0,0, 0,2,0]);"
                          "var rot = new Float32Array([0,0,0,1, 0,0,0,1, 0,0,0,1]);"
                          "var scl = new Float32Array([1,1,1, 1,1,1, 1,1,1]);"
                          "var par = new Int16Array([-1, 0, 1]); var world = filled(48, -1);" +
                          run;
    // Four nodes, room for three matrices: the three are written, the call reports failure.
    const std::string c = chain +
                          "pos = mats(pos, [0,0,0]); rot = mats(rot, [0,0,0,1]); scl = mats(scl, [1,1,1]);"
                          "var par = new Int16Array([-1, 0, 1, 2]); var world = filled(48, -1);" +
                          run;
    // A parent index equal to the node count leaves the node's local matrix.
    const std::string d = chain + "var par = new Int16Array([-1, 0, 3]); var world = filled(48, -1);" + run;
    // Its own parent: the local matrix times itself.
    const std::string e = "var pos = new Float32Array([1,0,0]); var rot = new Float32Array([0,0,0,1]);"
                          "var scl = new Float32Array([2,1,1]); var par = new Int16Array([0]);"
                          "var world = filled(16, -1);" +
                          run;
    // A parent later in the arrays contributes what its slot held before the call.
    const std::string f =
        "var pos = new Float32Array([1,0,0, 0,0,0]); var rot = new Float32Array([0,0,0,1, 0,0,0,1]);"
        "var scl = new Float32Array([1,1,1, 1,1,1]); var par = new Int16Array([1, -1]);"
        "var world = mats(S(2,2,2), T(9,9,9));" +
        run;
    // An odd byte length counts whole entries; longer inputs are fine.
    const std::string g = chain +
                          "var par = new Int16Array([-1, 0, 1]); par = new Uint8Array(par.buffer, 0, 5);"
                          "var world = filled(48, -1);" +
                          run;
    const std::string identity = "1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1";
    // Each group of four is a column, the image of one axis: x scaled by 2 lands on y, y by 3 on
    // z, z by 4 on x. The last column is the position (1, 0, 0).
    const std::string node1 = "0,2,0,0,0,0,3,0,4,0,0,0,1,0,0,1";
    // Node 2's offset (0, 2, 0) goes through node 1: its y of 2 is scaled by 3 and turned onto z,
    // and node 1's position adds 1 to x, giving (1, 0, 6).
    const std::string node2 = "0,2,0,0,0,0,3,0,4,0,0,0,1,0,6,1";
    const std::string local2 = "1,0,0,0,0,1,0,0,0,0,1,0,0,2,0,1";
    const std::string nodes12 = identity + "," + node1 + "," + node2;
    const std::string minus16 = "-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1";
    // For "own parent", the local matrix scales x by 2 and moves it by 1, so times itself it
    // scales by 4 and moves by 2 * 1 + 1 = 3. For "later parent", slot 1 still holds T(9,9,9) when
    // node 0 is computed, hence x = 1 + 9 = 10. For "odd length", 5 bytes hold two whole 16-bit
    // indices, so two nodes are written and the third slot keeps its -1 values.
    runCases({
        {"chain", a, "true:" + nodes12, nullptr},
        {"translations", b,
         "true:" + identity + ",1,0,0,0,0,1,0,0,0,0,1,0,1,0,0,1,1,0,0,0,0,1,0,0,0,0,1,0,1,2,0,1", nullptr},
        {"output too small", c, "false:" + nodes12, "输出矩阵空间太小，结果会不正确！"},
        {"parent too big", d, "true:" + identity + "," + node1 + "," + local2, "boneParent too big!"},
        {"own parent", e, "true:4,0,0,0,0,1,0,0,0,0,1,0,3,0,0,1", nullptr},
        {"later parent", f, "true:1,0,0,0,0,1,0,0,0,0,1,0,10,9,9,1," + identity, nullptr},
        {"odd length", g, "true:" + identity + "," + node1 + "," + minus16, nullptr},
    });
}

// Bones 0, 1, 2 take world matrices 2, 0, 1 and bind poses 1, 0, 1.
const char* kSkin = "var world = mats(T(1,2,3), S(2,2,2), T(0,0,-1));"
                    "var poses = mats(T(-1,0,0), S(0.5,1,2));"
                    "var wmi = new Uint16Array([2, 0, 1]); var bpi = new Uint16Array([1, 0, 1]);";

// Output matrix i belongs to bones[i]: that bone picks a world matrix through wmi and a bind pose
// through bpi, and the two are multiplied. Indices and output size are checked before the first
// write, which is why a refusal leaves the output untouched.
TEST(AnimationMath, SkinningMatrices) {
    const std::string skin = kSkin;
    const std::string run =
        "webglPlus.computeSubSkinnedData(world, wmi, poses, bones, bpi, out) + ':' + show(out)";
    const std::string minus16 = "-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1";
    // "bone 1" pairs T(1,2,3) with T(-1,0,0), so x cancels to 0. One byte of bones holds no whole
    // 16-bit index, so that call succeeds with nothing to do. Each bone needs 16 floats of output:
    // two need 32, and 31 are refused. A bone must lie inside both index arrays, so bone 2 fails
    // once bpi has two entries. In the world index case the valid bone 0 comes first, yet its slot
    // stays unwritten too.
    runCases({
        // out[0] from bone 2 (world 1 x pose 1), out[1] from bone 0 (world 2 x pose 1): world x
        // pose, not pose x world (that would put -2 at the translation's z).
        {"bones 2 and 0", skin + "var bones = new Uint16Array([2, 0]); var out = filled(32, -1);" + run,
         "true:1,0,0,0,0,2,0,0,0,0,4,0,0,0,0,1,0.5,0,0,0,0,1,0,0,0,0,2,0,0,0,-1,1", nullptr},
        {"bone 1", skin + "var bones = new Uint16Array([1]); var out = filled(16, -1);" + run,
         "true:1,0,0,0,0,1,0,0,0,0,1,0,0,2,3,1", nullptr},
        {"one byte of bones", skin + "var bones = new Uint8Array(1); var out = filled(16, -1);" + run,
         "true:" + minus16, nullptr},
        // The refusals write nothing, not even the matrices before the bad one.
        {"out too small", skin + "var bones = new Uint16Array([0, 1]); var out = filled(31, -1);" + run,
         "false:" + minus16 + "," + std::string("-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1"),
         "computeSubSkinnedDataNative data too small"},
        {"bone past the index arrays",
         skin + "var bones = new Uint16Array([0, 3]); var out = filled(32, -1);" + run,
         "false:" + minus16 + "," + minus16, "computeSubSkinnedDataNative bone index out of range"},
        {"bone past the bind pose indices",
         skin + "bpi = new Uint16Array([1, 0]); var bones = new Uint16Array([2]); var out = filled(16, -1);" +
             run,
         "false:" + minus16, "computeSubSkinnedDataNative bone index out of range"},
        {"world index past the matrices",
         skin +
             "wmi = new Uint16Array([2, 0, 3]); var bones = new Uint16Array([0, 2]); var out = filled(32, "
             "-1);" +
             run,
         "false:" + minus16 + "," + minus16, "computeSubSkinnedDataNative world matrix index out of range"},
        {"bind pose index past the poses",
         skin +
             "bpi = new Uint16Array([1, 0, 65535]); var bones = new Uint16Array([2]); var out = filled(16, "
             "-1);" +
             run,
         "false:" + minus16, "computeSubSkinnedDataNative bind pose index out of range"},
    });
}

// An axis-aligned frustum: planes 0 x >= -10, 1 x <= 10, 2 y >= -10, 3 y <= 10, 4 z >= -10,
// 5 z <= 10. Objects as records in one buffer, found through their float index.
const char* kFrustum =
    "var frustum = new Float32Array([1,0,0,10, -1,0,0,10, 0,1,0,10, 0,-1,0,10,"
    " 0,0,1,10, 0,0,-1,10]);"
    "function cull(records, count, resultLength) {"
    "  var buffer = [], at = [];"
    "  records.forEach(function (r) { at.push(buffer.length); buffer = buffer.concat(r); });"
    "  var result = new Int32Array(resultLength === undefined ? records.length : resultLength)"
    "    .fill(-1);"
    "  var n = webglPlus.culling(frustum, new Float32Array(buffer), new Int32Array(at),"
    "    count === undefined ? records.length : count, result);"
    "  return n + ':' + show(result);"
    "}";

// culling writes 1 for a visible record and 0 for one outside, and returns how many records it
// handled, not how many are visible; a refusal returns 0. The first float of a record picks its
// kind, with the fraction dropped: 1 is a sphere (centre, radius), 2 a box (minimum corner,
// maximum corner), and other kinds count as visible untested.
TEST(AnimationMath, SphereAndBoxCulling) {
    const std::string f = kFrustum;
    // At x = -11.5 a sphere is -1.5 from plane 0, beyond its radius of 1, so it gets 0. A box is
    // visible while, for each plane, some corner is on or inside it: the box from -20 to 20 around
    // the whole frustum passes, and so does the one whose top y is exactly -10. A sphere record
    // takes 5 floats and a box 7; the records cut short have 4 and 6. Records are checked before
    // results are written, so a valid first record still leaves -1.
    runCases({
        {"spheres",
         f + "cull([[1, 0,0,0, 1], [1, -11.5,0,0, 1], [1, -11,0,0, 1], [1, 0,0,10.5, 1], [1, 0,14,0, 3.5],"
             " [1.9, 0,0,-30, 1]])",
         // exactly -radius from plane 0 intersects; 1.9 is a sphere too
         "6:1,0,1,1,0,0", nullptr},
        {"boxes",
         f + "cull([[2, -1,-1,-1, 1,1,1], [2, 11,0,0, 12,1,1], [2, 9,9,9, 12,12,12], [2, -12,-1,-1, "
             "-10.5,1,1],"
             " [2, 0,0,10.01, 1,1,11], [2, -20,-20,-20, 20,20,20], [2, 0,-11,0, 1,-10,1]])",
         "7:1,0,1,0,0,1,1", nullptr},
        {"other kinds are visible", f + "cull([[3], [0], [-1], [NaN], [1e20], [2.999, 50,50,50, 60,60,60]])",
         "6:1,1,1,1,1,0", nullptr},
        {"count 0", f + "cull([[1, 0,0,0, 1]], 0)", "0:-1", nullptr},
        {"fewer than all", f + "cull([[1, 50,0,0, 1], [1, 0,0,0, 1]], 1)", "1:0,-1", nullptr},
        {"negative count", f + "cull([[1, 0,0,0, 1]], -1)", "0:-1", "culling count error"},
        {"count past the indices", f + "cull([[1, 0,0,0, 1]], 2, 2)", "0:-1,-1",
         "culling culling buffer indices too small"},
        {"result too small", f + "cull([[1, 0,0,0, 1], [3]], 2, 1)", "0:-1", "culling result too small"},
        {"frustum too small", f + "frustum = frustum.subarray(0, 23); cull([[1, 0,0,0, 1]])", "0:-1",
         "culling culling frustum too small"},
        {"record past the buffer",
         f + "var r = new Int32Array(2).fill(-1); webglPlus.culling(frustum, new Float32Array([3, 1, 0, 0, "
             "0]),"
             " new Int32Array([0, 1]), 2, r) + ':' + show(r)",
         "0:-1,-1", "culling culling buffer index error"},
        {"negative record index",
         f + "var r = new Int32Array(1).fill(-1); webglPlus.culling(frustum, new Float32Array([3]),"
             " new Int32Array([-1]), 1, r) + ':' + show(r)",
         "0:-1", "culling culling buffer index error"},
        {"box record cut short",
         f + "var r = new Int32Array(1).fill(-1); webglPlus.culling(frustum, new Float32Array([2, 0,0,0, "
             "1,1]),"
             " new Int32Array([0]), 1, r) + ':' + show(r)",
         "0:-1", "culling culling buffer index error"},
        {"index past the end",
         f + "var r = new Int32Array(1).fill(-1); webglPlus.culling(frustum, new Float32Array([3]),"
             " new Int32Array([1]), 1, r) + ':' + show(r)",
         "0:-1", "culling culling buffer index error"},
    });
}

// Arguments of the wrong kind, in argument order, and calls with too few.
TEST(AnimationMath, WrongKindsGiveTheFailureValues) {
    // Arrays that pass the kind checks, so that a call can be wrong in one chosen place. They are
    // large enough for one node or one bone, and being all zeros they serve as index 0.
    const std::string b = "var f4 = new Float32Array(4), f16 = new Float32Array(16), i2 = new Int16Array(1),"
                          " u2 = new Uint16Array(1), i4 = new Int32Array(1);";
    // Plain arrays, objects and a DataView are refused, with false from the matrix methods and 0
    // from culling; too few arguments give the same value without a message. Length is measured in
    // bytes whatever the view: a Uint8Array of 11 falls one short of the 12 bytes that three scale
    // floats take. The plain call shows that the shared arrays are accepted when used properly. A
    // count of '1.9' becomes a number and is cut to 1.
    runCases({
        {"world: positions", b + "webglPlus.updateAnimationNodeWorldMatix([0,0,0], f4, f4, i2, f16)", "false",
         "updateAnimationNodeWorldMatix postion error"},
        {"world: rotations", b + "webglPlus.updateAnimationNodeWorldMatix(f4, {}, f4, i2, f16)", "false",
         "updateAnimationNodeWorldMatix rotateion error"},
        {"world: scales", b + "webglPlus.updateAnimationNodeWorldMatix(f4, f4, 'x', i2, f16)", "false",
         "updateAnimationNodeWorldMatix scaling error"},
        {"world: parents", b + "webglPlus.updateAnimationNodeWorldMatix(f4, f4, f4, null, f16)", "false",
         "updateAnimationNodeWorldMatix parent index error"},
        {"world: matrices",
         b + "webglPlus.updateAnimationNodeWorldMatix(f4, f4, f4, i2, new DataView(f16.buffer))", "false",
         "updateAnimationNodeWorldMatix world marix error"},
        {"world: the first wrong one", b + "webglPlus.updateAnimationNodeWorldMatix(f4, 1, 2, 3, 4)", "false",
         "updateAnimationNodeWorldMatix rotateion error"},
        {"world: four arguments", b + "webglPlus.updateAnimationNodeWorldMatix(f4, f4, f4, i2)", "false",
         nullptr},
        {"world: inputs too short",
         b + "webglPlus.updateAnimationNodeWorldMatix(new Float32Array(2), f4, f4, i2, f16) + ':' + f16[0]",
         "false:0", "updateAnimationNodeWorldMatix input too small"},
        {"world: rotations too short",
         b + "webglPlus.updateAnimationNodeWorldMatix(f4, new Float32Array(3), f4, i2, f16) + ':' + f16[0]",
         "false:0", "updateAnimationNodeWorldMatix input too small"},
        {"world: scales too short",
         b + "webglPlus.updateAnimationNodeWorldMatix(f4, f4, new Uint8Array(11), i2, f16) + ':' + f16[0]",
         "false:0", "updateAnimationNodeWorldMatix input too small"},
        {"skin: world", b + "webglPlus.computeSubSkinnedData(0, u2, f16, u2, u2, f16)", "false",
         "computeSubSkinnedDataNative world matrix error"},
        {"skin: world indices", b + "webglPlus.computeSubSkinnedData(f16, [0], f16, u2, u2, f16)", "false",
         "computeSubSkinnedDataNative world matrix index error"},
        {"skin: poses", b + "webglPlus.computeSubSkinnedData(f16, u2, undefined, u2, u2, f16)", "false",
         "computeSubSkinnedDataNative inverse bind poses error"},
        {"skin: bones", b + "webglPlus.computeSubSkinnedData(f16, u2, f16, {length: 1}, u2, f16)", "false",
         "computeSubSkinnedDataNative bone indices error"},
        {"skin: bind pose indices", b + "webglPlus.computeSubSkinnedData(f16, u2, f16, u2, true, f16)",
         "false", "computeSubSkinnedDataNative bind pose indices error"},
        {"skin: out", b + "webglPlus.computeSubSkinnedData(f16, u2, f16, u2, u2, 'out')", "false",
         "computeSubSkinnedDataNative data error"},
        {"skin: five arguments", b + "webglPlus.computeSubSkinnedData(f16, u2, f16, u2, u2)", "false",
         nullptr},
        {"skin: a plain call", b + "webglPlus.computeSubSkinnedData(f16, u2, f16, u2, u2, f16)", "true",
         nullptr},
        {"cull: frustum", b + "webglPlus.culling([], f4, i4, 1, i4)", "0", "culling culling frustum error"},
        {"cull: buffer", b + "webglPlus.culling(f16, 7, i4, 1, i4)", "0", "culling culling buffer error"},
        {"cull: indices", b + "webglPlus.culling(f16, f4, {}, 1, i4)", "0",
         "culling culling buffer indices error"},
        {"cull: result", b + "webglPlus.culling(f16, f4, i4, 1, null)", "0", "culling result error"},
        {"cull: four arguments", b + "webglPlus.culling(f16, f4, i4, 1)", "0", nullptr},
        {"cull: count as a number",
         b + "webglPlus.culling(new Float32Array(24), f4, i4, '1.9', i4) + ':' + i4[0]", "1:1", nullptr},
    });
}

// The count is converted before any buffer is read: a valueOf that detaches or shrinks a
// buffer leaves the call reading what the buffers hold after it.
TEST(AnimationMath, CullingReadsTheBuffersAfterTheCount) {
    const std::string f = kFrustum;
    // transfer() detaches the result, leaving length 0 for a count of 2. The shrunk index buffer
    // keeps 4 bytes, one index where two are needed. The record buffer grows from one float to
    // eight, with a sphere at x = 50 written from index 1; that index would be past the end had
    // the size been read before the count. The sphere is outside the frustum, hence "1:0".
    runCases({
        {"result detached by the count",
         f + "var result = new Int32Array(new ArrayBuffer(8)); var count = {valueOf: function () {"
             " result.buffer.transfer(); return 2; }};"
             "webglPlus.culling(frustum, new Float32Array([3, 3]), new Int32Array([0, 1]), count, result) + "
             "':' +"
             " result.length",
         "0:0", "culling result too small"},
        {"indices shrunk by the count",
         f + "var rab = new ArrayBuffer(8, {maxByteLength: 8}); var idx = new Int32Array(rab);"
             "var result = new Int32Array(2).fill(-1);"
             "var count = {valueOf: function () { rab.resize(4); return 2; }};"
             "webglPlus.culling(frustum, new Float32Array([3, 3]), idx, count, result) + ':' + show(result)",
         "0:-1,-1", "culling culling buffer indices too small"},
        {"records grown by the count",
         f + "var rab = new ArrayBuffer(4, {maxByteLength: 32}); var records = new Float32Array(rab);"
             "records[0] = 3; var result = new Int32Array(1).fill(-1);"
             "var count = {valueOf: function () { rab.resize(32); records.set([1, 50, 0, 0, 1], 1); return "
             "1; }};"
             "webglPlus.culling(frustum, records, new Int32Array([1]), count, result) + ':' + show(result)",
         "1:0", nullptr},
    });
}

} // namespace
} // namespace orva::test
