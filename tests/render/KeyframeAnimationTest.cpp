// Keyframe animation from real script: the four keyframe classes, then clips evaluated through
// webglPlus.evaluateClipDatasRealTime: Hermite values, cursors moving forward and back,
// additive modes of every node type, and clips built wrongly or torn down by script (wrong
// keyframe kinds, empty slots, short data, cursors naming no key, collected keyframes and
// nodes, buffers changed by a conversion), which are skipped without reading outside memory.
#include "support/JSTestContext.h"

#include "core/JCSystemConfig.h"
#include "host/test/CapturingSystemLog.h"
#include "render/JCWebGLPlus.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orva::test {
namespace {

// Builders of the cases. Nodes and lists keep their keys and nodes as ordinary properties, so
// that script holds them as the engine expects.
const char* kPrelude = R"(
function fkey(time, value, inT, outT) {
  var k = new quarnFloatKeyframe(); k.time = time; k.value = value;
  k.inTangent = inT || 0; k.outTangent = outT || 0; return k;
}
function akey(time, data) {
  var k = new _quarnFloatArrayKeyframe(); k.setTime(time); k.setData(new Float32Array(data)); return k;
}
function node(type, keys, out) {
  var n = new _quarnKeyframeNode(); n.type = type; n._setKeyframeCount(keys.length);
  keys.forEach(function (k, i) {
    if (k instanceof quarnFloatKeyframe) n._setKeyframeByIndex0(i, k);
    else if (k) n._setKeyframeByIndex1(i, k);
  });
  n.keys = keys;
  if (out) n.setFloat32ArrayData(out);
  return n;
}
function clip(nodes) {
  var l = new _quarnKeyframeNodeList(); l.setCount(nodes.length);
  nodes.forEach(function (n, i) { if (n) l.setNodeByIndex(i, n); });
  l.nodes = nodes; return l;
}
function run(l, time, cursors, additive) { webglPlus.evaluateClipDatasRealTime(l, time, cursors, !!additive, 0); }
function show(a) { return Array.prototype.join.call(a, ','); }
// Evaluates a one-node clip at a time from cursor c; "cursor:result".
function one(n, time, c, additive) {
  var cur = new Int16Array([c === undefined ? -1 : c]);
  run(clip([n]), time, cur, additive);
  return cur[0] + ':' + (n.getDataType() === 0 ? String(n.getFloatData()) : show(n.out));
}
function anode(type, keys, outLength) {
  var out = new Float32Array(outLength === undefined ? (type === 2 ? 4 : 3) : outLength).fill(-7);
  var n = node(type, keys, out); n.out = out; return n;
}
)";

// Sets up one script environment for a test: the engine instance first, then a JavaScript context
// with the builders of kPrelude already evaluated. Each test makes its own on the stack, so
// globals declared by scripts last until the test ends and do not reach the next one. The thread
// mode and the engine instance are process-wide, which is why the destructor has to undo both.
class KeyframeScript {
public:
    KeyframeScript() {
        // The mode is written before the instance is released and obtained again, so that init
        // already runs with it in place. Setting it after init would leave the instance set up
        // under whatever mode an earlier test left behind.
        systemConfig().m_nThreadMode = 1;
        JCWebGLPlus::releaseInstance();
        JCWebGLPlus::getInstance()->init(1);
        js = std::make_unique<JSTestContext>();
        js->eval(kPrelude);
    }
    ~KeyframeScript() {
        // The context has to end while the engine instance still exists. Members are destroyed
        // only after the destructor body, so without this explicit reset the context, with its
        // wrappers of keyframes and nodes, would outlive releaseInstance.
        js.reset();
        JCWebGLPlus::releaseInstance();
        // Writes a fixed mode, not the one found by the constructor: a test that needs another
        // mode after this one must set it itself.
        systemConfig().m_nThreadMode = JCSystemConfig::THREAD_MODE_DOUBLE;
    }
    std::unique_ptr<JSTestContext> js;
};

// One row of a table test. The value of the last expression in the script, turned into a string,
// is compared with expected. Most rows use the form "cursor:result", as in "1,0:5", where the
// cursor went from 1 to 0 and the result is 5.
struct Case {
    std::string name;
    std::string script;
    std::string expected;
    // The message the case must log, or null when it logs nothing.
    const char* message;
};

