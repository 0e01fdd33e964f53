// Every physics global and every method of orvaQuarnBullet, called many times with arguments
// drawn from live handles of many classes, stale handles and odd numbers: the process keeps
// running (the sanitizer build checks that no call reads or writes memory it should not).
#include "PhysicsTestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace orva;
using namespace orva::test;

namespace {

// The code here calls script functions with pseudo-random arguments and then asks whether the
// world still answers and whether ending the context leaves nothing owned. listedNames turns the
// list of globals into a script array, and the pool script builds the objects whose handles serve
// as arguments. Results large enough to be handles join the pool, so later calls work on what
// earlier calls returned. Each seed runs in a fresh context, first over the globals, then over the
// methods of orvaQuarnBullet.
std::string listedNames() {
    // The path starts from the source directory given at build time, so the working directory does
    // not matter.
    std::ifstream in(std::filesystem::path(QUARN_SOURCE_DIR) / "engine/physics/generated/physicsGlobals.txt");
    std::string line, names;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        // The name is the text before the first space, or the whole line if there is none: "foo 2"
        // and "bar" become 'foo','bar'. Names are not escaped, so they must not contain quotes.
        names += (names.empty() ? "'" : ",'") + line.substr(0, line.find(' ')) + "'";
    }
    return "[" + names + "]";
}

// Objects of most classes, in a world, with a vehicle, a controller and constraints.
const char* kPool = R"(
var pool = [cfg, disp, bp, solver, world];
function keep(h) { pool.push(h); return h; }
var box = keep(btBoxShape_btBoxShape_1(v3(1, 1, 1)));
var ground = keep(addBody(0, keep(btStaticPlaneShape_btStaticPlaneShape_2(v3(0, 1, 0), 0)), 0, 0, 0));
var a = keep(addBody(1, box, 0, 1, 0)), b = keep(addBody(1, keep(btSphereShape_btSphereShape_1(1)), 0, 3, 0));
var t = keep(btTransform_btTransform_0()); btTransform_setIdentity_0(t);
keep(btQuaternion_btQuaternion_4(0, 0, 0, 1)); keep(btVector4_btVector4_4(1, 2, 3, 4));
keep(btHingeConstraint_btHingeConstraint_4(a, b, t, t));
keep(btGeneric6DofSpringConstraint_btGeneric6DofSpringConstraint_5(a, b, t, t, true));
keep(btPoint2PointConstraint_btPoint2PointConstraint_2(a, v3(0, 1, 0)));
var mesh = keep(btTriangleMesh_btTriangleMesh_0());
btTriangleMesh_addTriangle_3(mesh, v3(0, 0, 0), v3(1, 0, 0), v3(0, 0, 1));
keep(btBvhTriangleMeshShape_btBvhTriangleMeshShape_2(mesh, true));
keep(btGImpactMeshShape_btGImpactMeshShape_1(mesh));
var compound = keep(btCompoundShape_btCompoundShape_0()); btCompoundShape_addChildShape_2(compound, t, box);
var tuning = keep(btVehicleTuning_btVehicleTuning_0());
var raycaster = keep(btDefaultVehicleRaycaster_btDefaultVehicleRaycaster_1(world));
var vehicle = keep(btRaycastVehicle_btRaycastVehicle_3(tuning, a, raycaster));
keep(btRaycastVehicle_addWheel_7(vehicle, v3(1, 0, 1), v3(0, -1, 0), v3(-1, 0, 0), 0.6, 0.4, tuning, true));
btDiscreteDynamicsWorld_addAction_1(world, vehicle);
var ghost = keep(btPairCachingGhostObject_btPairCachingGhostObject_0());
btCollisionObject_setCollisionShape_1(ghost, keep(btCapsuleShape_btCapsuleShape_2(0.5, 1)));
btOverlappingPairCache_setInternalGhostPairCallback_1(keep(btDbvtBroadphase_getOverlappingPairCache_0(bp)),
                                                      keep(btGhostPairCallback_btGhostPairCallback_0()));
