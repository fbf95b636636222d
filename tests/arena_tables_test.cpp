// The tile tables and the perimeter lists, checked to the bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <set>

#include "arena/tile_tables.h"

namespace {

// Used where == is too weak: it calls -0.0f and 0.0f equal, and the tables store negative zeros on
// purpose of their layout.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// |Y| bits of rows 0 … 6, as the tables store them.
constexpr std::array<std::uint32_t, 7> kRowYBits = {0x43000000u, 0x444646E9u, 0x44B646E0u,
                                                    0x4504B527u, 0x452E46DDu, 0x4557C527u,
                                                    0x4580AB6Eu};
constexpr std::array<int, 7> kOrangeRowStart = {0, 13, 25, 36, 46, 55, 63};
// Both lists are indexed by row counted from the centre line. The blue table is stored from the
// back row towards the centre line, so its row 0 comes last, at 57, and its row 6 first.
constexpr std::array<int, 7> kBlueRowStart = {57, 45, 34, 24, 15, 7, 0};

// Gives 13 tiles at the centre line and 7 in the back row; over rows 0 to 6 that adds up to 70.
int rowCount(int row) { return 13 - row; }

// Expected X bits of tile j of row r, written out independently of the implementation.
std::uint32_t expectedXBits(int row, int j) {
    // A row starts at 384 * (12 - row) and goes down by 768 per tile. Row 1 starts at 4224, and
    // its tile 5 is at 4224 - 3840 = 384.
    const int x = 384 * (12 - row) - 768 * j;
    // An integer zero would convert to +0.0f, but the tables hold -0.0f, whose only set bit is the
    // sign.
    return x == 0 ? 0x80000000u : bits(static_cast<float>(x));
}

}  // namespace

TEST(TileTables, EachTableHasSeventyEntries) {
    EXPECT_EQ(orangeHalfTiles.size(), 70u);
    EXPECT_EQ(blueHalfTiles.size(), 70u);
    EXPECT_EQ(kTilesPerHalf, 70);
}

TEST(TileTables, OrangeTableMatchesTheRowLayoutToTheBit) {
    for (int row = 0; row < 7; ++row) {
        for (int j = 0; j < rowCount(row); ++j) {
            const Vector& v = orangeHalfTiles[kOrangeRowStart[row] + j];
            SCOPED_TRACE(testing::Message() << "row " << row << " tile " << j);
            EXPECT_EQ(bits(v.X), expectedXBits(row, j));
            EXPECT_EQ(bits(v.Y), kRowYBits[row]);
            EXPECT_EQ(bits(v.Z), 0u);
        }
    }
}

TEST(TileTables, BlueTableMatchesTheRowLayoutToTheBit) {
    for (int row = 0; row < 7; ++row) {
        for (int j = 0; j < rowCount(row); ++j) {
            const int index = kBlueRowStart[row] + j;
            const Vector& v = blueHalfTiles[index];
            SCOPED_TRACE(testing::Message() << "row " << row << " tile " << j);
            // Setting the sign bit negates the orange height. Row 0 is the exception: entry 66 is
            // exactly -128, and the other twelve are two float steps closer to zero.
            std::uint32_t yBits = kRowYBits[row] | 0x80000000u;
            if (row == 0) yBits = index == 66 ? 0xC3000000u : 0xC2FFFFFEu;
            EXPECT_EQ(bits(v.X), expectedXBits(row, j));
            EXPECT_EQ(bits(v.Y), yBits);
            EXPECT_EQ(bits(v.Z), 0u);
        }
    }
}

TEST(TileTables, RowsHoldThirteenDownToSevenTiles) {
    // Each row start is where the Y value changes; the blue rows appear in the order 7, 8, … 13.
    auto runLengths = [](const std::array<Vector, 70>& table) {
        std::array<int, 7> lengths{};
        int run = 0;
        for (int i = 0; i < 70; ++i) {
            // The tolerance of 1 keeps the slightly uneven blue centre-line row in one run; an
            // exact comparison would split it around entry 66 and write past the seven counters.
            if (i > 0 && std::abs(table[i].Y - table[i - 1].Y) > 1.0f) ++run;
            ++lengths[run];
        }
        return lengths;
    };
    EXPECT_EQ(runLengths(orangeHalfTiles), (std::array<int, 7>{13, 12, 11, 10, 9, 8, 7}));
    EXPECT_EQ(runLengths(blueHalfTiles), (std::array<int, 7>{7, 8, 9, 10, 11, 12, 13}));
}

