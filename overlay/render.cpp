// The drawable: once per rendered frame, fetch the frame's host objects, give up at once
// if any is missing, then draw the status panel, the target and landing tiles, the ring
// about the ball, the landing marker and the broken tiles.
#include <algorithm>
#include <cmath>

#include "overlay/figures.h"
#include "overlay/frame.h"
#include "overlay/quat.h"
#include "plugin/Veltrane.h"
#include "plugin/numeric.h"
#include "shot/charge.h"
#include "shot/targets.h"

namespace {

// A team colour channel (0 to 1) as the low 8 bits of its truncated 0…255 value.
std::uint8_t colourChannel(float channel) {
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(truncToInt(channel * 255.0f)) & 0xFFu);
}

// The ball on the line X = 0 or Y = 0 (as at kick-off), or below the floor, is not a
// position worth keeping.
bool acceptableBallLocation(Vector v) { return v.X != 0.0f && v.Y != 0.0f && v.Z >= 0.0f; }

// Pitch minus 16000, held at the bottom of the int32 range instead of wrapping.
int lowerPitch(int pitch) {
    const std::int64_t lowered = static_cast<std::int64_t>(pitch) - 16000;
    return lowered < INT32_MIN ? INT32_MIN : static_cast<int>(lowered);
}

}  // namespace

void Veltrane::render(CanvasWrapper canvas) {
    const ServerWrapper server = gameWrapperRef->GetCurrentGameState();
    if (!server) return;

    FrameView frame;
    frame.ball = server.GetBall();
    if (!frame.ball || !frame.ball.IsBreakoutBall()) return;
    {
        const auto balls = server.GetGameBalls();
        frame.breakoutBall = BallBreakoutWrapper{balls.Get(0).memory_address()};
    }
    if (!frame.breakoutBall) return;
    frame.car = gameWrapperRef->GetLocalCar();
    if (!frame.car) return;
    const CameraWrapper camera = gameWrapperRef->GetCamera();
    if (!camera) return;
    const auto teams = server.GetTeams();
    if (teams.IsNull()) return;
    const TeamWrapper ownTeam = teams.Get(isBlueTeam ? 0 : 1);
    if (!ownTeam) return;

    frame.ballLocation = frame.ball.GetLocation();
    frame.ballVelocity = frame.ball.GetVelocity();
    frame.carLocation = frame.car.GetLocation();
    frame.carVelocity = frame.car.GetVelocity();
    if (acceptableBallLocation(frame.ballLocation)) ballLocation = frame.ballLocation;

    const float fov = camera.GetFOV();
    const Vector cameraLocation = camera.GetLocation();
    frame.cameraRotation = camera.GetRotation();
    frame.frustum = buildViewFrustum(canvas, rotatorToQuat(frame.cameraRotation), cameraLocation, fov, 50.0f, 20000.0f);

    drawStatusPanel(canvas, frame);
    drawTargetTiles(canvas, frame);
    drawLandingTile(canvas, frame);
    drawBallRing(canvas, frame);
    drawLandingMarker(canvas, frame);
    drawBrokenTiles(canvas, frame, ownTeam);
}

std::int32_t Veltrane::fillCount(const FrameView& frame, Vector centre) const {
    const float d = static_cast<float>(distanceBetween(frame.carLocation, centre));
    const std::int32_t whole = truncToInt(d);
    // Closer than one unit the division has no answer; such a tile is as close as can be.
    if (whole <= 0) return maxFillLines;
    return std::min(100000 / whole, maxFillLines);
}

void Veltrane::drawBallRing(CanvasWrapper& canvas, FrameView& frame) {
    // With the pitch lowered by about 88 degrees the ring faces the camera.
    Rotator lowered = frame.cameraRotation;
    lowered.Pitch = lowerPitch(lowered.Pitch);
    const WorldCircle ring{frame.ballLocation, rotatorToQuat(lowered), 102.24f, 3.0f, 1.0f, 25};
    drawWorldCircle(ring, canvas, frame.frustum);
}

void Veltrane::drawBrokenTiles(CanvasWrapper& canvas, FrameView& frame, const TeamWrapper& ownTeam) {
    const std::vector<std::int32_t> indices = brokenTileIndices();
    if (indices.empty()) return;
    const LinearColor colour = ownTeam.GetPrimaryColor();
    const std::uint8_t r = colourChannel(colour.R), g = colourChannel(colour.G), b = colourChannel(colour.B);

    for (const std::int32_t i : indices) {
        const auto position = static_cast<std::size_t>(i);
        if (position >= tiles.size() || !layout_ || position >= layout_->neighbours.size()) continue;
        const TileRecord& tile = tiles[position];
        const Vector centre{tile.x, tile.y, 0.0f};
        hexagonFillLines(centre, fillCount(frame, centre), fillScratch_);
        // The hatching is the same every time it goes down, so it is clipped and projected
        // once per tile.
        hatchScratch_.clear();
        for (const Segment& line : fillScratch_) {
            if (const auto inView = clipToView({line.start, line.end, 2.0f}, frame.frustum)) {
                hatchScratch_.push_back({canvas.ProjectF(inView->start), canvas.ProjectF(inView->end)});
            }
        }
        const Hexagon hexagon = buildHexagon(tile);

        for (int k = 0; k < 6; ++k) {
            const std::int32_t across = layout_->neighbours[position][static_cast<std::size_t>(k)];
            if (across < 0) continue;
            // The hatching goes down once per side with a neighbour on the grid, so a tile
            // deep inside the half reads darker than one at its edge.
            canvas.SetColor(r, g, b, 20);
            for (const auto& [start, end] : hatchScratch_) drawScreenLine(start, end, 2.0f, canvas);
            canvas.SetColor(r, g, b, 150);
            const std::int32_t neighbourIndex = tiles[static_cast<std::size_t>(across)].index;
            if (std::find(indices.begin(), indices.end(), neighbourIndex) == indices.end()) {
                const Segment& side = hexagon[static_cast<std::size_t>(k)];
                drawWorldLine({side.start, side.end, 3.0f}, canvas, frame.frustum);
            }
        }
    }
}
