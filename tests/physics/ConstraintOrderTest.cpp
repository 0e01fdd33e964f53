// Constraints and vehicles against their bodies, in every order a script can take: every
// constraint class the script can make (both surfaces), bodies added and removed before and
// after, bodies, constraints and worlds destroyed, steps in between. A world only ever holds a
// constraint or vehicle whose bodies are in it: a call that would break that is refused, so no
// step reaches a body outside the world or gone. The same table runs in a game in both thread
// modes and must end the same way there.
#include "PhysicsTestUtil.h"

#include "physics/JCPhysicsBinding.h"
#include "support/EngineHost.h"
#include "support/Timeouts.h"

#include <gtest/gtest.h>

#include <vector>

using namespace orva;
using namespace orva::test;

namespace {

// a and b in `world`, c in none; j the constraint a case makes, v its vehicle.
const char* kBodies = R"(
var box = btBoxShape_btBoxShape_1(v3(0.5, 0.5, 0.5));
function body(y) {
  var inertia = v3(0, 0, 0);
  btCollisionShape_calculateLocalInertia_2(box, 1, inertia);
  var b = btRigidBody_btRigidBody_1(btRigidBodyConstructionInfo_btRigidBodyConstructionInfo_4(1, 0, box, inertia));
  var t = btCollisionObject_getWorldTransform_0(b);
  btTransform_setIdentity_0(t);
  btTransform_setOrigin_1(t, v3(0, y, 0));
  btCollisionObject_setActivationState_1(b, 4);
  return b;
}
var a = body(0), b = body(2), c = body(4), j = 0, v = 0, raycaster = 0, world2 = 0;
btDiscreteDynamicsWorld_addRigidBody_1(world, a);
btDiscreteDynamicsWorld_addRigidBody_1(world, b);
var frame = btTransform_btTransform_0(); btTransform_setIdentity_0(frame);
function step() { btDiscreteDynamicsWorld_stepSimulation_1(world, 1 / 60); if (world2) btDiscreteDynamicsWorld_stepSimulation_1(world2, 1 / 60); }
function add(x) { btDiscreteDynamicsWorld_addRigidBody_1(world, x); step(); }
function remove(x) { btDiscreteDynamicsWorld_removeRigidBody_1(world, x); step(); }
function link(x) { btDiscreteDynamicsWorld_addConstraint_1(world, x); step(); }
function unlink(x) { btDiscreteDynamicsWorld_removeConstraint_1(world, x); step(); }
function destroyBody(x) { btRigidBody___destroy___0(x); step(); }
function destroyConstraint(x) { btTypedConstraint___destroy___0(x); step(); }
function newWorld2() {
  world2 = btDiscreteDynamicsWorld_btDiscreteDynamicsWorld_4(btCollisionDispatcher_btCollisionDispatcher_1(cfg),
      btDbvtBroadphase_btDbvtBroadphase_0(), solver, cfg);
}
function vehicle(chassis) {
  raycaster = btDefaultVehicleRaycaster_btDefaultVehicleRaycaster_1(world);
  v = btRaycastVehicle_btRaycastVehicle_3(btVehicleTuning_btVehicleTuning_0(), chassis, raycaster);
  btRaycastVehicle_addWheel_7(v, v3(1, -0.3, 1), v3(0, -1, 0), v3(-1, 0, 0), 0.6, 0.4, btVehicleTuning_btVehicleTuning_0(), true);
}
// What a script can see of the case's objects: gone, or a body in a world or in none.
function seen() {
  function of(x) { return !btCollisionObject_getCollisionShape_0(x) ? 'gone' : btCollisionObject_getBroadphaseHandle_0(x) ? 'in' : 'out'; }
  return 'a:' + of(a) + ' b:' + of(b) + ' c:' + of(c) +
      (j ? ' j:' + (btTypedConstraint_getBreakingImpulseThreshold_0(j) ? 'live' : 'gone') : '') +
      (v ? ' v:' + (btRaycastVehicle_getRigidBody_0(v) ? 'live' : 'gone') : '');
}
)";

