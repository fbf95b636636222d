// The tile working set of the attacked half, the platform states read from the host, and
// the point lookups over both.
#include <cmath>

#include "arena/hexagon.h"
#include "arena/tile_tables.h"
#include "arena/working_set.h"
#include "plugin/Veltrane.h"

void Veltrane::resetVariables() {
    tileCentres.clear();
    tiles.clear();
    perimeterIndices.clear();
    lastForce = 0.0f;

    // The local team attacks the other team's half.
    const auto& table = isBlueTeam ? orangeHalfTiles : blueHalfTiles;
    const auto& perimeter = perimeterIndicesFor(isBlueTeam);
    perimeterIndices.assign(perimeter.begin(), perimeter.end());
    tileCentres.assign(table.begin(), table.end());
    tiles = buildTileRecords(tileCentres);

    layout_ = &layoutOfAttackedHalf(isBlueTeam);

    cvarManagerRef->log("Variables reset");
}

void Veltrane::refreshPlatforms() {
    platforms.clear();
    platformLocations_.clear();

    const auto all = BreakOutActorPlatformWrapper::GetAllPlatforms();
    platforms.reserve(static_cast<std::size_t>(all.Count()));
    for (int i = 0; i < all.Count(); ++i) platforms.push_back(all.Get(i));

    // Platforms do not move: their centres are read once here and serve every lookup
    // until the next refresh. A platform without an actor contains no point.
    platformLocations_.reserve(platforms.size());
    for (const auto& p : platforms) {
        platformLocations_.push_back(p ? p.GetLocation() : Vector{NAN, NAN, NAN});
    }

    for (std::size_t i = 0; i < platforms.size(); ++i) {
        const BreakOutActorPlatformWrapper copy = platforms[i];
        if (!copy) break;  // a platform without an actor ends the refresh
        const std::int32_t state = copy.GetDamagestate().State;
        applyPlatformState(tiles, platformLocations_[i], state);
    }
}

bool Veltrane::isOnTile(Vector point) const { return findTile(tiles, point).has_value(); }

std::optional<TileRecord> Veltrane::tileAt(Vector point) const {
    const auto position = findTile(tiles, point);
    if (!position) return std::nullopt;
    return tiles[*position];
}

bool Veltrane::isOnPlatform(Vector point) const { return platformAt(point).has_value(); }

std::optional<BreakOutActorPlatformWrapper> Veltrane::platformAt(Vector point) const {
    const auto found = findPlatformAt(platformLocations_, point);
    if (!found || *found >= platforms.size()) return std::nullopt;
    return platforms[*found];
}
