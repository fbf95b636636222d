/*
 * Answers the wrappers' queries from the actor record each wrapper holds, or from the one World
 * for the ball, teams, platforms and local player. A wrapper without an actor returns a fixed
 * fallback, and a wrapper fetched through it is empty or default too, so chained calls need no
 * check between steps. Counted queries bump their counter before testing the actor, so calls on
 * empty wrappers count as well.
 */
#include "host/wrappers.h"

#include "world/world.h"

using host::world;

// An address that matches no actor in the world leaves the wrapper empty.
ActorWrapper::ActorWrapper(std::uintptr_t mem) : actor_(world().find(mem)) {}

Vector ActorWrapper::GetLocation() const {
    ++world().calls.location;
    return actor_ ? actor_->location : Vector{};
}

Vector ActorWrapper::GetVelocity() const {
    ++world().calls.velocity;
    return actor_ ? actor_->velocity : Vector{};
}

Rotator ActorWrapper::GetRotation() const {
    ++world().calls.rotation;
    return actor_ ? actor_->rotation : Rotator{};
}

std::uint8_t ActorWrapper::GetTeamNum2() const { return actor_ ? actor_->teamNum : 255; }

bool BallWrapper::IsBreakoutBall() const { return actor_ && actor_->breakout; }

PredictionInfo BallWrapper::PredictPosition(float timeAhead) const {
    ++world().calls.predict;
    if (!actor_) return {};
    const auto& predictor = world().predictor;
    // An empty std::function tests false and would throw if called, hence the fallback to free
    // flight.
    return predictor ? predictor(*actor_, timeAhead) : host::freeFlightPrediction(*actor_, timeAhead);
}

std::uint8_t BallBreakoutWrapper::GetLastTeamTouch() const { return actor_ ? actor_->lastTeamTouch : 255; }

float CameraWrapper::GetFOV() const { return actor_ ? actor_->fov : 0.0f; }

LinearColor TeamWrapper::GetPrimaryColor() const { return actor_ ? actor_->primaryColor : LinearColor{}; }

PriWrapper PlayerControllerWrapper::GetPRI() const { return PriWrapper{actor_ ? actor_->pri : nullptr}; }

ArrayWrapper<BreakOutActorPlatformWrapper> BreakOutActorPlatformWrapper::GetAllPlatforms() {
    ++world().calls.platformList;
    return ArrayWrapper<BreakOutActorPlatformWrapper>{world().platforms};
}

BreakoutDamageState BreakOutActorPlatformWrapper::GetDamagestate() const {
    ++world().calls.damageState;
    BreakoutDamageState state;
    if (actor_) {
        state.State = actor_->damageState;
        state.Location = actor_->location;
    }
    return state;
}

// The fallback 0 is also a valid index, so an empty wrapper looks like a platform of team 0.
std::uint8_t BreakOutActorPlatformWrapper::GetTeamIndex() const { return actor_ ? actor_->platformTeam : 0; }

// States 0 and 1 give false, 2 and above give true.
bool BreakOutActorPlatformWrapper::IsBroken() const { return actor_ && actor_->damageState >= 2; }

PlayerControllerWrapper GameEventWrapper::GetLocalPrimaryPlayer() const {
    return PlayerControllerWrapper{actor_ ? world().localPlayer : nullptr};
}

ArrayWrapper<TeamWrapper> TeamGameEventWrapper::GetTeams() const {
    // No event and nullopt teams both give the default array; an engaged but empty vector is still
    // passed on.
    if (!actor_ || !world().teams) return {};
    return ArrayWrapper<TeamWrapper>{*world().teams};
}

BallWrapper ServerWrapper::GetBall() const { return BallWrapper{actor_ ? world().ball : nullptr}; }

ArrayWrapper<BallWrapper> ServerWrapper::GetGameBalls() const {
    if (!actor_) return {};
    return ArrayWrapper<BallWrapper>{world().gameBalls};
}
