// Number conversion of the two surfaces: a script number narrowed to a float, the integer
// rules of each (the globals take the low 32 bits, the object saturates), booleans by
// ToBoolean, and calls with too few arguments.
#include "PhysicsTestUtil.h"

#include <gtest/gtest.h>

using namespace orva;
using namespace orva::test;

TEST(ConversionTest, ScalarsAreNarrowedToFloat) {
    PhysicsContext physics;
    JSTestContext& js = physics.js();
    EXPECT_EQ(js.evalString("btVector3_x_0(btVector3_btVector3_3(0.1, 0, 0))"), "0.10000000149011612");
    EXPECT_EQ(js.evalString("orvaQuarnBullet.btVector3_x(orvaQuarnBullet.btVector3_create(0.1, 0, 0))"),
              "0.10000000149011612");
    EXPECT_EQ(js.evalString("btVector3_x_0(btVector3_btVector3_3(1e40, 0, 0))"), "Infinity");
}

TEST(ConversionTest, IntegerRulesOfEachSurface) {
    PhysicsContext physics;
    JSTestContext& js = physics.js();
    js.eval("var o = btCollisionObject_btCollisionObject_0();");
    struct Case {
        const char* given;
        const char* global; // through btCollisionObject_setUserIndex_1
        const char* object; // through orvaQuarnBullet.btCollisionObject_setUserIndex
    };
    const Case cases[] = {
        {"2.9", "2", "2"},
        {"-2.9", "-2", "-2"},
        {"4294967301", "5", "2147483647"}, // 2^32 + 5: low bits, or saturated
        {"-4294967297", "-1", "-2147483648"},
        {"'12'", "12", "12"},
        {"'abc'", "0", "0"},
        {"undefined", "0", "0"},
        {"NaN", "0", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(js.evalString(std::string("btCollisionObject_setUserIndex_1(o, ") + c.given +
                                "); btCollisionObject_getUserIndex_0(o)"),
                  c.global);
        EXPECT_EQ(js.evalString(std::string("orvaQuarnBullet.btCollisionObject_setUserIndex(o, ") + c.given +
                                "); orvaQuarnBullet.btCollisionObject_getUserIndex(o)"),
                  c.object);
    }
}

TEST(ConversionTest, BooleansFollowToBoolean) {
    PhysicsContext physics;
    JSTestContext& js = physics.js();
    js.eval(std::string(kGlobalWorld) + "var info = btCollisionWorld_getDispatchInfo_0(world);");
    struct Case {
        const char* given;
        const char* value;
    };
    const Case cases[] = {{"0", "false"}, {"''", "false"}, {"undefined", "false"}, {"null", "false"},
                          {"1", "true"},  {"'x'", "true"}, {"{}", "true"},         {"[]", "true"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(js.evalString(std::string("btDispatcherInfo_set_m_useContinuous_1(info, ") + c.given +
                                "); btDispatcherInfo_get_m_useContinuous_0(info)"),
                  c.value);
        EXPECT_EQ(js.evalString(std::string("orvaQuarnBullet.btCollisionWorld_set_m_useContinuous(info, ") +
                                c.given + "); orvaQuarnBullet.btCollisionWorld_get_m_useContinuous(info)"),
                  c.value);
    }
    // The int field m_splitImpulse reads and writes as a boolean.
    EXPECT_EQ(js.evalString("var si = btDynamicsWorld_getSolverInfo_0(world); "
                            "btContactSolverInfo_set_m_splitImpulse_1(si, 7);"
                            "btContactSolverInfo_get_m_splitImpulse_0(si)"),
              "true");
}

TEST(ConversionTest, TooFewArguments) {
    PhysicsContext physics;
    JSTestContext& js = physics.js();
    // A global short of an argument does nothing and gives undefined without throwing.
    EXPECT_EQ(
        js.evalString("var v = btVector3_btVector3_3(1, 2, 3); var r = btVector3_setValue_3(v, 7, 8);"
                      "typeof r + ':' + btVector3_x_0(v) + ',' + btVector3_y_0(v) + ',' + btVector3_z_0(v)"),
        "undefined:1,2,3");
    // The object throws; extra arguments are ignored.
    EXPECT_EQ(js.evalString("try { orvaQuarnBullet.btVector3_create(1, 2); 'made' } catch (e) { String(e) }"),
              "callAsFunctionCallback can't find function");
    EXPECT_EQ(js.evalString("orvaQuarnBullet.btVector3_z(orvaQuarnBullet.btVector3_create(1, 2, 3, 4))"),
              "3");
    // undefined as a handle is 0: a destructor given it does nothing.
    EXPECT_EQ(js.evalString("typeof btVector3___destroy___0(undefined)"), "undefined");
}
