/*
 * Picks the tiles to aim at by counting damaged and intact tiles in the neighbourhood that the
 * damage index calls for. The ratio of the two counts then goes through a test specific to that
 * index. TargetSelection keeps copies of the inputs of its last run and returns the stored list
 * while they still match. Broken tiles are listed by a separate pass over the records.
 */
#include "shot/targets.h"

#include <cstring>

#include "shot/index_lookup.h"

namespace {

// Damage index 2 uses the wide radius, 0 and 1 the narrow one. Null for another index or a
// position without a list, which the caller treats as no neighbours counted.
const std::vector<std::int32_t>* neighbourhoodFor(const TileNeighbourhoods& n, std::int32_t damageIndex,
                                                  std::size_t position) {
    const auto& lists = (damageIndex == 2) ? n.within1650 : n.within1000;
    if (damageIndex < 0 || damageIndex > 2 || position >= lists.size()) return nullptr;
    return &lists[position];
}

bool isCandidate(std::int32_t damageIndex, float ratio, std::int32_t state) {
    switch (damageIndex) {
        // Two damaged and four intact tiles give 0.5 and pass; three damaged and two intact give
        // 1.5 and fail.
        case 0: return ratio >= 0.34f && ratio < 1.4f && state == 0;
        case 1: return ratio >= 4.0f && state <= 2;
        case 2: return ratio >= 0.6f;
        default: return false;
    }
}

}  // namespace

void selectTargetTiles(const std::vector<TileRecord>& tiles, const std::vector<std::int32_t>& perimeterIndices,
                       std::int32_t damageIndex, const TileNeighbourhoods& neighbourhoods,
                       std::vector<std::int32_t>& candidates) {
    candidates.clear();
    const IndexLookup perimeter(perimeterIndices);
    for (std::size_t position = 0; position < tiles.size(); ++position) {
        const TileRecord& t = tiles[position];
        if (damageIndex == 0 && perimeter.contains(t.index)) continue;

        // Counted, not branched on: the states around a tile follow no pattern a predictor
        // could learn. A count converts to exactly the float the tally by ones would give.
        std::int32_t intactCount = 0;
        std::int32_t damagedCount = 0;
        if (const auto* around = neighbourhoodFor(neighbourhoods, damageIndex, position)) {
            for (std::int32_t u : *around) {
                // Neighbour indices are used as positions here, so one outside the working set is
                // skipped rather than read out of bounds.
                if (u < 0 || static_cast<std::size_t>(u) >= tiles.size()) continue;
                const std::int32_t state = tiles[static_cast<std::size_t>(u)].state;
                // A tile in state 2 or above adds to neither count, so it does not move the ratio.
                intactCount += state == 0 ? 1 : 0;
                damagedCount += state == 1 ? 1 : 0;
            }
        }
        // No intact tile counts as one, which avoids dividing by zero: five damaged and none
        // intact give 5, and none of either gives 0.
        const float intact = intactCount == 0 ? 1.0f : static_cast<float>(intactCount);
        const float ratio = static_cast<float>(damagedCount) / intact;

        if (t.state == 2) continue;
        if (isCandidate(damageIndex, ratio, t.state)) candidates.push_back(t.index);
    }
}

std::vector<std::int32_t> selectTargetTiles(const std::vector<TileRecord>& tiles,
                                            const std::vector<std::int32_t>& perimeterIndices,
                                            std::int32_t damageIndex, const TileNeighbourhoods& neighbourhoods) {
    std::vector<std::int32_t> candidates;
    selectTargetTiles(tiles, perimeterIndices, damageIndex, neighbourhoods, candidates);
    return candidates;
}

namespace {

template <class T>
bool sameBits(const std::vector<T>& a, const std::vector<T>& b) {
    // Comparing bytes needs a T that can be copied bytewise. The empty case is split off because
    // data() may then be null.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

}  // namespace

const std::vector<std::int32_t>& TargetSelection::select(const std::vector<TileRecord>& tiles,
                                                         const std::vector<std::int32_t>& perimeterIndices,
                                                         std::int32_t damageIndex,
                                                         const TileNeighbourhoods& neighbourhoods) {
    // The cheap comparisons come first, so the record bytes are compared only when index and
    // address already match.
    if (known_ && damageIndex == damageIndex_ && &neighbourhoods == neighbourhoods_ && sameBits(tiles, tiles_) &&
        sameBits(perimeterIndices, perimeterIndices_)) {
        return candidates_;
    }
    // Refills the buffer that earlier calls returned by reference, so a caller must copy the list
    // to keep it past a later selection.
    selectTargetTiles(tiles, perimeterIndices, damageIndex, neighbourhoods, candidates_);
    tiles_ = tiles;
    perimeterIndices_ = perimeterIndices;
    damageIndex_ = damageIndex;
    neighbourhoods_ = &neighbourhoods;
    known_ = true;
    return candidates_;
}

void brokenTileIndices(const std::vector<TileRecord>& tiles, std::vector<std::int32_t>& out) {
    out.clear();
    for (const TileRecord& t : tiles) {
        if (t.state >= 2) out.push_back(t.index);
    }
}

std::vector<std::int32_t> brokenTileIndices(const std::vector<TileRecord>& tiles) {
    std::vector<std::int32_t> out;
    brokenTileIndices(tiles, out);
    return out;
}
