/*
 * Collects, for every tile, the indices of the tiles near it by comparing it with the whole set,
 * once for each radius.
 */
#include "shot/neighbourhoods.h"

#include <cmath>

std::vector<std::int32_t> tilesWithin(const std::vector<TileRecord>& tiles, std::size_t position, double radius) {
    std::vector<std::int32_t> result;
    const TileRecord& t = tiles[position];
    for (const TileRecord& u : tiles) {
        const double dx = double(t.x) - double(u.x);
        const double dy = double(t.y) - double(u.y);
        // Stores the record's index, not its position; target selection later uses it as a
        // position, so the two must agree.
        if (std::sqrt(dx * dx + dy * dy) < radius) result.push_back(u.index);
    }
    return result;
}

TileNeighbourhoods computeNeighbourhoods(const std::vector<TileRecord>& tiles) {
    TileNeighbourhoods result;
    result.within1000.reserve(tiles.size());
    result.within1650.reserve(tiles.size());
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        result.within1000.push_back(tilesWithin(tiles, i, 1000.0));
        result.within1650.push_back(tilesWithin(tiles, i, 1650.0));
    }
    return result;
}
