// The library-wide points in time, in nanoseconds of the host's monotonic clock. Each is
// taken when the library is loaded; they outlive any one plugin object.
#pragma once

#include <cstdint>

namespace veltrane {

extern std::int64_t lastHitTime;             // last car touch (or round start)
extern std::int64_t lastDamageTime;          // last tile damage
extern std::int64_t lastDistanceSampleTime;  // last car-to-ball distance sample
extern std::int64_t pulseStartTime;          // phase origin of the marker's bobbing
extern std::int64_t landingMarkTime;         // when the shown landing point last moved
extern std::int64_t frameTime;               // the current frame

std::int64_t now();

// Seconds from `since` to `at`, as the difference in float divided by 1e9.
inline float ageSeconds(std::int64_t since, std::int64_t at) {
    // Unsigned subtraction: a clock that jumps by more than the int64 range wraps instead of overflowing.
    const auto difference = static_cast<std::int64_t>(static_cast<std::uint64_t>(at) - static_cast<std::uint64_t>(since));
    return static_cast<float>(difference) / 1000000000.0f;
}

// Sets all six to `nanos`, as at library load (tests use it to start from a known time).
void resetTimePoints(std::int64_t nanos);

}  // namespace veltrane
