// The simulator's own vector: double precision, so that the world integrates without the
// drift of the host's float Vector; it meets the host only where actors are written.
#pragma once

#include <cmath>

#include "host/types.h"

namespace sim {

struct Vec3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    constexpr Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vec3 operator*(double s) const { return {x * s, y * s, z * s}; }
    constexpr bool operator==(const Vec3&) const = default;

    double length() const { return std::sqrt(x * x + y * y + z * z); }
    Vector toHost() const { return {float(x), float(y), float(z)}; }
};

}  // namespace sim
