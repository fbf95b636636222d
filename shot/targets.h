// Which tiles of the attacked half are worth shooting at for the ball's charge state, and
// which are already broken.
#pragma once

#include <cstdint>
#include <vector>

#include "arena/tile_record.h"
#include "shot/neighbourhoods.h"

// Candidate tile indices in working-set order. A tile is weighed by the ratio of damaged
// to intact tiles around it: a Normal ball wants a mixed neighbourhood and skips the
// outline of the half, a Super Charged ball a well damaged one, a Charged ball one at
// least four times as damaged as intact. Any other damage index selects nothing.
// Records must sit at the position of their index, as a reset lays them out.
std::vector<std::int32_t> selectTargetTiles(const std::vector<TileRecord>& tiles,
                                            const std::vector<std::int32_t>& perimeterIndices,
                                            std::int32_t damageIndex, const TileNeighbourhoods& neighbourhoods);
// The same into `candidates`, whose buffer is reused.
void selectTargetTiles(const std::vector<TileRecord>& tiles, const std::vector<std::int32_t>& perimeterIndices,
                       std::int32_t damageIndex, const TileNeighbourhoods& neighbourhoods,
                       std::vector<std::int32_t>& candidates);

// The candidates of selectTargetTiles, worked out again only when something they depend on
// has changed since the last selection: the records or the outline (compared bit for bit),
// the damage index, or the neighbourhoods. Those are known by their address, so they must
// not change in place while remembered, as a half's fixed layout never does. Between two
// hits the tiles stand still, and so a frame need not weigh every neighbourhood again.
class TargetSelection {
public:
    const std::vector<std::int32_t>& select(const std::vector<TileRecord>& tiles,
                                            const std::vector<std::int32_t>& perimeterIndices, std::int32_t damageIndex,
                                            const TileNeighbourhoods& neighbourhoods);

private:
    bool known_ = false;
    std::vector<TileRecord> tiles_;
    std::vector<std::int32_t> perimeterIndices_;
    std::int32_t damageIndex_ = 0;
    const TileNeighbourhoods* neighbourhoods_ = nullptr;
    std::vector<std::int32_t> candidates_;
};

// Indices of every tile whose state is 2 or more, in working-set order.
std::vector<std::int32_t> brokenTileIndices(const std::vector<TileRecord>& tiles);
void brokenTileIndices(const std::vector<TileRecord>& tiles, std::vector<std::int32_t>& out);