// Runs the rows in order in one shared context, so a var of one row is still there for the rows
// after it, and some tables depend on that. Failures are reported with EXPECT, so later rows still
// run after a failing one; if the failing row was meant to define a global, the rows using it fail
// too.
void runCases(KeyframeScript& s, const std::vector<Case>& cases) {
    host::CapturingSystemLog log;
    for (const Case& c : cases) {
        // Clearing per row ties a message to the row that caused it. Otherwise one expected error
        // would make the next row with a null message fail.
        log.clear();
        EXPECT_EQ(s.js->evalString(c.script), c.expected) << c.name;
        // With a message, the log only has to contain it, so further entries do not fail the row.
        // Without one, the log must be empty. The call to front() is reached only when that check
        // fails, because gtest evaluates the streamed text on failure alone, so it never runs on
        // an empty list.
        if (c.message)
            EXPECT_TRUE(log.contains(c.message)) << c.name;
        else
            EXPECT_TRUE(log.entries().empty()) << c.name << ": " << log.entries().front();
    }
}

// Checks the cubic between two keys, whose tangents are slopes per unit of time and so are scaled
// by the distance between the keys. Third row: times 1 and 3, sampled at 2, give t = 0.5 and a
// distance of 2. The tangents become 4 and -4 with weights 0.125 and -0.125, the values 4 and 8
// weigh 0.5 each, and 2 + 0.5 + 4 + 0.5 = 7.
TEST(KeyframeAnimation, HermiteStepsOfFloatNodes) {
    KeyframeScript s;
    // (a.time, b.time, a.value, a.outTangent, b.inTangent, b.value) at a time between them;
    // the last three are not exact in binary: the float32 steps of the definition decide.
    struct Hermite {
        const char* keys;
        const char* time;
        const char* expected;
    } table[] = {
        {"0, 1, 0, 0, 0, 10", "0.5", "5"},
        {"0, 1, 0, 1, 2, 10", "0.25", "1.609375"},
        {"1, 3, 4, 2, -2, 8", "2", "7"},
        {"0, 3, 1, 0.5, -0.25, 2", "1", "1.5370370149612427"},
        {"0, 0.3, -1.5, 3, 7, 2.25", "0.1", "-0.5500001907348633"},
        {"10, 11.5, 100, -20, 5, 90", "10.7", "90.64592742919922"},
    };
    for (const Hermite& h : table) {
        // Reorders the row for fkey, which takes time, value, in-tangent, out-tangent: h[3] leaves
        // the first key and h[4] enters the second. The two outer tangents are 0 because they play
        // no part between these keys.
        const std::string script =
            std::string("var h = [") + h.keys +
            "]; one(node(0, [fkey(h[0], h[2], 0, h[3]), fkey(h[1], h[5], h[4], 0)]), " + h.time + ")";
        // The prefix "0:" is the cursor resting on the first key. The long decimals are float32
        // results widened to double when script prints them, so they change if a step of the
        // calculation is done in another order or precision.
        EXPECT_EQ(s.js->evalString(script), std::string("0:") + h.expected) << h.keys << " at " << h.time;
    }
}

// A cursor is the index of the last key at or before the time, or -1 ahead of the first key.
// Before the first key the result is that key's value, and from the last key on it is the last
// value, with no extrapolation. Additive mode subtracts the first key's value: 7 - 3 = 4 past the
// end, and 3 - 3 = 0 before the start. A starting cursor that names no key gives the same answer
// as starting from -1.
TEST(KeyframeAnimation, CursorsOfFloatNodes) {
    KeyframeScript s;
    const std::string two = "var n = node(0, [fkey(0, 0, 0, 0), fkey(1, 10, 0, 0)]);";
    // The tangents default to 0 in fkey, so the midpoint of two keys is the plain average: at 1.5
    // the result is (10 + 20) / 2 = 15. Three keys are needed to see a cursor move from one
    // segment to another and back.
    const std::string three = "var n = node(0, [fkey(0, 0), fkey(1, 10), fkey(2, 20)]);";
    runCases(
        s, {
               {"between the keys", two + "one(n, 0.5)", "0:5", nullptr},
               {"past the last key", two + "one(n, 2)", "1:10", nullptr},
               {"before the first key", two + "one(n, -1)", "-1:0", nullptr},
               {"on a key", three + "one(n, 1, 0)", "1:10", nullptr},
               // From 1.5 (cursor 1) back to 0.5: reset to -1 and advanced to 0 in one call.
               {"backwards",
                three + "var c = new Int16Array(1); var l = clip([n]); run(l, 1.5, c);"
                        "var first = c[0]; run(l, 0.5, c); first + ',' + c[0] + ':' + n.getFloatData()",
                "1,0:5", nullptr},
               {"a cursor past the keys starts again", three + "one(n, 1.5, 7)", "1:15", nullptr},
               {"a cursor below -1 starts again", three + "one(n, 1.5, -5)", "1:15", nullptr},
               {"additive", "var n = node(0, [fkey(0, 3), fkey(1, 7)]); one(n, 5, -1, true)", "1:4", nullptr},
               {"additive before the first key",
                "var n = node(0, [fkey(0, 3), fkey(1, 7)]); one(n, -1, -1, true)", "-1:0", nullptr},
           });
}

