#include "arena/hexagon.h"

#include <algorithm>

#include "arena/trig.h"

namespace {

Segment floorSegment(float x1, float y1, float x2, float y2) {
    return Segment{Vector(x1, y1, 0.0f), Vector(x2, y2, 0.0f)};
}

Hexagon hexagonAround(float x, float y) {
    const float right = x + kHexHalfWidth;
    const float left = x - kHexHalfWidth;
    const float upperSide = y + kHexSideHalfHeight;
    const float lowerSide = y - kHexSideHalfHeight;
    const float top = y + kHexVertexDistance;
    const float bottom = y - kHexVertexDistance;
    return Hexagon{
        floorSegment(right, lowerSide, right, upperSide),  // 0: right flat side
        floorSegment(right, upperSide, x, top),            // 1
        floorSegment(x, top, left, upperSide),             // 2
        floorSegment(left, upperSide, left, lowerSide),    // 3: left flat side
        floorSegment(left, lowerSide, x, bottom),          // 4
        floorSegment(x, bottom, right, lowerSide),         // 5
    };
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------------------------

Hexagon buildHexagon(const TileRecord& tile) { return hexagonAround(tile.x, tile.y); }

Hexagon buildHexagon(Vector centre) { return hexagonAround(centre.X, centre.Y); }

std::array<Vector, 6> neighbourCentres(const TileRecord& tile) {
    std::array<Vector, 6> probes;
    for (std::size_t k = 0; k < probes.size(); ++k) {
        const float angle = kNeighbourAngles[k];
        // Products are named so that no compiler contracts them with the addition into an FMA.
        const trig::SineCosine direction = trig::sinCos(angle);
        const float offsetX = kNeighbourDistance * direction.cosine;
        const float offsetY = kNeighbourDistance * direction.sine;
        probes[k] = Vector(offsetX + tile.x, offsetY + tile.y, 0.0f);
    }
    return probes;
}

void hexagonFillLines(Vector centre, std::int32_t count, std::vector<Segment>& out) {
    out.clear();
    if (count <= 0) return;
    // The count is the caller's; reserving only a bounded amount keeps an absurd count from
    // requesting a huge block at once.
    out.reserve(std::min(static_cast<std::size_t>(count), kFillLinesReserveCap));

    const float x = centre.X;
    const float step = kFillHeight / static_cast<float>(count);
    const float lowBreak = centre.Y - kHexSideHalfHeight;
    const float highBreak = centre.Y + kHexSideHalfHeight;
    float y = centre.Y - kFillStartOffset;
    // The ends carry over: a line exactly at lowBreak reuses the previous line's ends.
    float left = 0.0f;
    float right = 0.0f;
    const float bandLeft = x - kFillBandHalfWidth;
    const float bandRight = x + kFillBandHalfWidth;
    // Each line is worked out for every part and the right one picked, rather than branched
    // to: a tile passes from one part to the next at lines no predictor can guess.
    for (std::int32_t i = 0; i < count; ++i) {
        const float rise = static_cast<float>(i) * step;
        const bool lower = y < lowBreak;    // lower corner triangle
        const bool band = y > lowBreak;     // middle band, unless also above highBreak
        const bool upper = y > highBreak;  // upper corner triangle
        const float lowerHalf = ((rise / kFillSlopeDivisor) * 768.0f) * 0.5f;
        const float upperHalf = (((kFillHeight - rise) / kFillSlopeDivisor) * 768.0f) * 0.5f;
        const float h = upper ? upperHalf : lowerHalf;
        const float cornerLeft = (x - h) - 1.0f;
        const float cornerRight = (h + x) + 1.0f;
        const bool corner = lower || upper;
        left = corner ? cornerLeft : (band ? bandLeft : left);
        right = corner ? cornerRight : (band ? bandRight : right);
        out.push_back(floorSegment(left, y, right, y));
        y = y + step;  // accumulated, not i * step
    }
}

std::vector<Segment> hexagonFillLines(Vector centre, std::int32_t count) {
    std::vector<Segment> lines;
    hexagonFillLines(centre, count, lines);
    return lines;
}

bool isInsideHexagon(Vector point, const Hexagon& hexagon) {
    const float px = point.X;
    const float py = point.Y;
    bool inside = false;
    for (const Segment& side : hexagon) {
        const float x1 = side.start.X;
        const float y1 = side.start.Y;
        const float x2 = side.end.X;
        const float y2 = side.end.Y;
        // Any NaN makes both comparisons false, so the side is skipped.
        const bool a = y1 >= py;
        const bool b = y2 >= py;
        if (a == b) continue;
        // a != b implies y1 != y2, so the division has a non-zero divisor.
        const float xc = ((x2 - x1) * (py - y1)) / (y2 - y1) + x1;
        if (xc >= px) inside = !inside;
    }
    return inside;
}

// ---------------------------------------------------------------------------------------------
// Lookups
// ---------------------------------------------------------------------------------------------

std::optional<std::size_t> findTile(const std::vector<TileRecord>& tiles, Vector point) {
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        if (isInsideHexagon(point, buildHexagon(tiles[i]))) return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> findPlatformAt(std::span<const Vector> centres, Vector point) {
    for (std::size_t i = 0; i < centres.size(); ++i) {
        if (isInsideHexagon(point, buildHexagon(centres[i]))) return i;
    }
    return std::nullopt;
}

std::vector<std::array<std::int32_t, 6>> neighbourTable(const std::vector<TileRecord>& tiles) {
    std::vector<std::array<std::int32_t, 6>> table;
    table.reserve(tiles.size());
    for (const TileRecord& tile : tiles) {
        const std::array<Vector, 6> probes = neighbourCentres(tile);
        std::array<std::int32_t, 6> row;
        for (std::size_t k = 0; k < probes.size(); ++k) {
            const std::optional<std::size_t> hit = findTile(tiles, probes[k]);
            row[k] = hit ? static_cast<std::int32_t>(*hit) : -1;
        }
        table.push_back(row);
    }
    return table;
}
