// Constraints through both surfaces: the 6DoF spring defaults of orvaQuarnBullet, setParam's
// argument order, Bullet's constructor order for the fixed constraint, defaults the global
// names fill in, and a constraint held by a world.
#include "PhysicsTestUtil.h"

#include "physics/JCPhysicsBinding.h"

#include <gtest/gtest.h>

using namespace orva;
using namespace orva::test;

namespace {
// Bodies and frames shared by the first two tests. The text uses B and world without declaring
// them, so it has to follow kObjectWorld. The boxes have half extent 1 and sit at y = 0 and y = 3,
// which leaves a gap of 1 between them. Frame fa is the centre of a, and fb lies 3 below the
// centre of b, at 3 - 3 = 0, so both frames meet at the world origin and a constraint built on
// them starts out satisfied.
const char* kTwoBodies = R"(
var shape = B.btBoxShape_create(B.btVector3_create(1, 1, 1));
var zero = B.btVector3_create(0, 0, 0);
function body(y) {
  var b = B.btRigidBody_create(B.btRigidBodyConstructionInfo_create(1, 0, shape, B.btVector3_create(1, 1, 1)));
  var t = B.btCollisionObject_getWorldTransform(b);
  B.btTransform_setIdentity(t);
  B.btTransform_setOrigin(t, B.btVector3_create(0, y, 0));
  B.btDiscreteDynamicsWorld_addRigidBody(world, b, 1, -1);
  return b;
}
var a = body(0), b = body(3);
var fa = B.btTransform_create(), fb = B.btTransform_create();
B.btTransform_setIdentity(fa); B.btTransform_setIdentity(fb);
B.btTransform_setOrigin(fb, B.btVector3_create(0, -3, 0));
)";
}

// Reads the constraint both natively and through the script, so a default lost on the way in and a
// parameter mixed up on the way out both show.
TEST(ConstraintTest, SixDofSpringDefaults) {
    PhysicsContext physics;
    JSTestContext& js = physics.js();
    ASSERT_TRUE(js.eval(std::string(kObjectWorld) + kTwoBodies +
                        "var c = B.btGeneric6DofSpring2Constraint_create(a, fa, b, fb, 0);"))
        << js.lastException();
    // Script handles are plain numbers; ph::get turns one back into the native pointer, or into
    // null when the handle no longer stands for an object.
    auto* constraint = ph::get<btGeneric6DofSpring2Constraint>(int64_t(js.evalNumber("c")));
    ASSERT_NE(constraint, nullptr);
    EXPECT_EQ(constraint->getOverrideNumSolverIterations(), 80);
    EXPECT_EQ(&constraint->getRigidBodyA(), ph::get<btRigidBody>(int64_t(js.evalNumber("a"))));
    // Bullet numbers the linear axes 0 to 2 and the angular ones 3 to 5, and keeps these
    // parameters per axis, so each one is read separately.
    for (int axis = 0; axis < 6; ++axis) {
        SCOPED_TRACE(axis);
        const std::string at = std::to_string(axis);
        // Read back through the global of the base class, on the object's handle.
        EXPECT_FLOAT_EQ(js.evalNumber("btTypedConstraint_getParam_2(c, 2, " + at + ")"), 0.8f) << "stop ERP";
        EXPECT_EQ(js.evalNumber("btTypedConstraint_getParam_2(c, 4, " + at + ")"), 0) << "stop CFM";
    }
    // The script passes the axis first; Bullet's setParam takes (num, value, axis).
    js.eval("B.btTypedConstraint_setParam(c, 3, 2, 0.5);");
    // Axis 3, parameter 2 (stop ERP), value 0.5. Had the axis and the parameter been swapped, axis
    // 3 would still read 0.8. The comparison can be exact because 0.5 has an exact float form,
    // which 0.8 lacks.
    EXPECT_EQ(js.evalNumber("btTypedConstraint_getParam_2(c, 2, 3)"), 0.5);
    // The neighbouring axis keeps its default, so the call changed one axis and not the whole
    // group.
    EXPECT_FLOAT_EQ(js.evalNumber("btTypedConstraint_getParam_2(c, 2, 4)"), 0.8f);
    // Axes beyond 5 are refused rather than written past Bullet's arrays.
    js.eval("B.btGeneric6DofSpring2Constraint_setLimit(c, 6, -1, 1); "
            "B.btGeneric6DofSpring2Constraint_enableSpring(c, -1, true);"
            "B.btGeneric6DofSpring2Constraint_setStiffness(c, 9, 1, true);");
    // Bullet has six rotation orders, 0 to 5, so 6 is out of range. The refusal is a handle of 0
    // and not an exception: a throw would put the error's text in place of "0".
    EXPECT_EQ(js.evalString(
                  "try { B.btGeneric6DofSpring2Constraint_create(a, fa, b, fb, 6) } catch (e) { String(e) }"),
              "0");
}

