/*
 * Drives single balls through stepBall against a Floor and checks where they end up, then holds
 * BallPredictor to the same motion. stepBall changes the ball in place and reports contacts, so
 * each flight test builds its own BallState and steps it in a loop. The prediction tests pass an
 * unchanged start state to predict and compare the answer with a separately stepped ball, after
 * toHost has converted both sides. Broken tiles are set on the Floor before stepping begins.
 */
#include <gtest/gtest.h>

#include "sim/tests/support/case_name.h"

#include "sim/match/physics.h"
#include "sim/match/prediction.h"

namespace sim {
namespace {

// The last field is false so that the ball moves; a default-constructed BallState stays at the
// kick-off spot.
BallState flying(Vec3 location, Vec3 velocity) { return BallState{location, velocity, false}; }

// Steps until the first floor contact and returns it; the ball is left just after it.
StepContact stepUntilFloor(BallState& ball, const Floor& floor, int maxSteps = 2000) {
    for (int i = 0; i < maxSteps; ++i) {
        const StepContact c = stepBall(ball, kStepSeconds, floor);
        if (c.floor) return c;
    }
    // A non-fatal failure, so the function can still return a value and the caller's own checks
    // run on an empty contact.
    ADD_FAILURE() << "the ball never reached the floor";
    return {};
}

TEST(BallFlight, FallingBallBouncesOffTheFloorWithRestitution) {
    const Floor floor;
    BallState ball = flying({1000.0, -1000.0, 800.0}, {});
    const StepContact c = stepUntilFloor(ball, floor);
    EXPECT_LT(c.impactVz, -500.0);
    EXPECT_DOUBLE_EQ(ball.location.z, kBallRadius);
    // Up is positive, so the impact speed is negative and changes sign here.
    EXPECT_NEAR(ball.velocity.z, -c.impactVz * kRestitution, 1e-9);
}

TEST(BallFlight, BallDroppedOnTheFloorComesToRestOnIt) {
    const Floor floor;
    BallState ball = flying({0.0, -2000.0, 500.0}, {});
    for (int i = 0; i < 120 * 20; ++i) stepBall(ball, kStepSeconds, floor);
    EXPECT_DOUBLE_EQ(ball.location.z, kBallRadius);
    // Exact zero, not nearly zero: a ball still making tiny bounces after 20 seconds would fail.
    EXPECT_DOUBLE_EQ(ball.velocity.z, 0.0);
}

TEST(BallFlight, SpeedIsCappedAt6000) {
    const Floor floor;
    BallState ball = flying({0.0, 0.0, 1000.0}, {9000.0, 0.0, 0.0});
    stepBall(ball, kStepSeconds, floor);
    // The whole vector is measured because the cap applies to the speed, not to x alone.
    EXPECT_NEAR(ball.velocity.length(), kMaxBallSpeed, 1e-6);
}

TEST(BallFlight, DragSlowsAFreeBallByThreePercentPerSecond) {
    const Floor floor;
    BallState ball = flying({-3000.0, 0.0, 1000.0}, {1000.0, 0.0, 0.0});
    for (int i = 0; i < kStepsPerSecond; ++i) stepBall(ball, kStepSeconds, floor);
    // Only x is compared, since gravity changes z: 1000 should fall to 970, give or take 1.
    EXPECT_NEAR(ball.velocity.x, 1000.0 * 0.97, 1.0);
}

struct WallCase {
    friend void PrintTo(const WallCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    Vec3 velocity;
    // Picks the coordinate that meets the wall, so one test body serves x, y and z.
    double Vec3::*axis;
    double limit;
};

class BallAtWall : public testing::TestWithParam<WallCase> {};

TEST_P(BallAtWall, TurnsBackInsideTheArena) {
    const WallCase& w = GetParam();
    const Floor floor;
    BallState ball = flying({0.0, 0.0, 1000.0}, w.velocity);
    bool hit = false;
    // Stops on the step that reports the hit, so the checks below see the ball just after contact.
    for (int i = 0; i < 120 * 3 && !hit; ++i) hit = stepBall(ball, kStepSeconds, floor).wall;
    ASSERT_TRUE(hit);
    EXPECT_DOUBLE_EQ(std::abs(ball.location.*w.axis), w.limit - kBallRadius);
    // Moving away from the wall, at most as fast as it came.
    EXPECT_LT(ball.velocity.*w.axis * (w.velocity.*w.axis), 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Walls, BallAtWall,
    testing::Values(WallCase{"SideWallPlusX", {3000.0, 0.0, 0.0}, &Vec3::x, kSideWallX},
                    WallCase{"SideWallMinusX", {-3000.0, 0.0, 0.0}, &Vec3::x, kSideWallX},
                    WallCase{"BackWallOrange", {0.0, 3000.0, 0.0}, &Vec3::y, kBackWallY},
                    WallCase{"BackWallBlue", {0.0, -3000.0, 0.0}, &Vec3::y, kBackWallY},
                    WallCase{"Ceiling", {0.0, 0.0, 3000.0}, &Vec3::z, kCeilingZ}),
    simtest::CaseName{});

TEST(BallFlight, FallsThroughABrokenTileButBouncesBesideIt) {
    Floor floor;
    const TileCentre c = tileCentres(Half::Orange)[40];
    floor.setState(Half::Orange, 40, Broken);

    BallState overHole = flying({c.x, c.y, 600.0}, {});
    for (int i = 0; i < 120 * 3; ++i) EXPECT_FALSE(stepBall(overHole, kStepSeconds, floor).floor);
    // The centre is more than a radius below zero, so the whole ball has passed the floor plane.
    EXPECT_LT(overHole.location.z, -kBallRadius);

    const TileCentre next = tileCentres(Half::Orange)[41];
    BallState beside = flying({next.x, next.y, 600.0}, {});
    EXPECT_TRUE(stepUntilFloor(beside, floor).floor);
}

TEST(BallFlight, FrozenBallStaysPut) {
    const Floor floor;
    BallState ball;  // kick-off
    stepBall(ball, kStepSeconds, floor);
    EXPECT_EQ(ball.location, kKickoffLocation);
}

TEST(BallPrediction, EqualsSteppingTheWorldOnEveryStep) {
    Floor floor;
    floor.setState(Half::Blue, 30, Broken);
    const BallState start = flying({-1500.0, 2500.0, 300.0}, {1800.0, -2600.0, 900.0});
    // One predictor answers all the steps for the same state and number, so anything it keeps
    // between calls must stay correct.
    BallPredictor predictor;
    BallState world = start;
    for (int k = 1; k <= 5 * kStepsPerSecond; ++k) {
        stepBall(world, kStepSeconds, floor);
        const PredictionInfo p = predictor.predict(start, 1, floor, float(k) / kStepsPerSecond);
        ASSERT_EQ(p.Location, world.location.toHost()) << "step " << k;
        ASSERT_EQ(p.Velocity, world.velocity.toHost()) << "step " << k;
    }
}

TEST(BallPrediction, AnswersTheOverlaysFloatTimesBetweenSteps) {
    const Floor floor;
    const BallState start = flying({0.0, -1000.0, 1000.0}, {0.0, 500.0, 0.0});
    BallPredictor predictor;
    // 0.05 s is six steps; the float 0.05f is a hair off and must not cost a partial step.
    BallState six = start;
    for (int i = 0; i < 6; ++i) stepBall(six, kStepSeconds, floor);
    EXPECT_EQ(predictor.predict(start, 1, floor, 0.05f).Location, six.location.toHost());

    // Half a step ahead lies between the two samples.
    const float halfStep = float(kStepSeconds / 2);
    // At 500 units/s half a step (1/240 s) moves the ball about 2.1 units, from -1000 to about
    // -997.9; a whole step reaches about -995.8.
    const Vector mid = predictor.predict(start, 1, floor, halfStep).Location;
    const Vector one = predictor.predict(start, 1, floor, float(kStepSeconds)).Location;
    EXPECT_GT(mid.Y, start.location.y);
    EXPECT_LT(mid.Y, one.Y);
}

TEST(BallPrediction, StartsAgainWhenTheWorldChanged) {
    const Floor floor;
    BallPredictor predictor;
    const BallState first = flying({0.0, 0.0, 1000.0}, {1000.0, 0.0, 0.0});
    const BallState second = flying({0.0, 0.0, 1000.0}, {-1000.0, 0.0, 0.0});
    EXPECT_GT(predictor.predict(first, 1, floor, 1.0f).Location.X, 0.0f);
    // Both balls start at x = 0 and fly opposite ways, so a positive X here would mean the first
    // path was reused.
    EXPECT_LT(predictor.predict(second, 2, floor, 1.0f).Location.X, 0.0f);
}

TEST(BallPrediction, NegativeOrNanTimeIsTheCurrentState) {
    const Floor floor;
    BallPredictor predictor;
    const BallState ball = flying({100.0, 200.0, 300.0}, {10.0, 20.0, 30.0});
    // NaN makes every ordered comparison false, so a check for t < 0 alone would not catch it.
    for (float t : {-0.07f, std::nanf("")}) {
        const PredictionInfo p = predictor.predict(ball, 1, floor, t);
        EXPECT_EQ(p.Location, ball.location.toHost());
        EXPECT_EQ(p.Velocity, ball.velocity.toHost());
    }
}

}  // namespace
}  // namespace sim
