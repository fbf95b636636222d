// The small rotation kit shared by the camera model and the figures, and the float vector
// arithmetic that both build on. Everything is float32 so that the results match the
// game's own maths to the bit.
#pragma once

#include <cmath>
#include <limits>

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

// --- Vector arithmetic ------------------------------------------------------------------
// Written out component by component, left to right, so that every caller rounds alike.

inline float dotProduct(Vector a, Vector b) { return a.X * b.X + a.Y * b.Y + a.Z * b.Z; }

inline Vector crossProduct(Vector a, Vector b) {
    return {a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X};
}

inline float vectorLength(Vector v) { return std::sqrt(v.X * v.X + v.Y * v.Y + v.Z * v.Z); }

// v divided by its length. A vector of length zero has no direction: the answer is NaN in
// every component (what the division would give), without dividing by zero.
inline Vector normalise(Vector v) {
    const float length = vectorLength(v);
    if (length == 0.0f) {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        return {nan, nan, nan};
    }
    return v / length;
}

inline bool isFiniteVector(Vector v) { return std::isfinite(v.X) && std::isfinite(v.Y) && std::isfinite(v.Z); }
