// A raycast vehicle and a character controller through the globals: wheels are named by
// their vehicle and index, so a wheel's handle stays good when adding wheels moves Bullet's
// wheel array; actions in a world step with it.
#include "PhysicsTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orva;
using namespace orva::test;

// The script's variables are globals of one context, so each eval builds on the ones before it and
// their order matters: set up four wheels, drive, try refused arguments, then tear down. The wheel
// handle first is taken while the vehicle has a single wheel and is used up to the last check.
TEST(VehicleTest, WheelHandlesSurviveTheWheelArrayGrowing) {
    PhysicsContext physics;
    JSTestContext& js = physics.js();
    // The wheels go to the four corners: first at x 1, z 1.5, then the loop adds (-1, 1.5), (1,
    // -1.5) and (-1, -1.5). The last argument is true for the two at z 1.5. The stiffness of 20 is
    // written through first before the loop runs, so reading it back later shows whether the
    // handle still finds wheel 0 after three more additions.
    ASSERT_TRUE(js.eval(std::string(kGlobalWorld) + R"(
var ground = addBody(0, btStaticPlaneShape_btStaticPlaneShape_2(v3(0, 1, 0), 0), 0, 0, 0);
var chassis = addBody(800, btBoxShape_btBoxShape_1(v3(1, 0.5, 2)), 0, 2, 0);
btCollisionObject_setActivationState_1(chassis, 4);
var tuning = btVehicleTuning_btVehicleTuning_0();
var raycaster = btDefaultVehicleRaycaster_btDefaultVehicleRaycaster_1(world);
var vehicle = btRaycastVehicle_btRaycastVehicle_3(tuning, chassis, raycaster);
btRaycastVehicle_setCoordinateSystem_3(vehicle, 0, 1, 2);
btDiscreteDynamicsWorld_addAction_1(world, vehicle);
var down = v3(0, -1, 0), axle = v3(-1, 0, 0);
var first = btRaycastVehicle_addWheel_7(vehicle, v3(1, -0.3, 1.5), down, axle, 0.6, 0.4, tuning, true);
btWheelInfo_set_m_suspensionStiffness_1(first, 20);
for (var i = 0; i < 3; i++)
  btRaycastVehicle_addWheel_7(vehicle, v3(i == 0 ? -1 : (i == 1 ? 1 : -1), -0.3, i == 0 ? 1.5 : -1.5), down, axle, 0.6, 0.4, tuning, i == 0);
)")) << js.lastException();
    EXPECT_EQ(js.evalNumber("btRaycastVehicle_getNumWheels_0(vehicle)"), 4);
    EXPECT_EQ(js.evalString("first === btRaycastVehicle_getWheelInfo_1(vehicle, 0)"), "true");
    EXPECT_EQ(js.evalNumber("btWheelInfo_get_m_suspensionStiffness_0(first)"), 20);
    // Wheel 1 still has its default, so the write through first reached wheel 0 alone. The
    // comparison is in float precision because 5.88 has no exact binary form.
    EXPECT_FLOAT_EQ(
        js.evalNumber("btWheelInfo_get_m_suspensionStiffness_0(btRaycastVehicle_getWheelInfo_1(vehicle, 1))"),
        5.88f)
        << "the tuning's default";
    // Sixty steps of 1/60 make one simulated second, enough for the chassis to drop from y 2 onto
    // its wheels and pick up speed. The handles wheelT and contact are kept for the checks that
    // follow.
    ASSERT_TRUE(js.eval(R"(
for (var i = 0; i < 4; i++) btRaycastVehicle_applyEngineForce_2(vehicle, 1000, i);
for (var s = 0; s < 60; s++) btDiscreteDynamicsWorld_stepSimulation_1(world, 1 / 60);
var wheelT = btRaycastVehicle_getWheelTransformWS_1(vehicle, 0);
var contact = btWheelInfo_get_m_raycastInfo_0(first);
)")) << js.lastException();
    // Adding the contact flags counts the wheels that touch. Two of four are enough, so a chassis
    // that pitches while it accelerates does not fail the test.
    EXPECT_EQ(js.evalString("var touching = 0; for (var i = 0; i < 4; i++) touching += "
                            "RaycastInfo_get_m_isInContact_0(btWheelInfo_get_m_raycastInfo_0("
                            "btRaycastVehicle_getWheelInfo_1(vehicle, i)));"
                            "touching >= 2"),
              "true")
        << "the chassis stands on its wheels";
    // Zero is also the answer for a wheel that is off the ground, so this holds whether or not
    // wheel 0 touches at this moment.
    EXPECT_EQ(js.evalString("RaycastInfo_get_m_groundObject_0(contact) === 0 || "
                            "RaycastInfo_get_m_groundObject_0(contact) === ground"),
              "true")
        << "Bullet's own fixed body is no script object";
    // A refused transform handle would make getOrigin answer 0, and the && then passes that 0 on,
    // which fails the comparison. Otherwise the result is the height of the wheel's centre.
    EXPECT_GT(
        js.evalNumber("btTransform_getOrigin_0(wheelT) && btVector3_y_0(btTransform_getOrigin_0(wheelT))"),
        0);
    // The sign of the speed depends on the direction of travel, so only its size is checked.
    EXPECT_GT(std::abs(js.evalNumber("btRaycastVehicle_getCurrentSpeedKmHour_0(vehicle)")), 0.5)
        << "it drives";
    // Indices past the wheels and axes past z are refused.
    EXPECT_EQ(js.evalString("btRaycastVehicle_getWheelInfo_1(vehicle, 4) + ',' + "
                            "btRaycastVehicle_getSteeringValue_1(vehicle, -1)"),
              "0,0");
    js.eval("btRaycastVehicle_setCoordinateSystem_3(vehicle, 0, 1, 3);");
    // The forward axis is the third argument. It is still the 2 from the setup, so the call with 3
    // did not change it.
    EXPECT_EQ(js.evalNumber("btRaycastVehicle_getForwardAxis_0(vehicle)"), 2);
    // An action in a world and a raycaster a vehicle uses are not destroyed.
    js.eval("btRaycastVehicle___destroy___0(vehicle); btDefaultVehicleRaycaster___destroy___0(raycaster);");
    EXPECT_TRUE(JCPhysicsHandles::instance().isLive(int64_t(js.evalNumber("vehicle"))));
    // The order matters: leaving the world frees the vehicle to be destroyed, and only once the
    // vehicle is gone can the raycaster go. These are the same two destroy calls that had no
    // effect above.
    js.eval("btDiscreteDynamicsWorld_removeAction_1(world, vehicle); btRaycastVehicle___destroy___0(vehicle);"
            "btDefaultVehicleRaycaster___destroy___0(raycaster);");
    EXPECT_FALSE(JCPhysicsHandles::instance().isLive(int64_t(js.evalNumber("vehicle"))));
    EXPECT_FALSE(JCPhysicsHandles::instance().isLive(int64_t(js.evalNumber("raycaster"))));
    // The handle stands for a vehicle and an index, so without the vehicle it reads 0 instead of
    // the 20 stored earlier.
    EXPECT_EQ(js.evalString("btWheelInfo_get_m_suspensionStiffness_0(first)"), "0")
        << "its wheels went with it";
}

TEST(VehicleTest, CharacterControllerWalksOnTheGround) {
    PhysicsContext physics;
    JSTestContext& js = physics.js();
    // The ghost pair callback is installed before the ghost enters the world, because Bullet fills
    // a ghost's own pair cache through it. The box is 1 in half height and centred at y -1, so its
    // top lies at y 0. The capsule, with radius 0.5 and a middle part of 1, reaches 1 below its
    // centre and should come to rest near y 1 after starting at 2.
    ASSERT_TRUE(js.eval(std::string(kGlobalWorld) + R"(
var ground = addBody(0, btBoxShape_btBoxShape_1(v3(20, 1, 20)), 0, -1, 0);
btOverlappingPairCache_setInternalGhostPairCallback_1(btDbvtBroadphase_getOverlappingPairCache_0(bp),
                                                      btGhostPairCallback_btGhostPairCallback_0());
var ghost = btPairCachingGhostObject_btPairCachingGhostObject_0();
var start = btTransform_btTransform_0(); btTransform_setIdentity_0(start); btTransform_setOrigin_1(start, v3(0, 2, 0));
btCollisionObject_setWorldTransform_1(ghost, start);
var capsule = btCapsuleShape_btCapsuleShape_2(0.5, 1);
btCollisionObject_setCollisionShape_1(ghost, capsule);
btCollisionObject_setCollisionFlags_1(ghost, 16);
var controller = btKinematicCharacterController_btKinematicCharacterController_4(ghost, capsule, 0.35, v3(0, 1, 0));
btDiscreteDynamicsWorld_addCollisionObject_3(world, ghost, 32, -1);
btDiscreteDynamicsWorld_addAction_1(world, controller);
btKinematicCharacterController_setWalkDirection_1(controller, v3(0.05, 0, 0));
for (var s = 0; s < 120; s++) btDiscreteDynamicsWorld_stepSimulation_1(world, 1 / 60);
var at = originOf(ghost);
)")) << js.lastException();
    EXPECT_EQ(js.evalString("btKinematicCharacterController_onGround_0(controller)"), "true");
    // The walk direction is a distance per step, so 120 steps of 0.05 cover at most about 6. The
    // limit of 1 leaves room for the time spent falling.
    EXPECT_GT(js.evalNumber("btVector3_x_0(at)"), 1) << "it walked";
    EXPECT_GT(js.evalNumber("btVector3_y_0(at)"), 0) << "standing on the box, not through it";
    EXPECT_LT(js.evalNumber("btVector3_y_0(at)"), 2);
    EXPECT_EQ(js.evalString("btKinematicCharacterController_getGhostObject_0(controller) === ghost"), "true");
    // The controller's shape cannot go while the controller lives.
    js.eval("btDiscreteDynamicsWorld_removeCollisionObject_1(world, ghost); "
            "btCollisionObject_setCollisionShape_1(ghost, btSphereShape_btSphereShape_1(1));"
            "btCollisionShape___destroy___0(capsule);");
    // The ghost has left the world and carries another shape by now, so the controller is the one
    // remaining user that can keep the capsule alive.
    EXPECT_TRUE(JCPhysicsHandles::instance().isLive(int64_t(js.evalNumber("capsule"))));
}

TEST(VehicleTest, AControllerStepsOnlyWithItsGhostInThatWorld) {
    PhysicsContext physics;
    JSTestContext& js = physics.js();
    // Five ways lead to a step: preStep, playerStep, updateAction through the controller's own
    // function and through the action interface, and a world step with the controller added as an
    // action. The eval has to succeed, so a refused step must return quietly rather than throw.
    ASSERT_TRUE(js.eval(std::string(kGlobalWorld) + R"(
var ghost = btPairCachingGhostObject_btPairCachingGhostObject_0();
var capsule = btCapsuleShape_btCapsuleShape_2(0.5, 1);
btCollisionObject_setCollisionShape_1(ghost, capsule);
var controller = btKinematicCharacterController_btKinematicCharacterController_4(ghost, capsule, 0.35, v3(0, 1, 0));
// Not in the world: each of these would hand Bullet a ghost without a broadphase entry.
btKinematicCharacterController_preStep_1(controller, world);
btKinematicCharacterController_playerStep_2(controller, world, 1 / 60);
btKinematicCharacterController_updateAction_2(controller, world, 1 / 60);
btActionInterface_updateAction_2(controller, world, 1 / 60);
btDiscreteDynamicsWorld_addAction_1(world, controller);
btDiscreteDynamicsWorld_stepSimulation_1(world, 1 / 60);
)")) << js.lastException();
    // The ghost was given no position and nothing lies below it, so a step that got through would
    // let it fall and show as a y other than 0.
    EXPECT_EQ(js.evalNumber("btVector3_y_0(originOf(ghost))"), 0) << "nothing moved it";
}
