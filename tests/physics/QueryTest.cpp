// Queries: an all-hits convex sweep through three boxes, an all-hits ray, the closest ray, and
// a contact test whose callback records the contacts it is given.
#include "PhysicsTestUtil.h"

#include <gtest/gtest.h>

using namespace orva;
using namespace orva::test;

namespace {
// Three static boxes on the x axis at 2, 5 and 8, and one far off the line.
const char* kRow = R"(
var boxShape = btBoxShape_btBoxShape_1(v3(0.5, 0.5, 0.5));
var boxes = [addBody(0, boxShape, 2, 0, 0), addBody(0, boxShape, 5, 0, 0), addBody(0, boxShape, 8, 0, 0)];
var far = addBody(0, boxShape, 5, 20, 0);
btCollisionWorld_updateSingleAabb_1(world, far);
)";
} // namespace

// The tests place bodies at known coordinates, run a query with a callback object, and read the
// hits back from that object. A hit is identified by comparing its handle with the script
// variables, which works because an object keeps one number on both surfaces. Here objects made by
// the global functions are passed to orvaQuarnBullet and back.
TEST(QueryTest, AllHitsConvexSweepKeepsEveryHit) {
    PhysicsContext physics;
    JSTestContext& js = physics.js();
    // The boxes cover x from 1.5 to 2.5, 4.5 to 5.5 and 7.5 to 8.5, all inside the sweep from -1
    // to 11. Bullet promises no order of hits, so the indices are sorted; an unexpected object
    // such as far would appear as -1.
    ASSERT_TRUE(js.eval(std::string(kGlobalWorld) + kRow + R"(
var B = orvaQuarnBullet;
var from = btTransform_btTransform_0(), to = btTransform_btTransform_0();
btTransform_setIdentity_0(from); btTransform_setIdentity_0(to);
btTransform_setOrigin_1(from, v3(-1, 0, 0)); btTransform_setOrigin_1(to, v3(11, 0, 0));
var sphere = btSphereShape_btSphereShape_1(0.25);
var cb = B.AllConvexResultCallback_create(v3(-1, 0, 0), v3(11, 0, 0));
B.btCollisionWorld_convexSweepTest(world, sphere, from, to, cb, 0);
var objects = B.AllConvexResultCallback_get_m_collisionObjects(cb);
var hitBoxes = [];
for (var i = 0; i < B.tBtCollisionObjectArray_size(objects); i++)
  hitBoxes.push(boxes.indexOf(B.tBtCollisionObjectArray_at(objects, i)));
hitBoxes.sort();
)")) << js.lastException();
    EXPECT_EQ(js.evalString("hitBoxes.join(',')"), "0,1,2");
    // The arrays run in parallel: one entry in each for every hit.
    EXPECT_EQ(
        js.evalString("[tVector3Array_size_0(B.AllConvexResultCallback_get_m_hitNormalWorld(cb)),"
                      " tVector3Array_size_0(B.AllConvexResultCallback_get_m_hitPointWorld(cb)),"
                      " tScalarArray_size_0(B.AllConvexResultCallback_get_m_hitFractions(cb))].join(',')"),
        "3,3,3");
    // Bullet's hasHit tests whether the closest fraction has dropped below 1. This callback leaves
    // it at 1, because lowering it would shorten the sweep and could lose boxes farther along, so
    // the size of the arrays is what tells of hits.
    EXPECT_EQ(js.evalString("B.ConvexResultCallback_hasHit(cb)"), "false");
    // The normals are in world space: each points back along the sweep.
    EXPECT_EQ(
        js.evalString(
            "var n = B.AllConvexResultCallback_get_m_hitNormalWorld(cb), ok = true;"
            "for (var i = 0; i < 3; i++) ok = ok && btVector3_x_0(tVector3Array_at_1(n, i)) < -0.9; ok"),
        "true");
    // The same callback class through the globals.
    EXPECT_EQ(js.evalString(
                  "var cb2 = AllConvexResultCallback_AllConvexResultCallback_2(v3(-1, 0, 0), v3(11, 0, 0));"
                  "btCollisionWorld_convexSweepTest_5(world, sphere, from, to, cb2, 0);"
                  "tBtCollisionObjectArray_size_0(AllConvexResultCallback_get_m_collisionObjects_0(cb2))"),
              "3");
}

TEST(QueryTest, RaysFindAllOrTheClosest) {
    PhysicsContext physics;
    JSTestContext& js = physics.js();
    // The closest ray runs backwards, from x = 10 to 0, so the right answer is the last box made
    // and not the first. The third ray at y = 5 passes above the row, whose tops are at 0.5, and
    // below far, which starts at 19.5. Each callback gets the same end points as its ray, since it
    // works out the hit point from its own pair.
    ASSERT_TRUE(js.eval(std::string(kGlobalWorld) + kRow + R"(
var all = AllHitsRayResultCallback_AllHitsRayResultCallback_2(v3(0, 0, 0), v3(10, 0, 0));
btCollisionWorld_rayTest_3(world, v3(0, 0, 0), v3(10, 0, 0), all);
var closest = ClosestRayResultCallback_ClosestRayResultCallback_2(v3(10, 0, 0), v3(0, 0, 0));
btDiscreteDynamicsWorld_rayTest_3(world, v3(10, 0, 0), v3(0, 0, 0), closest);
var miss = ClosestRayResultCallback_ClosestRayResultCallback_2(v3(0, 5, 0), v3(10, 5, 0));
btCollisionWorld_rayTest_3(world, v3(0, 5, 0), v3(10, 5, 0), miss);
)")) << js.lastException();
    EXPECT_EQ(js.evalString(
                  "tBtCollisionObjectArray_size_0(AllHitsRayResultCallback_get_m_collisionObjects_0(all))"),
              "3");
    // The box at 8 has a half width of 0.5, so a ray from the right enters it at 8.5.
    EXPECT_EQ(js.evalString("RayResultCallback_hasHit_0(closest) + ',' + "
                            "(RayResultCallback_get_m_collisionObject_0(closest) === boxes[2]) + ',' + "
                            "btVector3_x_0(ClosestRayResultCallback_get_m_hitPointWorld_0(closest))"),
              "true,true,8.5");
    // With no hit the callback has no object, and its handle reads as 0.
    EXPECT_EQ(js.evalString(
                  "RayResultCallback_hasHit_0(miss) + ',' + RayResultCallback_get_m_collisionObject_0(miss)"),
              "false,0");
}

TEST(QueryTest, TheContactCallbackRecordsItsContacts) {
    PhysicsContext physics;
    JSTestContext& js = physics.js();
    // With half extents of 1, a covers x from -1 to 1 and b from 0.5 to 2.5, while c is far above
    // both. Bullet may report a pair in either order, so both are accepted.
    ASSERT_TRUE(js.eval(std::string(kGlobalWorld) + R"(
var shape = btBoxShape_btBoxShape_1(v3(1, 1, 1));
var a = addBody(0, shape, 0, 0, 0), b = addBody(0, shape, 1.5, 0, 0), c = addBody(0, shape, 0, 9, 0);
var cb = ConcreteContactResultCallback_ConcreteContactResultCallback_0();
btCollisionWorld_contactTest_2(world, a, cb);
var n = ConcreteContactResultCallback_getNumContacts_0(cb);
var pairs = [];
for (var i = 0; i < n; i++) {
  var p0 = ConcreteContactResultCallback_getBody0_1(cb, i), p1 = ConcreteContactResultCallback_getBody1_1(cb, i);
  pairs.push((p0 === a && p1 === b) || (p0 === b && p1 === a));
}
var point = ConcreteContactResultCallback_getContactPoint_1(cb, 0);
)")) << js.lastException();
    // Needed before the next check, because every() on an empty array is true.
    EXPECT_GT(js.evalNumber("n"), 0);
    EXPECT_EQ(js.evalString("pairs.every(function (p) { return p; })"), "true")
        << "only the overlapping pair";
    // Bullet gives penetration as a negative distance.
    EXPECT_LT(js.evalNumber("btManifoldPoint_getDistance_0(point)"), 0) << "the boxes overlap by half a unit";
    // Calling it directly still answers 0, and records the point it is given.
    EXPECT_EQ(
        js.evalString("ConcreteContactResultCallback_addSingleResult_7(cb, point, 0, 0, 0, 0, 0, 0) + ':' + "
                      "(ConcreteContactResultCallback_getNumContacts_0(cb) === n + 1)"),
        "0:true");
    // Cleared, it holds nothing and its point handles are refused.
    EXPECT_EQ(js.evalString("ConcreteContactResultCallback_clear_0(cb);"
                            "ConcreteContactResultCallback_getNumContacts_0(cb) + ':' + "
                            "btManifoldPoint_getDistance_0(point)"),
              "0:0");
    // A pair test between objects apart records nothing.
    EXPECT_EQ(js.evalString("btCollisionWorld_contactPairTest_3(world, a, c, cb); "
                            "ConcreteContactResultCallback_getNumContacts_0(cb)"),
              "0");
}

// Follows a contact from the dispatcher through its manifold to a single point, and then checks
// how long those handles last.
TEST(QueryTest, ManifoldsAndContactPointsAfterAStep) {
    PhysicsContext physics;
    JSTestContext& js = physics.js();
    // The box has a half height of 1 and its centre at 0.99, so it starts 0.01 deep in the plane
    // and the first step already finds a contact. m and p stay in globals, to be tried again after
    // the box is removed.
    ASSERT_TRUE(js.eval(std::string(kGlobalWorld) + R"(
var ground = addBody(0, btStaticPlaneShape_btStaticPlaneShape_2(v3(0, 1, 0), 0), 0, 0, 0);
var box = addBody(1, btBoxShape_btBoxShape_1(v3(1, 1, 1)), 0, 0.99, 0);
btDiscreteDynamicsWorld_stepSimulation_1(world, 1 / 60);
var m = btDispatcher_getManifoldByIndexInternal_1(disp, 0);
var p = btPersistentManifold_getContactPoint_1(m, 0);
)")) << js.lastException();
    // One touching pair gives one manifold, so index 0 is the only valid one.
    EXPECT_EQ(js.evalNumber("btDispatcher_getNumManifolds_0(disp)"), 1);
    EXPECT_EQ(
        js.evalString("var b0 = btPersistentManifold_getBody0_0(m), b1 = btPersistentManifold_getBody1_0(m);"
                      "(b0 === box || b1 === box) && (b0 === ground || b1 === ground)"),
        "true");
    // Bullet keeps at most four points in a manifold, so index 4 below is out of range whatever
    // this count is.
    EXPECT_GT(js.evalNumber("btPersistentManifold_getNumContacts_0(m)"), 0);
    // The normal on B points towards A, so +1 in y means that the plane is B and the box lies
    // above it.
    EXPECT_NEAR(js.evalNumber("btVector3_y_0(btManifoldPoint_get_m_normalWorldOnB_0(p))"), 1, 1e-5);
    // Indices past the counts are refused.
    EXPECT_EQ(js.evalString("btDispatcher_getManifoldByIndexInternal_1(disp, 1) + ',' + "
                            "btPersistentManifold_getContactPoint_1(m, 4)"),
              "0,0");
    // Once the box is gone from the world, the manifold and its points are refused.
    EXPECT_EQ(
        js.evalString("btDiscreteDynamicsWorld_removeRigidBody_1(world, box);"
                      "btPersistentManifold_getNumContacts_0(m) + ',' + btManifoldPoint_getDistance_0(p)"),
        "0,0");
}