// Shows how the additive step depends on the node type: types 1 and 4 subtract the first key, type
// 3 divides by it (4,6,8 over 2,2,2 gives 2,3,4), and type 2 multiplies by the conjugate of the
// first quaternion. The same first key is used whether the result was interpolated or copied from
// a single key.
TEST(KeyframeAnimation, VectorNodesAndAdditiveModes) {
    KeyframeScript s;
    // Keys of three components: in-tangents, out-tangents, values.
    const std::string keys =
        "var k0 = akey(0, [0,0,0, 4,0,-4, 0,10,20]), k1 = akey(2, [4,8,0, 0,0,0, 10,10,0]);";
    // At time 1 the keys lie 2 apart, so t = 0.5 and each tangent is doubled. First component:
    // 0.125 * 8 + 0.5 * 10 - 0.125 * 8 = 5. Second: 5 + 5 - 0.125 * 16 = 8. Third: 10 - 0.125 * 8
    // = 9. Subtracting the first key 0,10,20 gives the additive 5,-2,-11. The tangents differ per
    // component, so reading the three blocks of a key in the wrong order would change these
    // numbers.
    runCases(
        s,
        {
            {"interpolated", keys + "one(anode(1, [k0, k1]), 1)", "0:5,8,9", nullptr},
            {"interpolated, additive", keys + "one(anode(1, [k0, k1]), 1, -1, true)", "0:5,-2,-11", nullptr},
            {"type 4 as type 1", keys + "one(anode(4, [k0, k1]), 1, -1, true)", "0:5,-2,-11", nullptr},
            {"before the first key", keys + "one(anode(1, [k0, k1]), -3)", "-1:0,10,20", nullptr},
            {"past the last key", keys + "one(anode(3, [k0, k1]), 9)", "1:10,10,0", nullptr},
            {"scale, additive",
             "one(anode(3, [akey(0, [0,0,0, 0,0,0, 2,2,2]), akey(1, [0,0,0, 0,0,0, 4,6,8])]), 5, -1,"
             " true)",
             "1:2,3,4", nullptr},
            {"quaternion from the identity",
             "one(anode(2, [akey(0, [0,0,0,0, 0,0,0,0, 0,0,0,1]), akey(1, [0,0,0,0, 0,0,0,0, "
             "0.5,0.5,0.5,0.5])]), 3,"
             " -1, true)",
             "1:0.5,0.5,0.5,0.5", nullptr},
            // conjugate(first) x result, not the other way round (that gives y = 1).
            {"quaternion relative to the first",
             "one(anode(2, [akey(0, [0,0,0,0, 0,0,0,0, 0,0,1,0]), akey(1, [0,0,0,0, 0,0,0,0, 1,0,0,0])]), 3, "
             "-1, true)",
             "1:0,-1,0,0", nullptr},
            {"quaternion, same as the first",
             "one(anode(2, [akey(0, [0,0,0,0, 0,0,0,0, 0,0,1,0]), akey(1, [0,0,0,0, 0,0,0,0, 0,0,1,0])]), 3, "
             "-1, true)",
             "1:0,0,0,1", nullptr},
            // Interpolation runs over the output's length, reading keys with that stride.
            {"two components", "one(anode(1, [akey(0, [0,0, 0,0, 2,4]), akey(1, [0,0, 0,0, 4,8])], 2), 0.5)",
             "0:3,6", nullptr},
        });
}

