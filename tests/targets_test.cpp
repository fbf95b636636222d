// Target selection over a working set: the ratio of damaged to intact tiles around each
// tile, the outline rule of a Normal ball, and the broken-tile list.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "arena/tile_tables.h"
#include "arena/working_set.h"
#include "shot/neighbourhoods.h"
#include "shot/targets.h"

namespace {

// The blue half, as the orange player attacks it.
class Targets : public ::testing::Test {
protected:
    void SetUp() override {
        tiles = buildTileRecords(std::vector<Vector>(blueHalfTiles.begin(), blueHalfTiles.end()));
        const auto& outline = perimeterIndicesFor(false);
        perimeter.assign(outline.begin(), outline.end());
        neighbourhoods = computeNeighbourhoods(tiles);
    }
    std::vector<std::int32_t> select(std::int32_t damageIndex) const {
        return selectTargetTiles(tiles, perimeter, damageIndex, neighbourhoods);
    }
    void setStates(std::initializer_list<std::int32_t> indices, std::int32_t state) {
        for (auto i : indices) tiles[static_cast<std::size_t>(i)].state = state;
    }
    static bool has(const std::vector<std::int32_t>& list, std::int32_t v) {
        return std::find(list.begin(), list.end(), v) != list.end();
    }

    std::vector<TileRecord> tiles;
    std::vector<std::int32_t> perimeter;
    TileNeighbourhoods neighbourhoods;
};

// Tile 30 of the blue half sits in row 3, well inside; its six neighbours are 29 and 31
// in its row, 20 and 21 in the row behind and 40 and 41 in the row ahead.
const std::vector<std::int32_t> kAround30 = {20, 21, 29, 31, 40, 41};

TEST_F(Targets, NeighbourhoodsHoldOneOrTwoRings) {
    std::vector<std::int32_t> expected = kAround30;
    expected.push_back(30);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(neighbourhoods.within1000[30], expected);
    EXPECT_EQ(neighbourhoods.within1650[30].size(), 19u);
}

TEST_F(Targets, AllIntactGivesNoCandidateInAnyState) {
    for (std::int32_t damageIndex : {0, 1, 2}) EXPECT_TRUE(select(damageIndex).empty()) << damageIndex;
}

TEST_F(Targets, OneDamagedTileIsTooLittleForANormalBall) {
    setStates({30}, Damaged);
    const auto candidates = select(0);
    for (std::int32_t n : kAround30) EXPECT_FALSE(has(candidates, n)) << n;  // ratio 1/6
    EXPECT_TRUE(candidates.empty());
}

TEST_F(Targets, ThreeDamagedOfSevenMakesANormalCandidate) {
    setStates({20, 21, 29}, Damaged);  // tile 30: three damaged, four intact: 0.75
    const auto candidates = select(0);
    EXPECT_TRUE(has(candidates, 30));
    EXPECT_TRUE(std::is_sorted(candidates.begin(), candidates.end()));
    for (std::int32_t c : candidates) EXPECT_EQ(tiles[static_cast<std::size_t>(c)].state, Intact);
}

TEST_F(Targets, NormalBallSkipsTheOutlineOfTheHalfButOthersDoNot) {
    // Tile 14 is the first tile of its row, on the outline.
    setStates({22, 23}, Damaged);  // its neighbours are 6, 13, 22 and 23
    EXPECT_FALSE(has(select(0), 14));
    EXPECT_TRUE(has(selectTargetTiles(tiles, {}, 0, neighbourhoods), 14));
}

TEST_F(Targets, ChargedBallNeedsFourTimesAsManyDamagedAsIntact) {
    setStates({20, 21, 29, 31}, Damaged);
    setStates({30, 40, 41}, Broken);  // tile 30: four damaged, none intact: intact counts as 1
    EXPECT_FALSE(has(select(1), 30)) << "a broken tile is never a candidate";
    tiles[30].state = Damaged;        // five damaged, none intact
    EXPECT_TRUE(has(select(1), 30));
    tiles[40].state = Intact;          // five damaged, one intact: 5 >= 4
    EXPECT_TRUE(has(select(1), 30));
    tiles[41].state = Intact;          // five damaged, two intact: 2.5
    EXPECT_FALSE(has(select(1), 30));
}

TEST_F(Targets, SuperChargedBallWeighsTwoRings) {
    // Seven damaged of nineteen around tile 30 is a ratio of 7/12, just short of 0.6;
    // eight of nineteen is 8/11.
    setStates({20, 21, 29, 31, 40, 41, 30}, Damaged);
    EXPECT_FALSE(has(select(2), 30));
    setStates({11}, Damaged);
    EXPECT_TRUE(has(select(2), 30));
}

TEST_F(Targets, OtherDamageIndicesSelectNothing) {
    setStates({20, 21, 29, 31, 40, 41, 30, 11, 12}, Damaged);
    for (std::int32_t damageIndex : {3, -1, 255}) EXPECT_TRUE(select(damageIndex).empty()) << damageIndex;
}

TEST_F(Targets, BrokenListCountsEveryStateOfTwoOrMore) {
    setStates({3}, Broken);
    setStates({9}, 7);
    setStates({12}, Damaged);
    EXPECT_EQ(brokenTileIndices(tiles), (std::vector<std::int32_t>{3, 9}));
}

}  // namespace
