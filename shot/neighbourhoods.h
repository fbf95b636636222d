// For every tile of a working set, the tiles within the two radii that target selection
// weighs: 1000 (a tile and its six neighbours) and 1650 (two rings). The tiles never
// move between resets, so these are computed once per reset instead of once per frame.
#pragma once

#include <cstdint>
#include <vector>

#include "arena/tile_record.h"

struct TileNeighbourhoods {
    std::vector<std::vector<std::int32_t>> within1000;  // by position in the working set
    std::vector<std::vector<std::int32_t>> within1650;
};

// Indices, in working-set order, of every tile U (the tile itself included) whose planar
// distance to the tile at `position`, in double, is strictly less than `radius`.
std::vector<std::int32_t> tilesWithin(const std::vector<TileRecord>& tiles, std::size_t position, double radius);

TileNeighbourhoods computeNeighbourhoods(const std::vector<TileRecord>& tiles);
