// Records of the working half and the rule that matches platforms to them.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "arena/tile_tables.h"
#include "arena/working_set.h"

namespace {

// Checks that buildTileRecords turns a half's table of centres into records, and that
// applyPlatformState writes a state into each record whose centre lies closer than 100 units to a
// platform's location. Tests build a vector of records, feed it one or more locations, then
// inspect single records and often count those still Intact, so that a stray update elsewhere
// shows as well. Coordinates are compared as raw bits where the records must copy the table
// exactly.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// The flag selects the opposite half: true yields the orange tiles and false the blue ones.
std::vector<TileRecord> recordsFor(bool isBlueTeam) {
    const auto& table = halfTilesFor(isBlueTeam);
    return buildTileRecords(std::vector<Vector>(table.begin(), table.end()));
}

// Record i is {i, Intact} with the bits of table entry i.
void expectIntactCopyOf(const std::vector<TileRecord>& tiles,
                        const std::array<Vector, kTilesPerHalf>& table) {
    // A size mismatch must end the helper here, because the loop indexes both containers by the
    // table's size.
    ASSERT_EQ(tiles.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(tiles[i].index, static_cast<std::int32_t>(i));
        EXPECT_EQ(tiles[i].state, Intact);
        // Comparing bit patterns tells 0.0 from -0.0, which a float comparison would treat as
        // equal.
        EXPECT_EQ(bits(tiles[i].x), bits(table[i].X));
        EXPECT_EQ(bits(tiles[i].y), bits(table[i].Y));
    }
}

int countInState(const std::vector<TileRecord>& tiles, std::int32_t state) {
    int n = 0;
    for (const TileRecord& t : tiles) n += t.state == state;
    return n;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------------

TEST(TileRecords, OrangeHalfGivesSeventyIntactRecordsInTableOrder) {
    const std::vector<TileRecord> tiles = recordsFor(true);
    ASSERT_EQ(tiles.size(), 70u);
    // The literals pin the table itself; expectIntactCopyOf compares against the same table the
    // records came from and would not notice a changed entry.
    EXPECT_EQ(tiles.front(), (TileRecord{0, Intact, 4608.0f, 128.0f}));
    EXPECT_EQ(tiles.back(), (TileRecord{69, Intact, -2304.0f, 4117.4287f}));
    expectIntactCopyOf(tiles, orangeHalfTiles);
}

TEST(TileRecords, BlueHalfGivesSeventyIntactRecordsInTableOrder) {
    const std::vector<TileRecord> tiles = recordsFor(false);
    ASSERT_EQ(tiles.size(), 70u);
    EXPECT_EQ(tiles.front(), (TileRecord{0, Intact, 2304.0f, -4117.4287f}));
    // This Y sits two float steps from the -128 of record 66, so rounding or tidying the
    // coordinates would fail here.
    EXPECT_EQ(tiles.back(), (TileRecord{69, Intact, -4608.0f, -127.999985f}));
    EXPECT_EQ(tiles[66].y, -128.0f);
    expectIntactCopyOf(tiles, blueHalfTiles);
}

TEST(TileRecords, NoCentresGiveNoRecords) { EXPECT_TRUE(buildTileRecords({}).empty()); }

TEST(TileRecords, RebuildingGivesTheSameIntactRecords) {
    std::vector<TileRecord> tiles = recordsFor(true);
    applyPlatformState(tiles, orangeHalfTiles[10], Broken);
    EXPECT_EQ(tiles[10].state, Broken);
    // The rebuild replaces the whole vector, so the Broken state written to record 10 must not
    // survive in it.
    tiles = recordsFor(true);
    EXPECT_EQ(tiles, recordsFor(true));
    EXPECT_EQ(countInState(tiles, Intact), 70);
}

// ---------------------------------------------------------------------------------------------
// Platform matching
// ---------------------------------------------------------------------------------------------

TEST(PlatformState, PlatformAtATileCentreUpdatesOnlyThatTile) {
    std::vector<TileRecord> tiles = recordsFor(true);
    applyPlatformState(tiles, orangeHalfTiles[40], Damaged);
    EXPECT_EQ(tiles[40].state, Damaged);
    EXPECT_EQ(countInState(tiles, Intact), 69);
}

TEST(PlatformState, PlatformJustInsideOneHundredUnitsUpdatesTheTile) {
    std::vector<TileRecord> tiles = recordsFor(true);
    const Vector centre = orangeHalfTiles[20];
    // The offsets cover +X and then -Y, so both axes and both signs count. The second call also
    // shows that a new state overwrites the old one, even from Broken to Damaged.
    applyPlatformState(tiles, Vector(centre.X + 99.9f, centre.Y, 0.0f), Broken);
    EXPECT_EQ(tiles[20].state, Broken);
    applyPlatformState(tiles, Vector(centre.X, centre.Y - 99.9f, 0.0f), Damaged);
    EXPECT_EQ(tiles[20].state, Damaged);
}

TEST(PlatformState, PlatformAtExactlyOneHundredUnitsUpdatesNothing) {
    std::vector<TileRecord> tiles = recordsFor(true);
    const Vector centre = orangeHalfTiles[20];  // (-1152, 793.108): X + 100 is exact in float
    const Vector location(centre.X + 100.0f, centre.Y, 0.0f);
    // Confirms the premise first: the distance is exactly 100 with no rounding, so the next check
    // really tests that the limit itself is excluded.
    ASSERT_EQ(platformDistance(location, tiles[20]), 100.0);
    applyPlatformState(tiles, location, Broken);
    EXPECT_EQ(countInState(tiles, Intact), 70);
    // 60-80-0 and 0-60-80 triangles: exactly 100 in every combination of axes, Z included.
    applyPlatformState(tiles, Vector(centre.X + 60.0f, centre.Y, 80.0f), Broken);
    applyPlatformState(tiles, Vector(centre.X, centre.Y, 100.0f), Broken);
    EXPECT_EQ(countInState(tiles, Intact), 70);
}

TEST(PlatformState, PlatformAboveATileCentreUpdatesNothing) {
    std::vector<TileRecord> tiles = recordsFor(true);
    const Vector centre = orangeHalfTiles[33];
    // X and Y match the centre exactly, so only the height of 150 keeps the tile out of reach; a
    // distance that ignored Z would be 0 and match.
    applyPlatformState(tiles, Vector(centre.X, centre.Y, 150.0f), Broken);
    EXPECT_EQ(countInState(tiles, Intact), 70);
}

TEST(PlatformState, PlatformsOfTheOtherHalfChangeNoRecord) {
    std::vector<TileRecord> tiles = recordsFor(true);
    // The halves are too far apart to reach each other: orange entry 0 at Y 128 and blue entry 66
    // at Y -128 are already 256 apart on that axis alone.
    for (const Vector& location : blueHalfTiles) applyPlatformState(tiles, location, Broken);
    EXPECT_EQ(tiles, recordsFor(true));
}

TEST(PlatformState, DistanceSumsInDoubleFromTheFloatValues) {
    const TileRecord tile{0, Intact, 4608.0f, 128.0f};
    const Vector location(4609.5f, 127.25f, 3.0f);
    const double dy = 127.25 - 128.0;
    const double dx = 4609.5 - 4608.0;
    // The sum is 0.5625 + 2.25 + 9 = 11.8125, where 9 is the squared height above a tile at Z 0.
    // Exact equality holds only if the root keeps double precision.
    EXPECT_EQ(platformDistance(location, tile), std::sqrt(dy * dy + dx * dx + 9.0));
}

TEST(PlatformState, StateByteIsStoredUnmapped) {
    std::vector<TileRecord> tiles = recordsFor(false);
    // 255 is the largest byte value and none of the named states; it must come back as 255,
    // neither clamped nor read as -1.
    applyPlatformState(tiles, blueHalfTiles[5], 255);
    EXPECT_EQ(tiles[5].state, 255);
    applyPlatformState(tiles, blueHalfTiles[5], Intact);
    EXPECT_EQ(tiles[5].state, Intact);
}

TEST(PlatformState, MatchingDoesNotStopAtTheFirstRecord) {
    // Two records at the same centre both take the state.
    std::vector<TileRecord> tiles = {{0, Intact, 0.0f, 0.0f}, {1, Intact, 0.0f, 0.0f}};
    // The location is 10 units from both centres, so a loop that left after its first match would
    // leave record 1 Intact.
    applyPlatformState(tiles, Vector(10.0f, 0.0f, 0.0f), Damaged);
    EXPECT_EQ(tiles[0].state, Damaged);
    EXPECT_EQ(tiles[1].state, Damaged);
}

TEST(PlatformState, NonFiniteLocationsMatchNothing) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    std::vector<TileRecord> tiles = recordsFor(true);
    // A NaN coordinate makes the distance NaN, for which every ordered comparison is false. The
    // rule must therefore ask for "below 100"; skipping on "100 or more" would let NaN match every
    // tile.
    applyPlatformState(tiles, Vector(nan, 128.0f, 0.0f), Broken);
    applyPlatformState(tiles, Vector(4608.0f, 128.0f, nan), Broken);
    applyPlatformState(tiles, Vector(inf, 128.0f, 0.0f), Broken);
    applyPlatformState(tiles, Vector(-inf, -inf, inf), Broken);
    EXPECT_EQ(countInState(tiles, Intact), 70);
}

TEST(PlatformState, EmptyWorkingSetIsLeftEmpty) {
    std::vector<TileRecord> tiles;
    applyPlatformState(tiles, Vector(), Broken);
    EXPECT_TRUE(tiles.empty());
}
