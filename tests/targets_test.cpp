// Target selection over a working set: the ratio of damaged to intact tiles around each
// tile, the outline rule of a Normal ball, and the broken-tile list.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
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

TEST_F(Targets, OutlineIndicesBeyondAnyHalfAreStillLookedUp) {
    // A record numbered far beyond a half's tiles, and outline lists holding such numbers:
    // the outline is matched by number, whatever the number.
    setStates({22, 23}, Damaged);
    tiles[14].index = 300;
    EXPECT_FALSE(has(selectTargetTiles(tiles, {-1, 300}, 0, neighbourhoods), 300));
    EXPECT_TRUE(has(selectTargetTiles(tiles, {-1, 14, 299}, 0, neighbourhoods), 300));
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

TEST_F(Targets, RememberedSelectionFollowsEveryChangeOfWhatItDependsOn) {
    // Each step changes one thing the selection depends on (or nothing), and the remembered
    // selection must then be what a fresh one gives. The steps marked as changing the
    // candidates do change them, so a selection kept too long would show.
    setStates({20, 21, 29, 31, 40, 41}, Damaged);
    // The same tiles with the one-ring lists standing in for the two-ring ones.
    TileNeighbourhoods other = neighbourhoods;
    other.within1000 = neighbourhoods.within1650;
    const TileNeighbourhoods* around = &neighbourhoods;
    std::int32_t damageIndex = 1;
    struct Step {
        const char* name;
        bool changesCandidates;
        std::function<void()> change;
    };
    const std::vector<Step> steps = {
        {"first selection", true, [] {}},
        {"nothing changed", false, [] {}},
        {"a neighbour mended", true, [&] { setStates({20}, Intact); }},
        {"a neighbour damaged", true, [&] { setStates({20}, Damaged); }},
        {"the tile broken", true, [&] { setStates({30}, Broken); }},
        {"the damage index", true, [&] { damageIndex = 0; }},
        {"the outline", true, [&] { perimeter.assign({12, 19}); }},
        {"the outline emptied", true, [&] { perimeter.clear(); }},
        {"a tile moved", false, [&] { tiles[5].x += 1.0f; }},
        {"other neighbourhoods", true, [&] { around = &other; }},
        {"no tiles", true, [&] { tiles.clear(); }},
    };
    TargetSelection remembered;
    std::vector<std::int32_t> before;
    for (const Step& step : steps) {
        step.change();
        const std::vector<std::int32_t> fresh = selectTargetTiles(tiles, perimeter, damageIndex, *around);
        EXPECT_EQ(remembered.select(tiles, perimeter, damageIndex, *around), fresh) << step.name;
        if (step.changesCandidates) {
            EXPECT_NE(fresh, before) << step.name;
        }
        before = fresh;
    }
}

// Each charge state's ratio limit on the value itself or on the nearest ratio a neighbourhood
// can make either side of it. Tile 30 has `self` for its state; its neighbours (the other six
// within 1000, or the other eighteen within 1650 for a Super Charged ball) are damaged, intact
// and broken in the numbers given, in the order of the neighbourhood's list.
struct RatioCase {
    friend void PrintTo(const RatioCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    std::int32_t damageIndex;
    std::int32_t self;
    int damaged, intact, broken;
    bool candidate;
};

class RatioLimit : public Targets, public ::testing::WithParamInterface<RatioCase> {};

TEST_P(RatioLimit, DecidesWhetherTheTileIsACandidate) {
    const RatioCase& c = GetParam();
    const auto& around = c.damageIndex == 2 ? neighbourhoods.within1650[30] : neighbourhoods.within1000[30];
    ASSERT_EQ(static_cast<int>(around.size()) - 1, c.damaged + c.intact + c.broken);
    int placed = 0;
    for (const std::int32_t n : around) {
        if (n == 30) continue;
        const std::int32_t state = placed < c.damaged ? Damaged : placed < c.damaged + c.intact ? Intact : Broken;
        tiles[static_cast<std::size_t>(n)].state = state;
        ++placed;
    }
    tiles[30].state = c.self;
    EXPECT_EQ(has(select(c.damageIndex), 30), c.candidate);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, RatioLimit,
    ::testing::Values(RatioCase{"NormalOneThirdIsBelow034", 0, Intact, 1, 2, 3, false},
                      RatioCase{"NormalOneHalf", 0, Intact, 1, 1, 4, true},
                      RatioCase{"NormalFourThirdsIsBelow14", 0, Intact, 4, 2, 0, true},
                      RatioCase{"NormalThreeHalvesIsAbove14", 0, Intact, 3, 1, 2, false},
                      RatioCase{"NormalNeedsAnIntactTile", 0, Damaged, 1, 2, 3, false},
                      RatioCase{"ChargedExactlyFour", 1, Damaged, 3, 1, 2, true},
                      RatioCase{"ChargedThree", 1, Damaged, 2, 1, 3, false},
                      RatioCase{"SuperChargedExactly06", 2, Damaged, 5, 10, 3, true},
                      RatioCase{"SuperChargedOneHalf", 2, Damaged, 4, 10, 4, false}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
