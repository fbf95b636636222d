// Hexagon geometry of a tile in the floor plane: outline, neighbour probes, fill lines, the
// point-in-hexagon test and the tile lookups built on it. Inputs use X and Y only; every point
// produced has Z = 0. The float arithmetic keeps a fixed order, so results match to the bit.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "arena/tile_record.h"
#include "host/types.h"

// ---------------------------------------------------------------------------------------------
// Shape constants, from their exact float bit patterns
// ---------------------------------------------------------------------------------------------

inline constexpr float kHexHalfWidth = std::bit_cast<float>(0x43C00000u);       // 384
inline constexpr float kHexSideHalfHeight = std::bit_cast<float>(0x435DB333u);  // 221.7
inline constexpr float kHexVertexDistance = std::bit_cast<float>(0x43DDB47Bu);  // 443.41
inline constexpr float kNeighbourDistance = std::bit_cast<float>(0x44400000u);  // 768
inline constexpr float kFillHeight = std::bit_cast<float>(0x445DB47Bu);         // 886.82
inline constexpr float kFillStartOffset = std::bit_cast<float>(0x43DD8000u);    // 443
inline constexpr float kFillSlopeDivisor = std::bit_cast<float>(0x435DB47Bu);   // 221.705
inline constexpr float kFillBandHalfWidth = std::bit_cast<float>(0x43C08000u);  // 385

// k * pi / 3 rounded to float, k = 0 … 5: the directions of the neighbour probes.
inline constexpr std::array<float, 6> kNeighbourAngles = {
    std::bit_cast<float>(0x00000000u), std::bit_cast<float>(0x3F860A92u),
    std::bit_cast<float>(0x40060A92u), std::bit_cast<float>(0x40490FDBu),
    std::bit_cast<float>(0x40860A92u), std::bit_cast<float>(0x40A78D36u)};

// hexagonFillLines reserves at most this many segments up front, whatever the count.
inline constexpr std::size_t kFillLinesReserveCap = 256;

// Every point of a tile's outline and hatching, at any line count, lies within this distance
// of (centre.X, centre.Y, 0): the corners are 443.41 away and the hatching overhangs the
// outline by a unit.
inline constexpr float kTileReach = 450.0f;

// ---------------------------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------------------------

struct Segment {
    Vector start;
    Vector end;

    constexpr bool operator==(const Segment&) const = default;
};

// Side k runs from corner k to corner k + 1, counter-clockwise from the lower right corner;
// side k faces the neighbour in direction k * 60 degrees.
using Hexagon = std::array<Segment, 6>;

// ---------------------------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------------------------

// The outline around the record's (x, y). NaN centre gives NaN corners.
Hexagon buildHexagon(const TileRecord& tile);
// The outline around (centre.X, centre.Y); Z is ignored. Identical to the record form.
Hexagon buildHexagon(Vector centre);

// Probe k = ((768 * cos a_k) + x, (768 * sin a_k) + y, 0), trig::sinCos of kNeighbourAngles[k]:
// a point inside the neighbour across side k, if that neighbour exists. Not exact centres.
std::array<Vector, 6> neighbourCentres(const TileRecord& tile);

// `count` horizontal hatch lines, bottom to top, covering the hexagon around (centre.X, centre.Y).
// A count <= 0 gives no lines. The buffer form clears `out` first and reuses its storage.
std::vector<Segment> hexagonFillLines(Vector centre, std::int32_t count);
void hexagonFillLines(Vector centre, std::int32_t count, std::vector<Segment>& out);

// Even-odd crossing test along +X with >= comparisons: the right flat side is inside, the left
// flat side outside. A NaN point (or hexagon) is never inside.
bool isInsideHexagon(Vector point, const Hexagon& hexagon);

// ---------------------------------------------------------------------------------------------
// Lookups over a working set
// ---------------------------------------------------------------------------------------------

// Position in `tiles` of the first tile (stored order) whose hexagon contains the point;
// nullopt when none does, when `tiles` is empty, or for a NaN point.
std::optional<std::size_t> findTile(const std::vector<TileRecord>& tiles, Vector point);

// Position of the first platform centre (of `centres`) whose hexagon contains the point, or
// none. A NaN centre (a platform without an actor) contains nothing.
std::optional<std::size_t> findPlatformAt(std::span<const Vector> centres, Vector point);

// Row i, column k: findTile(tiles, neighbourCentres(tiles[i])[k]) as an int32 position, -1 for
// none. Computed once per working set so that a frame need not scan.
std::vector<std::array<std::int32_t, 6>> neighbourTable(const std::vector<TileRecord>& tiles);
