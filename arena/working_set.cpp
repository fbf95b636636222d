/*
 * Builds fresh records from tile centres, then stamps platform states onto them by distance alone,
 * so a platform needs no tile index.
 */
#include "arena/working_set.h"

#include <cmath>
#include <cstddef>

std::vector<TileRecord> buildTileRecords(const std::vector<Vector>& centres) {
    std::vector<TileRecord> tiles;
    tiles.reserve(centres.size());
    for (std::size_t i = 0; i < centres.size(); ++i) {
        // Every record starts Intact, so platform states must be applied again after a rebuild.
        tiles.push_back(
            TileRecord{static_cast<std::int32_t>(i), Intact, centres[i].X, centres[i].Y});
    }
    return tiles;
}

double platformDistance(Vector platformLocation, const TileRecord& tile) {
    // Widened before subtracting, so the difference is not rounded to float.
    const double dy = static_cast<double>(platformLocation.Y) - static_cast<double>(tile.y);
    const double dx = static_cast<double>(platformLocation.X) - static_cast<double>(tile.x);
    const double dz = static_cast<double>(platformLocation.Z) - 0.0;
    // Each square is named so that no compiler contracts the sum into an FMA.
    const double dy2 = dy * dy;
    const double dx2 = dx * dx;
    const double dz2 = dz * dz;
    return std::sqrt(dy2 + dx2 + dz2);
}

void applyPlatformState(std::vector<TileRecord>& tiles, Vector platformLocation,
                        std::int32_t state) {
    for (TileRecord& tile : tiles) {
        // Offsets of 60 and 80 at Z = 0 give exactly 100: no match. Table centres lie about 768
        // apart, so a platform reaches at most one.
        if (platformDistance(platformLocation, tile) < kPlatformMatchDistance) tile.state = state;
    }
}
