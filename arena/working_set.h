// The working set of the attacked half: building its records and copying platform states into
// them.
#pragma once

#include <cstdint>
#include <vector>

#include "arena/tile_record.h"
#include "host/types.h"

// A platform updates every record whose centre lies strictly closer than this (game units).
inline constexpr double kPlatformMatchDistance = 100.0;

// One record per centre, in order: record i = {i, Intact, centres[i].X, centres[i].Y}.
// An empty input gives an empty set.
std::vector<TileRecord> buildTileRecords(const std::vector<Vector>& centres);

// Distance used to match a platform to a record: sqrt((L.Y-R.y)^2 + (L.X-R.x)^2 + (L.Z-0)^2) in
// double precision, summed in this order. Z counts, since the record lies at Z = 0.
// NaN on NaN input.
double platformDistance(Vector platformLocation, const TileRecord& tile);

// Sets `state` on every record closer than kPlatformMatchDistance (strict) to the platform; does
// not stop at the first match. A NaN location matches nothing.
void applyPlatformState(std::vector<TileRecord>& tiles, Vector platformLocation,
                        std::int32_t state);
