// One tile of the working half: its table index, damage state and centre.
#pragma once

#include <cstdint>

// Damage state of a tile. The `state` field of a record holds the host's byte unmapped, so any
// value of 2 or more also counts as broken.
enum TileState : std::int32_t { Intact = 0, Damaged = 1, Broken = 2 };

// A record's position in the working set equals its `index`. Tile centres lie at Z = 0, so the
// record carries no Z.
struct TileRecord {
    std::int32_t index;
    std::int32_t state;
    float x;
    float y;

    friend constexpr bool operator==(const TileRecord&, const TileRecord&) = default;
};