// Cursor i belongs to node i, so nodes with different key times advance independently: at time 2
// the float node is past its end (cursor 1) while the vector node is halfway from 0 to 4 (cursor
// 0, value 3). An unknown type ends the whole call instead of skipping one node: nodes before it
// keep their new results, its own cursor has already moved to 0, and the node after it keeps
// cursor -1 and value 0.
TEST(KeyframeAnimation, ClipsOfSeveralNodes) {
    KeyframeScript s;
    runCases(
        s,
        {
            {"each node its own cursor",
             "var a = node(0, [fkey(0, 0), fkey(1, 10)]), b = anode(1, [akey(0, [0,0,0, 0,0,0, 1,1,1]),"
             " akey(4, [0,0,0, 0,0,0, 5,5,5])]); var c = new Int16Array([-1, -1]);"
             "run(clip([a, b]), 2, c); show(c) + ':' + a.getFloatData() + ':' + show(b.out)",
             "1,0:10:3,3,3", nullptr},
            // The cursor count must be the node count: nothing is evaluated otherwise.
            {"one cursor too few",
             "var a = node(0, [fkey(0, 0), fkey(1, 10)]); var l = clip([a, a]); var c = new Int16Array([-1]);"
             "run(l, 0.5, c); c[0] + ':' + a.getFloatData()",
             "-1:0", "evaluateClipDatasRealTime error"},
            {"an unknown type stops the evaluation",
             "var a = node(0, [fkey(0, 0), fkey(1, 10)]), b = node(0, [fkey(0, 1), fkey(1, 11)]),"
             " x = node(5, [fkey(0, 0)]), d = node(0, [fkey(0, 0), fkey(1, 10)]);"
             "var c = new Int16Array([-1, -1, -1, -1]); run(clip([a, b, x, d]), 0.5, c);"
             "show(c) + ':' + a.getFloatData() + ',' + b.getFloatData() + ',' + d.getFloatData()",
             "0,0,0,-1:5,6,0", "AnimationClip:unknown node type."},
        });
}

// A wrong argument leaves the node's value at its initial 0. Not each refusal is logged: an object
// of the wrong class is reported, while a number in place of the list, or a call with fewer than
// five arguments, returns silently. That last row calls the function directly because run passes
// five arguments. A numeric string is accepted as the time, since it is converted to a number.
TEST(KeyframeAnimation, WrongArgumentsOfTheEvaluation) {
    KeyframeScript s;
    const std::string n = "var n = node(0, [fkey(0, 0), fkey(1, 10)]); var l = clip([n]);";
    runCases(
        s,
        {
            {"cursors not a buffer", n + "run(l, 0.5, [-1]); n.getFloatData()", "0",
             "evaluateClipDatasRealTime index type error"},
            {"nodes of another class", n + "run(n, 0.5, new Int16Array([-1])); n.getFloatData()", "0",
             "evaluateClipDatasRealTime nodes type error"},
            {"nodes not an object", n + "run(5, 0.5, new Int16Array([-1])); n.getFloatData()", "0", nullptr},
            {"four arguments",
             n + "var c = new Int16Array([-1]); webglPlus.evaluateClipDatasRealTime(l, 0.5, c, false);"
                 "c[0] + ':' + n.getFloatData()",
             "-1:0", nullptr},
            {"time as a number", n + "one(n, '0.5')", "0:5", nullptr},
            {"an empty list object",
             n + "var c = new Int16Array(0);"
                 "webglPlus.evaluateClipDatasRealTime(_quarnKeyframeNodeList, 0, c, false, 0)",
             "undefined", "evaluateClipDatasRealTime nodes type error"},
        });
}

