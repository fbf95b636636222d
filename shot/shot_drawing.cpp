// The shot model's part of the frame: the target tiles, the landing tile with its verdict
// and the bobbing landing marker; and the plugin's own entry points to the shot model.
#include <algorithm>
#include <cmath>

#include "overlay/figures.h"
#include "overlay/frame.h"
#include "plugin/Veltrane.h"
#include "plugin/time_points.h"
#include "shot/charge.h"
#include "shot/landing.h"
#include "shot/targets.h"

namespace {

// The frame's one landing scan; every later step of the frame reuses it.
LandingScan& landingOf(FrameView& frame) {
    if (!frame.landing) {
        frame.landing = scanLanding(frame.ballLocation, [&](float t) { return frame.ball.PredictPosition(t); });
    }
    return *frame.landing;
}

// Where the ball comes down: the prediction at the landing time.
Vector landingPointOf(FrameView& frame) {
    LandingScan& scan = landingOf(frame);
    if (!scan.predictedAtTime) {
        scan.atTime = frame.ball.PredictPosition(scan.time);
        scan.predictedAtTime = true;
    }
    return scan.atTime.Location;
}

// Whether the landing will damage the tile, as a colour: green when the ball comes down
// hard on a platform of the team that did not touch it last (the half the toucher attacks),
// red otherwise; nothing when the last touch names no team. Where the ball is now does not
// matter: only the half it lands in does.
struct Verdict {
    bool set = false;
    bool green = false;
};

Verdict landingVerdict(std::uint8_t touch, std::uint8_t platformTeam, bool hard) {
    if (touch == 0) return {true, hard && platformTeam == 1};
    if (touch == 1) return {true, hard && platformTeam == 0};
    return {};
}

void setVerdictColour(CanvasWrapper& canvas, Verdict verdict, std::uint8_t alpha) {
    if (!verdict.set) return;
    if (verdict.green) {
        canvas.SetColor(0, 208, 0, alpha);
    } else {
        canvas.SetColor(208, 0, 0, alpha);
    }
}

bool contains(const std::vector<std::int32_t>& list, std::int32_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

std::vector<std::int32_t> Veltrane::selectTargetTiles() const {
    static const TileNeighbourhoods none;
    return ::selectTargetTiles(tiles, perimeterIndices, damageIndex, layout_ ? layout_->within : none);
}

std::vector<std::int32_t> Veltrane::brokenTileIndices() const { return ::brokenTileIndices(tiles); }

float Veltrane::predictLandingTime() const {
    const ServerWrapper server = gameWrapperRef->GetCurrentGameState();
    if (!server) return 0.0f;
    const BallWrapper ball = server.GetBall();
    if (!ball || !ball.IsBreakoutBall()) return 0.0f;
    return scanLanding(ball.GetLocation(), [&](float t) { return ball.PredictPosition(t); }).time;
}

void Veltrane::drawTargetTiles(CanvasWrapper& canvas, FrameView& frame) {
    const std::vector<std::int32_t> candidates = selectTargetTiles();
    for (const std::int32_t i : candidates) {
        const auto position = static_cast<std::size_t>(i);
        if (position >= tiles.size() || !layout_ || position >= layout_->neighbours.size()) continue;
        const TileRecord& tile = tiles[position];
        const Vector centre{tile.x, tile.y, 0.0f};
        const std::int32_t count = fillCount(frame, centre);
        if (tile.state > 1) continue;

        hexagonFillLines(centre, count, fillScratch_);
        const Hexagon hexagon = buildHexagon(tile);

        canvas.SetColor(0, 208, 0, 45);
        for (const Segment& line : fillScratch_) drawWorldLine({line.start, line.end, 2.0f}, canvas, frame.frustum);

        // Outline only towards tiles that are not candidates themselves, so that each
        // connected group of candidates gets one border.
        canvas.SetColor(0, 208, 0, 130);
        for (std::size_t k = 0; k < 6; ++k) {
            const std::int32_t across = layout_->neighbours[position][k];
            if (across < 0) continue;
            if (!contains(candidates, tiles[static_cast<std::size_t>(across)].index)) {
                drawWorldLine({hexagon[k].start, hexagon[k].end, 3.0f}, canvas, frame.frustum);
            }
        }
    }

}

void Veltrane::drawLandingTile(CanvasWrapper& canvas, FrameView& frame) {
    canvas.SetColor(208, 0, 0, 130);
    const Vector landing = landingPointOf(frame);
    if (frame.ballLocation.X == 0.0f || frame.ballLocation.Y == 0.0f) return;
    const auto platform = platformAt(landing);
    if (!platform || platform->IsBroken()) return;

    const Vector centre = platform->GetLocation();
    const std::int32_t count = fillCount(frame, centre);
    const Hexagon hexagon = buildHexagon(centre);
    hexagonFillLines(centre, count, fillScratch_);

    if (!frame.beforeLanding) frame.beforeLanding = frame.ball.PredictPosition(landingOf(frame).time - 0.07f);
    const float vz = frame.beforeLanding->Velocity.Z;

    const bool hard = vz <= -250.0f;
    const Verdict verdict = landingVerdict(frame.breakoutBall.GetLastTeamTouch(), platform->GetTeamIndex(), hard);

    setVerdictColour(canvas, verdict, 45);
    for (const Segment& line : fillScratch_) drawWorldLine({line.start, line.end, 2.5f}, canvas, frame.frustum);
    // The last touch and the platform's half cannot change within the frame: the same
    // verdict outlines the tile.
    setVerdictColour(canvas, verdict, 130);
    for (const Segment& side : hexagon) drawWorldLine({side.start, side.end, 3.5f}, canvas, frame.frustum);
}

void Veltrane::drawLandingMarker(CanvasWrapper& canvas, FrameView& frame) {
    const float pulse =
        std::sin(veltrane::ageSeconds(veltrane::pulseStartTime, veltrane::frameTime) * 4.0f) * 25.0f + 60.0f;
    const Vector landing = landingPointOf(frame);
    const Vector shown = shownLandingPoint;
    const double dist = distanceBetween(shown, landing);

    float mx = landing.X;
    float my = landing.Y;
    if (dist < 100.0) {
        mx = shown.X;
        my = shown.Y;
    }

    const double elapsed = veltrane::ageSeconds(veltrane::landingMarkTime, veltrane::frameTime);
    const float landingTime = landingOf(frame).time;
    const double t2 = landingTime;
    if (t2 >= elapsed) {
        if (dist > 100.0) {
            // Glide from the shown point towards the new one, arriving as the ball does. With
            // no time left and none elapsed the glide is over: stand at the new point.
            const float r = (landingTime == 0.0f) ? 1.0f : static_cast<float>(elapsed / double(landingTime));
            mx = r * landing.X + (1.0f - r) * shown.X;
            my = r * landing.Y + (1.0f - r) * shown.Y;
        }
    } else if (dist > 100.0) {
        shownLandingPoint = {landing.X, landing.Y, 0.0f};
        veltrane::landingMarkTime = veltrane::now();
    }

    const Vector marker{mx, my, pulse};
    if (!isPointInView(frame.frustum, marker, 0.0f)) return;
    const WorldCone cone{marker, {0.0f, 0.0f, -1.0f}, 15.0f, 60.0f, 0.0f, 2.0f, 15};
    drawWorldCone(cone, canvas);
}
