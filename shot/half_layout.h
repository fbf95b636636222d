// What never changes about a half's tiles: the tile across each side of every tile and the
// tiles within the two selection radii. Both follow from the tile table alone, so each half's
// layout is worked out once, on first use, and shared by every reset of every plugin object
// for the life of the library.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "shot/neighbourhoods.h"

struct HalfLayout {
    // By position in the working set; -1 where a side faces no tile.
    std::vector<std::array<std::int32_t, 6>> neighbours;
    TileNeighbourhoods within;
};

// The layout of the half that a team attacks (isBlueTeam true -> the orange half).
const HalfLayout& layoutOfAttackedHalf(bool isBlueTeam);