// Clips that script builds wrongly: such nodes are skipped (their results stay) with one
// message per call, and the other nodes are evaluated.
TEST(KeyframeAnimation, NodesBuiltWronglyAreSkipped) {
    KeyframeScript s;
    // The sound node g comes first in each clip and must reach 5 at time 0.5, which proves that
    // the node w beside it was skipped without stopping the call.
    const std::string good = "var g = node(0, [fkey(0, 0), fkey(1, 10)]);";
    // Evaluates g and w together and begins a string with both cursors and g's value; each row
    // appends its own expression showing what is left in w. The fill value -7 from anode, or 0 for
    // a float node, means that nothing was written.
    const std::string pair = "; var c = new Int16Array([-1, -1]); run(clip([g, w]), 0.5, c);"
                             "show(c) + ':' + g.getFloatData() + ':' + ";
    // The second cursor tells how far a skipped node got. With an empty slot or no keyframes it
    // stays -1, but with keys of the wrong kind or data of the wrong size it has already moved to
    // 0. Lengths follow from three blocks per key: three components need 9 floats, so 8 are too
    // few, and an output of 4 asks for 12, so 9 are too few. The last row, with an output of
    // length 0, has nothing to write and logs nothing.
    runCases(
        s,
        {
            {"an array key in a float node",
             good + "var w = node(0, [akey(0, [0,0,0, 0,0,0, 1,1,1])])" + pair + "w.getFloatData()",
             "0,0:5:0", "evaluateClipDatasRealTime keyframe error"},
            {"a float key in a vector node",
             good + "var w = anode(1, [fkey(0, 1), fkey(1, 2)])" + pair + "show(w.out)", "0,0:5:-7,-7,-7",
             "evaluateClipDatasRealTime keyframe error"},
            {"mixed kinds",
             good + "var w = anode(1, [akey(0, [0,0,0, 0,0,0, 1,1,1]), fkey(1, 2)])" + pair + "show(w.out)",
             "0,0:5:-7,-7,-7", "evaluateClipDatasRealTime keyframe error"},
            {"an empty keyframe slot",
             good + "var w = node(0, [fkey(0, 1), null])" + pair + "w.getFloatData()", "0,-1:5:0",
             "evaluateClipDatasRealTime keyframe error"},
            {"no keyframes", good + "var w = node(0, [])" + pair + "w.getFloatData()", "0,-1:5:0",
             "evaluateClipDatasRealTime keyframe error"},
            {"an empty node slot", good + "var w = null" + pair + "'-'", "0,-1:5:-",
             "evaluateClipDatasRealTime keyframe error"},
            {"data too short to copy",
             good + "var w = anode(1, [akey(0, [0,0,0, 0,0,0, 1,1])])" + pair + "show(w.out)",
             "0,0:5:-7,-7,-7", "evaluateClipDatasRealTime keyframe error"},
            {"data too short for the output",
             good + "var w = anode(1, [akey(0, [0,0,0, 0,0,0, 1,1,1]), akey(1, [0,0,0, 0,0,0, 1,1,1])], 4)" +
                 pair + "show(w.out)",
             "0,0:5:-7,-7,-7,-7", "evaluateClipDatasRealTime keyframe error"},
            {"output too short to copy",
             good + "var w = anode(2, [akey(0, [0,0,0,0, 0,0,0,0, 1,1,1,1])], 3)" + pair + "show(w.out)",
             "0,0:5:-7,-7,-7", "evaluateClipDatasRealTime keyframe error"},
            {"output too short to add",
             good + "var w = anode(1, [akey(0, [0,0, 0,0, 1,1]), akey(1, [0,0, 0,0, 1,1])], 2);"
                    "var c = new Int16Array([-1, -1]); run(clip([g, w]), 0.5, c, true);"
                    "show(c) + ':' + g.getFloatData() + ':' + show(w.out)",
             "0,0:5:-7,-7", "evaluateClipDatasRealTime keyframe error"},
            {"no output",
             good + "var w = node(1, [akey(0, [0,0,0, 0,0,0, 1,1,1])])" + pair + "w.getDataType()", "0,0:5:0",
             "evaluateClipDatasRealTime keyframe error"},
            {"keyframe data never set",
             good + "var w = anode(1, [new _quarnFloatArrayKeyframe()])" + pair + "show(w.out)",
             "0,0:5:-7,-7,-7", "evaluateClipDatasRealTime keyframe error"},
            {"an output shorter than a component is left alone",
             good + "var w = anode(1, [akey(0, [1,1,1, 1,1,1, 1,1,1]), akey(1, [1,1,1, 1,1,1, 1,1,1])], 0)" +
                 pair + "w.getDataType()",
             "0,0:5:1", nullptr},
        });
}