// make(x, y): a constraint of the kind between x and y; the one-body kinds link x alone.
struct Kind {
    // Shown in the trace after the order's name, so a failing case says which kind it ran with.
    const char* m_sName;
    // A single JavaScript expression, pasted by caseScript after "return" in make(x, y). It may
    // use x, y and whatever kBodies declares, such as frame. The one-body expressions leave y out,
    // so make(a, b) then ties down a and leaves b free.
    const char* m_sMake;
    // Has to agree with whether m_sMake uses y, because pick chooses the expected text by it.
    bool m_bTwoBodies;
};
// The first row also accompanies the vehicle orders, which take one kind only and do not call
// make, so any row would serve there. A new row is run with each per-kind order in both tests; it
// needs its expression and the right two-body flag, nothing else.
const Kind kKinds[] = {
    {"point2point", "btPoint2PointConstraint_btPoint2PointConstraint_4(x, y, v3(0, 1, 0), v3(0, -1, 0))",
     true},
    {"point2point one body", "btPoint2PointConstraint_btPoint2PointConstraint_2(x, v3(0, 1, 0))", false},
    {"hinge", "btHingeConstraint_btHingeConstraint_4(x, y, frame, frame)", true},
    {"hinge one body", "btHingeConstraint_btHingeConstraint_2(x, frame)", false},
    {"hinge by axes",
     "btHingeConstraint_btHingeConstraint_6(x, y, v3(0, 1, 0), v3(0, -1, 0), v3(1, 0, 0), v3(1, 0, 0))",
     true},
    {"slider", "btSliderConstraint_btSliderConstraint_5(x, y, frame, frame, true)", true},
    {"slider one body", "btSliderConstraint_btSliderConstraint_3(x, frame, true)", false},
    {"generic 6dof", "btGeneric6DofConstraint_btGeneric6DofConstraint_5(x, y, frame, frame, true)", true},
    {"generic 6dof one body", "btGeneric6DofConstraint_btGeneric6DofConstraint_3(x, frame, true)", false},
    {"6dof spring", "btGeneric6DofSpringConstraint_btGeneric6DofSpringConstraint_5(x, y, frame, frame, true)",
     true},
    {"6dof spring2", "orvaQuarnBullet.btGeneric6DofSpring2Constraint_create(x, frame, y, frame, 0)", true},
    {"cone twist", "btConeTwistConstraint_btConeTwistConstraint_4(x, y, frame, frame)", true},
    {"cone twist one body", "btConeTwistConstraint_btConeTwistConstraint_2(x, frame)", false},
    {"fixed", "btFixedConstraint_btFixedConstraint_4(x, y, frame, frame)", true},
    {"fixed object surface", "orvaQuarnBullet.btFixedConstraint_create(x, frame, y, frame)", true},
};

