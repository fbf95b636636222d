// Hexagon geometry: outline, boundary rules, neighbour probes, fill lines, lookups.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include "arena/hexagon.h"
#include "arena/tile_tables.h"
#include "arena/working_set.h"
#include "tests/support/special_values.h"

namespace {

using testhost::kInf;
using testhost::kNaN;

// Comparing raw bits is stricter than comparing floats: it tells -0.0 from +0.0, which == treats
// as equal, and it catches a difference of one rounding step.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Copies the fixed table into a vector of centres and builds the records in that order. Tests
// below rely on a tile's position in this vector matching its index.
std::vector<TileRecord> recordsFor(bool isBlueTeam) {
    const auto& table = halfTilesFor(isBlueTeam);
    return buildTileRecords(std::vector<Vector>(table.begin(), table.end()));
}

// Index of the first tile of each row, for both halves.
bool isRowStart(bool orangeHalf, std::int32_t index) {
    // The gaps between starts are the row lengths: 13, 12, 11, 10, 9, 8 here and 7, 8, 9, 10, 11,
    // 12 for blue, so the two halves taper in opposite directions and need separate lists.
    static constexpr std::array<int, 7> orange = {0, 13, 25, 36, 46, 55, 63};
    static constexpr std::array<int, 7> blue = {0, 7, 15, 24, 34, 45, 57};
    const auto& starts = orangeHalf ? orange : blue;
    return std::find(starts.begin(), starts.end(), index) != starts.end();
}

// Each TEST_P on this fixture runs once per half. The parameter is set before the fixture is
// constructed, so the member initializer below can already call GetParam().
class BothHalves : public testing::TestWithParam<bool> {
protected:
    // GetParam() is isBlueTeam: true works on the orange half.
    std::vector<TileRecord> tiles = recordsFor(GetParam());
};

// GoogleTest accepts only unique names made of letters, digits and underscores here, so the half
// is spelled out as one word.
std::string halfName(const testing::TestParamInfo<bool>& info) {
    return info.param ? "OrangeHalf" : "BlueHalf";
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Constants and outline
// ---------------------------------------------------------------------------------------------

TEST(HexagonConstants, HaveTheirExactBitPatterns) {
    // Patterns pin the constants to the last bit, since the boundary and fill tests below compare
    // results exactly. For example, 0x43C00000 is 384.0, 0x43DD8000 is 443.0 and 0x43C08000 is
    // 385.0.
    EXPECT_EQ(bits(kHexHalfWidth), 0x43C00000u);
    EXPECT_EQ(bits(kHexSideHalfHeight), 0x435DB333u);
    EXPECT_EQ(bits(kHexVertexDistance), 0x43DDB47Bu);
    EXPECT_EQ(bits(kNeighbourDistance), 0x44400000u);
    EXPECT_EQ(bits(kFillHeight), 0x445DB47Bu);
    EXPECT_EQ(bits(kFillStartOffset), 0x43DD8000u);
    EXPECT_EQ(bits(kFillSlopeDivisor), 0x435DB47Bu);
    EXPECT_EQ(bits(kFillBandHalfWidth), 0x43C08000u);
    // These constants have no exact binary form. Checking that the decimal literals round to the
    // same floats lets later tests write 221.7f or 443.41f in place of the names.
    EXPECT_EQ(kHexSideHalfHeight, 221.7f);
    EXPECT_EQ(kHexVertexDistance, 443.41f);
    EXPECT_EQ(kFillHeight, 886.82f);
    EXPECT_EQ(kFillSlopeDivisor, 221.705f);
}

TEST(HexagonConstants, NeighbourAnglesAreKPiOverThreeRoundedToFloat) {
    for (int k = 0; k < 6; ++k) {
        // The angle is worked out in double and narrowed once at the end. Doing the steps in float
        // would round more than once and could miss the expected bits.
        EXPECT_EQ(bits(kNeighbourAngles[k]), bits(static_cast<float>(k * std::numbers::pi / 3.0)))
            << k;
    }
    EXPECT_EQ(kNeighbourAngles[3], 3.1415927f);
    EXPECT_EQ(kNeighbourAngles[5], 5.2359877f);
}

// The position in the array is part of the contract: 0 is the right flat side, 1 upper right, 2
// upper left, 3 the left flat side, 4 lower left and 5 lower right. Later tests pick sides by
// these numbers.
TEST(BuildHexagon, SidesRunCounterClockwiseFromTheLowerRightCorner) {
    const TileRecord tile{0, Intact, 4608.0f, 128.0f};
    const float x = tile.x;
    const float y = tile.y;
    const Hexagon expected = {
        Segment{{x + 384.0f, y - 221.7f, 0}, {x + 384.0f, y + 221.7f, 0}},
        Segment{{x + 384.0f, y + 221.7f, 0}, {x, y + 443.41f, 0}},
        Segment{{x, y + 443.41f, 0}, {x - 384.0f, y + 221.7f, 0}},
        Segment{{x - 384.0f, y + 221.7f, 0}, {x - 384.0f, y - 221.7f, 0}},
        Segment{{x - 384.0f, y - 221.7f, 0}, {x, y - 443.41f, 0}},
        Segment{{x, y - 443.41f, 0}, {x + 384.0f, y - 221.7f, 0}},
    };
    EXPECT_EQ(buildHexagon(tile), expected);
}

TEST_P(BothHalves, EachSideEndsWhereTheNextStarts) {
    for (const TileRecord& tile : tiles) {
        const Hexagon hexagon = buildHexagon(tile);
        for (int k = 0; k < 6; ++k) {
            // Equality is exact because both sides must hold the same rounded corner. If the two
            // copies differed, there would be a small gap or overlap in the outline at that
            // height.
            EXPECT_EQ(hexagon[k].end, hexagon[(k + 1) % 6].start) << tile.index << " side " << k;
            EXPECT_EQ(hexagon[k].start.Z, 0.0f);
        }
    }
}

TEST_P(BothHalves, VectorFormIgnoresZAndMatchesTheRecordForm) {
    for (const TileRecord& tile : tiles) {
        const Hexagon fromRecord = buildHexagon(tile);
        EXPECT_EQ(buildHexagon(Vector(tile.x, tile.y, 250.0f)), fromRecord) << tile.index;
        EXPECT_EQ(buildHexagon(Vector(tile.x, tile.y, 0.0f)), fromRecord) << tile.index;
        const Hexagon high = buildHexagon(Vector(tile.x, tile.y, 250.0f));
        for (const Segment& side : high) {
            // The bit check demands +0.0, whereas the comparison with fromRecord would also accept
            // -0.0.
            EXPECT_EQ(bits(side.start.Z), 0u);
            EXPECT_EQ(bits(side.end.Z), 0u);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Point in hexagon
// ---------------------------------------------------------------------------------------------

TEST_P(BothHalves, CentreAndRightFlatSideAreInsideLeftFlatSideIsNot) {
    for (const TileRecord& tile : tiles) {
        const Hexagon hexagon = buildHexagon(tile);
        SCOPED_TRACE(tile.index);
        EXPECT_TRUE(isInsideHexagon(Vector(tile.x, tile.y, 0), hexagon));
        // The outline is half open: a point on the right flat side belongs to the tile, one on the
        // left does not. Tiles that share a side therefore never both claim it.
        EXPECT_TRUE(isInsideHexagon(Vector(tile.x + 384.0f, tile.y, 0), hexagon));
        EXPECT_FALSE(isInsideHexagon(Vector(tile.x - 384.0f, tile.y, 0), hexagon));
        EXPECT_FALSE(isInsideHexagon(Vector(tile.x + 384.01f, tile.y, 0), hexagon));
        // One hundredth inside the left side is enough to count again, so only the side itself is
        // excluded, not a strip next to it.
        EXPECT_TRUE(isInsideHexagon(Vector(tile.x - 383.99f, tile.y, 0), hexagon));
    }
}

TEST_P(BothHalves, RightCornersAreInsideLeftCornersAndBottomCornerAreNot) {
    for (const TileRecord& tile : tiles) {
        const Hexagon hexagon = buildHexagon(tile);
        const float right = tile.x + 384.0f;
        const float left = tile.x - 384.0f;
        // The closest float beyond the left side, to show that the left corners do not let in a
        // point just outside them.
        const float justLeft = std::nextafter(left, -kInf);
        SCOPED_TRACE(tile.index);
        // These are the heights where a flat side meets a slanted one. A horizontal line through
        // such a corner touches two sides at once, so this is where a crossing could be counted
        // twice or missed.
        for (const float y : {tile.y + 221.7f, tile.y - 221.7f}) {
            EXPECT_TRUE(isInsideHexagon(Vector(right, y, 0), hexagon));
            EXPECT_FALSE(isInsideHexagon(Vector(left, y, 0), hexagon));
            EXPECT_FALSE(isInsideHexagon(Vector(justLeft, y, 0), hexagon));
        }
        EXPECT_FALSE(isInsideHexagon(Vector(tile.x, tile.y - 443.41f, 0), hexagon));
    }
}

TEST_P(BothHalves, SlantedSideCrossingsFollowTheCrossingFormulaInItsOrder) {
    // A point placed exactly where the crossing formula puts a slanted side is inside on the
    // right sides (1, 5) and outside on the left sides (2, 4); another evaluation order of the
    // same formula rounds differently for some of these points.
    for (const TileRecord& tile : tiles) {
        const Hexagon hexagon = buildHexagon(tile);
        // Only the slanted sides are used; the flat sides 0 and 3 have x2 equal to x1 and their
        // own test above.
        for (const int k : {1, 2, 4, 5}) {
            const Segment& side = hexagon[k];
            const float x1 = side.start.X, y1 = side.start.Y;
            const float x2 = side.end.X, y2 = side.end.Y;
            // t stops short of 0 and 64 because those are the corners, which follow their own
            // rules. Dividing by 64 is exact in binary, so the fraction itself adds no rounding.
            for (int t = 1; t < 64; ++t) {
                const float py = y1 + (y2 - y1) * (static_cast<float>(t) / 64.0f);
                // The product is taken before the division, and x1 is added last. Keep this order
                // the same as in isInsideHexagon, or xc may land one float to either side of the
                // crossing it computes.
                const float xc = ((x2 - x1) * (py - y1)) / (y2 - y1) + x1;
                EXPECT_EQ(isInsideHexagon(Vector(xc, py, 0), hexagon), k == 1 || k == 5)
                    << "tile " << tile.index << " side " << k << " t " << t;
            }
        }
    }
}

TEST(IsInsideHexagon, ZOfThePointIsIgnored) {
    const Hexagon hexagon = buildHexagon(Vector(0, 0, 0));
    EXPECT_TRUE(isInsideHexagon(Vector(100.0f, 100.0f, 5000.0f), hexagon));
    // At x = 0 the top corner is at 443.41, so 443.0 is just inside and 443.5 in the next check is
    // just outside.
    EXPECT_TRUE(isInsideHexagon(Vector(0.0f, 443.0f, -5000.0f), hexagon));
    EXPECT_FALSE(isInsideHexagon(Vector(0.0f, 443.5f, 0.0f), hexagon));
    // The point is within 384 in x and 443.41 in y, so a bounding box would accept it. At x = 300
    // the upper right side is at about y = 270, well below 400.
    EXPECT_FALSE(isInsideHexagon(Vector(300.0f, 400.0f, 0.0f), hexagon));  // beyond a slanted side
}

TEST(IsInsideHexagon, NonFinitePointsAndCentresAreNeverInside) {
    const Hexagon hexagon = buildHexagon(Vector(0, 0, 0));
    EXPECT_FALSE(isInsideHexagon(Vector(kNaN, 0, 0), hexagon));
    EXPECT_FALSE(isInsideHexagon(Vector(0, kNaN, 0), hexagon));
    EXPECT_FALSE(isInsideHexagon(Vector(kInf, 0, 0), hexagon));
    EXPECT_FALSE(isInsideHexagon(Vector(-kInf, 0, 0), hexagon));
    EXPECT_FALSE(isInsideHexagon(Vector(0, kInf, 0), hexagon));
    EXPECT_FALSE(isInsideHexagon(Vector(0, 0, 0), buildHexagon(Vector(kNaN, kNaN, 0))));
    EXPECT_FALSE(isInsideHexagon(Vector(0, 0, 0), buildHexagon(Vector(kInf, 0, 0))));
    // Even a point equal to the centre is outside when the centre is infinite, because adding
    // finite corner offsets to infinity leaves no outline to be inside of.
    EXPECT_FALSE(isInsideHexagon(Vector(kInf, kInf, 0), buildHexagon(Vector(kInf, kInf, 0))));
}

// The midpoint lies on the side two neighbours share: the left side of the larger x and the right
// side of the smaller. The half-open rule gives it to exactly one of them, so findTile has a
// single answer.
TEST_P(BothHalves, MidwayBetweenRowNeighboursBelongsOnlyToTheSmallerX) {
    for (std::size_t i = 0; i + 1 < tiles.size(); ++i) {
        const TileRecord& larger = tiles[i];
        const TileRecord& smaller = tiles[i + 1];
        // Rows are stored one after another with x falling inside each, so consecutive records can
        // also be the end of one row and the start of the next. Their y values differ, and such
        // pairs share no flat side.
        if (std::abs(larger.y - smaller.y) > 1.0f) continue;  // not in one row
        const Vector midway((larger.x + smaller.x) * 0.5f, larger.y, 0);
        SCOPED_TRACE(i);
        EXPECT_FALSE(isInsideHexagon(midway, buildHexagon(larger)));
        EXPECT_TRUE(isInsideHexagon(midway, buildHexagon(smaller)));
        EXPECT_EQ(findTile(tiles, midway), std::optional<std::size_t>(i + 1));
    }
}

// ---------------------------------------------------------------------------------------------
// Lookups
// ---------------------------------------------------------------------------------------------

TEST_P(BothHalves, EveryCentreFindsItsOwnTile) {
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        EXPECT_EQ(findTile(tiles, Vector(tiles[i].x, tiles[i].y, 40.0f)),
                  std::optional<std::size_t>(i));
    }
}

TEST(FindTile, OverlapGoesToTheFirstTileInStoredOrder) {
    const std::vector<TileRecord> tiles = {{0, Intact, 0, 0}, {1, Intact, 100.0f, 0}};
    // The hexagons span x from -384 to 384 and from -284 to 484, so x = 50 is inside both and only
    // the stored order decides.
    EXPECT_EQ(findTile(tiles, Vector(50.0f, 0, 0)), std::optional<std::size_t>(0));
    const std::vector<TileRecord> swapped = {tiles[1], tiles[0]};
    // The record now in front has index 1, yet the answer is still 0: findTile returns a position
    // in the vector, not the record's index field.
    EXPECT_EQ(findTile(swapped, Vector(50.0f, 0, 0)), std::optional<std::size_t>(0));
}

TEST(FindTile, MissesGiveNoResult) {
    const std::vector<TileRecord> tiles = recordsFor(true);
    // An empty set is a plain miss, even for a point that is a real tile centre.
    EXPECT_EQ(findTile({}, Vector(4608.0f, 128.0f, 0)), std::nullopt);
    EXPECT_EQ(findTile(tiles, Vector(0, -1000.0f, 0)), std::nullopt);  // the other half
    EXPECT_EQ(findTile(tiles, Vector(9000.0f, 128.0f, 0)), std::nullopt);
    EXPECT_EQ(findTile(tiles, Vector(kNaN, kNaN, kNaN)), std::nullopt);
    EXPECT_EQ(findTile(tiles, Vector(kInf, 128.0f, 0)), std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// Neighbour probes
// ---------------------------------------------------------------------------------------------

TEST_P(BothHalves, ProbeZeroIsExactlyOneSpacingTowardsPlusX) {
    for (const TileRecord& tile : tiles) {
        const std::array<Vector, 6> probes = neighbourCentres(tile);
        // Angle 0 has cosine 1 and sine 0 exactly, so this probe has no rounding from the
        // trigonometry and can be compared bit for bit with centre plus 768.
        EXPECT_EQ(bits(probes[0].X), bits(tile.x + 768.0f)) << tile.index;
        EXPECT_EQ(bits(probes[0].Y), bits(tile.y)) << tile.index;
        for (const Vector& probe : probes) EXPECT_EQ(bits(probe.Z), 0u);
    }
}

TEST_P(BothHalves, ProbeZeroLiesInThePreviousTileOfTheRow) {
    for (const TileRecord& tile : tiles) {
        // Since x falls along a row, the neighbour towards +X is the one stored just before. In
        // the orange half tile 14 finds 13, while 13 starts a row and finds nothing.
        const std::optional<std::size_t> hit = findTile(tiles, neighbourCentres(tile)[0]);
        if (isRowStart(GetParam(), tile.index)) {
            EXPECT_EQ(hit, std::nullopt) << tile.index;
        } else {
            // Index 0 is a row start in both lists, so the subtraction here never gives a negative
            // number to convert.
            EXPECT_EQ(hit, std::optional<std::size_t>(tile.index - 1)) << tile.index;
        }
    }
}

TEST(NeighbourCentres, ProbesAreSevenSixtyEightTimesFloatTrigPlusCentre) {
    const TileRecord tile{14, Intact, 3456.0f, 793.108f};
    const std::array<Vector, 6> probes = neighbourCentres(tile);
    for (int k = 0; k < 6; ++k) {
        const float angle = static_cast<float>(k * std::numbers::pi / 3.0);
        // With a float argument, std::cos and std::sin use their float overloads, so the product
        // is rounded in float too. The centre is added last, as a separate rounding.
        const float offsetX = 768.0f * std::cos(angle);
        const float offsetY = 768.0f * std::sin(angle);
        EXPECT_EQ(bits(probes[k].X), bits(offsetX + tile.x)) << k;
        EXPECT_EQ(bits(probes[k].Y), bits(offsetY + tile.y)) << k;
    }
    // The cosine of the float nearest pi rounds to exactly -1, giving 2688. Only X is exact: the
    // sine there is about -8.7e-8, and 768 times that is enough to move Y by one float step.
    EXPECT_EQ(probes[3].X, 3456.0f - 768.0f);
}

// NaN carries through the sum into every probe, and findTile reports NaN points as misses, so a
// tile with such a centre ends up without neighbours.
TEST(NeighbourCentres, NaNCentreGivesNaNProbes) {
    const std::array<Vector, 6> probes = neighbourCentres(TileRecord{0, Intact, kNaN, kNaN});
    for (const Vector& probe : probes) {
        EXPECT_TRUE(std::isnan(probe.X));
        EXPECT_TRUE(std::isnan(probe.Y));
    }
}

TEST_P(BothHalves, NeighbourTableEqualsFindTileOnEveryProbe) {
    const std::vector<std::array<std::int32_t, 6>> table = neighbourTable(tiles);
    // The loop below indexes both containers with i, so a size mismatch must stop the test here.
    ASSERT_EQ(table.size(), tiles.size());
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const std::array<Vector, 6> probes = neighbourCentres(tiles[i]);
        for (int k = 0; k < 6; ++k) {
            const std::optional<std::size_t> hit = findTile(tiles, probes[k]);
            // The table stores -1 where findTile has no result. Its entries are positions in the
            // given vector, like findTile's own results.
            EXPECT_EQ(table[i][k], hit ? static_cast<std::int32_t>(*hit) : -1)
                << "tile " << i << " probe " << k;
        }
    }
}

// Checks two independent sources against each other: the fixed perimeter list and the neighbours
// found by geometry. A tile must be on the list exactly when at least one of its probes misses.
TEST_P(BothHalves, InnerTilesHaveSixNeighboursAndOutlineTilesFewer) {
    const std::vector<std::array<std::int32_t, 6>> table = neighbourTable(tiles);
    const auto& outline = perimeterIndicesFor(GetParam());
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const bool onOutline =
            std::find(outline.begin(), outline.end(), static_cast<std::int32_t>(i)) !=
            outline.end();
        const auto missing = std::count(table[i].begin(), table[i].end(), -1);
        EXPECT_EQ(missing > 0, onOutline) << i;
        for (std::int32_t n : table[i]) {
            // A probe lies 768 from the centre, beyond the farthest corner at 443.41, so it cannot
            // fall back into its own tile.
            EXPECT_NE(n, static_cast<std::int32_t>(i));  // never the tile itself
        }
    }
}

TEST(NeighbourTable, EmptySetGivesEmptyTable) { EXPECT_TRUE(neighbourTable({}).empty()); }

// ---------------------------------------------------------------------------------------------
// Fill lines
// ---------------------------------------------------------------------------------------------

TEST(HexagonFillLines, OneLineIsTheBottomCornerStub) {
    const Vector centre(4608.0f, 128.0f, 0);
    const std::vector<Segment> lines = hexagonFillLines(centre, 1);
    ASSERT_EQ(lines.size(), 1u);
    // The first line starts 443 below the centre, here at -315. No height has been climbed yet, so
    // its half-width is 0 and only the margin of 1 at each end remains.
    const float y = 128.0f - 443.0f;
    EXPECT_EQ(lines[0], (Segment{{4608.0f - 1.0f, y, 0}, {4608.0f + 1.0f, y, 0}}));
}

TEST(HexagonFillLines, SecondOfTwoLinesSpansTheMiddleBand) {
    const Vector centre(-2304.0f, -4117.4287f, 0);
    const std::vector<Segment> lines = hexagonFillLines(centre, 2);
    ASSERT_EQ(lines.size(), 2u);
    const float y0 = centre.Y - 443.0f;
    // The step is 886.82 / 2 = 443.41, which puts the second line about 0.41 above the centre.
    // That is between the two flat-side corners, so it gets the full 384 plus the margin of 1.
    const float y1 = y0 + 443.41f;
    EXPECT_EQ(lines[0], (Segment{{centre.X - 1.0f, y0, 0}, {centre.X + 1.0f, y0, 0}}));
    EXPECT_EQ(lines[1], (Segment{{centre.X - 385.0f, y1, 0}, {centre.X + 385.0f, y1, 0}}));
}

TEST(HexagonFillLines, LastOfFourLinesUsesTheUpperCornerWidth) {
    const Vector centre(0, 0, 0);
    const std::vector<Segment> lines = hexagonFillLines(centre, 4);
    ASSERT_EQ(lines.size(), 4u);
    const float step = 886.82f / 4.0f;
    float y = -443.0f;
    // The steps are added one at a time, as the code does. The heights run about -443, -221.295,
    // 0.41 and 222.115, so only the last passes the upper corner at 221.7.
    for (int i = 0; i < 3; ++i) y = y + step;
    ASSERT_GT(y, 221.7f);
    // In the upper part the width comes from the height still left: 886.82 - 3 * 221.705 leaves
    // about 221.705, so h is about 384.
    const float h = (((886.82f - 3.0f * step) / 221.705f) * 768.0f) * 0.5f;
    EXPECT_EQ(lines[3], (Segment{{(0.0f - h) - 1.0f, y, 0}, {(h + 0.0f) + 1.0f, y, 0}}));
    EXPECT_EQ(lines[1].start.X, -385.0f);  // y just above lowBreak: middle band
    EXPECT_EQ(lines[2].end.X, 385.0f);
}

TEST(HexagonFillLines, LineHeightsAreAccumulatedBottomToTop) {
    const Vector centre(1536.0f, 2788.429f, 77.0f);
    const std::int32_t count = 37;
    const std::vector<Segment> lines = hexagonFillLines(centre, count);
    ASSERT_EQ(lines.size(), 37u);
    const float step = 886.82f / 37.0f;
    float y = centre.Y - 443.0f;
    for (const Segment& line : lines) {
        // Bits are compared because repeated addition and base plus i * step can round
        // differently; replacing one with the other would change the heights.
        EXPECT_EQ(bits(line.start.Y), bits(y));
        EXPECT_EQ(bits(line.end.Y), bits(y));
        EXPECT_EQ(line.start.Z, 0.0f);
        EXPECT_EQ(line.end.Z, 0.0f);
        EXPECT_LE(line.start.X, line.end.X);
        EXPECT_GE(line.start.X, centre.X - 385.0f);
        EXPECT_LE(line.end.X, centre.X + 385.0f);
        y = y + step;
    }
}

// The width cases use strict comparisons, so a height equal to the break matches neither the lower
// part nor the middle band, and the ends from the line before stay in force.
TEST(HexagonFillLines, ALineExactlyAtLowBreakReusesThePreviousEnds) {
    // With this centre and count, line 297 lands exactly on Y - 221.7 (found by search).
    const Vector centre(2304.0f, -4117.4287f, 0);
    const std::vector<Segment> lines = hexagonFillLines(centre, 1190);
    ASSERT_EQ(lines.size(), 1190u);
    // The checks below mean nothing unless the line hits the break. Rounding brings it there:
    // floats are 1/2048 apart at this height, so the step of about 0.745227 adds as 1526/2048, or
    // about 0.745117.
    ASSERT_EQ(lines[297].start.Y, centre.Y - 221.7f);
    EXPECT_EQ(lines[297].start.X, lines[296].start.X);
    EXPECT_EQ(lines[297].end.X, lines[296].end.X);
    EXPECT_NE(lines[297].start.X, centre.X - 385.0f);
    EXPECT_EQ(lines[298].start.X, centre.X - 385.0f);
}

// Neighbouring floats are 1024 apart at this size, so subtracting 443 changes nothing and the very
// first line sits on the break. With no earlier line to copy, both ends stay at x = 0, not near
// the centre's 5.
TEST(HexagonFillLines, AFirstLineAtLowBreakKeepsTheInitialZeroEnds) {
    // At |Y| = 1e10 both Y - 443 and Y - 221.7 round to Y.
    const std::vector<Segment> lines = hexagonFillLines(Vector(5.0f, 1e10f, 0), 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], (Segment{{0, 1e10f, 0}, {0, 1e10f, 0}}));
}

TEST(HexagonFillLines, ZeroOrNegativeCountGivesNoLines) {
    // The smallest int32 is included because it cannot be negated and would become a huge size if
    // converted to unsigned.
    for (std::int32_t count : {0, -1, -7, std::numeric_limits<std::int32_t>::min()}) {
        EXPECT_TRUE(hexagonFillLines(Vector(0, 0, 0), count).empty()) << count;
    }
}

TEST(HexagonFillLines, BufferFormClearsAndMatchesTheVectorForm) {
    std::vector<Segment> buffer(5, Segment{{1, 2, 3}, {4, 5, 6}});
    // The counts go up and down on purpose, with the buffer carried over from call to call: 300
    // followed by 0, -3 and 7 would expose lines left behind by a longer run.
    for (std::int32_t count : {1, 2, 3, 10, 64, 300, 0, -3, 7}) {
        const Vector centre(-768.0f, 1458.2148f, 9.0f);
        hexagonFillLines(centre, count, buffer);
        EXPECT_EQ(buffer, hexagonFillLines(centre, count)) << count;
    }
    EXPECT_EQ(buffer.size(), 7u);
}

TEST(HexagonFillLines, CountAboveTheReserveCapStillGivesEveryLine) {
    // More than four times the cap, so the vector has to grow past what was reserved. The cap
    // limits the memory set aside up front, not the number of lines.
    const std::int32_t count = static_cast<std::int32_t>(kFillLinesReserveCap) * 4 + 3;
    EXPECT_EQ(hexagonFillLines(Vector(0, 0, 0), count).size(), static_cast<std::size_t>(count));
}

TEST(HexagonFillLines, NaNCentreGivesLinesWithNaNHeights) {
    const std::vector<Segment> lines = hexagonFillLines(Vector(kNaN, kNaN, 0), 3);
    ASSERT_EQ(lines.size(), 3u);
    // The loop runs on the count and not on the height, so NaN heights neither end it early nor
    // keep it going.
    for (const Segment& line : lines) EXPECT_TRUE(std::isnan(line.start.Y));
}

// testing::Bool() supplies false and true, so each test above runs for the blue half and for the
// orange half.
INSTANTIATE_TEST_SUITE_P(Arena, BothHalves, testing::Bool(), halfName);
