// Physics through script against Bullet used directly, in the same run, alternating
// (bench/BenchCompare.h):
//   1,000 boxes falling onto a plane for 600 steps of 1/60 s, built and stepped by script
//   through the global functions, against the same world built and stepped in C++
//   (target: script within 5 % of Bullet's own time);
//   the same with every box reporting its pose each step to a script motion-state function,
//   against a C++ motion state doing the same reading (no target: it shows the callback cost);
//   10^6 calls of btVector3_setValue_3 from a script loop against a raw JavaScriptCore
//   callback that takes the vector's address as a number and makes the same Bullet call.
// Usage: bench_physics_bench [--runs N]
#include "BenchCompare.h"

#include "core/bindings/JSCBindings.h"
#include "core/bindings/exportJSGlobals.h"
#include "physics/JCPhysicsBullet.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace orva;

namespace {

// Times the same physics work done twice, through script globals in a JavaScriptCore context and
// by direct Bullet calls, and hands both sides to bench::compare. worldScript and rawWorld build
// matching scenes of boxes above a plane; scriptWorld evaluates the first and then stepScript,
// while rawWorld keeps its scene in local objects. In the world cases the clock covers the
// stepping loop, not building or teardown. Both sides can sum the heights their motion states
// report, which main compares for equality. A last case times single calls, with rawSetValue as
// the raw side.
constexpr int kBoxes = 1000;
constexpr int kSteps = 600;
constexpr int kCalls = 1000000;

// A script context with the engine's exports, ended when the object goes.
class ScriptContext {
public:
    // The context goes through beginContext before exportJSGlobals fills it; the scripts then call
    // the exported globals by name.
    ScriptContext() {
        m_ctx = JSGlobalContextCreate(nullptr);
        JSCBindings::beginContext(m_ctx);
        exportJSGlobals(m_ctx);
    }
    ~ScriptContext() { JSCBindings::releaseContext(m_ctx); }
    // Top-level vars stay in the context between calls, which is how stepScript finds world and
    // number finds sum. A thrown exception gives one fixed line on stderr and a false result.
    bool eval(const std::string& script) {
        JSStringRef s = JSStringCreateWithUTF8CString(script.c_str());
        JSValueRef exception = nullptr;
        JSEvaluateScript(m_ctx, s, nullptr, nullptr, 1, &exception);
        JSStringRelease(s);
        if (exception) std::fprintf(stderr, "script error\n");
        return !exception;
    }
    // An expression that throws makes JSEvaluateScript return null, and the result is then 0, the
    // same as for a true zero.
    double number(const char* script) {
        JSStringRef s = JSStringCreateWithUTF8CString(script);
        JSValueRef v = JSEvaluateScript(m_ctx, s, nullptr, nullptr, 1, nullptr);
        JSStringRelease(s);
        return v ? JSValueToNumber(m_ctx, v, nullptr) : 0;
    }
    JSGlobalContextRef ctx() const { return m_ctx; }

private:
    JSGlobalContextRef m_ctx;
};

// Box i of the 10 x 10 columns, 10 high.
btVector3 boxPosition(int i) {
    // Box 237 lands at (6.5, 7, -3.5): column 7, level 2, row 3. Sides are 2 long, so neighbours
    // start 0.5 apart and the lowest level, centred at y = 2, starts 1 above the plane.
    // worldScript repeats this formula with Math.floor, since script division keeps the fraction.
    return btVector3(btScalar((i % 10) * 2.5 - 11), btScalar(2 + (i / 100) * 2.5),
                     btScalar(((i / 10) % 10) * 2.5 - 11));
}

// The box count and a literal true or false are spliced into the text, so the motion state is
// chosen in script. Keep the build order the same as rawWorld's: the sums are compared exactly,
// and Bullet's results depend on the order of bodies.
std::string worldScript(bool reporting) {
    std::string s = R"(
var cfg = btDefaultCollisionConfiguration_btDefaultCollisionConfiguration_0();
var disp = btCollisionDispatcher_btCollisionDispatcher_1(cfg);
var bp = btDbvtBroadphase_btDbvtBroadphase_0();
var solver = btSequentialImpulseConstraintSolver_btSequentialImpulseConstraintSolver_0();
var world = btDiscreteDynamicsWorld_btDiscreteDynamicsWorld_4(disp, bp, solver, cfg);
btDiscreteDynamicsWorld_setGravity_1(world, btVector3_btVector3_3(0, -10, 0));
var plane = btStaticPlaneShape_btStaticPlaneShape_2(btVector3_btVector3_3(0, 1, 0), 0);
btDiscreteDynamicsWorld_addRigidBody_1(world, btRigidBody_btRigidBody_1(
    btRigidBodyConstructionInfo_btRigidBodyConstructionInfo_3(0, 0, plane)));
var shape = btBoxShape_btBoxShape_1(btVector3_btVector3_3(1, 1, 1));
var inertia = btVector3_btVector3_3(0, 0, 0);
btCollisionShape_calculateLocalInertia_2(shape, 1, inertia);
var sum = 0;
function report(body, t) { sum += btVector3_y_0(btTransform_getOrigin_0(t)); }
var boxes = [];
for (var i = 0; i < )" +
                    std::to_string(kBoxes) + R"(; i++) {
  var start = btTransform_btTransform_0();
  btTransform_setIdentity_0(start);
  btTransform_setOrigin_1(start, btVector3_btVector3_3((i % 10) * 2.5 - 11, 2 + Math.floor(i / 100) * 2.5,
                                                        (Math.floor(i / 10) % 10) * 2.5 - 11));
  var state;
  if ()" + (reporting ? "true" : "false") +
                    R"() {
    state = OrvaMotionState_OrvaMotionState_0();
    OrvaMotionState_setNativeSetWorldTransform_1(state, report);
  } else {
    state = btDefaultMotionState_btDefaultMotionState_1(start);
  }
  var body = btRigidBody_btRigidBody_1(btRigidBodyConstructionInfo_btRigidBodyConstructionInfo_4(1, state, shape, inertia));
  btCollisionObject_setWorldTransform_1(body, start);
  btDiscreteDynamicsWorld_addRigidBody_1(world, body);
  boxes.push(body);
}
)";
    return s;
}

