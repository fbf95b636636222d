// The constant tile-centre tables of both halves and their outline index lists.
#pragma once

#include <array>
#include <cstdint>

#include "host/types.h"

inline constexpr int kTilesPerHalf = 70;
inline constexpr int kPerimeterTiles = 30;

// Centres of the +Y (orange) half: rows 0 … 6 by increasing Y, tiles of a row by decreasing X.
// Bit-exact as stored by the game: the middle tile of odd-count rows has X = -0.0.
extern const std::array<Vector, kTilesPerHalf> orangeHalfTiles;

// Centres of the -Y (blue) half: rows 6 … 0 by increasing Y, tiles of a row by decreasing X.
// Not a mirror of orangeHalfTiles by index. Row 0 has Y = -127.999985 (0xC2FFFFFE) except
// index 66, which is exactly -128.
extern const std::array<Vector, kTilesPerHalf> blueHalfTiles;

// The half that the local team attacks: isBlueTeam true -> orangeHalfTiles, false -> blueHalfTiles.
const std::array<Vector, kTilesPerHalf>& halfTilesFor(bool isBlueTeam);

// The 30 outline indices (centre-line row, back row, first and last tile of every row between)
// of the half chosen as in halfTilesFor, ascending.
const std::array<std::int32_t, kPerimeterTiles>& perimeterIndicesFor(bool isBlueTeam);
