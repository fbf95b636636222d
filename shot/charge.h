// The per-frame charge model: what the ball's last hits and the live ball and car say
// about its charge, as the status panel prints it. Each step is a pure function; the
// panel runs them in order between its lines.
#pragma once

#include <cstdint>
#include <optional>

#include "host/types.h"

// Step 1: the ball's vertical speed. A ball falls hard below -250 after truncation, so
// -250.9 does not.
struct DownVelocity {
    bool fallingHard = false;
    std::int32_t shown = 0;  // trunc(|vz|), shown when not falling hard
};
DownVelocity downVelocity(float vz);

// Step 4: closing speed of car and ball, negative when they are farther apart than at
// the last distance sample.
struct ClosingSpeed {
    float signedSpeed = 0.0f;       // s, used again by the force
    std::int32_t carVelocityToBall = 0;
};
ClosingSpeed closingSpeed(Vector ballVelocity, Vector carVelocity, double currentDistance, float sampledDistance);

// Step 5: energy the ball still holds from the last touch, falling from 2500 to 0 over the
// first second. Not shown once it would be negative.
struct AbsorbedEnergy {
    bool shown = false;
    std::int32_t value = 0;  // trunc(a) when shown
    float energy = 0.0f;     // e: a when shown, else 0
};
AbsorbedEnergy accumulatedEnergy(float secondsSinceHit);

// Step 6: force a hit would add, clamped to 0 … 2500.
std::int32_t calculatedForce(float signedSpeed, float energy);

// Step 7: force still needed for the next charge state; none for Super Charged or an
// unknown state.
std::optional<std::int32_t> remainingToNextState(std::int32_t damageIndex, float lastForce);
bool hitStrongEnough(std::int32_t force, std::int32_t remaining, std::int32_t carVelocityToBall);

// Step 9: the time since the last hit as the panel prints it, "1.23".
float roundedSeconds(float secondsSinceHit);
