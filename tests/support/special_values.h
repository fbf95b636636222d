// Values the geometry tests reach for again and again: the float specials, the quaternion
// that turns nothing, and a readable form of a vector for failure messages.
#pragma once

#include <limits>
#include <string>

#include "host/types.h"
#include "overlay/quat.h"

namespace testhost {

inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInf = std::numeric_limits<float>::infinity();
inline constexpr Quat kNoTurn{0.0f, 0.0f, 0.0f, 1.0f};

inline std::string describe(Vector v) {
    return "(" + std::to_string(v.X) + ", " + std::to_string(v.Y) + ", " + std::to_string(v.Z) + ")";
}

}  // namespace testhost
