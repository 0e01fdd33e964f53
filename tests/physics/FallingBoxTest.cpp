// A box of half extent 1 and mass 1 falls from y = 10 onto the plane y = 0 under gravity -10,
// stepped at 1/60 s: through the global functions, through orvaQuarnBullet and through Bullet
// itself in this process. All three must give the same heights step by step, and the box
// must come to rest on the plane.
#include "PhysicsTestUtil.h"

#include "physics/JCPhysicsBullet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

using namespace orva;
using namespace orva::test;

namespace {

// Four seconds of simulation. The centre falls from 10 to 1, which takes sqrt(2 * 9 / 10), about
// 1.34 s or some 80 steps, and the remaining steps let the box settle. All three runs have to use
// the same count.
constexpr int kSteps = 240;

// Produces the reference heights with no script involved. The setup has to stay in step with both
// scripts below, since the results are compared without a tolerance. Locals are destroyed in
// reverse order, so the world goes before the solver, broadphase and dispatcher it points to.
std::vector<double> heightsFromBullet() {
    btDefaultCollisionConfiguration cfg;
    btCollisionDispatcher disp(&cfg);
    btDbvtBroadphase bp;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&disp, &bp, &solver, &cfg);
    world.setLatencyMotionStateInterpolation(false);
    world.setGravity(btVector3(0, -10, 0));
    btStaticPlaneShape plane(btVector3(0, 1, 0), 0);
    // Mass 0 makes the body static, and without a motion state it stays at the identity transform,
    // which puts the plane at y = 0.
    btRigidBody ground(btRigidBody::btRigidBodyConstructionInfo(0, nullptr, &plane, btVector3(0, 0, 0)));
    world.addRigidBody(&ground);
    btBoxShape box(btVector3(1, 1, 1));
    btVector3 inertia(0, 0, 0);
    // Fills in the inertia of a solid box: with sides of 2 and mass 1, each axis gets (4 + 4) /
    // 12, about 0.667.
    box.calculateLocalInertia(1, inertia);
    btTransform start;
    start.setIdentity();
    start.setOrigin(btVector3(0, 10, 0));
    btDefaultMotionState state(start);
    btRigidBody body(btRigidBody::btRigidBodyConstructionInfo(1, &state, &box, inertia));
    world.addRigidBody(&body);
    std::vector<double> heights;
    for (int i = 0; i < kSteps; ++i) {
        // Left to their defaults, the other arguments allow one substep of 1/60 s, the same values
        // the orvaQuarnBullet script passes explicitly. Dividing as btScalar gives exactly
        // Bullet's own fixed step, so each call advances one step.
        world.stepSimulation(btScalar(1.) / btScalar(60.));
        // Read from the body and not from its motion state, so interpolation plays no part in the
        // height.
        heights.push_back(body.getWorldTransform().getOrigin().y());
    }
    // The bodies were declared after the world and are therefore destroyed before it. Removing
    // them first keeps the world from holding pointers to dead bodies.
    world.removeRigidBody(&body);
    world.removeRigidBody(&ground);
    return heights;
}

// Reads back a list joined by the script. JavaScript prints a number with enough digits to
// identify the double, and std::stod recovers that same double, so the text in between costs no
// precision. An empty text gives an empty vector.
std::vector<double> parse(const std::string& text) {
    std::vector<double> out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        out.push_back(std::stod(item));
    return out;
}

} // namespace

