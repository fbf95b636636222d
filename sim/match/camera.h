// The camera through which the overlay is seen: a fixed pose, or the game's ball camera
// that sits behind the car and looks at the ball.
#pragma once

#include "host/types.h"
#include "vec3.h"

namespace sim {

struct CameraSetup {
    bool followBall = false;
    Vec3 location;            // fixed
    Rotator rotation;         // fixed
    double fov = 110.0;       // horizontal, degrees
    double distance = 280.0;  // following: how far behind the car
    double height = 110.0;    // following: how far above the car
};

struct CameraPose {
    Vec3 location;
    Rotator rotation;
    double fov = 110.0;
};

// The rotation (65536 units per turn, roll 0) that looks from `from` towards `to`.
Rotator lookAtRotation(Vec3 from, Vec3 to);

class Camera {
public:
    void set(const CameraSetup& setup) { setup_ = setup; }
    const CameraSetup& setup() const { return setup_; }

    // Where the camera is for this car and ball. A following camera keeps its last heading
    // while the ball is straight above the car, where "behind" has no direction.
    CameraPose pose(Vec3 car, Vec3 ball);

private:
    CameraSetup setup_;
    double headingX_ = 0.0;
    double headingY_ = 1.0;
};

}  // namespace sim
