/*
 * Holds the arena model to known numbers: where each half's floor tiles lie, which tile a point
 * falls on, which team attacks which half, and how damage opens a tile. Centres read from
 * tileCentres feed the later checks, so tileAt and Floor::isOpen are probed relative to the table
 * and depend on it being right.
 */
#include <gtest/gtest.h>

#include "sim/tests/support/case_name.h"

#include <cmath>
#include <set>
#include <string>

#include "sim/match/arena.h"

namespace sim {
namespace {

struct TableCase {
    friend void PrintTo(const TableCase& c, std::ostream* os) { *os << name(c); }
    static std::string name(const TableCase& c) { return (c.half == Half::Blue ? "Blue" : "Orange") + std::to_string(c.index); }
    Half half;
    int index;
    double x;
    double y;
};

class TileTable : public testing::TestWithParam<TableCase> {};

TEST_P(TileTable, ListsTheGamesCentresInTheOverlaysOrder) {
    const TableCase& c = GetParam();
    const TileCentre t = tileCentres(c.half)[std::size_t(c.index)];
    // X values are whole numbers and must match almost exactly; the expected Y values are rounded
    // decimals, hence the tolerance.
    EXPECT_DOUBLE_EQ(t.x, c.x);
    EXPECT_NEAR(t.y, c.y, 1e-3);
}

// Both tables run by increasing Y, so the blue half starts at its back wall.
INSTANTIATE_TEST_SUITE_P(Corners, TileTable,
                         testing::Values(TableCase{Half::Orange, 0, 4608.0, 128.0},
                                         TableCase{Half::Orange, 12, -4608.0, 128.0},
                                         TableCase{Half::Orange, 13, 4224.0, 793.108},
                                         TableCase{Half::Orange, 69, -2304.0, 4117.4287},
                                         TableCase{Half::Blue, 0, 2304.0, -4117.4287},
                                         TableCase{Half::Blue, 57, 4608.0, -128.0},
                                         TableCase{Half::Blue, 69, -4608.0, -128.0}),
                         [](const auto& c) { return TableCase::name(c.param); });

TEST(TileTable, HoldsSeventyDistinctTilesPerHalfOnTheirOwnSide) {
    for (Half half : {Half::Blue, Half::Orange}) {
        // Exact coordinate pairs go into the set, so a tile listed twice collapses into one entry
        // and the size falls short.
        std::set<std::pair<double, double>> seen;
        for (const TileCentre& t : tileCentres(half)) {
            seen.insert({t.x, t.y});
            EXPECT_EQ(halfAt(t.y), half);
        }
        EXPECT_EQ(seen.size(), std::size_t(kTilesPerHalf));
    }
}

struct LookupCase {
    friend void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    double dx, dy;   // offset from the centre of orange tile 40
    bool inside;
};

class TileLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(TileLookup, FindsTheTileUnderAPointByItsHexagon) {
    const LookupCase& c = GetParam();
    const TileCentre centre = tileCentres(Half::Orange)[40];
    const auto found = tileAt(Half::Orange, centre.x + c.dx, centre.y + c.dy);
    // Outside points only have to miss tile 40: a neighbour's index and an empty result both pass.
    if (c.inside) {
        EXPECT_EQ(found, 40);
    } else {
        EXPECT_NE(found, 40);
    }
}

// The flat sides lie 384 from the centre along X, half the 768 between row neighbours, which puts
// the top corner at 384 / cos 30° = 443.4. At dx 370 the slanted side is at 443.4 - 370 * tan 30°
// = 229.8, so dy 225 is inside and 240 outside.
INSTANTIATE_TEST_SUITE_P(
    Hexagon, TileLookup,
    testing::Values(LookupCase{"Centre", 0, 0, true}, LookupCase{"JustInsideFlatSide", 383.0, 0, true},
                    LookupCase{"JustOutsideFlatSide", 385.0, 0, false},
                    LookupCase{"JustBelowTopCorner", 0, 443.0, true},
                    LookupCase{"JustAboveTopCorner", 0, 444.0, false},
                    // Near the corner of the flat side the slanted sides cut in.
                    LookupCase{"InsideBesideSlantedSide", 370.0, 225.0, true},
                    LookupCase{"OutsideBeyondSlantedSide", 370.0, 240.0, false}),
    simtest::CaseName{});

TEST(TileLookup, NeighbouringTilesMeetWithoutAGap) {
    // Halfway between two neighbours in one row lies on one of them.
    const TileCentre a = tileCentres(Half::Orange)[40];
    const TileCentre b = tileCentres(Half::Orange)[41];
    // The midpoint is on the shared edge, so either index passes but an empty result does not.
    const double mx = (a.x + b.x) / 2, my = (a.y + b.y) / 2;
    const auto found = tileAt(Half::Orange, mx, my);
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(*found == 40 || *found == 41);
}

TEST(Teams, EachTeamAttacksTheOtherTeamsHalf) {
    EXPECT_EQ(halfAttackedBy(0), Half::Orange);
    EXPECT_EQ(halfAttackedBy(1), Half::Blue);
    EXPECT_EQ(halfAttackedBy(255), std::nullopt);
    EXPECT_EQ(teamAttacking(Half::Orange), 0);
    EXPECT_EQ(teamAttacking(Half::Blue), 1);
}

TEST(FloorState, DamageStepsFromIntactToBrokenAndStops) {
    Floor floor;
    // The third hit finds the tile already Broken and must not step past the last state.
    for (std::uint8_t expected : {Damaged, Broken, Broken}) {
        floor.damage(Half::Blue, 7);
        EXPECT_EQ(floor.state(Half::Blue, 7), expected);
    }
    EXPECT_EQ(floor.state(Half::Orange, 7), Intact);
    const TileCentre c = tileCentres(Half::Blue)[7];
    EXPECT_TRUE(floor.isOpen(c.x, c.y));
    // The mirrored point lies on the orange half, whose tile with that X was never damaged.
    EXPECT_FALSE(floor.isOpen(c.x, -c.y));
}

}  // namespace
}  // namespace sim
