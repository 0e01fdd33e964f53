// JCPhysicsBullet: every Bullet header the physics bindings use, with the engine's own
// Bullet classes, in one place. Bullet is the single-precision build: a btScalar is a float
// and a vector is four floats in 16 bytes.
#pragma once

#include <btBulletDynamicsCommon.h>

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <BulletCollision/Gimpact/btGImpactCollisionAlgorithm.h>
#include <BulletCollision/Gimpact/btGImpactShape.h>
#include <BulletDynamics/Character/btKinematicCharacterController.h>
#include <BulletDynamics/ConstraintSolver/btFixedConstraint.h>
#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>

#include "physics/AllConvexResultCallback.h"
#include "physics/ConcreteContactResultCallback.h"
#include "physics/OrvaMotionState.h"
#include "physics/OrvaMotionState0.h"

#if defined(BT_USE_DOUBLE_PRECISION)
#error "the physics bindings need Bullet's single-precision build"
#endif
static_assert(sizeof(btScalar) == 4 && sizeof(btVector3) == 16, "Bullet's single-precision build");
