// Hooks that follow the ball: the force of hits, car touches, tile damage and the charge
// state the game sets.
#include <cstring>

#include "plugin/Veltrane.h"
#include "shot/time_points.h"

void Veltrane::onDamageIndexForForce(void* params) {
    if (!params) return;
    float force = 0.0f;
    std::memcpy(&force, params, sizeof force);
    lastForce = force;
}

void Veltrane::onCarTouch() { veltrane::lastHitTime = veltrane::now(); }

void Veltrane::onAppliedDamage() {
    refreshPlatforms();
    lastForce = 0.0f;
    veltrane::lastDamageTime = veltrane::now();
}

void Veltrane::onSetDamageIndex(void* params) {
    if (!params) return;
    std::int32_t index = 0;
    std::memcpy(&index, params, sizeof index);
    if (index != 0) {
        damageIndex = index;
        ++damageIndexGeneration_;
        return;
    }
    // The game drops the charge to Normal a moment after it says so, unless a new charge
    // state arrives first.
    const std::uint64_t scheduledAt = damageIndexGeneration_;
    gameWrapperRef->SetTimeout(
        [this, scheduledAt](GameWrapper*) {
            if (damageIndexGeneration_ == scheduledAt) damageIndex = 0;
        },
        0.15f);
}
