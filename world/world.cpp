/*
 * Owns the single World, finds its actors by address and supplies the default ball prediction. The
 * first call of world() builds the instance with its predictor set, and clear() resets it in
 * place, so references to the World stay valid.
 */
#include "world.h"

namespace host {

namespace {
constexpr float kGravity = -650.0f;
}

PredictionInfo freeFlightPrediction(const Actor& ball, float seconds) {
    PredictionInfo p;
    p.Time = seconds;
    // For a ball at rest, 2 seconds lower Z by 0.5 * 650 * 4 = 1300 and leave a Z velocity of
    // -1300.
    p.Location = {ball.location.X + ball.velocity.X * seconds,
                  ball.location.Y + ball.velocity.Y * seconds,
                  ball.location.Z + ball.velocity.Z * seconds + 0.5f * kGravity * seconds * seconds};
    p.Velocity = {ball.velocity.X, ball.velocity.Y, ball.velocity.Z + kGravity * seconds};
    return p;
}

void World::clear() {
    *this = World{};
    predictor = freeFlightPrediction;
}

ActorPtr World::find(std::uintptr_t address) const {
    if (address == 0) return nullptr;
    // The address is compared, never dereferenced, so a stale value can be passed.
    auto matches = [address](const ActorPtr& a) {
        return a && reinterpret_cast<std::uintptr_t>(a.get()) == address;
    };
    for (const ActorPtr* a : {&server, &ball, &localPlayer, &car, &camera}) {
        if (matches(*a)) return *a;
    }
    if (localPlayer && matches(localPlayer->pri)) return localPlayer->pri;
    for (const auto& a : gameBalls) {
        if (matches(a)) return a;
    }
    if (teams) {
        for (const auto& a : *teams) {
            if (matches(a)) return a;
        }
    }
    for (const auto& a : platforms) {
        if (matches(a)) return a;
    }
    return nullptr;
}

World& world() {
    static World instance = [] {
        World w;
        w.predictor = freeFlightPrediction;
        return w;
    }();
    return instance;
}

}  // namespace host