var controller = keep(btKinematicCharacterController_btKinematicCharacterController_4(ghost, btCollisionObject_getCollisionShape_0(ghost), 0.3, v3(0, 1, 0)));
btDiscreteDynamicsWorld_addCollisionObject_1(world, ghost);
btDiscreteDynamicsWorld_addAction_1(world, controller);
var ms = keep(OrvaMotionState_OrvaMotionState_0());
OrvaMotionState_setNativeGetWorldTransform_1(ms, function (body, tr) { btTransform_setIdentity_0(tr); });
keep(ClosestRayResultCallback_ClosestRayResultCallback_2(v3(0, 5, 0), v3(0, -5, 0)));
keep(AllHitsRayResultCallback_AllHitsRayResultCallback_2(v3(0, 5, 0), v3(0, -5, 0)));
keep(AllConvexResultCallback_AllConvexResultCallback_2(v3(0, 5, 0), v3(0, -5, 0)));
keep(ConcreteContactResultCallback_ConcreteContactResultCallback_0());
keep(btCollisionWorld_getDispatchInfo_0(world)); keep(btDynamicsWorld_getSolverInfo_0(world));
keep(btCollisionObject_getWorldTransform_0(a)); keep(btCollisionObject_getBroadphaseHandle_0(a));
btDiscreteDynamicsWorld_stepSimulation_1(world, 1 / 60);
keep(btDispatcher_getManifoldByIndexInternal_1(disp, 0));
var stale = btVector3_btVector3_3(1, 1, 1); btVector3___destroy___0(stale); pool.push(stale);
var odd = [0, 1, 2, 3, -1, 0.5, 7, undefined, null, 'x', {}, NaN];
var seed = SEED;
function rnd(n) { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; }
function arg() { return rnd(3) ? pool[rnd(pool.length)] : odd[rnd(odd.length)]; }
function hammer(call, rounds) {
  for (var r = 0; r < rounds; r++) {
    try {
      var result = call(arg(), arg(), arg(), arg(), arg(), arg(), arg(), arg(), arg());
      if (typeof result === 'number' && result > 4294967295 && pool.length < 4000) pool.push(result);
    } catch (e) {}
  }
}
)";

} // namespace

TEST(HostileCallsTest, EveryFunctionSurvivesAnyArguments) {
    for (int seed : {12345, 777, 4242, 99}) {
        SCOPED_TRACE(seed);
        // A fresh copy for each seed, since the placeholder is overwritten: for 777 the script
        // then reads "var seed = 777;".
        std::string pool = kPool;
        pool.replace(pool.find("SEED"), 4, std::to_string(seed));
        PhysicsContext physics;
        JSTestContext& js = physics.js();
        // The world script goes first because the pool uses its variables and its v3 and addBody.
        // An argument comes from the pool when rnd(3) is not 0: seed 99 first steps to 1873839200,
        // which leaves 2 when divided by 3, so the first argument is a pool entry.
        ASSERT_TRUE(js.eval(std::string(kGlobalWorld) + pool)) << js.lastException();
        // At the top level "this" is the global object, so a name finds its function. Three passes
        // of 12 rounds give each name 36 calls, and the later passes meet objects that earlier
        // ones made, changed or destroyed. hammer swallows what a call throws, so a failure here
        // means an error outside the calls.
        ASSERT_TRUE(js.eval("var names = " + listedNames() +
                            ";"
                            "for (var pass = 0; pass < 3; pass++) for (var i = 0; i < names.length; i++)"
                            "  hammer(this[names[i]], 12);"))
            << js.lastException();
        // The wrapper keeps B as "this", which a method taken off the object and called alone
        // would lose.
        ASSERT_TRUE(
            js.eval("var B = orvaQuarnBullet, methods = Object.getOwnPropertyNames(Object.getPrototypeOf(B));"
                    "for (var pass = 0; pass < 3; pass++) for (var i = 0; i < methods.length; i++)"
                    "  hammer(function () { return B[methods[i]].apply(B, arguments); }, 12);"))
            << js.lastException();
        // Pins the size of the method surface: adding or removing a method means changing this
        // number.
        EXPECT_EQ(js.evalNumber("methods.length"), 230);
        // Still a working world afterwards, and the context ends cleanly.
        EXPECT_EQ(js.evalString("btVector3_x_0(btVector3_btVector3_3(4, 0, 0))"), "4");
        physics.restart();
        // The calls have made an unknown number of objects and linked them in odd ways, and the
        // end of the context must still release all of them.
        EXPECT_EQ(ownedPhysicsObjects(), 0u);
    }
}
