// The small rotation kit shared by the camera model and the figures; the vector arithmetic
// it builds on is arena/geometry.h. Everything is float32 so that the results match the
// game's own maths to the bit.
#pragma once

#include "host/types.h"

// A unit quaternion; it turns v into q·v·q̄.
struct Quat {
    float X, Y, Z, W;
};

// The rotation of a host Rotator (65536 units per turn): yaw turns +X towards +Y, pitch
// tilts +X up towards +Z, roll turns +Y down towards -Z.
Quat rotatorToQuat(Rotator rotation);

// q·(v, 0)·q̄ as a plain Hamilton product. q is not normalised first, so a quaternion that
// is not of unit length also scales the vector.
Vector rotateVector(Vector v, Quat q);
