// The local car. Scenarios give it keyframes; between two keyframes it drives a smooth
// curve through both positions with both velocities, after the last one it keeps its
// velocity. A keyframe may instead tell it to chase the ball along the floor.
#pragma once

#include <optional>
#include <vector>

#include "vec3.h"

namespace sim {

struct CarSetup {
    std::optional<Vec3> location;  // none: starts from where it is
    Vec3 velocity;
    // Drive along the floor towards the ball at this speed instead of following keyframes.
    std::optional<double> chaseSpeed;
};

struct CarKeyframe {
    double t = 0.0;
    CarSetup setup;
};

class CarTrack {
public:
    // `keyframes` in time order; the first is the state at t = 0 and has a location.
    explicit CarTrack(std::vector<CarKeyframe> keyframes);

    // Moves the car on to time `t` (never backwards). A chasing car steers towards `ball`.
    void advanceTo(double t, Vec3 ball);
    // Adds a keyframe at `key.t`, which is no earlier than the time the car has reached: the
    // car takes it up when it is next moved on to that time.
    void addKeyframe(const CarKeyframe& key);

    Vec3 location() const { return location_; }
    Vec3 velocity() const { return velocity_; }

private:
    void enter(std::size_t key);
    void moveWithinSegment(double t, Vec3 ball);

    std::vector<CarKeyframe> keys_;
    std::size_t current_ = 0;
    double time_ = 0.0;
    Vec3 start_;  // location where the current segment began
    Vec3 location_;
    Vec3 velocity_;
};

}  // namespace sim
