#include "arena/tile_tables.h"

#include <bit>
#include <cstdint>

namespace {

// ---------------------------------------------------------------------------------------------
// Row layout
// ---------------------------------------------------------------------------------------------

constexpr int kRows = 7;

// |Y| of rows 0 … 6 exactly as the game stores them; the spacing is not a formula.
constexpr std::array<std::uint32_t, kRows> kRowYBits = {
    0x43000000u,  // 128
    0x444646E9u,  // 793.108
    0x44B646E0u,  // 1458.2148
    0x4504B527u,  // 2123.322
    0x452E46DDu,  // 2788.429
    0x4557C527u,  // 3452.322
    0x4580AB6Eu,  // 4117.4287
};

constexpr std::uint32_t kSignBit = 0x80000000u;
constexpr std::uint32_t kBlueRow0YBits = 0xC2FFFFFEu;  // -127.999985
constexpr std::uint32_t kBlueIndex66YBits = 0xC3000000u;  // -128, the one exact tile of blue row 0
constexpr int kBlueIndexWithExactY = 66;

constexpr int tilesInRow(int row) { return 13 - row; }

// X of tile j of row r; the middle tile of an odd-count row is stored as -0.0.
constexpr float tileX(int row, int j) {
    const int x = 384 * (12 - row) - 768 * j;
    return x == 0 ? -0.0f : static_cast<float>(x);
}

// Appends row `row` with Y bits `yBits` at `next`, returning the index after it.
constexpr int appendRow(std::array<Vector, kTilesPerHalf>& table, int next, int row,
                        std::uint32_t yBits) {
    for (int j = 0; j < tilesInRow(row); ++j) {
        table[next++] = Vector(tileX(row, j), std::bit_cast<float>(yBits), 0.0f);
    }
    return next;
}

constexpr std::array<Vector, kTilesPerHalf> makeOrangeHalfTiles() {
    std::array<Vector, kTilesPerHalf> table{};
    int next = 0;
    for (int row = 0; row < kRows; ++row) next = appendRow(table, next, row, kRowYBits[row]);
    return table;
}

constexpr std::array<Vector, kTilesPerHalf> makeBlueHalfTiles() {
    std::array<Vector, kTilesPerHalf> table{};
    int next = 0;
    for (int row = kRows - 1; row > 0; --row) {
        next = appendRow(table, next, row, kRowYBits[row] | kSignBit);
    }
    next = appendRow(table, next, 0, kBlueRow0YBits);
    table[kBlueIndexWithExactY].Y = std::bit_cast<float>(kBlueIndex66YBits);
    return table;
}

// ---------------------------------------------------------------------------------------------
// Outline index lists
// ---------------------------------------------------------------------------------------------

constexpr std::array<std::int32_t, kPerimeterTiles> kOrangePerimeter = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 24,
    25, 35, 36, 45, 46, 54, 55, 62, 63, 64, 65, 66, 67, 68, 69};

constexpr std::array<std::int32_t, kPerimeterTiles> kBluePerimeter = {
    0,  1,  2,  3,  4,  5,  6,  7,  14, 15, 23, 24, 33, 34, 44,
    45, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69};

}  // namespace

// Constant-initialised, so they exist before any dynamic initialiser (no init-order problem).
constinit const std::array<Vector, kTilesPerHalf> orangeHalfTiles = makeOrangeHalfTiles();
constinit const std::array<Vector, kTilesPerHalf> blueHalfTiles = makeBlueHalfTiles();

const std::array<Vector, kTilesPerHalf>& halfTilesFor(bool isBlueTeam) {
    return isBlueTeam ? orangeHalfTiles : blueHalfTiles;
}

const std::array<std::int32_t, kPerimeterTiles>& perimeterIndicesFor(bool isBlueTeam) {
    return isBlueTeam ? kOrangePerimeter : kBluePerimeter;
}
