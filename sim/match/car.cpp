#include "car.h"

#include <algorithm>
#include <cmath>

#include "arena.h"

namespace sim {

namespace {

constexpr double kCarRestZ = 17.0;
// A car is a box of about this half-length; it stays that far inside the walls.
constexpr double kCarHalfLength = 60.0;
// A chasing car stops short of the ball instead of driving through it.
constexpr double kChaseStopDistance = 150.0;

Vec3 insideArena(Vec3 p) {
    p.x = std::clamp(p.x, -kSideWallX + kCarHalfLength, kSideWallX - kCarHalfLength);
    p.y = std::clamp(p.y, -kBackWallY + kCarHalfLength, kBackWallY - kCarHalfLength);
    return p;
}

}  // namespace

CarTrack::CarTrack(std::vector<CarKeyframe> keyframes) : keys_(std::move(keyframes)) {
    location_ = keys_.front().setup.location.value_or(Vec3{0.0, 0.0, kCarRestZ});
    enter(0);
}

void CarTrack::enter(std::size_t key) {
    current_ = key;
    const CarSetup& setup = keys_[key].setup;
    if (setup.location) location_ = *setup.location;
    velocity_ = setup.chaseSpeed ? Vec3{} : setup.velocity;
    start_ = location_;
}

void CarTrack::advanceTo(double t, Vec3 ball) {
    while (current_ + 1 < keys_.size() && keys_[current_ + 1].t <= t) {
        moveWithinSegment(keys_[current_ + 1].t, ball);
        enter(current_ + 1);
    }
    moveWithinSegment(t, ball);
}

void CarTrack::addKeyframe(const CarKeyframe& key) {
    // After every keyframe of the same time or earlier, so that the new one wins over them.
    auto at = std::upper_bound(keys_.begin() + std::ptrdiff_t(current_) + 1, keys_.end(), key.t,
                               [](double t, const CarKeyframe& k) { return t < k.t; });
    keys_.insert(at, key);
}

void CarTrack::moveWithinSegment(double t, Vec3 ball) {
    const double dt = t - time_;
    if (dt <= 0.0) return;
    time_ = t;
    const CarKeyframe& key = keys_[current_];

    if (key.setup.chaseSpeed) {
        const double dx = ball.x - location_.x, dy = ball.y - location_.y;
        const double planar = std::hypot(dx, dy);
        const double travel = std::min(*key.setup.chaseSpeed * dt, planar - kChaseStopDistance);
        if (travel <= 0.0) {
            velocity_ = {};
            return;
        }
        velocity_ = Vec3{dx / planar, dy / planar, 0.0} * (travel / dt);
        location_ = insideArena(Vec3{location_.x + dx / planar * travel, location_.y + dy / planar * travel, kCarRestZ});
        return;
    }

    const bool nextHasLocation = current_ + 1 < keys_.size() && keys_[current_ + 1].setup.location;
    if (!nextHasLocation) {
        location_ = insideArena(start_ + key.setup.velocity * (t - key.t));
        return;
    }

    // Cubic Hermite curve: leaves with this keyframe's velocity, arrives with the next one's.
    const CarKeyframe& next = keys_[current_ + 1];
    const double h = next.t - key.t;
    const double s = (t - key.t) / h;
    const Vec3 p0 = start_, v0 = key.setup.velocity * h;
    const Vec3 p1 = *next.setup.location, v1 = (next.setup.chaseSpeed ? Vec3{} : next.setup.velocity) * h;
    const double s2 = s * s, s3 = s2 * s;
    location_ = p0 * (2 * s3 - 3 * s2 + 1) + v0 * (s3 - 2 * s2 + s) + p1 * (-2 * s3 + 3 * s2) + v1 * (s3 - s2);
    velocity_ = (p0 * (6 * s2 - 6 * s) + v0 * (3 * s2 - 4 * s + 1) + p1 * (-6 * s2 + 6 * s) + v1 * (3 * s2 - 2 * s)) *
                (1.0 / h);
}

}  // namespace sim