TEST(TileTables, FirstAndLastEntriesHoldTheirExactValues) {
    EXPECT_EQ(orangeHalfTiles[0], Vector(4608.0f, 128.0f, 0.0f));
    EXPECT_EQ(orangeHalfTiles[69], Vector(-2304.0f, 4117.4287f, 0.0f));
    EXPECT_EQ(blueHalfTiles[0], Vector(2304.0f, -4117.4287f, 0.0f));
    EXPECT_EQ(blueHalfTiles[69], Vector(-4608.0f, -127.999985f, 0.0f));
}

TEST(TileTables, RowStartsRunFromPlusXToMinusX) {
    for (int row = 0; row < 7; ++row) {
        const float firstX = static_cast<float>(384 * (12 - row));
        // Each row is symmetric about x = 0, so its last tile mirrors its first: row 6 runs from
        // 2304 to -2304.
        EXPECT_EQ(orangeHalfTiles[kOrangeRowStart[row]].X, firstX);
        EXPECT_EQ(orangeHalfTiles[kOrangeRowStart[row] + rowCount(row) - 1].X, -firstX);
        EXPECT_EQ(blueHalfTiles[kBlueRowStart[row]].X, firstX);
        EXPECT_EQ(blueHalfTiles[kBlueRowStart[row] + rowCount(row) - 1].X, -firstX);
    }
}

TEST(TileTables, MiddleTilesOfOddRowsStoreNegativeZero) {
    // These are the middle tiles of the rows with an odd number of tiles, which have the even row
    // numbers 0, 2, 4 and 6. In orange row 2 that is 25 + 5 = 30.
    const std::set<int> orangeZero = {6, 30, 50, 66};
    const std::set<int> blueZero = {3, 19, 39, 63};
    for (int i = 0; i < 70; ++i) {
        // Needs both conditions: signbit is also true for ordinary negative values, and == 0.0f
        // also accepts positive zero.
        EXPECT_EQ(std::signbit(orangeHalfTiles[i].X) && orangeHalfTiles[i].X == 0.0f,
                  orangeZero.count(i) == 1)
            << "orange " << i;
        EXPECT_EQ(std::signbit(blueHalfTiles[i].X) && blueHalfTiles[i].X == 0.0f,
                  blueZero.count(i) == 1)
            << "blue " << i;
        // No positive zero anywhere.
        EXPECT_FALSE(orangeHalfTiles[i].X == 0.0f && !std::signbit(orangeHalfTiles[i].X));
        EXPECT_FALSE(blueHalfTiles[i].X == 0.0f && !std::signbit(blueHalfTiles[i].X));
    }
}

TEST(TileTables, BlueRowZeroHasTheTwoOddYValues) {
    EXPECT_EQ(bits(blueHalfTiles[63].Y), 0xC2FFFFFEu);
    EXPECT_EQ(blueHalfTiles[63].Y, -127.999985f);
    EXPECT_EQ(blueHalfTiles[66].Y, -128.0f);
    EXPECT_EQ(blueHalfTiles[66].X, -2304.0f);
    // Entries 57 to 69 are the blue centre-line row.
    for (int i = 57; i < 70; ++i) {
        if (i != 66) {
            EXPECT_EQ(bits(blueHalfTiles[i].Y), 0xC2FFFFFEu) << i;
        }
    }
    for (int i = 0; i < 13; ++i) EXPECT_EQ(orangeHalfTiles[i].Y, 128.0f) << i;
}