// Keyframes and nodes die with their wrappers, in any order: the slots that referred to them
// empty themselves, and the evaluation skips those nodes instead of reading freed memory.
TEST(KeyframeAnimation, CollectedKeyframesAndNodesEmptyTheirSlots) {
    // A slot does not keep its keyframe or node alive; only script references do. That is why the
    // builders in kPrelude store keys and nodes as plain properties, and why this test leaves
    // those properties out to let the collector take them.
    KeyframeScript s;
    JSTestContext& js = *s.js;
    host::CapturingSystemLog log;
    // Keys that only the nodes refer to.
    js.eval("var bare = [];"
            "(function () { for (var i = 0; i < 40; i++) {"
            "  var n = new _quarnKeyframeNode(); n.type = 0; n._setKeyframeCount(2);"
            "  n._setKeyframeByIndex0(0, fkey(0, 0)); n._setKeyframeByIndex0(1, fkey(1, 10)); bare.push(n); "
            "} })();"
            "var bareClip = clip(bare); var bareCursors = new Int16Array(40).fill(-1);");
    js.eval("for (var i = 0; i < 2000; i++) new ArrayBuffer(1024);");
    // The nodes stay reachable through the global bare, but their keys were referred to only by
    // slots, so this collection may free the keys while the nodes live on.
    js.gc();
    js.eval("run(bareClip, 0.5, bareCursors);");
    // The collector scans the stack conservatively: a few keys may survive.
    EXPECT_TRUE(log.contains("evaluateClipDatasRealTime keyframe error"));
    // A node evaluates to 5 only if both of its keys survived; losing either one leaves it at 0.
    // Requiring fewer than 40 such nodes asks for at least one loss and tolerates survivors.
    EXPECT_EQ(js.evalString("bare.filter(function (n) { return n.getFloatData() === 5; }).length < 40"),
              "true");

    // Nodes that only the list refers to.
    log.clear();
    // Here the list is the only thing referring to the nodes. It is filled without clip, which
    // would have kept them in l.nodes. Each node still holds its own keys, so what disappears is
    // the node, not just its keyframes.
    js.eval("var loose = (function () { var l = new _quarnKeyframeNodeList(); l.setCount(40);"
            "  for (var i = 0; i < 40; i++) l.setNodeByIndex(i, node(0, [fkey(0, 0), fkey(1, 10)])); return "
            "l; })();");
    js.eval("for (var i = 0; i < 2000; i++) new ArrayBuffer(1024);");
    js.gc();
    js.eval("run(loose, 0.5, new Int16Array(40).fill(-1));");
    EXPECT_TRUE(log.contains("evaluateClipDatasRealTime keyframe error"));
    // All indices are below the count of 40, so an emptied slot returns a plain object rather than
    // null, and instanceof is what tells it from a node that is still there.
    EXPECT_EQ(
        js.evalString("var empty = 0; for (var i = 0; i < 40; i++)"
                      "  if (!(loose.getNodeByIndex(i) instanceof _quarnKeyframeNode)) empty++; empty > 0"),
        "true");

    // A borrowed node wrapper outliving its node answers like an object without native part.
    EXPECT_EQ(js.evalString("var held = (function () { var l = clip([node(0, [fkey(0, 1)])]);"
                            "  var b = l.getNodeByIndex(0); l.nodes = null; return b; })();"
                            "held.type = 3; held.type"),
              "3");
    js.eval("for (var i = 0; i < 2000; i++) new ArrayBuffer(1024);");
    js.gc();
    // The objects left from the steps above, including held, must get through another collection
    // without raising a script exception.
    EXPECT_EQ(js.lastException(), "");
    // A context ending with everything still referring to everything.
    js.restart();
    // The restarted context has none of the earlier globals, so the builders must be evaluated
    // again before node and one can be called.
    js.eval(kPrelude);
    EXPECT_EQ(js.evalString("var n = node(0, [fkey(0, 0), fkey(1, 10)]); one(n, 0.5)"), "0:5");
}

// getNodeByIndex makes a new wrapper per call around the same node, so two results are different
// objects, yet a fullPath written through one is read through the other and through the original.
// Such a wrapper does not own the node. An index outside the list gives null, whereas an empty
// slot inside it gives an object that is no node and leaves a slot empty when stored in another
// list.
TEST(KeyframeAnimation, NodeListsLendTheirNodes) {
    KeyframeScript s;
    JSTestContext& js = *s.js;
    EXPECT_EQ(js.evalString("var n = node(0, [fkey(0, 0), fkey(1, 10)]); var l = clip([n]);"
                            "var a = l.getNodeByIndex(0), b = l.getNodeByIndex(0);"
                            "a.fullPath = 'x/y'; (a !== b) + ',' + b.fullPath + ',' + n.fullPath + ',' +"
                            "(a instanceof _quarnKeyframeNode)"),
              "true,x/y,x/y,true");
    // Collecting the borrowed wrappers leaves the node alone.
    js.eval("a = b = null; for (var i = 0; i < 2000; i++) new ArrayBuffer(1024);");
    // The original wrapper n is still a global here, so the node must survive the end of its
    // borrowed wrappers and evaluate as before.
    js.gc();
    EXPECT_EQ(js.evalString("one(n, 0.5) + ',' + n.fullPath + ',' + l.getNodeByIndex(0).fullPath"),
              "0:5,x/y,x/y");
    // A borrowed wrapper placed in another list puts the node itself there.
    EXPECT_EQ(js.evalString("var l2 = new _quarnKeyframeNodeList(); l2.setCount(1);"
                            "l2.setNodeByIndex(0, l.getNodeByIndex(0)); var c = new Int16Array([-1]);"
                            "n.keys[1].value = 20; run(l2, 0.5, c); c[0] + ':' + n.getFloatData()"),
              "0:10");
    // An empty slot lends an object without native part; outside the list there is nothing.
    EXPECT_EQ(js.evalString(
                  "l.setCount(2); var e = l.getNodeByIndex(1); var l3 = clip([null]);"
                  "l3.setNodeByIndex(0, e); typeof e + ',' + (e instanceof _quarnKeyframeNode) + ',' +"
                  "(l3.getNodeByIndex(0) instanceof _quarnKeyframeNode) + ',' + l.getNodeByIndex(2) + ',' +"
                  "l.getNodeByIndex(-1) + ',' + l.getCount()"),
              "object,false,false,null,null,2");
}

