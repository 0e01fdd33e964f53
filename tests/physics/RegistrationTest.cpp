// What a new script context holds of physics: every global of the generated list, in its
// order, read-only and not deletable, the object with its 230 methods, and nothing that the
// list does not name.
#include "PhysicsTestUtil.h"

#include "core/bindings/JSCClass.h"
#include "core/bindings/JSCGlobal.h"
#include "physics/JCPhysicsExport.h"
#include "physics/JSOrvaQuarnBullet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

using namespace orva;
using namespace orva::test;

namespace {

struct Listed {
    std::vector<std::string> names; // registration order
    size_t additions = 0;           // the engine's own, after a class's listed functions
};

Listed readList() {
    Listed list;
    std::ifstream in(std::filesystem::path(QUARN_SOURCE_DIR) / "engine/physics/generated/physicsGlobals.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string name, signature, mark;
        words >> name >> signature >> mark;
        list.names.push_back(name);
        list.additions += mark == "+";
    }
    return list;
}

} // namespace

TEST(RegistrationTest, EveryListedGlobalIsAFunctionInItsOrder) {
    const Listed list = readList();
    ASSERT_EQ(list.names.size() - list.additions, 1076u);
    EXPECT_EQ(std::set<std::string>(list.names.begin(), list.names.end()).size(), list.names.size())
        << "no name twice";
    EXPECT_EQ(physicsGlobalCount(), list.names.size());

    PhysicsContext physics;
    JSTestContext& js = physics.js();
    // The 34 engine functions and the physics functions; enableTouch is a number, not a thunk.
    EXPECT_EQ(JSCGlobal::getInstance()->size(), 34 + list.names.size());
    std::string array;
    for (const std::string& name : list.names)
        array += (array.empty() ? "'" : ",'") + name + "'";
    js.eval("var listed = [" + array + "];");
    EXPECT_EQ(
        js.evalNumber("listed.filter(function (n) { return typeof this[n] !== 'function'; }, this).length"),
        0);
    // Definition order on the global object is registration order.
    EXPECT_EQ(
        js.evalString("var mine = {}; listed.forEach(function (n) { mine[n] = 1; });"
                      "Object.getOwnPropertyNames(this).filter(function (n) { return mine[n]; }).join(',') "
                      "=== listed.join(',')"),
        "true");
}

TEST(RegistrationTest, GlobalsAreReadOnlyAndNotDeletable) {
    PhysicsContext physics;
    JSTestContext& js = physics.js();
    EXPECT_EQ(js.evalString("var f = btVector3_btVector3_0; btVector3_btVector3_0 = 5; "
                            "(btVector3_btVector3_0 === f) + ',' + (delete btVector3_btVector3_0) + ',' + "
                            "(typeof btVector3_btVector3_0)"),
              "true,false,function");
}

TEST(RegistrationTest, EnumerationsFreeFunctionAndAMissingDestructor) {
    PhysicsContext physics;
    JSTestContext& js = physics.js();
    EXPECT_EQ(js.evalNumber("enum_PHY_ScalarType_PHY_UCHAR()"), 5);
    EXPECT_EQ(js.evalNumber("enum_btConstraintParams_BT_CONSTRAINT_ERP(7, 8)"), 1);
    EXPECT_EQ(js.evalString("typeof btGImpactCollisionAlgorithm_RegisterAlgorithm()"), "undefined");
    // Tuning objects have no destructor function.
    EXPECT_EQ(js.evalString("try { btVehicleTuning___destroy___0(1); 'called' } catch (e) { e.name }"),
              "ReferenceError");
}

TEST(RegistrationTest, TheObjectHasItsMethodsAndCannotBeConstructed) {
    PhysicsContext physics;
    JSTestContext& js = physics.js();
    EXPECT_EQ(JSCClass<JSOrvaQuarnBullet>::getInstance()->methodCount(), 230u);
    EXPECT_EQ(js.evalString("typeof orvaQuarnBullet.btVector3_create + typeof "
                            "orvaQuarnBullet.btGeneric6DofSpring2Constraint_setFrames"),
              "functionfunction");
    EXPECT_EQ(js.evalString("try { new orvaQuarnBullet(); 'made' } catch (e) { String(e) }"),
              "can't new a global object");
    // Without the object as `this` a method does nothing but throw.
    EXPECT_EQ(
        js.evalString(
            "var f = orvaQuarnBullet.btVector3_create; try { f(1, 2, 3); 'ran' } catch (e) { String(e) }"),
        "CallAsFunctionCallback this is null");
}

TEST(RegistrationTest, EveryNewContextRegistersEverythingAgain) {
    PhysicsContext physics;
    for (int round = 0; round < 2; ++round) {
        physics.restart();
        EXPECT_EQ(physics.js().evalString(
                      "typeof orvaQuarnBullet.btRigidBody_create + typeof btRigidBody_btRigidBody_1"),
                  "functionfunction");
        EXPECT_EQ(JSCClass<JSOrvaQuarnBullet>::getInstance()->methodCount(), 230u);
    }
}