// An order of calls, what the native side finds after it and a few steps (the constraint j in
// `world`, in `world2`, in none or gone), and what the script sees. "two|one" where one-body
// kinds differ. perKind: run with every kind, else once (vehicles).
struct Order {
    // Describes the rule the order checks; it opens the trace of a failing case.
    const char* m_sName;
    // Runs inside the case's function after kBodies. Assign j, v, world and world2 without "var",
    // since caseScript returns those variables to the native side. The helpers link, unlink, add,
    // remove, destroyBody and destroyConstraint each step the worlds themselves; a binding called
    // directly needs its own step() where the order wants one. A refused call has to return and
    // not throw, or the eval fails and the rest of the case is lost.
    const char* m_sScript;
    // Prefix and place as the test joins them: "j:" for per-kind orders and "v:" for vehicles,
    // then a word from placeOf. For a vehicle that word is "world", "none" or "gone", as placeOf
    // does not tell the two worlds apart there.
    const char* m_sNative;
    // Must equal the text of seen() exactly. "in" means the body has a broadphase handle, in
    // whichever world: after the move to world2, a and b still read "in". A bar is needed where
    // the kinds end differently. After j = make(a, b); link(j); remove(b), a two-body kind keeps b
    // in the world, while a one-body kind links a alone and b leaves, so the halves are "b:in" and
    // "b:out".
    const char* m_sSeen;
    // When false the order runs once, and the native check looks at v instead of j.
    bool m_bPerKind = true;
};
// Each order starts with a fresh world holding a and b, and c outside it. Both checks look at the
// state after the whole script, so a refusal halfway shows only in what it leaves behind. Keep an
// order with a refused btDiscreteDynamicsWorld_removeRigidBody_1 at the top: the game test expects
// that call in the log, and only the context's first refusal is sure to be logged.
const Order kOrders[] = {
    {"a linked body cannot leave the world", "j = make(a, b); link(j); remove(a);", "j:world",
     "a:in b:in c:out j:live"},
    {"nor through the base class's removeCollisionObject",
     "j = make(a, b); link(j); btCollisionWorld_removeCollisionObject_1(world, a); step();"
     "btDynamicsWorld_removeCollisionObject_1(world, a); step();",
     "j:world", "a:in b:in c:out j:live"},
    {"nor through orvaQuarnBullet",
     "j = make(a, b); orvaQuarnBullet.btCollisionWorld_addConstraint(world, j, true); step();"
     "orvaQuarnBullet.btDiscreteDynamicsWorld_removeRigidBody(world, a); step();"
     "orvaQuarnBullet.btCollisionWorld_removeCollisionObject(world, a); step();",
     "j:world", "a:in b:in c:out j:live"},
    {"the second body cannot leave either", "j = make(a, b); link(j); remove(b);", "j:world",
     "a:in b:in c:out j:live|a:in b:out c:out j:live"},
    {"a constraint to a body never added is refused", "j = make(c, a); link(j);", "j:none",
     "a:in b:in c:out j:live"},
    {"and through orvaQuarnBullet",
     "j = make(c, a); orvaQuarnBullet.btCollisionWorld_addConstraint(world, j, false); step();", "j:none",
     "a:in b:in c:out j:live"},
    {"a constraint made before its body was added goes in after it",
     "j = make(c, a); link(j); add(c); link(j);", "j:world", "a:in b:in c:in j:live"},
    {"a body leaves once its constraint is out", "j = make(a, b); link(j); unlink(j); remove(a);", "j:none",
     "a:out b:in c:out j:live"},
    {"added twice, the constraint holds its body until taken out twice",
     "j = make(a, b); link(j); btDiscreteDynamicsWorld_addConstraint_2(world, j, true); unlink(j); remove(a);"
     "unlink(j); remove(a);",
     "j:none", "a:out b:in c:out j:live"},
    {"a linked body is not destroyed, in the world or out of it",
     "j = make(a, b); link(j); destroyBody(a); unlink(j); remove(a); destroyBody(a);", "j:none",
     "a:out b:in c:out j:live"},
    {"a body never added is not destroyed while its constraint lives",
     "j = make(c, a); link(j); destroyBody(c);", "j:none", "a:in b:in c:out j:live"},
    {"the constraint goes first, then the body", "j = make(c, a); destroyConstraint(j); destroyBody(c);",
     "j:gone", "a:in b:in c:gone j:gone"},
    {"a constraint in a world is not destroyed", "j = make(a, b); link(j); destroyConstraint(j);", "j:world",
     "a:in b:in c:out j:live"},
    {"a world holding a constraint is not destroyed",
     "j = make(a, b); link(j); btDiscreteDynamicsWorld___destroy___0(world); step();", "j:world",
     "a:in b:in c:out j:live"},
    {"a constraint goes only into the world its bodies are in",
     "newWorld2(); j = make(a, b); btDiscreteDynamicsWorld_addConstraint_1(world2, j); step();", "j:none",
     "a:in b:in c:out j:live"},
    {"bodies move to another world after their constraint, and it follows them",
     "newWorld2(); j = make(a, b); link(j); btDiscreteDynamicsWorld_addRigidBody_1(world2, a); unlink(j);"
     "remove(a); remove(b); btDiscreteDynamicsWorld_addRigidBody_1(world2, a);"
     "btDiscreteDynamicsWorld_addRigidBody_1(world2, b); step(); "
     "btDiscreteDynamicsWorld_addConstraint_1(world2, j);"
     "step(); btDiscreteDynamicsWorld_removeRigidBody_1(world2, a); step();",
     "j:world2", "a:in b:in c:out j:live"},
    {"taken apart in Bullet's order, everything goes",
     "j = make(a, b); link(j); unlink(j); remove(a); remove(b); destroyConstraint(j); destroyBody(a);"
     "destroyBody(b); btDiscreteDynamicsWorld___destroy___0(world); world = 0;",
     "j:gone", "a:gone b:gone c:out j:gone"},
    {"a vehicle's chassis cannot leave the world while the vehicle is in it",
     "vehicle(a); btDiscreteDynamicsWorld_addAction_1(world, v); remove(a);"
     "btCollisionWorld_removeCollisionObject_1(world, a); step(); destroyBody(a);",
     "v:world", "a:in b:in c:out v:live", false},
    {"a vehicle whose chassis is in no world is refused",
     "vehicle(c); btDiscreteDynamicsWorld_addAction_1(world, v); step();"
     "orvaQuarnBullet.btDynamicsWorld_addAction(world, v); step();",
     "v:none", "a:in b:in c:out v:live", false},
    {"the vehicle goes first, then its chassis",
     "vehicle(a); btDiscreteDynamicsWorld_addAction_1(world, v); step(); "
     "btDiscreteDynamicsWorld_removeAction_1(world, v);"
     "remove(a); btRaycastVehicle___destroy___0(v); destroyBody(a);",
     "v:gone", "a:gone b:in c:out v:gone", false},
    {"a wheel's ground is a rigid body that lives while the wheel names it",
     "vehicle(a); var ray = btWheelInfo_get_m_raycastInfo_0(btRaycastVehicle_getWheelInfo_1(v, 0));"
     "btRaycastVehicle_updateFriction_1(v, 1 / 60);"
     "RaycastInfo_set_m_groundObject_1(ray, btCollisionObject_btCollisionObject_0());"
     "btRaycastVehicle_updateFriction_1(v, 1 / 60);"
     "RaycastInfo_set_m_groundObject_1(ray, c); destroyBody(c);"
     "btRaycastVehicle_updateFriction_1(v, 1 / 60);",
     "v:none", "a:in b:in c:out v:live", false},
};

