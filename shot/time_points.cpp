/*
 * Holds the shared time points, each first set from its own clock reading.
 */
#include "shot/time_points.h"

#include "host/clock.h"

namespace veltrane {

std::int64_t now() { return host::clockNanos(); }

std::int64_t lastHitTime = now();
std::int64_t lastDamageTime = now();
std::int64_t lastDistanceSampleTime = now();
std::int64_t pulseStartTime = now();
std::int64_t landingMarkTime = now();
std::int64_t frameTime = now();

// One value for all six makes every age between them exactly zero after a reset.
void resetTimePoints(std::int64_t nanos) {
    lastHitTime = lastDamageTime = lastDistanceSampleTime = nanos;
    pulseStartTime = landingMarkTime = frameTime = nanos;
}

}  // namespace veltrane
