// Ball flight: gravity, air drag, the speed cap and bounces off the floor, the walls and
// the ceiling, in fixed steps. The same step serves the world and the ball prediction, so
// that a prediction is exactly what the world will do if nobody touches the ball.
#pragma once

#include "arena.h"
#include "vec3.h"

namespace sim {

constexpr double kGravity = -650.0;
constexpr double kBallRadius = 102.24;
constexpr double kRestitution = 0.6;
constexpr double kDragPerSecond = 0.03;
constexpr double kMaxBallSpeed = 6000.0;
constexpr int kStepsPerSecond = 120;
constexpr double kStepSeconds = 1.0 / kStepsPerSecond;
// Where the ball sits at kick-off; it floats there until the first touch.
constexpr Vec3 kKickoffLocation{0.0, 0.0, 92.75};

struct BallState {
    Vec3 location = kKickoffLocation;
    Vec3 velocity;
    // At kick-off the ball hangs still until it is touched.
    bool frozen = true;
};

struct StepContact {
    bool floor = false;      // the ball came down on (or rests on) the floor
    double impactVz = 0.0;   // vertical velocity just before the floor contact
    bool wall = false;       // a wall or the ceiling turned it back
};

// Advances the ball by `seconds`. Over a broken tile the floor is open and the ball drops
// through; once its centre is below the floor it never meets the floor again.
StepContact stepBall(BallState& ball, double seconds, const Floor& floor);

}  // namespace sim