// Chooses the expectation for the kind. "x|y" gives "x" for two bodies and "y" for one; text
// without a bar is returned whole, so most orders need to write it once.
std::string pick(const char* expected, bool twoBodies) {
    const std::string text = expected;
    const size_t bar = text.find('|');
    if (bar == std::string::npos) return text;
    return twoBodies ? text.substr(0, bar) : text.substr(bar + 1);
}

// The cases run in one context and share one collision configuration (its pools are large,
// and no case frees its objects).
const char* kSharedConfiguration =
    "var sharedConfiguration = btDefaultCollisionConfiguration_btDefaultCollisionConfiguration_0();\n";

// One case as a function of its own: what the script sees and the objects the native side
// looks at.
std::string caseScript(const Kind& kind, const Order& order) {
    // Works on a copy of the shared world script so that its configuration can be swapped for the
    // one all cases use.
    std::string world = kGlobalWorld;
    const std::string cfg = "btDefaultCollisionConfiguration_btDefaultCollisionConfiguration_0()";
    // The text in cfg has to occur in kGlobalWorld letter for letter. If it did not, find would
    // return npos and replace would throw std::out_of_range. Only the first occurrence is changed.
    world.replace(world.find(cfg), cfg.size(), "sharedConfiguration");
    // The function called on the spot gives each case its own a, b, j, world and helpers, so
    // nothing carries over from the case before. The whole is an expression, which lets one test
    // assign it to r and the other append ".seen". The three steps come before seen(), so a
    // constraint left with a body outside its world would meet the solver before anything is
    // compared.
    return "(function () {" + world + kBodies + "function make(x, y) { return " + kind.m_sMake + "; }\n" +
           order.m_sScript +
           "\nstep(); step(); step();\nreturn {seen: seen(), j: j, v: v, world: world, world2: world2}; })()";
}

// The one list both tests walk, orders outside and kinds inside: 17 per-kind orders with 15 kinds
// and 4 vehicle orders make 259 cases. The pointers lead into the constant tables, so they stay
// valid after the return.
std::vector<std::pair<const Kind*, const Order*>> allCases() {
    std::vector<std::pair<const Kind*, const Order*>> cases;
    for (const Order& order : kOrders)
        for (const Kind& kind : kKinds) {
            cases.emplace_back(&kind, &order);
            // Leaves after the first kind, so a vehicle order appears once, paired with the first
            // row of kKinds.
            if (!order.m_bPerKind) break;
        }
    return cases;
}

