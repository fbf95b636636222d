/*
 * Turns the motion of ball and car and the time since the last hit into the numbers of the charge
 * model. The force takes a signed speed and an energy, and the final check weighs that force
 * against what remains to the next state. Each whole number comes from truncToInt, so NaN becomes
 * 0 and huge values saturate.
 */
#include "shot/charge.h"

#include <cmath>

#include "arena/geometry.h"
#include "shot/numeric.h"

DownVelocity downVelocity(float vz) {
    DownVelocity result;
    result.fallingHard = truncToInt(vz) < -250;
    if (!result.fallingHard) result.shown = truncToInt(std::fabs(vz));
    return result;
}

ClosingSpeed closingSpeed(Vector ballVelocity, Vector carVelocity, double currentDistance, float sampledDistance) {
    float s = vectorLength(ballVelocity - carVelocity);
    // A vector length carries no sign, so the distance comparison supplies it; an unchanged
    // distance counts as closing.
    if (currentDistance > double(sampledDistance)) s = -s;
    return {s, truncToInt(s)};
}

AbsorbedEnergy accumulatedEnergy(float secondsSinceHit) {
    // Linear in time: 0.5 s gives 1250, exactly 1 s gives 0 and is still shown.
    const float a = 2500.0f - secondsSinceHit * 2500.0f;
    AbsorbedEnergy result;
    if (a >= 0.0f) {
        result.shown = true;
        result.value = truncToInt(a);
        result.energy = a;
    }
    return result;
}

std::int32_t calculatedForce(float signedSpeed, float energy) {
    std::int32_t f = truncToInt(signedSpeed - energy);
    if (f >= 2500) return 2500;
    if (f <= 0) return 0;
    return f;
}

std::optional<std::int32_t> remainingToNextState(std::int32_t damageIndex, float lastForce) {
    std::int32_t threshold = 0;
    if (damageIndex == 0) {
        threshold = 2500;
    } else if (damageIndex == 1) {
        threshold = 11000;
    } else {
        return std::nullopt;
    }
    // In 64 bits: a saturated charge must not overflow the subtraction.
    const std::int64_t remaining = std::int64_t{threshold} - truncToInt(lastForce);
    // Negative once lastForce has passed the threshold: 3000 at index 0 leaves -500.
    return truncToInt(static_cast<double>(remaining));
}

bool hitStrongEnough(std::int32_t force, std::int32_t remaining, std::int32_t carVelocityToBall) {
    return force >= remaining && carVelocityToBall > 500;
}

float roundedSeconds(float secondsSinceHit) {
    return std::round(secondsSinceHit * 100.0f) / 100.0f;
}