// Needs the global world that worldScript leaves behind, so it has to run in the same context.
std::string stepScript() {
    return "for (var step = 0; step < " + std::to_string(kSteps) +
           "; step++) btDiscreteDynamicsWorld_stepSimulation_1(world, 1 / 60);";
}

// Reads the pose Bullet reports, as the script's function does.
class ReportingState : public btMotionState {
public:
    explicit ReportingState(double* sum) : m_pSum(sum) {}
    // Bullet asks a motion state for the start pose while a body is constructed. This one leaves
    // the argument untouched, so rawWorld sets the pose on the body itself.
    void getWorldTransform(btTransform&) const override {}
    void setWorldTransform(const btTransform& t) override { *m_pSum += t.getOrigin().y(); }

private:
    // Borrowed: rawWorld points it at a local declared before the states, which therefore outlives
    // them.
    double* m_pSum;
};

double rawWorld(bool reporting, double* r_sum) {
    btDefaultCollisionConfiguration cfg;
    btCollisionDispatcher disp(&cfg);
    btDbvtBroadphase bp;
    btSequentialImpulseConstraintSolver solver;
    // The world keeps pointers to the objects declared above it; being declared after them, it is
    // destroyed first.
    btDiscreteDynamicsWorld world(&disp, &bp, &solver, &cfg);
    // With latency interpolation on, Bullet's default, motion states get a pose about one fixed
    // step behind, so this setting affects the summed heights.
    world.setLatencyMotionStateInterpolation(false);
    world.setGravity(btVector3(0, -10, 0));
    btStaticPlaneShape plane(btVector3(0, 1, 0), 0);
    btRigidBody ground(btRigidBody::btRigidBodyConstructionInfo(0, nullptr, &plane));
    world.addRigidBody(&ground);
    btBoxShape shape(btVector3(1, 1, 1));
    btVector3 inertia(0, 0, 0);
    // One shape and one inertia serve all the boxes: mass 1 and sides of 2 give (4 + 4) / 12,
    // about 0.667, on each axis.
    shape.calculateLocalInertia(1, inertia);
    double sum = 0;
    // Bodies hold plain pointers to their states, so the states are declared first and destroyed
    // last.
    std::vector<std::unique_ptr<btMotionState>> states;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    for (int i = 0; i < kBoxes; ++i) {
        btTransform start;
        start.setIdentity();
        start.setOrigin(boxPosition(i));
        if (reporting)
            states.push_back(std::make_unique<ReportingState>(&sum));
        else
            states.push_back(std::make_unique<btDefaultMotionState>(start));
        bodies.push_back(std::make_unique<btRigidBody>(
            btRigidBody::btRigidBodyConstructionInfo(1, states.back().get(), &shape, inertia)));
        // Needed for ReportingState, which supplies no start pose; btDefaultMotionState has
        // already given the same one.
        bodies.back()->setWorldTransform(start);
        world.addRigidBody(bodies.back().get());
    }
    // The step equals Bullet's default fixed time step, computed in the same way, so each call
    // advances the world by one internal step.
    const double seconds = bench::timeSeconds([&] {
        for (int step = 0; step < kSteps; ++step)
            world.stepSimulation(btScalar(1.) / btScalar(60.));
    });
    // The bodies are destroyed before the world, which would otherwise still hold pointers to them
    // in its own destructor.
    for (auto& body : bodies)
        world.removeRigidBody(body.get());
    world.removeRigidBody(&ground);
    if (r_sum) *r_sum = sum;
    return seconds;
}

