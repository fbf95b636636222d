// A breakout match in the World, as the game presents one: the game event, a breakout
// ball resting on the blue half, both teams in their colours, the local
// player and its controller, a car, a camera high above the centre line looking down the
// blue half, and intact platforms. Tests, benchmarks, the soak and the fuzzer start from
// it and change what their case needs.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "host/types.h"
#include "world.h"

namespace host {

inline constexpr LinearColor kBlueTeamColour{0.1f, 0.3f, 1.0f, 1.0f};
inline constexpr LinearColor kOrangeTeamColour{1.0f, 0.45f, 0.05f, 1.0f};

// A breakout ball at rest on the blue half, as a match starts it.
ActorPtr makeBreakoutBall();

// Intact platforms at the given centres (on the floor, Z 0): the blue half's first, then
// the orange half's.
std::vector<ActorPtr> makePlatforms(std::span<const Vector> blueHalf, std::span<const Vector> orangeHalf);

// Replaces the world's actors with a match seen by a player of `team`, whose ball was last
// touched by that team; the world keeps its predictor. The platforms are `platforms`.
void setUpBreakoutMatch(World& world, std::uint8_t team, std::vector<ActorPtr> platforms);

}  // namespace host
