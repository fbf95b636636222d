#include "overlay/tile_drawing.h"

#include <algorithm>
#include <cstring>

#include "arena/geometry.h"
#include "overlay/clip_four.h"
#include "shot/index_lookup.h"
#include "shot/landing.h"
#include "shot/numeric.h"

namespace {

// A team colour channel (0 to 1) as the low 8 bits of its truncated 0…255 value.
std::uint8_t colourChannel(float channel) {
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(truncToInt(channel * 255.0f)) & 0xFFu);
}

void setVerdictColour(CanvasWrapper& canvas, LandingVerdict verdict, std::uint8_t alpha) {
    if (!verdict.known) return;
    if (verdict.damages) {
        canvas.SetColor(0, 208, 0, alpha);
    } else {
        canvas.SetColor(208, 0, 0, alpha);
    }
}

// The tile at `position` and its row of the layout, or null when either is missing.
const TileRecord* tileAtPosition(const TileSet& half, std::int32_t index) {
    const auto position = static_cast<std::size_t>(index);
    if (position >= half.tiles.size() || !half.layout || position >= half.layout->neighbours.size()) return nullptr;
    return &half.tiles[position];
}

// How a tile about `centre` meets the view; worked out once for all its lines.
ViewSight sightOfTile(const FrameView& frame, Vector centre) {
    return sightOfFlatDisc(frame.frustum, {centre.X, centre.Y, 0.0f}, kTileReach);
}

// Draws the hatch lines `fill` of a tile in sight, `sight` its sight: every one without a
// test for a tile well inside the view. (A tile out of sight makes no lines to draw.)
void drawHatching(CanvasWrapper& canvas, const FrameView& frame, ViewSight sight, std::span<const Segment> fill,
                  float thickness, TileScratch& scratch) {
    if (sight.planes == 0) {
        for (const Segment& line : fill) drawLineUnclipped({line.start, line.end, thickness}, canvas);
        return;
    }
    clipWorldLines(fill, thickness, frame.frustum, sight, scratch.visible);
    for (const WorldLine& line : scratch.visible) drawLineUnclipped(line, canvas);
}

// The hatch lines of the working set's tile at `position`, about `centre`.
const std::vector<Segment>& tileHatching(const FrameView& frame, std::size_t position, Vector centre,
                                         std::int32_t maxFillLines, TileScratch& scratch) {
    return scratch.kept.of(position, centre, fillCount(frame.carLocation, centre, maxFillLines), scratch.fill);
}

}  // namespace

const std::vector<Segment>& KeptHatching::of(std::size_t position, Vector centre, std::int32_t count,
                                             std::vector<Segment>& spare) {
    if (count > static_cast<std::int32_t>(kFillLinesReserveCap)) {
        hexagonFillLines(centre, count, spare);
        return spare;
    }
    if (position >= kept_.size()) kept_.resize(position + 1);
    Kept& kept = kept_[position];
    // The centre is compared bit for bit: equal bits make equal lines, a NaN centre's too.
    if (kept.count != count || std::memcmp(&kept.centre, &centre, sizeof centre) != 0) {
        hexagonFillLines(centre, count, kept.lines);
        kept.centre = centre;
        kept.count = count;
    }
    return kept.lines;
}

std::int32_t fillCount(Vector carLocation, Vector centre, std::int32_t maxFillLines) {
    const float d = static_cast<float>(distanceBetween(carLocation, centre));
    const std::int32_t whole = truncToInt(d);
    // Closer than one unit the division has no answer; such a tile is as close as can be.
    if (whole <= 0) return maxFillLines;
    return std::min(100000 / whole, maxFillLines);
}

void drawTargetTiles(CanvasWrapper& canvas, const FrameView& frame, const TileSet& half,
                     const std::vector<std::int32_t>& candidates, TileScratch& scratch) {
    const IndexLookup listed(candidates);
    for (const std::int32_t i : candidates) {
        const TileRecord* tile = tileAtPosition(half, i);
        if (!tile) continue;
        if (tile->state > 1) continue;
        const Vector centre{tile->x, tile->y, 0.0f};
        const ViewSight sight = sightOfTile(frame, centre);
        canvas.SetColor(0, 208, 0, 45);
        if (!sight.outside) {
            drawHatching(canvas, frame, sight, tileHatching(frame, static_cast<std::size_t>(i), centre,
                                                            half.maxFillLines, scratch),
                         2.0f, scratch);
        }

        // Outline only towards tiles that are not candidates themselves, so that each
        // connected group of candidates gets one border.
        canvas.SetColor(0, 208, 0, 130);
        if (sight.outside) continue;
        const Hexagon hexagon = buildHexagon(*tile);
        const auto& neighbours = half.layout->neighbours[static_cast<std::size_t>(i)];
        for (std::size_t k = 0; k < 6; ++k) {
            const std::int32_t across = neighbours[k];
            if (across < 0) continue;
            if (!listed.contains(half.tiles[static_cast<std::size_t>(across)].index)) {
                drawWorldLine({hexagon[k].start, hexagon[k].end, 3.0f}, canvas, frame.frustum, sight);
            }
        }
    }
}

