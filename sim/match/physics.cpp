#include "physics.h"

namespace sim {

namespace {

// A bounce slower than this would be followed by ever smaller ones, one per step; the ball
// settles instead, so that a resting ball stays exactly on the floor.
constexpr double kSettleSpeed = 30.0;

// Turns the ball back at a plane: `position` must stay on the near side of `limit`
// (towards `inward`), and the velocity component into the plane is reflected and damped.
bool bounce(double& position, double& velocity, double limit, double inward) {
    if ((position - limit) * inward >= 0.0) return false;
    position = limit;
    if (velocity * inward < 0.0) velocity = -velocity * kRestitution;
    return true;
}

}  // namespace

StepContact stepBall(BallState& ball, double seconds, const Floor& floor) {
    StepContact contact;
    if (ball.frozen) return contact;

    Vec3& v = ball.velocity;
    Vec3& p = ball.location;
    v.z += kGravity * seconds;
    v = v * (1.0 - kDragPerSecond * seconds);
    const double speed = v.length();
    if (speed > kMaxBallSpeed) v = v * (kMaxBallSpeed / speed);

    const bool wasAboveFloor = p.z >= 0.0;
    p = p + v * seconds;

    const double r = kBallRadius;
    contact.wall |= bounce(p.x, v.x, kSideWallX - r, -1.0);
    contact.wall |= bounce(p.x, v.x, -kSideWallX + r, +1.0);
    contact.wall |= bounce(p.y, v.y, kBackWallY - r, -1.0);
    contact.wall |= bounce(p.y, v.y, -kBackWallY + r, +1.0);
    contact.wall |= bounce(p.z, v.z, kCeilingZ - r, -1.0);

    if (wasAboveFloor && p.z < r && !floor.isOpen(p.x, p.y)) {
        contact.floor = true;
        contact.impactVz = v.z;
        bounce(p.z, v.z, r, +1.0);
        if (v.z < kSettleSpeed) v.z = 0.0;
    }
    return contact;
}

}  // namespace sim