TEST(TileTables, BlueIsNotOrangeMirroredByIndex) {
    for (int i = 0; i < 70; ++i) {
        const bool mirror = blueHalfTiles[i].X == orangeHalfTiles[i].X &&
                            blueHalfTiles[i].Y == -orangeHalfTiles[i].Y;
        // The halves are stored in opposite row order, so the same index must not be used to go
        // from a tile to its mirror image. Even the middle row, row 3, has ranges that don't
        // overlap.
        EXPECT_FALSE(mirror) << i;
    }
    // Row 3 occupies 36 … 45 in orange and 24 … 33 in blue.
    EXPECT_EQ(bits(orangeHalfTiles[36].Y), kRowYBits[3]);
    EXPECT_EQ(bits(orangeHalfTiles[45].Y), kRowYBits[3]);
    EXPECT_EQ(bits(blueHalfTiles[24].Y), kRowYBits[3] | 0x80000000u);
    EXPECT_EQ(bits(blueHalfTiles[33].Y), kRowYBits[3] | 0x80000000u);
}

TEST(TileTables, HalfTilesForPicksTheAttackedHalf) {
    // Compares addresses, so the function has to return a reference to the table itself; an equal
    // copy would fail.
    EXPECT_EQ(&halfTilesFor(true), &orangeHalfTiles);
    EXPECT_EQ(&halfTilesFor(false), &blueHalfTiles);
}

// ---------------------------------------------------------------------------------------------
// Perimeter lists
// ---------------------------------------------------------------------------------------------

TEST(PerimeterIndices, OrangeHalfListIsExact) {
    // Reads as all of row 0 (0 to 12), then the first and last tile of rows 1 to 5 (13 and 24, 25
    // and 35, and so on), then all of row 6 (63 to 69).
    const std::array<std::int32_t, 30> expected = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                                   10, 11, 12, 13, 24, 25, 35, 36, 45, 46,
                                                   54, 55, 62, 63, 64, 65, 66, 67, 68, 69};
    EXPECT_EQ(perimeterIndicesFor(true), expected);
}

TEST(PerimeterIndices, BlueHalfListIsExact) {
    const std::array<std::int32_t, 30> expected = {0,  1,  2,  3,  4,  5,  6,  7,  14, 15,
                                                   23, 24, 33, 34, 44, 45, 56, 57, 58, 59,
                                                   60, 61, 62, 63, 64, 65, 66, 67, 68, 69};
    EXPECT_EQ(perimeterIndicesFor(false), expected);
}

TEST(PerimeterIndices, BothListsHaveThirtyDistinctAscendingEntries) {
    for (bool isBlueTeam : {true, false}) {
        const auto& list = perimeterIndicesFor(isBlueTeam);
        EXPECT_EQ(list.size(), 30u);
        // Looks for a neighbouring pair whose left value is greater than or equal to the right
        // one. Finding none proves the list strictly ascending, and so free of duplicates.
        EXPECT_TRUE(std::adjacent_find(list.begin(), list.end(), std::greater_equal<>()) ==
                    list.end())
            << isBlueTeam;
        EXPECT_TRUE(std::all_of(list.begin(), list.end(),
                                [](std::int32_t i) { return i >= 0 && i < 70; }));
    }
}

TEST(PerimeterIndices, ListsAreTheOutlineOfTheirHalf) {
    // Centre-line row, back row, and the first and last tile of every row in between.
    auto outline = [](const std::array<int, 7>& rowStart) {
        std::set<std::int32_t> s;
        for (int row = 0; row < 7; ++row) {
            const int first = rowStart[row];
            const int last = first + rowCount(row) - 1;
            // The two full rows give 13 + 7 tiles and the five rows between give two each, which
            // makes the 30 entries of a list.
            if (row == 0 || row == 6) {
                for (int i = first; i <= last; ++i) s.insert(i);
            } else {
                s.insert(first);
                s.insert(last);
            }
        }
        return s;
    };
    const auto& orange = perimeterIndicesFor(true);
    const auto& blue = perimeterIndicesFor(false);
    // Sets ignore order and duplicates, so this checks membership alone; the tests above cover the
    // order.
    EXPECT_EQ(std::set<std::int32_t>(orange.begin(), orange.end()), outline(kOrangeRowStart));
    EXPECT_EQ(std::set<std::int32_t>(blue.begin(), blue.end()), outline(kBlueRowStart));
}
