// The host-side game state that the wrappers read. A host (the simulator, a test, a
// fuzzer) fills the World; the plugin only ever sees it through the wrappers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "host/types.h"

namespace host {

// One game object. A single record serves every kind of actor; each wrapper reads the
// fields that belong to its kind and leaves the rest alone.
struct Actor {
    Vector location;
    Vector velocity;
    Rotator rotation;
    std::uint8_t teamNum = 255;        // ActorWrapper::GetTeamNum2
    float fov = 90.0f;                 // camera: horizontal field of view in degrees
    bool breakout = false;             // ball: in the breakout mode
    std::uint8_t lastTeamTouch = 255;  // breakout ball
    std::uint8_t damageState = 0;      // platform: leading byte of its damage state
    std::uint8_t platformTeam = 0;     // platform: the half it belongs to
    LinearColor primaryColor;          // team
    std::shared_ptr<Actor> pri;        // player controller: its replication info
};

using ActorPtr = std::shared_ptr<Actor>;

// Answers BallWrapper::PredictPosition: where the ball is `seconds` ahead of now.
using BallPredictor = std::function<PredictionInfo(const Actor& ball, float seconds)>;

// Counts of host queries, so that tests and benchmarks can see what a frame asks for.
struct CallCounts {
    std::uint64_t location = 0;
    std::uint64_t velocity = 0;
    std::uint64_t rotation = 0;
    std::uint64_t predict = 0;
    std::uint64_t platformList = 0;
    std::uint64_t damageState = 0;
};

class World {
public:
    // The game event (ServerWrapper); empty outside a match.
    ActorPtr server;
    ActorPtr ball;
    std::vector<ActorPtr> gameBalls;
    // Teams indexed by team number; nullopt makes GetTeams report IsNull.
    std::optional<std::vector<ActorPtr>> teams;
    ActorPtr localPlayer;  // player controller
    ActorPtr car;
    ActorPtr camera;
    // All floor platforms of both halves; a null entry is a platform without an actor.
    std::vector<ActorPtr> platforms;
    BallPredictor predictor;
    CallCounts calls;

    // Empties the world and its counters; the predictor goes back to plain free flight.
    void clear();

    // The live actor at this address, or null when the world holds none there.
    ActorPtr find(std::uintptr_t address) const;
};

// The one world that the host library serves to every wrapper.
World& world();

// Ballistic flight under the game's gravity, no collisions: the default predictor.
PredictionInfo freeFlightPrediction(const Actor& ball, float seconds);

}  // namespace host
