// How values come back: result statics (one per function, overwritten by the next call),
// members handed out in place (writing through them changes the owner), in-place operators
// that answer their left operand, and copies that stay copies.
#include "PhysicsTestUtil.h"

#include <gtest/gtest.h>

using namespace orva;
using namespace orva::test;

TEST(ResultsTest, ResultStaticsAreSharedAndHoldTheLatestCall) {
    PhysicsContext physics;
    JSTestContext& js = physics.js();
    EXPECT_EQ(js.evalString(R"(
var a = btQuaternion_btQuaternion_4(0, 0, 0.6, 0.8), b = btQuaternion_btQuaternion_4(0.6, 0, 0, 0.8);
var r1 = btQuaternion_inverse_0(a);
var z1 = btQuadWord_z_0(r1);
var r2 = btQuaternion_inverse_0(b);
[r1 === r2, z1.toFixed(3), btQuadWord_x_0(r2).toFixed(3), btQuadWord_z_0(r2).toFixed(3), r1 !== a].join(','))"),
              "true,-0.600,-0.600,0.000,true");
    // The object's static is its own.
    EXPECT_EQ(js.evalString(R"(
var B = orvaQuarnBullet, t1 = B.btTransform_create(), t2 = B.btTransform_create();
B.btTransform_setIdentity(t1); B.btTransform_setIdentity(t2);
B.btTransform_setRotation(t2, B.btQuaternion_create(0, 0, 0.6, 0.8));
var q1 = B.btTransform_getRotation(t1), w1 = B.btQuaternion_w(q1);
var q2 = B.btTransform_getRotation(t2);
[q1 === q2, w1, B.btQuaternion_z(q2).toFixed(3), q2 !== btTransform_getRotation_0(t2)].join(','))"),
              "true,1,0.600,true");
}

TEST(ResultsTest, MembersAreTheOwnersOwn) {
    PhysicsContext physics;
    JSTestContext& js = physics.js();
    js.eval(std::string(kGlobalWorld) + "var body = addBody(1, btSphereShape_btSphereShape_1(1), 0, 0, 0);");
    EXPECT_EQ(js.evalString(R"(
var t = btCollisionObject_getWorldTransform_0(body);
[t !== body, t === btCollisionObject_getWorldTransform_0(body), t === btRigidBody_getCenterOfMassTransform_0(body)].join(','))"),
              "true,true,true");
    // Writing through the member moves the body.
    EXPECT_EQ(js.evalString("btTransform_setOrigin_1(t, v3(4, 5, 6)); var o = originOf(body);"
                            "btVector3_x_0(o) + ',' + btVector3_y_0(o) + ',' + btVector3_z_0(o)"),
              "4,5,6");
    // Same number for the same object, whichever function hands it out.
    EXPECT_EQ(js.evalString(
                  "var s = btSphereShape_btSphereShape_1(2); btCollisionObject_setCollisionShape_1(body, s);"
                  "btCollisionObject_getCollisionShape_0(body) === s"),
              "true");
    // upcast ignores its first argument and answers rigid bodies only.
    EXPECT_EQ(js.evalString("(btRigidBody_upcast_1(0, body) === body) + ',' + "
                            "btRigidBody_upcast_1(body, btGhostObject_btGhostObject_0())"),
              "true,0");
    // stepSimulation_1 answers Bullet's count of substeps; the object's answers nothing.
    EXPECT_EQ(js.evalString(
                  "btDiscreteDynamicsWorld_stepSimulation_1(world, 1 / 60) + ',' + "
                  "typeof orvaQuarnBullet.btDiscreteDynamicsWorld_stepSimulation(world, 1 / 60, 1, 1 / 60)"),
              "1,undefined");
}

TEST(ResultsTest, InPlaceOperatorsAnswerTheirLeftOperand) {
    PhysicsContext physics;
    JSTestContext& js = physics.js();
    EXPECT_EQ(js.evalString(R"(
var a = btVector3_btVector3_3(1, 2, 3), b = btVector3_btVector3_3(10, 20, 30);
var r = btVector3_op_add_1(a, b);
var s = btVector3_op_mul_1(a, 2);
[r === a, s === a, btVector3_x_0(a), btVector3_y_0(a), btVector3_z_0(a), btVector3_x_0(b)].join(','))"),
              "true,true,22,44,66,10");
    EXPECT_EQ(js.evalString(R"(
var q = btQuaternion_btQuaternion_4(0, 0, 0, 2);
[btQuaternion_op_div_1(q, 2) === q, btQuadWord_w_0(q)].join(','))"),
              "true,1");
}

TEST(ResultsTest, ArraysHandOutCopiesOrElements) {
    PhysicsContext physics;
    JSTestContext& js = physics.js();
    js.eval(std::string(kGlobalWorld) +
            "var cb = AllHitsRayResultCallback_AllHitsRayResultCallback_2(v3(0, 0, 0), v3(1, 0, 0));"
            "var pts = AllHitsRayResultCallback_get_m_hitPointWorld_0(cb);"
            "var fr = AllHitsRayResultCallback_get_m_hitFractions_0(cb);");
    // at_1 of a vector array copies into its static: changing the copy leaves the array.
    EXPECT_EQ(js.evalString("tVector3Array_push_back_1(pts, v3(1, 2, 3)); var c = tVector3Array_at_1(pts, 0);"
                            "btVector3_setX_1(c, 99); btVector3_x_0(tVector3Array_at_1(pts, 0))"),
              "1");
    EXPECT_EQ(
        js.evalString(
            "tScalarArray_push_back_1(fr, 2.5); tScalarArray_size_0(fr) + ':' + tScalarArray_at_1(fr, 0)"),
        "1:2.5");
    // The object's tVector3Array_at names the element itself.
    EXPECT_EQ(js.evalString("var e = orvaQuarnBullet.tVector3Array_at(pts, 0); btVector3_setX_1(e, 7);"
                            "btVector3_x_0(tVector3Array_at_1(pts, 0))"),
              "7");
    // An emptied array no longer has that element: its handle is refused.
    EXPECT_EQ(
        js.evalString(
            "orvaQuarnBullet.tVector3Array_clear(pts); btVector3_x_0(e) + ':' + tVector3Array_size_0(pts)"),
        "0:0");
    // Out of range: refused, nothing read.
    EXPECT_EQ(js.evalString("tScalarArray_at_1(fr, 5) + ':' + tScalarArray_at_1(fr, -1) + ':' + "
                            "orvaQuarnBullet.tScalarArray_at(fr, 1)"),
              "0:0:0");
    EXPECT_EQ(
        js.evalString("tScalarArray_pop_back_0(fr); tScalarArray_pop_back_0(fr); tScalarArray_size_0(fr)"),
        "0");
}
