#include "arena.h"

#include <cmath>

namespace sim {

namespace {

// Y of the rows of tile centres, from the centre line (row 0) to the back wall (row 6).
// They are the game's values, not a formula: rows 4 and 5 sit a little closer together.
constexpr std::array<float, 7> kRowY = {128.0f,     793.108f,  1458.2148f, 2123.322f,
                                        2788.429f, 3452.322f, 4117.4287f};

void appendRow(std::array<TileCentre, kTilesPerHalf>& table, int& next, int row, double sign) {
    for (int j = 0; j < 13 - row; ++j) {
        table[std::size_t(next++)] = {384.0 * (12 - row) - 768.0 * j, sign * double(kRowY[std::size_t(row)])};
    }
}

// Both tables list rows by increasing Y, so the blue half starts at its back wall.
std::array<TileCentre, kTilesPerHalf> buildTable(Half half) {
    std::array<TileCentre, kTilesPerHalf> table{};
    int next = 0;
    if (half == Half::Orange) {
        for (int row = 0; row < 7; ++row) appendRow(table, next, row, +1.0);
    } else {
        for (int row = 6; row >= 0; --row) appendRow(table, next, row, -1.0);
    }
    return table;
}

constexpr double kHalfFlatWidth = 384.0;          // centre to a flat side
constexpr double kCircumradius = 886.82 / 2.0;    // centre to a corner
const double kInvSqrt3 = 1.0 / std::sqrt(3.0);

}  // namespace

const std::array<TileCentre, kTilesPerHalf>& tileCentres(Half half) {
    static const auto orange = buildTable(Half::Orange);
    static const auto blue = buildTable(Half::Blue);
    return half == Half::Orange ? orange : blue;
}

Half halfAt(double y) { return y > 0.0 ? Half::Orange : Half::Blue; }

std::optional<Half> halfAttackedBy(std::uint8_t team) {
    if (team == 0) return Half::Orange;
    if (team == 1) return Half::Blue;
    return std::nullopt;
}

std::uint8_t teamAttacking(Half half) { return half == Half::Orange ? 0 : 1; }

bool insideTile(TileCentre centre, double x, double y) {
    // Corners point along Y: the flat sides bound X, the slanted sides cut the corners
    // so that the hexagon is half the circumradius tall at its flat sides.
    const double dx = std::fabs(x - centre.x);
    const double dy = std::fabs(y - centre.y);
    return dx <= kHalfFlatWidth && dy <= kCircumradius - dx * kInvSqrt3;
}

std::optional<int> tileAt(Half half, double x, double y) {
    const auto& table = tileCentres(half);
    for (int i = 0; i < kTilesPerHalf; ++i) {
        if (insideTile(table[std::size_t(i)], x, y)) return i;
    }
    return std::nullopt;
}

void Floor::damage(Half half, int index) {
    std::uint8_t& s = states_[slot(half)][index];
    if (s < Broken) ++s;
}

bool Floor::isOpen(double x, double y) const {
    const Half half = halfAt(y);
    const auto tile = tileAt(half, x, y);
    return tile && state(half, *tile) >= Broken;
}

}  // namespace sim