// Where the native side finds the case's constraint or vehicle now.
std::string placeOf(JSTestContext& js, const char* name) {
    // Reads from the global r, which the test must have set to the case's result beforehand. The
    // handle arrives as a JavaScript number and is turned back into an integer.
    const int64_t handle = int64_t(js.evalNumber(std::string("r.") + name));
    // Asked before any typed lookup: a handle that no longer resolves means the object was
    // destroyed, and there is nothing to search the worlds for.
    void* exact = JCPhysicsHandles::instance().resolve(handle);
    if (!exact) return "gone";
    auto* world = ph::get<btDiscreteDynamicsWorld>(int64_t(js.evalNumber("r.world")));
    // A case that did not call newWorld2 leaves world2 at 0, and the search below passes over a
    // null world.
    auto* world2 = ph::get<btDiscreteDynamicsWorld>(int64_t(js.evalNumber("r.world2")));
    // The lookup by type tells the two apart: a handle that is no vehicle goes on to the
    // constraint search. Bullet's world has no public way to list its actions, so a vehicle's
    // place is taken from its use count in the handle table, where anything above 0 counts as
    // "world".
    if (auto* vehicle = ph::get<btRaycastVehicle>(handle))
        return JCPhysicsHandles::instance().useCount(vehicle, PhysType::btActionInterface) > 0 ? "world"
                                                                                               : "none";
    auto* constraint = ph::get<btTypedConstraint>(handle);
    for (auto [w, place] : {std::pair{world, "world"}, std::pair{world2, "world2"}}) {
        // The test of w sits in the loop condition, so a missing world gets no pass at all. The
        // comparison is by address, and the first world that lists the constraint gives the
        // answer.
        for (int i = 0; w && i < w->getNumConstraints(); ++i)
            if (w->getConstraint(i) == constraint) return place;
    }
    // Still alive, but neither world lists it: never added, refused or taken out.
    return "none";
}

} // namespace

// Runs the cases one after another in a single context and looks at each from three sides: where
// the native objects are, what the script sees, and whether the constraints left in a world have
// their bodies there. The last is checked on the worlds themselves, so it holds even where an
// expected text was written wrongly.
TEST(ConstraintOrderTest, NoOrderLeavesAWorldWithABodyOutsideIt) {
    PhysicsContext physics;
    JSTestContext& js = physics.js();
    // Has to come before the first case, whose world is built on sharedConfiguration.
    ASSERT_TRUE(js.eval(kSharedConfiguration)) << js.lastException();
    for (auto [kind, order] : allCases()) {
        SCOPED_TRACE(std::string(order->m_sName) +
                     (order->m_bPerKind ? std::string(", ") + kind->m_sName : ""));
        // Overwrites the global r each time; placeOf and the checks below read the case just run
        // through it. A script exception ends the whole test here, with the order and kind in the
        // trace.
        ASSERT_TRUE(js.eval("var r = " + caseScript(*kind, *order) + ";")) << js.lastException();
        const char* which = order->m_bPerKind ? "j" : "v";
        EXPECT_EQ(std::string(which) + ":" + placeOf(js, which), order->m_sNative);
        EXPECT_EQ(js.evalString("r.seen"), pick(order->m_sSeen, kind->m_bTwoBodies));
        // Every world Bullet steps holds only bodies of its own.
        for (const char* name : {"r.world", "r.world2"}) {
            // Null for a world the case did not make, or set to 0 after destroying it; the loop is
            // then skipped.
            auto* world = ph::get<btDiscreteDynamicsWorld>(int64_t(js.evalNumber(name)));
            for (int i = 0; world && i < world->getNumConstraints(); ++i) {
                btTypedConstraint* constraint = world->getConstraint(i);
                // Bullet fills the free side of a one-body constraint with its static fixed body,
                // which belongs to no world. Depending on the class that can be side A or side B,
                // so both are compared with it before the world is asked.
                for (btRigidBody* body : {&constraint->getRigidBodyA(), &constraint->getRigidBodyB()})
                    if (body != &btTypedConstraint::getFixedBody()) {
                        EXPECT_TRUE(ph::inWorld(world, body)) << name;
                    }
            }
        }
    }
    // The cases leave most of their objects alive, so the context must be ended before the count.
    // Zero afterwards shows that ending it released them all, including objects whose destruction
    // a case had seen refused.
    physics.end();
    EXPECT_EQ(ownedPhysicsObjects(), 0u);
}

