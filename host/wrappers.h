// Game-object wrappers of the host SDK. A wrapper is a small value that refers to an
// actor of the host's World, or to nothing: operator bool is false for an empty one, and
// every query on an empty wrapper answers with a zero value instead of failing.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "types.h"

// The host's game object, which a wrapper refers to. Only the host (the world) sees its
// fields; a plugin holds it through wrappers.
namespace host {
struct Actor;
using ActorPtr = std::shared_ptr<Actor>;
}  // namespace host

class ActorWrapper {
public:
    ActorWrapper() = default;
    // Refers to the live actor at this address, or to nothing.
    explicit ActorWrapper(std::uintptr_t mem);
    explicit ActorWrapper(host::ActorPtr actor) : actor_(std::move(actor)) {}

    explicit operator bool() const { return actor_ != nullptr; }
    std::uintptr_t memory_address() const { return reinterpret_cast<std::uintptr_t>(actor_.get()); }

    Vector GetLocation() const;
    Vector GetVelocity() const;
    Rotator GetRotation() const;
    std::uint8_t GetTeamNum2() const;

protected:
    host::ActorPtr actor_;
};

// A view of one of the game's arrays, as the engine hands it out: no copy is made, so the
// array must outlive the callback that asked for it (the World's arrays do).
template <class T>
class ArrayWrapper {
public:
    ArrayWrapper() = default;  // a null array
    explicit ArrayWrapper(const std::vector<host::ActorPtr>& items) : items_(&items) {}

    bool IsNull() const { return items_ == nullptr; }
    int Count() const { return items_ ? static_cast<int>(items_->size()) : 0; }
    // An element, or an empty wrapper when the index is out of range.
    T Get(int index) const {
        if (index < 0 || index >= Count()) return T{};
        return T{(*items_)[static_cast<std::size_t>(index)]};
    }

private:
    const std::vector<host::ActorPtr>* items_ = nullptr;
};

class BallWrapper : public ActorWrapper {
public:
    using ActorWrapper::ActorWrapper;
    bool IsBreakoutBall() const;
    PredictionInfo PredictPosition(float timeAhead) const;
};

class BallBreakoutWrapper : public BallWrapper {
public:
    using BallWrapper::BallWrapper;
    std::uint8_t GetLastTeamTouch() const;
};

class CarWrapper : public ActorWrapper {
public:
    using ActorWrapper::ActorWrapper;
};

class CameraWrapper : public ActorWrapper {
public:
    using ActorWrapper::ActorWrapper;
    float GetFOV() const;
};

class TeamWrapper : public ActorWrapper {
public:
    using ActorWrapper::ActorWrapper;
    LinearColor GetPrimaryColor() const;
};

class PriWrapper : public ActorWrapper {
public:
    using ActorWrapper::ActorWrapper;
};

class PlayerControllerWrapper : public ActorWrapper {
public:
    using ActorWrapper::ActorWrapper;
    PriWrapper GetPRI() const;
};

// What a platform reports about its damage. Only the leading byte names the state.
struct BreakoutDamageState {
    unsigned char State = 0;
    bool bDirectDamage = false;
    bool bImmediate = false;
    PriWrapper Instigator;
    Vector Location;
    Vector Force;
};

class BreakOutActorPlatformWrapper : public ActorWrapper {
public:
    using ActorWrapper::ActorWrapper;
    // Every floor platform of both halves, in the host's order.
    static ArrayWrapper<BreakOutActorPlatformWrapper> GetAllPlatforms();
    BreakoutDamageState GetDamagestate() const;
    std::uint8_t GetTeamIndex() const;
    bool IsBroken() const;
};

class GameEventWrapper : public ActorWrapper {
public:
    using ActorWrapper::ActorWrapper;
    PlayerControllerWrapper GetLocalPrimaryPlayer() const;
};

class TeamGameEventWrapper : public GameEventWrapper {
public:
    using GameEventWrapper::GameEventWrapper;
    ArrayWrapper<TeamWrapper> GetTeams() const;
};

class ServerWrapper : public TeamGameEventWrapper {
public:
    using TeamGameEventWrapper::TeamGameEventWrapper;
    BallWrapper GetBall() const;
    ArrayWrapper<BallWrapper> GetGameBalls() const;
};