TEST(FallingBoxTest, GlobalsObjectAndBulletAgreeStepByStep) {
    const std::vector<double> expected = heightsFromBullet();
    ASSERT_EQ(expected.size(), size_t(kSteps));
    EXPECT_NEAR(expected.back(), 1.0, 0.05) << "the box rests on the plane";

    // Both surfaces run in this one context, one script after the other, which is why the second
    // script's bodies and heights have names of their own ending in 2.
    PhysicsContext physics;
    JSTestContext& js = physics.js();
    // Globals: the start pose comes from the motion state's get function.
    ASSERT_TRUE(js.eval(std::string(kGlobalWorld) + R"(
var plane = btStaticPlaneShape_btStaticPlaneShape_2(v3(0, 1, 0), 0);
var ground = btRigidBody_btRigidBody_1(btRigidBodyConstructionInfo_btRigidBodyConstructionInfo_4(0, 0, plane, v3(0, 0, 0)));
btDiscreteDynamicsWorld_addRigidBody_1(world, ground);
var shape = btBoxShape_btBoxShape_1(v3(1, 1, 1));
var inertia = v3(0, 0, 0);
btCollisionShape_calculateLocalInertia_2(shape, 1, inertia);
var ms = OrvaMotionState_OrvaMotionState_0();
OrvaMotionState_setNativeGetWorldTransform_1(ms, function (body, t) {
  btTransform_setIdentity_0(t);
  btTransform_setOrigin_1(t, v3(0, 10, 0));
});
var box = btRigidBody_btRigidBody_1(btRigidBodyConstructionInfo_btRigidBodyConstructionInfo_4(1, ms, shape, inertia));
btDiscreteDynamicsWorld_addRigidBody_1(world, box);
var ys = [];
for (var i = 0; i < )" + std::to_string(kSteps) +
                        R"(; i++) {
  btDiscreteDynamicsWorld_stepSimulation_1(world, 1 / 60);
  ys.push(btVector3_y_0(originOf(box)));
}
)")) << js.lastException();
    const std::vector<double> viaGlobals = parse(js.evalString("ys.join(',')"));

    // orvaQuarnBullet: the start pose comes from quarn's get function, for body id 7.
    ASSERT_TRUE(js.eval(std::string(kObjectWorld) + R"(
var asked = [];
quarn.setGetWorldTransformFunction(function (id, t) {
  asked.push(id);
  B.btTransform_setIdentity(t);
  B.btTransform_setOrigin(t, B.btVector3_create(0, 10, 0));
});
var plane2 = B.btStaticPlaneShape_create(B.btVector3_create(0, 1, 0), 0);
var ground2 = B.btRigidBody_create(B.btRigidBodyConstructionInfo_create(0, 0, plane2, B.btVector3_create(0, 0, 0)));
B.btDiscreteDynamicsWorld_addRigidBody(world, ground2, 1, -1);
var box2Shape = B.btBoxShape_create(B.btVector3_create(1, 1, 1));
var inertia2 = B.btVector3_create(0, 0, 0);
B.btCollisionShape_calculateLocalInertia(box2Shape, 1, inertia2);
var ms2 = B.orvaMotionState_create();
B.orvaMotionState_set_rigidBodyID(ms2, 7);
var box2 = B.btRigidBody_create(B.btRigidBodyConstructionInfo_create(1, ms2, box2Shape, inertia2));
B.btDiscreteDynamicsWorld_addRigidBody(world, box2, 1, -1);
var ys2 = [];
for (var i = 0; i < )" + std::to_string(kSteps) +
                        R"(; i++) {
  B.btDiscreteDynamicsWorld_stepSimulation(world, 1 / 60, 1, 1 / 60);
  ys2.push(B.btVector3_y(B.btTransform_getOrigin(B.btCollisionObject_getWorldTransform(box2))));
}
)")) << js.lastException();
    EXPECT_EQ(js.evalString("asked.join(',')"), "7") << "asked once, while the body was made";
    const std::vector<double> viaObject = parse(js.evalString("ys2.join(',')"));

    // The sizes are asserted first because the loop below indexes all three vectors by the length
    // of expected.
    ASSERT_EQ(viaGlobals.size(), expected.size());
    ASSERT_EQ(viaObject.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        // Equality is exact on purpose: a tolerance would hide an argument rounded or defaulted
        // differently on one surface. The assertion stops at the first step that differs, as later
        // steps build on it.
        ASSERT_EQ(viaGlobals[i], expected[i]) << "globals, step " << i;
        ASSERT_EQ(viaObject[i], expected[i]) << "orvaQuarnBullet, step " << i;
    }
    // Index 10 is the height after 11 steps: 10 - 10 / 3600 * 66, about 9.82. It shows that the
    // box really started high up and was not placed on the plane.
    EXPECT_GT(viaGlobals[10], 9.0) << "still falling early on";
    EXPECT_TRUE(JSTestContext::takeReportedExceptions().empty());
}

// No get function is registered here, and the body starts at y = 0 with nothing beneath it. The
// set function records what the motion state is told, while after records the body's own height
// once each step has returned.
TEST(FallingBoxTest, TheSetFunctionReportsEachStepsPoseOfThatStep) {
    PhysicsContext physics;
    JSTestContext& js = physics.js();
    ASSERT_TRUE(js.eval(std::string(kObjectWorld) + R"(
var reported = [];
quarn.setSetWorldTransformFunction(function (id, t) {
  var q = B.btTransform_getRotation(t);
  reported.push(id + ':' + B.btVector3_y(B.btTransform_getOrigin(t)) + ':' + B.btQuaternion_w(q));
});
var shape = B.btSphereShape_create(0.5);
var inertia = B.btVector3_create(0, 0, 0);
B.btCollisionShape_calculateLocalInertia(shape, 2, inertia);
var ms = B.orvaMotionState_create();
B.orvaMotionState_set_rigidBodyID(ms, -1);
var body = B.btRigidBody_create(B.btRigidBodyConstructionInfo_create(2, ms, shape, inertia));
B.btDiscreteDynamicsWorld_addRigidBody(world, body, 1, -1);
var after = [];
for (var i = 0; i < 3; i++) {
  B.btDiscreteDynamicsWorld_stepSimulation(world, 1 / 60, 1, 1 / 60);
  after.push(B.btVector3_y(B.btTransform_getOrigin(B.btCollisionObject_getWorldTransform(body))));
}
)")) << js.lastException();
    // One report per step, with the id (sign-extended) and the body's pose after that step
    // (interpolation does not lag a step behind).
    EXPECT_EQ(js.evalNumber("reported.length"), 3);
    for (int i = 0; i < 3; ++i) {
        const std::string at = std::to_string(i);
        // The expected text is also assembled in the script, so both heights are formatted alike
        // and can be compared as strings. The final 1 is the quaternion's w for a body that has
        // not turned.
        EXPECT_EQ(js.evalString("reported[" + at + "]"), js.evalString("'-1:' + after[" + at + "] + ':1'"));
    }
    // Equal reports would also come from a body that never moved. Three steps bring it to about
    // -10 / 3600 * 6 = -0.017.
    EXPECT_LT(js.evalNumber("after[2]"), 0) << "it fell from 0";
}