// The rows build on one another: k, n and l are globals made by one row and used by later ones, so
// moving or removing a row changes the results after it. For example, cloneTo expects time 7
// because the clone row set it.
TEST(KeyframeAnimation, KeyframeClassMembers) {
    KeyframeScript s;
    // Setters differ in what they accept. Float keys ignore anything but numbers, while a node's
    // type converts '2' to 2 and _indexInList cuts 4.9 to 4; paths ignore values that are not
    // strings. A refused count keeps the old one. An Int16Array cursor can name index 32767 at
    // most, so 32768 keys are the most it can address and 32769 is refused. Stores of a wrong
    // class or outside the count leave the slots as they were, and a method called on an object of
    // another class returns undefined.
    runCases(
        s,
        {
            {"float key",
             "var k = fkey(1.5, 2, 3, 4); [k.time, k.value, k.inTangent, k.outTangent].join(',')",
             "1.5,2,3,4", nullptr},
            {"float key numbers only",
             "k.time = '9'; k.value = {}; k.inTangent = 0.1; [k.time, k.value, k.inTangent].join(',')",
             "1.5,2,0.10000000149011612", nullptr},
            {"clone",
             "var c = k.clone(); k.time = 7; [c.time, c.value, c instanceof quarnFloatKeyframe, c !== "
             "k].join(',')",
             "1.5,2,true,true", nullptr},
            {"cloneTo",
             "var t = fkey(0, 0); k.cloneTo(t); k.cloneTo({}); k.cloneTo(); [t.time, t.value].join(',')",
             "7,2", nullptr},
            {"array key time",
             "var a = new _quarnFloatArrayKeyframe(); a.setTime(2.5); a.setTime(); a.getTime()", "2.5",
             nullptr},
            {"array key data stays when given no buffer",
             "var a = akey(0, [0,0,0, 0,0,0, 1,2,3]); a.setData([9,9,9, 9,9,9, 9,9,9]); a.setData();"
             "one(anode(1, [a]), 0)",
             "0:1,2,3", nullptr},
            {"array key data read in place",
             "var d = new Float32Array([0,0,0, 0,0,0, 1,2,3]); var a = akey(0, []); a.setData(d); d[8] = 30;"
             "one(anode(1, [a]), 0)",
             "0:1,2,30", nullptr},
            {"node properties",
             "var n = new _quarnKeyframeNode(); n._indexInList = 4.9; n.type = '2'; n.fullPath = 'a/b';"
             " n.propertyOwner = 'o'; n.fullPath = 5; [n._indexInList, n.type, n.fullPath, n.propertyOwner,"
             " n.getDataType(), n.getFloatData(), n.getKeyframeByIndex(0)].join(',')",
             "4,2,a/b,o,0,0,", nullptr},
            {"paths",
             "n.ownerPathCount = 3; ['a', 'b', 'c'].forEach(function (t, i) { n._setOwnerPathByIndex(i, t); "
             "});"
             "n._setOwnerPathByIndex(1); n._setOwnerPathByIndex(3, 'x'); n._setOwnerPathByIndex(2, 7);"
             "n._setPropertyCount(1); [n._joinOwnerPath('/'), n.getOwnerPathByIndex(1), "
             "n.getOwnerPathCount(),"
             " JSON.stringify(n._joinProperty('.')), n.propertyCount, String(n.getOwnerPathByIndex(3)),"
             " String(n._joinOwnerPath(1))].join('|')",
             "a/b/c|b|3|\"\"|1|undefined|undefined", nullptr},
            {"empty join", "var m = new _quarnKeyframeNode(); JSON.stringify(m._joinOwnerPath('/'))", "\"\"",
             nullptr},
            {"keyframe counts",
             "n.keyFramesCount = 2; n._setKeyframeCount(3); n.getKeyFramesCount() + ',' + n.keyFramesCount",
             "3,3", nullptr},
            {"a keyframe count past what a cursor reaches", "n._setKeyframeCount(32769); n.keyFramesCount",
             "3", "keyframe count out of range"},
            {"a negative count", "n.ownerPathCount = -1; n.ownerPathCount", "3",
             "keyframe count out of range"},
            {"a huge list",
             "var l = new _quarnKeyframeNodeList(); l.setCount(1e9); l.setCount(2); l.setCount(-2); "
             "l.getCount()",
             "2", "keyframe count out of range"},
            {"slots only take their own class",
             "n._setKeyframeByIndex0(0, new _quarnFloatArrayKeyframe()); n._setKeyframeByIndex1(1, fkey(0, "
             "0));"
             "n._setKeyframeByIndex0(5, fkey(0, 0)); l.setNodeByIndex(0, {}); l.setNodeByIndex(9, n);"
             "n.type = 0; var c = new Int16Array([-1, -1]); l.setNodeByIndex(1, n); run(l, 0, c); show(c)",
             "-1,-1", "evaluateClipDatasRealTime keyframe error"},
            {"instances",
             "[n instanceof ArrayBufferRef, fkey(0, 0) instanceof _quarnFloatArrayKeyframe,"
             " l instanceof _quarnKeyframeNodeList, new _quarnKeyframeNode() instanceof "
             "_quarnKeyframeNode].join(',')",
             "false,false,true,true", nullptr},
            {"a forged this",
             "_quarnKeyframeNode.prototype; var f = n.getDataType; String(f.call({})) + ',' +"
             " String(n._setKeyframeCount.call(l, 2)) + ',' + l.getCount()",
             "undefined,undefined,2", nullptr},
        });
}

