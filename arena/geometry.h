// Geometry on the host's vectors that every layer above the arena shares: float vector
// arithmetic and the distance between two points. Each formula is written out component by
// component, left to right, so that every caller rounds alike and the results match the
// game's own maths to the bit.
#pragma once

#include <cmath>
#include <limits>

#include "host/types.h"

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

// 3D distance between two points, subtracted and squared in double.
inline double distanceBetween(Vector a, Vector b) {
    const double dx = double(a.X) - double(b.X);
    const double dy = double(a.Y) - double(b.Y);
    const double dz = double(a.Z) - double(b.Z);
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}
