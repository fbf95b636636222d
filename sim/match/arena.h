// The breakout arena as the simulator sees it: the box the ball flies in and the floor of
// hexagonal tiles, 70 per half, with their damage states.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace sim {

constexpr double kSideWallX = 5100.0;
constexpr double kBackWallY = 4600.0;
constexpr double kCeilingZ = 2050.0;
constexpr int kTilesPerHalf = 70;

// The halves are named by the team whose side they are; the numbers are the platforms'
// team index. The orange half is +Y.
enum class Half : std::uint8_t { Blue = 0, Orange = 1 };

enum TileState : std::uint8_t { Intact = 0, Damaged = 1, Broken = 2 };

struct TileCentre {
    double x = 0.0;
    double y = 0.0;
};

// Tile centres of one half, in the order of the plugin's tile tables, so that a tile index
// in a scenario means the same tile as on the overlay.
const std::array<TileCentre, kTilesPerHalf>& tileCentres(Half half);

// The half a point lies in; the centre line itself counts as the blue half.
Half halfAt(double y);
// The half that a team shoots at; nullopt for a value that names no team.
std::optional<Half> halfAttackedBy(std::uint8_t team);
// The team that scores when the ball goes through this half.
std::uint8_t teamAttacking(Half half);

// Whether (x, y) lies in the hexagon of the tile at `centre` (768 across the flat sides,
// which run parallel to Y).
bool insideTile(TileCentre centre, double x, double y);

// The tile of `half` under (x, y), if any. The centre rows of the two halves overlap across
// the centre line, so a caller asks the half that the point is in.
std::optional<int> tileAt(Half half, double x, double y);

class Floor {
public:
    std::uint8_t state(Half half, int index) const { return states_[slot(half)][index]; }
    void setState(Half half, int index, std::uint8_t state) { states_[slot(half)][index] = state; }
    // One step along Intact -> Damaged -> Broken; a broken tile stays broken.
    void damage(Half half, int index);
    void repairAll() { states_ = {}; }
    // Whether the floor under (x, y) is a broken tile, through which the ball falls.
    bool isOpen(double x, double y) const;

private:
    static int slot(Half half) { return half == Half::Orange ? 1 : 0; }
    std::array<std::array<std::uint8_t, kTilesPerHalf>, 2> states_{};
};

}  // namespace sim
