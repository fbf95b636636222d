/*
 * Turns a car and a ball position into a camera pose: pose() hands out the fixed setup as it is,
 * or puts the camera behind the car as seen from the ball and aims it with lookAtRotation().
 */
#include "camera.h"

#include <cmath>

namespace sim {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kUnitsPerRadian = 32768.0 / kPi;
// Closer than this in the floor plane, the ball gives the camera no heading.
constexpr double kMinHeadingDistance = 1.0;
}  // namespace

Rotator lookAtRotation(Vec3 from, Vec3 to) {
    const Vec3 d = to - from;
    return {int(std::lround(std::atan2(d.z, std::hypot(d.x, d.y)) * kUnitsPerRadian)),
            int(std::lround(std::atan2(d.y, d.x) * kUnitsPerRadian)), 0};
}

CameraPose Camera::pose(Vec3 car, Vec3 ball) {
    if (!setup_.followBall) return {setup_.location, setup_.rotation, setup_.fov};

    const double dx = ball.x - car.x, dy = ball.y - car.y;
    const double planar = std::hypot(dx, dy);
    if (planar >= kMinHeadingDistance) {
        headingX_ = dx / planar;
        headingY_ = dy / planar;
    }
    // With the ball towards +X the heading is (1, 0), so at distance 280 the camera sits at car.x
    // - 280.
    const Vec3 location{car.x - headingX_ * setup_.distance, car.y - headingY_ * setup_.distance,
                        car.z + setup_.height};
    return {location, lookAtRotation(location, ball), setup_.fov};
}

}  // namespace sim
