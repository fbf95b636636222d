/*
 * Moves a car along timed keyframes, aims a camera, and compares both with positions worked out by
 * hand. A car test calls advanceTo with a time and, for a chasing car, the ball's location, then
 * reads where that advance left the car; times given to one track never go backwards. A camera
 * test calls set once, then pose with the car's location and the ball's.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "sim/match/camera.h"
#include "sim/match/car.h"

namespace sim {
namespace {

// The tolerance holds for each axis, not for the distance, and 0.0 asks for exact equality.
void expectNear(Vec3 a, Vec3 b, double tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(CarTrack, PassesThroughEveryKeyframeWithItsVelocity) {
    CarTrack car({{0.0, {Vec3{0, -3000, 17}, {0, 1000, 0}, std::nullopt}},
                  {2.0, {Vec3{1000, -1000, 17}, {500, 500, 0}, std::nullopt}},
                  {4.0, {Vec3{0, 0, 17}, {0, 0, 0}, std::nullopt}}});
    car.advanceTo(1.0, {});
    // Between keyframes the car is on its way, not at either end.
    EXPECT_GT(car.location().y, -3000.0);
    EXPECT_LT(car.location().y, -1000.0);
    car.advanceTo(2.0, {});
    expectNear(car.location(), {1000, -1000, 17}, 1e-9);
    expectNear(car.velocity(), {500, 500, 0}, 1e-9);
    // A microsecond before the last keyframe the car must already be within 0.01 of it on each
    // axis, so a jump at the end fails.
    car.advanceTo(3.999999, {});
    expectNear(car.location(), {0, 0, 17}, 1e-2);
    car.advanceTo(4.0, {});
    expectNear(car.location(), {0, 0, 17}, 1e-9);
}

TEST(CarTrack, KeepsItsVelocityAfterTheLastKeyframeWithinTheWalls) {
    CarTrack car({{0.0, {Vec3{0, 0, 17}, {1000, 0, 0}, std::nullopt}}});
    car.advanceTo(2.0, {});
    expectNear(car.location(), {2000, 0, 17}, 1e-9);
    car.advanceTo(60.0, {});
    EXPECT_LT(car.location().x, 5100.0);
}

TEST(CarTrack, ChasingCarDrivesAtItsSpeedAndStopsShortOfTheBall) {
    CarTrack car({{0.0, {Vec3{0, -3000, 17}, {}, 1000.0}}});
    const Vec3 ball{0, 0, 300};
    car.advanceTo(1.0, ball);
    EXPECT_NEAR(car.location().y, -2000.0, 1e-9);
    EXPECT_NEAR(car.velocity().y, 1000.0, 1e-9);
    // From y = -2000 the car needs 1.85 s more to reach -150, so it has long been standing at 5 s.
    for (double t = 1.0; t <= 5.0; t += 1.0 / 120) car.advanceTo(t, ball);
    EXPECT_NEAR(car.location().y, -150.0, 1e-6);
    EXPECT_EQ(car.velocity(), Vec3{});
}

TEST(CarTrack, AKeyframeAddedOnTheWayIsTakenUpAtItsTimeAndTheLaterOnesStill) {
    CarTrack car({{0.0, {Vec3{0, -3000, 17}, {0, 1000, 0}, std::nullopt}},
                  {4.0, {Vec3{0, 0, 17}, {0, 0, 0}, std::nullopt}}});
    car.advanceTo(1.0, {});
    car.addKeyframe({1.0, {Vec3{2000, -2000, 17}, {}, std::nullopt}});
    // No time passes here, yet the keyframe just added for 1.0 must take effect.
    car.advanceTo(1.0, {});
    expectNear(car.location(), {2000, -2000, 17}, 1e-9);
    // Added at the time of a later keyframe, it wins over it.
    car.addKeyframe({4.0, {Vec3{-500, 0, 17}, {}, std::nullopt}});
    car.advanceTo(2.5, {});
    EXPECT_LT(car.location().x, 2000.0);
    car.advanceTo(4.0, {});
    expectNear(car.location(), {-500, 0, 17}, 1e-9);
}

TEST(FollowCamera, SitsBehindTheCarAndLooksAtTheBall) {
    Camera camera;
    camera.set({true, {}, {}, 90.0, 500.0, 200.0});
    const CameraPose pose = camera.pose({0, -1000, 17}, {0, 1000, 17});
    // 500 behind the car gives y = -1000 - 500, and 200 above it gives z = 17 + 200.
    expectNear(pose.location, {0, -1500, 217}, 1e-9);
    EXPECT_EQ(pose.rotation.Yaw, 16384);
    EXPECT_LT(pose.rotation.Pitch, 0);  // looking down at the ball
    EXPECT_EQ(pose.fov, 90.0);
}

TEST(FollowCamera, KeepsItsHeadingWhileTheBallIsAboveTheCar) {
    Camera camera;
    camera.set({true, {}, {}, 90.0, 500.0, 0.0});
    // Called only to leave the camera heading along +x. With the ball straight overhead, the next
    // call has no direction on the ground to work from and must keep this one.
    camera.pose({0, 0, 17}, {1000, 0, 17});
    const CameraPose above = camera.pose({0, 0, 17}, {0, 0, 800});
    expectNear(above.location, {-500, 0, 17}, 1e-9);
}

TEST(FixedCamera, StaysWhereTheScenarioPutIt) {
    Camera camera;
    camera.set({false, {100, 200, 3000}, {-12000, 16384, 0}, 80.0});
    const CameraPose pose = camera.pose({0, 0, 17}, {500, 500, 500});
    expectNear(pose.location, {100, 200, 3000}, 0.0);
    EXPECT_EQ(pose.rotation, (Rotator{-12000, 16384, 0}));
}

}  // namespace
}  // namespace sim
