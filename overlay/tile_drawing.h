// The tiles of the frame: the target tiles for the ball's charge state, the landing tile in
// the colour of its verdict, and the broken tiles in the local team's colour. Each is hatched
// with lines whose number grows as the car gets closer, and outlined.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "arena/hexagon.h"
#include "arena/tile_record.h"
#include "host/canvas.h"
#include "overlay/clip_line.h"
#include "overlay/frame.h"
#include "shot/half_layout.h"

// The attacked half as the tile steps draw it: its records, its layout (null while there is
// no working set) and the most hatch lines a tile gets.
struct TileSet {
    const std::vector<TileRecord>& tiles;
    const HalfLayout* layout;
    std::int32_t maxFillLines;
};

// Each tile's hatch lines, kept from frame to frame and made again only when the tile's
// centre or its line count changes: as the car moves a few units a frame, most tiles keep
// both. Tiles are known by their position in the working set. A count beyond
// kFillLinesReserveCap is not kept; such lines are made into `spare` every time.
class KeptHatching {
public:
    const std::vector<Segment>& of(std::size_t position, Vector centre, std::int32_t count, std::vector<Segment>& spare);

private:
    struct Kept {
        Vector centre{};
        std::int32_t count = -1;
        std::vector<Segment> lines;
    };
    std::vector<Kept> kept_;
};

// Buffers the tile steps fill and reuse frame after frame, so that a frame allocates nothing
// once they have grown to their working size.
struct TileScratch {
    KeptHatching kept;
    std::vector<Segment> fill;
    std::vector<WorldLine> visible;  // the parts of a tile's hatching in view
    std::vector<std::pair<Vector2F, Vector2F>> hatch;  // screen ends of a tile's hatching
};

// Hatch lines for a tile centred at `centre`: 100000 over the whole units between car and
// tile, at most `maxFillLines`; a tile within a unit of the car gets the most.
std::int32_t fillCount(Vector carLocation, Vector centre, std::int32_t maxFillLines);

// Hatches each candidate in green and outlines each connected group of candidates.
// `candidates` are tile indices in working-set order.
void drawTargetTiles(CanvasWrapper& canvas, const FrameView& frame, const TileSet& half,
                     const std::vector<std::int32_t>& candidates, TileScratch& scratch);

// Hatches and outlines the platform the ball comes down on, green when the landing will
// damage it and red when not; nothing when it lands on no platform or a broken one, or the
// ball stands on the line X = 0 or Y = 0. `platformLocations` are the platforms' centres
// (NaN for a platform without an actor).
void drawLandingTile(CanvasWrapper& canvas, FrameView& frame, std::span<const BreakOutActorPlatformWrapper> platforms,
                     std::span<const Vector> platformLocations, std::int32_t maxFillLines, TileScratch& scratch);

// Hatches the broken tiles (`broken`, tile indices) in the local team's colour, once per
// side that faces a tile, and outlines the sides that face an unbroken tile.
void drawBrokenTiles(CanvasWrapper& canvas, const FrameView& frame, const TileSet& half,
                     const std::vector<std::int32_t>& broken, TileScratch& scratch);