TEST(ConstraintTest, FixedConstraintTakesBulletsOrderAndWorldsHoldConstraints) {
    PhysicsContext physics;
    JSTestContext& js = physics.js();
    // The script gives each body followed by its frame, while Bullet's constructor takes both
    // bodies and then both frames. With the frames swapped, the constraint would ask for b to be 3
    // below a instead of 3 above.
    ASSERT_TRUE(js.eval(std::string(kObjectWorld) + kTwoBodies + R"(
var c = B.btFixedConstraint_create(a, fa, b, fb);
B.btCollisionWorld_addConstraint(world, c, false);
for (var i = 0; i < 30; i++) B.btDiscreteDynamicsWorld_stepSimulation(world, 1 / 60, 1, 1 / 60);
function y(o) { return B.btVector3_y(B.btTransform_getOrigin(B.btCollisionObject_getWorldTransform(o))); }
)")) << js.lastException();
    auto* constraint = ph::get<btTypedConstraint>(int64_t(js.evalNumber("c")));
    ASSERT_NE(constraint, nullptr);
    EXPECT_EQ(&constraint->getRigidBodyA(), ph::get<btRigidBody>(int64_t(js.evalNumber("a"))));
    EXPECT_EQ(&constraint->getRigidBodyB(), ph::get<btRigidBody>(int64_t(js.evalNumber("b"))));
    EXPECT_NEAR(js.evalNumber("y(b) - y(a)"), 3, 0.05) << "the two boxes fall together";
    // The distance of 3 would also hold if neither box moved, so the fall is checked as well.
    // Thirty steps of 1/60 s under a gravity of -10 come to about -1.29.
    EXPECT_LT(js.evalNumber("y(a)"), -0.5);
    // Held by the world (and its bodies held by it), nothing of it can be destroyed.
    js.eval("B.btTypedConstraint_destroy(c); B.btCollisionObject_destroy(a);");
    EXPECT_NE(ph::get<btTypedConstraint>(int64_t(js.evalNumber("c"))), nullptr);
    // The order matters: the constraint can be destroyed only once the world has let go of it.
    js.eval("B.btCollisionWorld_removeConstraint(world, c); B.btTypedConstraint_destroy(c);");
    EXPECT_EQ(ph::get<btTypedConstraint>(int64_t(js.evalNumber("c"))), nullptr);
}

TEST(ConstraintTest, GlobalNamesFillInTheirDefaults) {
    PhysicsContext physics;
    JSTestContext& js = physics.js();
    // The number ending each global's name is the count of arguments after the object's handle, so
    // it selects how many of Bullet's trailing parameters are left to their defaults. The hinge
    // leaves out its reference frame flag, and setLimit_4 gives low, high, softness and bias but
    // not the relaxation factor.
    ASSERT_TRUE(js.eval(std::string(kGlobalWorld) + R"(
var shape = btBoxShape_btBoxShape_1(v3(1, 1, 1));
var a = addBody(1, shape, 0, 0, 0), b = addBody(1, shape, 0, 3, 0);
var frame = btTransform_btTransform_0(); btTransform_setIdentity_0(frame);
var hinge = btHingeConstraint_btHingeConstraint_4(a, b, frame, frame);
btHingeConstraint_setLimit_4(hinge, -1, 1, 0.9, 0.3);
var slider = btSliderConstraint_btSliderConstraint_5(a, b, frame, frame, true);
var p2p = btPoint2PointConstraint_btPoint2PointConstraint_4(a, b, v3(0, 1, 0), v3(0, -1, 0));
btDiscreteDynamicsWorld_addConstraint_1(world, hinge);
btDiscreteDynamicsWorld_addConstraint_2(world, p2p, true);
var setting = btPoint2PointConstraint_get_m_setting_0(p2p);
)")) << js.lastException();
    auto* hinge = ph::get<btHingeConstraint>(int64_t(js.evalNumber("hinge")));
    ASSERT_NE(hinge, nullptr);
    EXPECT_FALSE(hinge->getUseReferenceFrameA());
    EXPECT_FLOAT_EQ(hinge->getLimitRelaxationFactor(), 1.0f);
    EXPECT_FLOAT_EQ(hinge->getLimitSoftness(), 0.9f);
    auto* world = ph::get<btDiscreteDynamicsWorld>(int64_t(js.evalNumber("world")));
    // The slider is created but not added, so the world counts just the hinge and the
    // point-to-point constraint.
    ASSERT_EQ(world->getNumConstraints(), 2);
    // addConstraint_1 keeps collisions between the linked bodies; _2 with true turns them off.
    auto* a = ph::get<btRigidBody>(int64_t(js.evalNumber("a")));
    auto* b = ph::get<btRigidBody>(int64_t(js.evalNumber("b")));
    EXPECT_TRUE(a->checkCollideWithOverride(b) == false) << "the p2p constraint turned collisions off";
    EXPECT_FLOAT_EQ(js.evalNumber("btConstraintSetting_get_m_tau_0(setting)"), 0.3f);
    // The setting is fetched again after the write. Reading 0.5 there shows that the handle refers
    // to the constraint's own setting and not to a detached copy.
    EXPECT_EQ(
        js.evalString("btConstraintSetting_set_m_damping_1(setting, 0.5);"
                      "btConstraintSetting_get_m_damping_0(btPoint2PointConstraint_get_m_setting_0(p2p))"),
        "0.5");
}
