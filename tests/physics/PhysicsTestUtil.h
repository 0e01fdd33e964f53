// Shared by the physics tests: a script context with the engine's exports and a script
// runtime behind `quarn` (so quarn.setGetWorldTransformFunction reaches the motion states of
// orvaQuarnBullet), plus the script that builds a world through either surface.
#pragma once

#include "support/JSTestContext.h"

#include "core/JCScriptRuntime.h"
#include "physics/JCPhysicsHandles.h"

#include <memory>
#include <string>

namespace orva::test {

class PhysicsContext {
public:
    PhysicsContext()
        : m_pRuntime(std::make_unique<JCScriptRuntime>()), m_pJs(std::make_unique<JSTestContext>()) {}
    ~PhysicsContext() { end(); }

    JSTestContext& js() { return *m_pJs; }
    // Ends the context as the JS thread does (the runtime drops its script functions first).
    void end() {
        if (!m_pJs) return;
        m_pRuntime->m_pJSGetWorldTransformFunction.reset();
        m_pRuntime->m_pJSSetWorldTransformFunction.reset();
        m_pJs.reset();
    }
    void restart() {
        m_pRuntime->m_pJSGetWorldTransformFunction.reset();
        m_pRuntime->m_pJSSetWorldTransformFunction.reset();
        m_pJs->restart();
    }

private:
    std::unique_ptr<JCScriptRuntime> m_pRuntime;
    std::unique_ptr<JSTestContext> m_pJs;
};

// A world with gravity (0, -10, 0) through the global functions: cfg, disp, bp, solver, world.
inline const char* kGlobalWorld = R"(
var cfg = btDefaultCollisionConfiguration_btDefaultCollisionConfiguration_0();
var disp = btCollisionDispatcher_btCollisionDispatcher_1(cfg);
var bp = btDbvtBroadphase_btDbvtBroadphase_0();
var solver = btSequentialImpulseConstraintSolver_btSequentialImpulseConstraintSolver_0();
var world = btDiscreteDynamicsWorld_btDiscreteDynamicsWorld_4(disp, bp, solver, cfg);
btDiscreteDynamicsWorld_setGravity_1(world, btVector3_btVector3_3(0, -10, 0));
function v3(x, y, z) { return btVector3_btVector3_3(x, y, z); }
function originOf(body) { return btTransform_getOrigin_0(btCollisionObject_getWorldTransform_0(body)); }
function addBody(mass, shape, x, y, z) {
  var inertia = v3(0, 0, 0);
  if (mass > 0) btCollisionShape_calculateLocalInertia_2(shape, mass, inertia);
  var start = btTransform_btTransform_0();
  btTransform_setIdentity_0(start);
  btTransform_setOrigin_1(start, v3(x, y, z));
  var state = btDefaultMotionState_btDefaultMotionState_1(start);
  var info = btRigidBodyConstructionInfo_btRigidBodyConstructionInfo_4(mass, state, shape, inertia);
  var body = btRigidBody_btRigidBody_1(info);
  btDiscreteDynamicsWorld_addRigidBody_1(world, body);
  return body;
}
)";

// The same world through orvaQuarnBullet: B is the object.
inline const char* kObjectWorld = R"(
var B = orvaQuarnBullet;
var cfg = B.btDefaultCollisionConfiguration_create();
var disp = B.btCollisionDispatcher_create(cfg);
var bp = B.btDbvtBroadphase_create();
var solver = B.btSequentialImpulseConstraintSolver_create();
var world = B.btDiscreteDynamicsWorld_create(disp, bp, solver, cfg);
B.btDiscreteDynamicsWorld_setGravity(world, B.btVector3_create(0, -10, 0));
)";

inline size_t ownedPhysicsObjects() {
    return JCPhysicsHandles::instance().ownedCount();
}

} // namespace orva::test
