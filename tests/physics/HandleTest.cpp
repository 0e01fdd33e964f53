// Physics handles are table entries, never addresses: forged numbers, destroyed objects,
// handles of another class and handles of an ended context are refused; objects still used by
// others are not destroyed; a context's objects end with it.
#include "PhysicsTestUtil.h"

#include "physics/JCPhysicsBinding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace orva;
using namespace orva::test;

// These tests make Bullet objects from script and check from C++ what the handle table does with
// their numbers. A handle leaves script as an ordinary number, is cast to int64_t, and goes either
// to JCPhysicsHandles directly or back into script as literal text. A refused read shows as 0, so
// the objects are given nonzero values wherever a real read must be told apart from a refusal.
// Each test has its own PhysicsContext, while the table is one instance that all of them reach.
TEST(HandleTest, ForgedNumbersAreRefused) {
    PhysicsContext physics;
    JSTestContext& js = physics.js();
    js.eval("var v = btVector3_btVector3_3(5, 6, 7);");
    const int64_t handle = int64_t(js.evalNumber("v"));
    // The typed lookup proves that the number is good before it is altered, and yields the real
    // address for the first forgery.
    auto* vector = ph::get<btVector3>(handle);
    ASSERT_NE(vector, nullptr);
    const uint64_t h = uint64_t(handle);
    const int indexBits = JCPhysicsHandles::kIndexBits, typeBits = JCPhysicsHandles::kTypeBits;
    // The type tag sits just above the index bits. With 4 index bits and 3 type bits, for example,
    // the mask would be (8 - 1) << 4 = 0x70, leaving the index below and the generation above it
    // untouched.
    const uint64_t typeMask = ((uint64_t(1) << typeBits) - 1) << indexBits;
    // Each string is pasted into script source as an argument, so the list can hold values that
    // are no numbers at all. The altered handles change one field and keep the others, which shows
    // that each field is checked by itself.
    const std::string forged[] = {
        // the object's real address
        std::to_string(reinterpret_cast<uintptr_t>(vector)),
        // the same entry under another type tag
        std::to_string((h & ~typeMask) | (uint64_t(int(PhysType::btRigidBody)) << indexBits)),
        // the same entry under another generation
        std::to_string(h + (uint64_t(1) << (indexBits + typeBits))),
        // an index past the table
        std::to_string((h & ~((uint64_t(1) << indexBits) - 1)) | ((uint64_t(1) << indexBits) - 1)),
        "1",
        "-1",
        "12345",
        "1e300",
        "'x'",
        "{}",
    };
    for (const std::string& number : forged) {
        SCOPED_TRACE(number);
        // The write comes first and its result is dropped; the two reads then go through the
        // global function and through orvaQuarnBullet, so both surfaces must refuse the number.
        EXPECT_EQ(js.evalString("btVector3_setX_1(" + number + ", 99); btVector3_x_0(" + number +
                                ") + ',' + "
                                "orvaQuarnBullet.btVector3_x(" +
                                number + ")"),
                  "0,0");
    }
    // A write that reached this entry through one of the forged numbers would have left 99 here.
    EXPECT_EQ(js.evalNumber("btVector3_x_0(v)"), 5) << "the real vector is untouched";
}

