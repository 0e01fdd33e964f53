// Motion states calling script: the global functions' OrvaMotionState keeps its own get and
// set functions and rigid-body value; orvaQuarnBullet's motion state calls quarn's pair with
// its rigid-body id. The transform handle a callback gets is valid only during the call.
#include "PhysicsTestUtil.h"

#include <gtest/gtest.h>

using namespace orva;
using namespace orva::test;

// Each test gives a motion state a script function, or deliberately none, and then makes it run:
// by a direct call, by building or changing a body, or by stepping the world. Bullet asks a motion
// state for its transform while a body is being constructed, so many tests need no step at all.
// What the function wrote is then read from the body's world transform. An exception inside a
// callback does not fail the script around it; the tests find it through takeReportedExceptions.
TEST(MotionStateTest, GetFunctionIsCalledWithTheRigidBodyValueAndTheTransform) {
    PhysicsContext physics;
    JSTestContext& js = physics.js();
    ASSERT_TRUE(js.eval(R"(
var calls = [];
function record(body, t) { calls.push({self: this, body: body, t: t}); }
var a = OrvaMotionState_OrvaMotionState_0(), b = OrvaMotionState_OrvaMotionState_0();
OrvaMotionState_setNativeGetWorldTransform_1(a, record);
OrvaMotionState_setNativeGetWorldTransform_1(b, record);
var tr = btTransform_btTransform_0();
OrvaMotionState_getWorldTransform_1(a, tr);
OrvaMotionState_setRigidbody_1(a, {name: 'crate'});
OrvaMotionState_getWorldTransform_1(a, tr);
OrvaMotionState_getWorldTransform_1(b, tr);
)")) << js.lastException();
    // Two calls come from a, before and after its rigid-body value is set, and the third from b,
    // which never gets one.
    EXPECT_EQ(js.evalString("calls.length"), "3");
    EXPECT_EQ(js.evalString("calls[0].body === null"), "true") << "no rigid-body value gives null";
    EXPECT_EQ(js.evalString("calls[1].body.name"), "crate");
    // The transform already had a handle, and the callback gets that same number rather than a
    // temporary one.
    EXPECT_EQ(js.evalString("calls[0].t === tr && calls[2].t === tr"), "true")
        << "the script's own transform";
    // Each motion state has a "this" of its own that stays the same between calls. The last
    // comparison matters because a plain function called without a "this" would see the global
    // object.
    EXPECT_EQ(js.evalString("calls[0].self === calls[1].self && calls[0].self !== calls[2].self && "
                            "calls[0].self !== this"),
              "true");
}

TEST(MotionStateTest, NothingStoredOrNoFunctionCallsNothing) {
    PhysicsContext physics;
    JSTestContext& js = physics.js();
    // One state has nothing stored and the other has values that cannot be called. Making the
    // bodies exercises the get side, and the five steps exercise the set side.
    ASSERT_TRUE(js.eval(std::string(kGlobalWorld) + R"(
var plain = OrvaMotionState_OrvaMotionState_0();
var numbered = OrvaMotionState_OrvaMotionState_0();
OrvaMotionState_setNativeSetWorldTransform_1(numbered, 42);
OrvaMotionState_setNativeGetWorldTransform_1(numbered, 'not a function');
var shape = btSphereShape_btSphereShape_1(1);
function make(state) {
  var info = btRigidBodyConstructionInfo_btRigidBodyConstructionInfo_4(1, state, shape, v3(1, 1, 1));
  var body = btRigidBody_btRigidBody_1(info);
  btDiscreteDynamicsWorld_addRigidBody_1(world, body);
  return body;
}
var b1 = make(plain), b2 = make(numbered);
for (var i = 0; i < 5; i++) btDiscreteDynamicsWorld_stepSimulation_1(world, 1 / 60);
)")) << js.lastException();
    EXPECT_LT(js.evalNumber("btVector3_y_0(originOf(b1))"), 0) << "the bodies still fall";
    // An attempt to call 42 or the string would have raised a TypeError and shown up here.
    EXPECT_TRUE(JSTestContext::takeReportedExceptions().empty());
}

TEST(MotionStateTest, AThrowingFunctionIsReportedOncePerCallAndThePhysicsGoesOn) {
    PhysicsContext physics;
    JSTestContext& js = physics.js();
    // Drops reports from before, so that the count below belongs to this test alone.
    JSTestContext::takeReportedExceptions();
    ASSERT_TRUE(js.eval(std::string(kGlobalWorld) + R"(
var ms = OrvaMotionState_OrvaMotionState_0();
OrvaMotionState_setNativeGetWorldTransform_1(ms, function (b, t) {
  btTransform_setIdentity_0(t);
  btTransform_setOrigin_1(t, v3(0, 3, 0));
  throw new Error('get failed');
});
var info = btRigidBodyConstructionInfo_btRigidBodyConstructionInfo_3(1, ms, btSphereShape_btSphereShape_1(1));
var body = btRigidBody_btRigidBody_1(info);
)")) << js.lastException();
    const auto reported = JSTestContext::takeReportedExceptions();
    // No step is run, so constructing the body is the only thing that calls the function. The
    // assertion also guards the index on the next line.
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported[0].find("get failed"), std::string::npos);
    EXPECT_NE(js.evalNumber("body"), 0) << "the body is still made";
    // The callback writes straight into the transform the body starts from, so its y of 3 arrives
    // despite the exception.
    EXPECT_EQ(js.evalNumber("btVector3_y_0(originOf(body))"), 3) << "what was written before the throw stays";
}

TEST(MotionStateTest, TheCallbacksTransformHandleEndsWithTheCall) {
    PhysicsContext physics;
    JSTestContext& js = physics.js();
    // kept is the callback's own transform handle, while origin is a second handle to the vector
    // inside that transform. Both are stored in globals to be tried again after the call.
    ASSERT_TRUE(js.eval(std::string(kGlobalWorld) + R"(
var kept = 0, origin = 0;
var ms = OrvaMotionState_OrvaMotionState_0();
OrvaMotionState_setNativeGetWorldTransform_1(ms, function (b, t) {
  kept = t;
  btTransform_setIdentity_0(t);
  origin = btTransform_getOrigin_0(t);
  btVector3_setValue_3(origin, 1, 2, 3);
});
var body = btRigidBody_btRigidBody_1(btRigidBodyConstructionInfo_btRigidBodyConstructionInfo_3(1, ms, btSphereShape_btSphereShape_1(1)));
)")) << js.lastException();
    // The 2 was written through origin, which shows that the derived handle worked while the
    // callback ran.
    EXPECT_EQ(js.evalNumber("btVector3_y_0(originOf(body))"), 2);
    // Kept past the call, the handle and what was made from it are refused.
    EXPECT_EQ(js.evalString("btTransform_setIdentity_0(kept); btVector3_setValue_3(origin, 9, 9, 9);"
                            "btVector3_y_0(origin) + ':' + btVector3_y_0(originOf(body))"),
              "0:2");
}

TEST(MotionStateTest, ObjectMotionStatesCallQuarnsFunctionsWithTheirId) {
    PhysicsContext physics;
    JSTestContext& js = physics.js();
    // All three bodies are built from the same motion state. The id is read when the callback
    // runs, so changing it between constructions is enough to tell the calls apart, and none is
    // built before there is a function to call.
    ASSERT_TRUE(js.eval(std::string(kObjectWorld) + R"(
var gets = [];
var shape = B.btSphereShape_create(1);
var zero = B.btVector3_create(0, 0, 0);
var ms = B.orvaMotionState_create();
var none = B.btRigidBody_create(B.btRigidBodyConstructionInfo_create(1, ms, shape, zero));
quarn.setGetWorldTransformFunction(function (id, t) {
  gets.push(id + ':' + (this === quarn));
  B.btTransform_setIdentity(t);
  B.btTransform_setOrigin(t, B.btVector3_create(0, 5, 0));
});
B.orvaMotionState_set_rigidBodyID(ms, 7);
var body = B.btRigidBody_create(B.btRigidBodyConstructionInfo_create(1, ms, shape, zero));
B.orvaMotionState_set_rigidBodyID(ms, -1);
var other = B.btRigidBody_create(B.btRigidBodyConstructionInfo_create(1, ms, shape, zero));
)")) << js.lastException();
    // Two entries for three bodies: none left no trace, and the other two carry the id that was
    // set just before each was made.
    EXPECT_EQ(js.evalString("gets.join(',')"), "7:true,-1:true");
    EXPECT_EQ(
        js.evalNumber("B.btVector3_y(B.btTransform_getOrigin(B.btCollisionObject_getWorldTransform(body)))"),
        5);
    EXPECT_EQ(
        js.evalNumber("B.btVector3_y(B.btTransform_getOrigin(B.btCollisionObject_getWorldTransform(none)))"),
        0)
        << "before a function was installed the body starts at the identity";
    // A number instead of a function: stepping runs no script and raises nothing.
    ASSERT_TRUE(js.eval(
        "quarn.setSetWorldTransformFunction(3); B.btDiscreteDynamicsWorld_addRigidBody(world, body, 1, -1);"
        "B.btDiscreteDynamicsWorld_stepSimulation(world, 1 / 60, 1, 1 / 60);"));
    // The body has a motion state and was stepped, so the set side was reached with 3 stored in
    // place of a function.
    EXPECT_TRUE(JSTestContext::takeReportedExceptions().empty());
    // A get function that throws reaches the error report; the body is still made.
    ASSERT_TRUE(js.eval(
        "quarn.setGetWorldTransformFunction(function () { throw new Error('no pose'); });"
        "var late = B.btRigidBody_create(B.btRigidBodyConstructionInfo_create(1, ms, shape, zero));"));
    const auto reported = JSTestContext::takeReportedExceptions();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported[0].find("no pose"), std::string::npos);
    EXPECT_NE(js.evalNumber("late"), 0);
}

TEST(MotionStateTest, AMotionStateInUseCannotBeDestroyed) {
    PhysicsContext physics;
    JSTestContext& js = physics.js();
    // The info is destroyed first, so the body is the only user left. The first destroy of ms is
    // refused; after the body lets go of it the second succeeds, and handing the old number back
    // to the body then counts as no motion state.
    ASSERT_TRUE(js.eval(std::string(kGlobalWorld) + R"(
var ms = OrvaMotionState_OrvaMotionState_0();
var shape = btSphereShape_btSphereShape_1(1);
var info = btRigidBodyConstructionInfo_btRigidBodyConstructionInfo_3(1, ms, shape);
var body = btRigidBody_btRigidBody_1(info);
btRigidBodyConstructionInfo___destroy___0(info);
OrvaMotionState___destroy___0(ms);
var destroyedWhileUsed = btRigidBody_getMotionState_0(body) === 0;
btRigidBody_setMotionState_1(body, 0);
OrvaMotionState___destroy___0(ms);
btRigidBody_setMotionState_1(body, ms);
var destroyedWhenFree = btRigidBody_getMotionState_0(body) === 0;
)")) << js.lastException();
    EXPECT_EQ(js.evalString("destroyedWhileUsed"), "false");
    EXPECT_EQ(js.evalString("btRigidBody_getMotionState_0(body)"), "0");
    // Had ms survived the second destroy, setting it again would have attached it and made this
    // false.
    EXPECT_EQ(js.evalString("destroyedWhenFree"), "true");
}

TEST(MotionStateTest, InsideACallbackOnlyPlainValuesCanBeDestroyed) {
    PhysicsContext physics;
    JSTestContext& js = physics.js();
    // The body is first made without a motion state, so that the variable body is already filled
    // when setMotionState runs the callback. During construction it would still be undefined.
    ASSERT_TRUE(js.eval(R"(
var shape = btSphereShape_btSphereShape_1(1);
var body = btRigidBody_btRigidBody_1(btRigidBodyConstructionInfo_btRigidBodyConstructionInfo_3(1, 0, shape));
var scratch = btVector3_btVector3_3(1, 2, 3);
var ms = OrvaMotionState_OrvaMotionState_0();
OrvaMotionState_setNativeGetWorldTransform_1(ms, function (b, t) {
  btRigidBody___destroy___0(body);      // Bullet is still inside setMotionState on it
  btCollisionShape___destroy___0(shape);
  btVector3___destroy___0(scratch);     // a plain value may go
  btTransform_setIdentity_0(t);
});
btRigidBody_setMotionState_1(body, ms);
)")) << js.lastException();
    auto live = [&](const char* name) {
        return JCPhysicsHandles::instance().isLive(int64_t(js.evalNumber(name)));
    };
    // The body is in no world, so only the running callback stands in the way of its destruction.
    EXPECT_TRUE(live("body"));
    EXPECT_TRUE(live("shape"));
    EXPECT_FALSE(live("scratch"));
    // The refused destroys did not disturb the outer call, which went on to attach the state.
    EXPECT_EQ(js.evalString("btRigidBody_getMotionState_0(body) === ms"), "true");
}
