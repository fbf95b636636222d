/*
 * Builds the neighbour table and neighbourhoods of a half from its tile table and hands out one
 * lasting object per half.
 */
#include "shot/half_layout.h"

#include "arena/hexagon.h"
#include "arena/tile_tables.h"
#include "arena/working_set.h"

namespace {

HalfLayout computeLayout(bool isBlueTeam) {
    const auto& table = isBlueTeam ? orangeHalfTiles : blueHalfTiles;
    const std::vector<TileRecord> tiles = buildTileRecords({table.begin(), table.end()});
    return {neighbourTable(tiles), computeNeighbourhoods(tiles)};
}

}  // namespace

const HalfLayout& layoutOfAttackedHalf(bool isBlueTeam) {
    if (isBlueTeam) {
        // Separate statics, so asking for one half does not build the other.
        static const HalfLayout orangeHalf = computeLayout(true);
        return orangeHalf;
    }
    static const HalfLayout blueHalf = computeLayout(false);
    return blueHalf;
}