TEST(HandleTest, DestroyedAndWrongTypedHandlesAreRefused) {
    PhysicsContext physics;
    JSTestContext& js = physics.js();
    // v is destroyed before w is made, so that w has the chance to take over its table slot.
    ASSERT_TRUE(js.eval(std::string(kGlobalWorld) + R"(
var v = btVector3_btVector3_3(5, 6, 7);
var body = addBody(1, btSphereShape_btSphereShape_1(1), 0, 0, 0);
btVector3___destroy___0(v);
var w = btVector3_btVector3_3(1, 1, 1);
)")) << js.lastException();
    // The slot may be reused by the next vector, but never under the old number.
    EXPECT_EQ(js.evalString("v === w"), "false");
    // w holds 1 and not 0, because a refused handle also reads as 0.
    EXPECT_EQ(js.evalString("btVector3_x_0(v) + ',' + btVector3_x_0(w)"), "0,1");
    EXPECT_EQ(js.evalString("btVector3___destroy___0(v); btVector3_x_0(w)"), "1")
        << "a second destroy does nothing";
    // A body is no vector and no shape; a vector is no body.
    EXPECT_EQ(js.evalString("btVector3_x_0(body) + ',' + btCollisionShape_getMargin_0(body) + ',' + "
                            "btRigidBody_getLinearSleepingThreshold_0(w)"),
              "0,0,0");
    // A subclass passes where its base is asked for.
    EXPECT_GT(js.evalNumber("btCollisionObject_getFriction_0(body)"), 0);
    // Members and result statics are not the script's to destroy.
    EXPECT_EQ(
        js.evalString("var t = btCollisionObject_getWorldTransform_0(body); btTransform___destroy___0(t);"
                      "var r = btQuaternion_inverse_0(btQuaternion_btQuaternion_4(0, 0, 0, 1)); "
                      "btQuaternion___destroy___0(r);"
                      "(btCollisionObject_getWorldTransform_0(body) === t) + ',' + btQuadWord_w_0(r)"),
        "true,1");
}

// The objects form a chain of users, and the test takes it apart from the outermost user inwards.
TEST(HandleTest, ObjectsInUseAreNotDestroyed) {
    PhysicsContext physics;
    JSTestContext& js = physics.js();
    ASSERT_TRUE(js.eval(std::string(kGlobalWorld) + R"(
var shape = btBoxShape_btBoxShape_1(v3(1, 1, 1));
var info = btRigidBodyConstructionInfo_btRigidBodyConstructionInfo_3(1, 0, shape);
var body = btRigidBody_btRigidBody_1(info);
btDiscreteDynamicsWorld_addRigidBody_1(world, body);
)")) << js.lastException();
    // Asks the table whether the handle in the named script variable still names an object,
    // without calling into the object itself.
    auto live = [&](const char* name) {
        return JCPhysicsHandles::instance().isLive(int64_t(js.evalNumber(name)));
    };
    struct Case {
        const char* what;
        const char* destroy;
        const char* name;
    };
    // Every destroy in this list is refused, so each case meets the same complete world and their
    // order does not matter.
    const Case cases[] = {
        {"a body in a world", "btRigidBody___destroy___0(body)", "body"},
        {"a shape a body uses", "btCollisionShape___destroy___0(shape)", "shape"},
        {"a world with bodies", "btDiscreteDynamicsWorld___destroy___0(world)", "world"},
        {"a dispatcher a world uses", "btCollisionDispatcher___destroy___0(disp)", "disp"},
        {"a broadphase a world uses", "btDbvtBroadphase___destroy___0(bp)", "bp"},
        {"a solver a world uses", "btSequentialImpulseConstraintSolver___destroy___0(solver)", "solver"},
        {"a configuration a dispatcher uses", "btDefaultCollisionConfiguration___destroy___0(cfg)", "cfg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        js.eval(c.destroy);
        EXPECT_TRUE(live(c.name));
    }
    // The body out of the world, it goes; the shape waits for the construction info too.
    js.eval("btDiscreteDynamicsWorld_removeRigidBody_1(world, body); btRigidBody___destroy___0(body);"
            "btCollisionShape___destroy___0(shape);");
    EXPECT_FALSE(live("body"));
    // The body's hold on the shape is gone, but info was built with the same shape and still
    // refers to it.
    EXPECT_TRUE(live("shape"));
    // The info has to go first in this script: it is the last user of the shape, and the other
    // order would be refused again.
    js.eval("btRigidBodyConstructionInfo___destroy___0(info); btCollisionShape___destroy___0(shape);");
    EXPECT_FALSE(live("shape"));
    // Then the world and what it was made of, in Bullet's order.
    js.eval("btDiscreteDynamicsWorld___destroy___0(world); "
            "btSequentialImpulseConstraintSolver___destroy___0(solver);"
            "btDbvtBroadphase___destroy___0(bp); btCollisionDispatcher___destroy___0(disp);"
            "btDefaultCollisionConfiguration___destroy___0(cfg);");
    for (const char* name : {"world", "solver", "bp", "disp", "cfg"})
        EXPECT_FALSE(live(name)) << name;
}

TEST(HandleTest, ObjectsDoNotSurviveTheirContext) {
    PhysicsContext physics;
    // Taken before the script runs, so the later comparison counts only what this test makes.
    const size_t before = ownedPhysicsObjects();
    physics.js().eval(std::string(kGlobalWorld) +
                      "var body = addBody(1, btBoxShape_btBoxShape_1(v3(1, 1, 1)), 0, 5, 0);"
                      "var ms = OrvaMotionState_OrvaMotionState_0();"
                      "OrvaMotionState_setNativeGetWorldTransform_1(ms, function () {});"
                      "for (var i = 0; i < 3; i++) btDiscreteDynamicsWorld_stepSimulation_1(world, 1 / 60);");
    // The script variables go with the context, so the numbers are carried over as text and pasted
    // into the next context's script.
    const std::string body = physics.js().evalString("String(body)");
    const std::string vector = physics.js().evalString("String(btVector3_btVector3_3(2, 2, 2))");
    // A loose lower bound: the five world objects, the body, its shape, info and motion states,
    // and the helper vectors and transforms come to more than eight.
    EXPECT_GT(ownedPhysicsObjects(), before + 8);
    // At this point ms still holds a script function, so the teardown also covers a motion state
    // with a callback set.
    physics.restart();
    EXPECT_EQ(ownedPhysicsObjects(), 0u) << "everything of the ended context was deleted";
    JSTestContext& js = physics.js();
    // Nothing has been made in the new context yet, so both old numbers are tried against a table
    // that owns no objects.
    EXPECT_EQ(
        js.evalString("btCollisionObject_getFriction_0(" + body + ") + ',' + btVector3_x_0(" + vector + ")"),
        "0,0");
    EXPECT_EQ(js.evalString("btVector3_x_0(btVector3_btVector3_3(3, 0, 0))"), "3") << "the new context works";
}

TEST(HandleTest, MatrixArgumentReadsOnlyAFloat32ArrayOf16) {
    PhysicsContext physics;
    JSTestContext& js = physics.js();
    // The matrix is column by column, so element 12 is the x of the origin. Writes past the end of
    // a typed array are ignored: with 15 elements a[15] is lost but a[12] = 4 is stored, so an x
    // of 0 can only mean that the array was refused for its length.
    js.eval(
        "var t = btTransform_btTransform_0(); function x() { return "
        "btVector3_x_0(btTransform_getOrigin_0(t)); }"
        "function reset() { btTransform_setIdentity_0(t); }"
        "function m(ctor, n) { var a = new ctor(n); a[0] = a[5] = a[10] = a[15] = 1; a[12] = 4; return a; }");
    struct Case {
        const char* matrix;
        double x;
    };
    // A longer Float32Array passes and its first 16 elements count. The Uint8Array of 64 and the
    // bare buffer have the same 64 bytes as 16 floats, so it is the array's type that decides, not
    // its byte size.
    const Case cases[] = {
        {"m(Float32Array, 16)", 4},
        {"m(Float32Array, 32)", 4},
        {"m(Float32Array, 15)", 0},
        {"m(Float64Array, 16)", 0},
        {"m(Array, 16)", 0},
        {"m(Uint8Array, 64)", 0},
        {"m(Float32Array, 16).buffer", 0},
        {"null", 0},
        {"undefined", 0},
        {"7", 0},
        {"({})", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.matrix);
        // Without the reset, the 4 from an accepted matrix would still be there when the next one
        // is refused.
        EXPECT_EQ(js.evalNumber(std::string("reset(); btTransform_setFromOpenGLMatrix_1(t, ") + c.matrix +
                                "); x()"),
                  c.x);
    }
}

TEST(HandleTest, ACollisionObjectsProxyIsItsOnlyElement) {
    PhysicsContext physics;
    JSTestContext& js = physics.js();
    ASSERT_TRUE(js.eval(std::string(kGlobalWorld) +
                        "var body = addBody(1, btSphereShape_btSphereShape_1(1), 0, 0, 0);"))
        << js.lastException();
    const int64_t body = int64_t(js.evalNumber("body"));
    const int64_t proxy = int64_t(js.evalNumber("btCollisionObject_getBroadphaseHandle_0(body)"));
    // If the proxy were 0, the first case below would compare one refusal with another and prove
    // nothing.
    ASSERT_NE(proxy, 0);
    JCPhysicsHandles& table = JCPhysicsHandles::instance();
    // Any other index names nothing, and is never a second number for the same proxy.
    struct Case {
        int64_t index;
        int64_t element;
    };
    // The last index has 32 zero low bits: cut down to a 32-bit integer it would become 0 and
    // wrongly give the proxy.
    const Case cases[] = {{0, proxy}, {1, 0}, {-1, 0}, {7, 0}, {int64_t(1) << 40, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(table.element(body, JCPhysicsHandles::ACCESS_BROADPHASE_PROXY, c.index), c.element);
    }
}
