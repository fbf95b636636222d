// The drawable: once per rendered frame, read the frame's host objects (giving up at once
// if any is missing), then run the frame's steps in order: the status panel, the target
// tiles, the landing tile, the ring about the ball, the landing marker and the broken
// tiles. And the plugin's own entry points to the shot model.
#include "overlay/render.h"
#include "overlay/status_panel.h"
#include "overlay/tile_drawing.h"
#include "plugin/Veltrane.h"
#include "shot/targets.h"

namespace {
// The tiles within reach of each tile, from the half's layout; none before a layout is built.
const TileNeighbourhoods& withinOf(const HalfLayout* layout) {
    static const TileNeighbourhoods none;
    return layout ? layout->within : none;
}
}  // namespace

void Veltrane::render(CanvasWrapper canvas) {
    FrameView frame;
    if (!readFrame(*gameWrapperRef, canvas, isBlueTeam, frame)) return;
    if (acceptableBallLocation(frame.ballLocation)) ballLocation = frame.ballLocation;

    drawStatusPanel(canvas, frame, {damageIndex, lastForce, secondsSinceHit, sampledBallDistance, panelLine_});

    const TileSet half{tiles, layout_, maxFillLines};
    drawTargetTiles(canvas, frame, half, targets_.select(tiles, perimeterIndices, damageIndex, withinOf(layout_)),
                    tileScratch_);
    drawLandingTile(canvas, frame, platforms, platformLocations_, maxFillLines, tileScratch_);
    drawBallRing(canvas, frame);
    drawLandingMarker(canvas, frame, shownLandingPoint);
    ::brokenTileIndices(tiles, broken_);
    drawBrokenTiles(canvas, frame, half, broken_, tileScratch_);
}

std::vector<std::int32_t> Veltrane::selectTargetTiles() const {
    return ::selectTargetTiles(tiles, perimeterIndices, damageIndex, withinOf(layout_));
}

std::vector<std::int32_t> Veltrane::brokenTileIndices() const { return ::brokenTileIndices(tiles); }

float Veltrane::predictLandingTime() const {
    const ServerWrapper server = gameWrapperRef->GetCurrentGameState();
    if (!server) return 0.0f;
    const BallWrapper ball = server.GetBall();
    if (!ball || !ball.IsBreakoutBall()) return 0.0f;
    return scanLanding(ball.GetLocation(), [&](float t) { return ball.PredictPosition(t); }).time;
}