void drawLandingTile(CanvasWrapper& canvas, FrameView& frame, std::span<const BreakOutActorPlatformWrapper> platforms,
                     std::span<const Vector> platformLocations, std::int32_t maxFillLines, TileScratch& scratch) {
    canvas.SetColor(208, 0, 0, 130);
    const Vector landing = landingPointOf(frame);
    if (frame.ballLocation.X == 0.0f || frame.ballLocation.Y == 0.0f) return;
    const auto found = findPlatformAt(platformLocations, landing);
    if (!found || *found >= platforms.size()) return;
    const BreakOutActorPlatformWrapper& platform = platforms[*found];
    if (!platform || platform.IsBroken()) return;

    const Vector centre = platform.GetLocation();
    const Hexagon hexagon = buildHexagon(centre);

    const float vz = beforeLandingOf(frame).Velocity.Z;
    const LandingVerdict verdict = landingVerdict(frame.breakoutBall.GetLastTeamTouch(), platform.GetTeamIndex(), vz);

    const ViewSight sight = sightOfTile(frame, centre);
    setVerdictColour(canvas, verdict, 45);
    if (!sight.outside) {
        hexagonFillLines(centre, fillCount(frame.carLocation, centre, maxFillLines), scratch.fill);
        drawHatching(canvas, frame, sight, scratch.fill, 2.5f, scratch);
    }
    // The last touch and the platform's half cannot change within the frame: the same
    // verdict outlines the tile.
    setVerdictColour(canvas, verdict, 130);
    for (const Segment& side : hexagon) drawWorldLine({side.start, side.end, 3.5f}, canvas, frame.frustum, sight);
}

void drawBrokenTiles(CanvasWrapper& canvas, const FrameView& frame, const TileSet& half,
                     const std::vector<std::int32_t>& broken, TileScratch& scratch) {
    if (broken.empty()) return;
    const LinearColor colour = frame.ownTeam.GetPrimaryColor();
    const std::uint8_t r = colourChannel(colour.R), g = colourChannel(colour.G), b = colourChannel(colour.B);
    const IndexLookup listed(broken);

    for (const std::int32_t i : broken) {
        const TileRecord* tile = tileAtPosition(half, i);
        if (!tile) continue;
        const Vector centre{tile->x, tile->y, 0.0f};
        const ViewSight sight = sightOfTile(frame, centre);
        // The hatching is the same every time it goes down, so it is clipped and projected
        // once per tile, and only lines with finite screen ends are kept.
        scratch.hatch.clear();
        if (!sight.outside) {
            const std::vector<Segment>& fill =
                tileHatching(frame, static_cast<std::size_t>(i), centre, half.maxFillLines, scratch);
            clipWorldLines(fill, 2.0f, frame.frustum, sight, scratch.visible);
            for (const WorldLine& line : scratch.visible) {
                const Vector2F start = canvas.ProjectF(line.start);
                const Vector2F end = canvas.ProjectF(line.end);
                if (isFiniteScreenLine(start, end)) scratch.hatch.push_back({start, end});
            }
        }
        const Hexagon hexagon = buildHexagon(*tile);

        const auto& neighbours = half.layout->neighbours[static_cast<std::size_t>(i)];
        for (std::size_t k = 0; k < 6; ++k) {
            const std::int32_t across = neighbours[k];
            if (across < 0) continue;
            // The hatching goes down once per side with a neighbour on the grid, so a tile
            // deep inside the half reads darker than one at its edge.
            canvas.SetColor(r, g, b, 20);
            for (const auto& [start, end] : scratch.hatch) canvas.DrawLine(start, end, 2.0f);
            canvas.SetColor(r, g, b, 150);
            if (sight.outside) continue;
            if (!listed.contains(half.tiles[static_cast<std::size_t>(across)].index)) {
                drawWorldLine({hexagon[k].start, hexagon[k].end, 3.0f}, canvas, frame.frustum, sight);
            }
        }
    }
}