// Every conversion happens before any buffer or list is read: script run by a valueOf that
// changes the clip or its buffers is seen by the evaluation, never stale bytes.
TEST(KeyframeAnimation, ConversionsRunBeforeTheClipIsRead) {
    // The time is passed as an object whose valueOf changes the clip during the call. If the
    // engine took pointers, lengths or counts before converting the time, it would go on using
    // what the script has just replaced, resized or detached.
    KeyframeScript s;
    // Values 1,2,3 and 3,4,5 with zero tangents average to 2,3,4 at time 0.5. When valueOf
    // replaces the second set with 5,6,7 the result must be 3,4,5, so the two outcomes cannot be
    // confused.
    const std::string keys = "var k0 = akey(0, [0,0,0, 0,0,0, 1,2,3]), k1 = akey(1, [0,0,0, 0,0,0, 3,4,5]);";
    // Views made over a resizable buffer without a length follow its size. Shrinking 36 bytes to
    // 32 leaves 8 of the 9 floats a key needs, so the node is skipped and its output stays -7.
    // Emptying the list or detaching the cursors makes the two counts differ, which refuses the
    // whole call. In the last row, cutting the count to 1 drops the empty slot, so the node is
    // evaluated instead of skipped.
    runCases(
        s,
        {
            {"the list emptied by the time",
             "var n = node(0, [fkey(0, 0), fkey(1, 10)]); var l = clip([n]); var c = new Int16Array([-1]);"
             "run(l, {valueOf: function () { l.setCount(0); return 0.5; }}, c); c[0] + ':' + "
             "n.getFloatData()",
             "-1:0", "evaluateClipDatasRealTime error"},
            {"the cursors detached by the time",
             "var n = node(0, [fkey(0, 0), fkey(1, 10)]); var c = new Int16Array([-1]);"
             "run(clip([n]), {valueOf: function () { c.buffer.transfer(); return 0.5; }}, c); "
             "n.getFloatData()",
             "0", "evaluateClipDatasRealTime error"},
            // Two components now: the keys are read with that stride (their values are then 0).
            {"the output shrunk by the time",
             keys + "var rab = new ArrayBuffer(12, {maxByteLength: 12}); var out = new "
                    "Float32Array(rab).fill(-7);"
                    "var n = node(1, [k0, k1], out);"
                    "run(clip([n]), {valueOf: function () { rab.resize(8); return 0.5; }}, new "
                    "Int16Array([-1]));"
                    "out.length + ':' + show(new Float32Array(rab.slice(0)))",
             "2:0,0", nullptr},
            {"key data shrunk by the time",
             keys + "var rab = new ArrayBuffer(36, {maxByteLength: 36}); var d = new Float32Array(rab);"
                    "d.set([0,0,0, 0,0,0, 3,4,5]); k1.setData(d); var n = anode(1, [k0, k1]);"
                    "run(clip([n]), {valueOf: function () { rab.resize(32); return 0.5; }}, new "
                    "Int16Array([-1]));"
                    "show(n.out)",
             "-7,-7,-7", "evaluateClipDatasRealTime keyframe error"},
            {"key data replaced by the time",
             keys +
                 "var n = anode(1, [k0, k1]);"
                 "run(clip([n]), {valueOf: function () { k1.setData(new Float32Array([0,0,0, 0,0,0, 5,6,7]));"
                 " return 0.5; }}, new Int16Array([-1])); show(n.out)",
             "3,4,5", nullptr},
            {"keyframes resized by the time",
             "var n = node(0, [fkey(0, 0), null]); var l = clip([n]); var c = new Int16Array([-1]);"
             "run(l, {valueOf: function () { n._setKeyframeCount(1); return 0.5; }}, c); c[0] + ':' + "
             "n.getFloatData()",
             "0:0", nullptr},
        });
}

} // namespace
} // namespace orva::test