// Tries to build worlds on the first world's broadphase, its dispatcher, and both through the
// object surface. The bodies and steps in the script are there to exercise such a world if one
// were made. world2, with a dispatcher and broadphase of its own, is stepped the same way and has
// to exist.
TEST(ConstraintOrderTest, AWorldSharesNoBroadphaseOrDispatcherWithAnother) {
    PhysicsContext physics;
    JSTestContext& js = physics.js();
    // Stepped, a world on another's broadphase took the other's pairs by its own island numbers.
    ASSERT_TRUE(js.eval(std::string(kGlobalWorld) + kBodies + R"(
var sharedBroadphase = btDiscreteDynamicsWorld_btDiscreteDynamicsWorld_4(
    btCollisionDispatcher_btCollisionDispatcher_1(cfg), bp, solver, cfg);
var sharedDispatcher = btDiscreteDynamicsWorld_btDiscreteDynamicsWorld_4(disp, btDbvtBroadphase_btDbvtBroadphase_0(), solver, cfg);
var objectSurface = orvaQuarnBullet.btDiscreteDynamicsWorld_create(disp, bp, solver, cfg);
for (var i = 0; i < 8; i++) btDiscreteDynamicsWorld_addRigidBody_1(sharedBroadphase, body(i * 0.2));
for (var s = 0; s < 5; s++) { btDiscreteDynamicsWorld_stepSimulation_1(sharedBroadphase, 1 / 60); step(); }
newWorld2();
for (var i = 0; i < 8; i++) btDiscreteDynamicsWorld_addRigidBody_1(world2, body(i * 0.2));
for (var s = 0; s < 5; s++) step();
)")) << js.lastException();
    // A refused creation gives the script 0 in place of a handle, on both surfaces, so the three
    // joined read "0,0,0".
    EXPECT_EQ(js.evalString("[sharedBroadphase, sharedDispatcher, objectSurface].join()"), "0,0,0");
    EXPECT_NE(ph::get<btDiscreteDynamicsWorld>(int64_t(js.evalNumber("world2"))), nullptr)
        << "a world of its own parts, the solver and configuration shared";
    // Once the first world is gone, its parts can serve a new one.
    js.eval("remove(a); remove(b); btDiscreteDynamicsWorld___destroy___0(world);"
            "var again = btDiscreteDynamicsWorld_btDiscreteDynamicsWorld_4(disp, bp, solver, cfg);");
    // The same disp and bp that were refused above are accepted now, so the claim on them must end
    // with the world that held them. The bodies are removed while that world still exists, as
    // remove() also steps it.
    EXPECT_NE(ph::get<btDiscreteDynamicsWorld>(int64_t(js.evalNumber("again"))), nullptr);
}

// Carries only the parameter, the engine's thread mode; each run makes its own host.
class ConstraintOrderGameTest : public ::testing::TestWithParam<int> {};

// Puts all cases into one game script and compares what the script saw, since there is no native
// lookup here. The expected text is built in the same loop as the script, which keeps the two in
// the same order.
TEST_P(ConstraintOrderGameTest, EveryOrderEndsTheSameInAGame) {
    std::string game = std::string(kSharedConfiguration) + "var seenAll = [];\n";
    std::string expected;
    for (auto [kind, order] : allCases()) {
        // Keeps only the seen text of a case; its handles are dropped with the returned object.
        game += "seenAll.push(" + caseScript(*kind, *order) + ".seen);\n";
        // The separator goes between entries only, to match join(';') in the script: two cases
        // give "first;second".
        expected += (expected.empty() ? "" : ";") + pick(order->m_sSeen, kind->m_bTwoBodies);
    }
    // Logged once, after the last case, so its arrival means that all of them ran; an exception in
    // any case would keep it from coming.
    game += "console.log('orders seen ' + seenAll.join(';'));\n";
    EngineHost::Options o;
    o.threadMode = GetParam();
    o.files = {{"game/index.js", game}};
    EngineHost host(o);
    // The bound covers all the cases together, as they run in one go before the line is logged.
    ASSERT_TRUE(host.runUntilLogged("orders seen ", scaledTimeoutMs(60000)));
    EXPECT_TRUE(host.log().contains("orders seen " + expected));
    // The first refusal of the context is logged (the rest are rate-limited).
    EXPECT_TRUE(host.log().contains("btDiscreteDynamicsWorld_removeRigidBody_1 refused"));
    // The engine goes on.
    EXPECT_EQ(host.eval("btVector3_x_0(btVector3_btVector3_3(4, 0, 0))"), "4");
}

// Mode 1 is named "Single" in the test's name and mode 2 "Double".
INSTANTIATE_TEST_SUITE_P(BothThreadModes, ConstraintOrderGameTest, ::testing::Values(1, 2),
                         [](const auto& p) { return p.param == 1 ? "Single" : "Double"; });