// Each run gets a fresh context, so sum starts at 0 again and no earlier world is left in the
// globals.
double scriptWorld(bool reporting, double* r_sum) {
    ScriptContext js;
    js.eval(worldScript(reporting));
    // The timed part includes composing and parsing the short loop script, once for all 600 steps.
    const double seconds = bench::timeSeconds([&] { js.eval(stepScript()); });
    if (r_sum) *r_sum = js.number("sum");
    return seconds;
}

// The raw side of the call benchmark: the address travels as a number, unchecked.
JSValueRef rawSetValue(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[],
                       JSValueRef*) {
    if (argc < 4) return JSValueMakeUndefined(ctx);
    // A double holds whole numbers exactly up to 2^53, so an address below that comes back
    // unchanged.
    auto* v = reinterpret_cast<btVector3*>(uintptr_t(JSValueToNumber(ctx, argv[0], nullptr)));
    v->setValue(btScalar(JSValueToNumber(ctx, argv[1], nullptr)),
                btScalar(JSValueToNumber(ctx, argv[2], nullptr)),
                btScalar(JSValueToNumber(ctx, argv[3], nullptr)));
    return JSValueMakeUndefined(ctx);
}

} // namespace

int main(int argc, char** argv) {
    const int runs = bench::runsFromArgs(argc, argv, 5);
    // Each reporting run overwrites its side's sum, so the values compared below come from the
    // last run of each.
    double sumOurs = 0, sumRaw = 0;

    bench::compare("1,000 boxes x 600 steps: script globals vs Bullet", runs,
                   {"script (globals)", [&] { return scriptWorld(false, nullptr); }},
                   {"Bullet in C++", [&] { return rawWorld(false, nullptr); }}, double(kBoxes) * kSteps,
                   "k body-steps/s", 1e3, 0.95);
    bench::compare("1,000 boxes x 600 steps, each pose reported to script vs to C++", runs,
                   {"script motion states", [&] { return scriptWorld(true, &sumOurs); }},
                   {"C++ motion states", [&] { return rawWorld(true, &sumRaw); }}, double(kBoxes) * kSteps,
                   "k body-steps/s", 1e3);
    // Exact equality is meant: both sides add float heights into a double, so a single differing
    // pose or a changed order of reports can show up as NO.
    std::printf("  reported heights agree: %s (%.3f vs %.3f)\n", sumOurs == sumRaw ? "yes" : "NO", sumOurs,
                sumRaw);

    // One context for the call loops; the raw function gets the vector's address.
    ScriptContext js;
    js.eval("var v = btVector3_btVector3_3(0, 0, 0);");
    // A separate vector from the script's v, so each side leaves its own last value to print.
    auto* vector = new btVector3(0, 0, 0);
    JSStringRef name = JSStringCreateWithUTF8CString("rawSetValue");
    JSObjectSetProperty(js.ctx(), JSContextGetGlobalObject(js.ctx()), name,
                        JSObjectMakeFunctionWithCallback(js.ctx(), name, &rawSetValue),
                        kJSPropertyAttributeNone, nullptr);
    JSStringRelease(name);
    // Written into the script as a decimal literal, which rawSetValue turns back into a pointer.
    js.eval("var raw = " + std::to_string(uintptr_t(vector)) + ";");
    const std::string n = std::to_string(kCalls);
    bench::compare("10^6 calls of btVector3_setValue_3: global vs raw JSC callback", runs,
                   {"physics global",
                    [&] {
                        // The whole loop is one evaluation, so parsing is spread over 10^6 calls,
                        // and both sides pay the same loop cost.
                        return bench::timeSeconds([&] {
                            js.eval("for (var i = 0; i < " + n + "; i++) btVector3_setValue_3(v, i, 1, 2);");
                        });
                    }},
                   {"raw JSC callback",
                    [&] {
                        return bench::timeSeconds([&] {
                            js.eval("for (var i = 0; i < " + n + "; i++) rawSetValue(raw, i, 1, 2);");
                        });
                    }},
                   double(kCalls), "Mcalls/s", 1e6);
    // Both should print 999999, the last i; a float holds whole numbers exactly up to 2^24, so
    // nothing is rounded.
    std::printf("  last values: %.0f vs %.0f\n", js.number("btVector3_x_0(v)"), double(vector->x()));
    delete vector;
    return 0;
}
