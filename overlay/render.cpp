/*
 * Reads the host objects into one frame record, answers landing questions from it on demand, and
 * draws the ball's ring and the landing cone. The drawing and landing functions rely on a record
 * for which readFrame returned true. The landing caches live in that record and readFrame does not
 * clear them, so each frame needs a fresh record.
 */
#include "overlay/render.h"

#include <cstdint>

#include "arena/trig.h"
#include "overlay/figures.h"
#include "overlay/quat.h"
#include "shot/charge.h"
#include "shot/time_points.h"

namespace {

// Pitch minus 16000, held at the bottom of the int32 range instead of wrapping.
int lowerPitch(int pitch) {
    // Widened first, because the subtraction could overflow an int: -2147480000 would give
    // -2147496000, which is held at -2147483648.
    const std::int64_t lowered = static_cast<std::int64_t>(pitch) - 16000;
    return lowered < INT32_MIN ? INT32_MIN : static_cast<int>(lowered);
}

}  // namespace

// --- The frame record -----------------------------------------------------------------------

bool readFrame(GameWrapper& game, CanvasWrapper& canvas, bool isBlueTeam, FrameView& frame) {
    const ServerWrapper server = game.GetCurrentGameState();
    if (!server) return false;

    frame.ball = server.GetBall();
    // Any other kind of ball ends the read here, before an address is wrapped as a breakout ball
    // below.
    if (!frame.ball || !frame.ball.IsBreakoutBall()) return false;
    {
        const auto balls = server.GetGameBalls();
        frame.breakoutBall = BallBreakoutWrapper{balls.Get(0).memory_address()};
    }
    if (!frame.breakoutBall) return false;
    frame.car = game.GetLocalCar();
    if (!frame.car) return false;
    const CameraWrapper camera = game.GetCamera();
    if (!camera) return false;
    const auto teams = server.GetTeams();
    if (teams.IsNull()) return false;
    frame.ownTeam = teams.Get(isBlueTeam ? 0 : 1);
    if (!frame.ownTeam) return false;

    frame.ballLocation = frame.ball.GetLocation();
    frame.ballVelocity = frame.ball.GetVelocity();
    frame.carLocation = frame.car.GetLocation();
    frame.carVelocity = frame.car.GetVelocity();

    const float fov = camera.GetFOV();
    const Vector cameraLocation = camera.GetLocation();
    frame.cameraRotation = camera.GetRotation();
    frame.frustum = buildViewFrustum(canvas, rotatorToQuat(frame.cameraRotation), cameraLocation, fov, 50.0f, 20000.0f);
    return true;
}

const LandingScan& landingScanOf(FrameView& frame) {
    if (!frame.landing) {
        frame.landing = scanLanding(frame.ballLocation, [&](float t) { return frame.ball.PredictPosition(t); });
    }
    return *frame.landing;
}

Vector landingPointOf(FrameView& frame) {
    landingScanOf(frame);
    LandingScan& scan = *frame.landing;
    // The scan may already hold the prediction for its landing time; otherwise the host is asked
    // once and the answer is stored in the cached scan for later callers.
    if (!scan.predictedAtTime) {
        scan.atTime = frame.ball.PredictPosition(scan.time);
        scan.predictedAtTime = true;
    }
    return scan.atTime.Location;
}

const PredictionInfo& beforeLandingOf(FrameView& frame) {
    // A landing at 1.50 s is sampled at 1.43 s; drawLandingTile takes the vertical speed for its
    // verdict from this sample.
    if (!frame.beforeLanding) frame.beforeLanding = frame.ball.PredictPosition(landingScanOf(frame).time - 0.07f);
    return *frame.beforeLanding;
}

// A height of exactly 0 passes, while a NaN height fails the comparison.
bool acceptableBallLocation(Vector v) { return v.X != 0.0f && v.Y != 0.0f && v.Z >= 0.0f; }

// --- Figures about the ball -------------------------------------------------------------------

void drawBallRing(CanvasWrapper& canvas, const FrameView& frame) {
    // With the pitch lowered by about 88 degrees the ring faces the camera.
    Rotator lowered = frame.cameraRotation;
    lowered.Pitch = lowerPitch(lowered.Pitch);
    constexpr std::int32_t kRingSteps = 25;
    // Built on the first call and kept for later frames; its step count must match the ring's, so
    // both use kRingSteps.
    static const UnitCircle ringPoints(kRingSteps);
    const WorldCircle ring{frame.ballLocation, rotatorToQuat(lowered), 102.24f, 3.0f, 1.0f, kRingSteps};
    drawWorldCircle(ring, ringPoints, canvas, frame.frustum);
}

void drawLandingMarker(CanvasWrapper& canvas, FrameView& frame, Vector& shownLandingPoint) {
    // The sine swings the height between 35 and 85, one bob taking about 1.57 s (2 pi / 4).
    const float pulse =
        trig::sin(veltrane::ageSeconds(veltrane::pulseStartTime, veltrane::frameTime) * 4.0f) * 25.0f + 60.0f;
    const Vector landing = landingPointOf(frame);
    const double elapsed = veltrane::ageSeconds(veltrane::landingMarkTime, veltrane::frameTime);
    const MarkerGlide glide = glideMarker(shownLandingPoint, landing, elapsed, landingScanOf(frame).time);
    // Comes before the view test, so the glide moves on even while the marker is out of sight.
    if (glide.adoptLanding) {
        shownLandingPoint = {landing.X, landing.Y, 0.0f};
        veltrane::landingMarkTime = veltrane::now();
    }

    const Vector marker{glide.x, glide.y, pulse};
    // Only the marker's own point is tested, so the cone is drawn whole or not at all.
    if (!isPointInView(frame.frustum, marker, 0.0f)) return;
    const WorldCone cone{marker, {0.0f, 0.0f, -1.0f}, 15.0f, 60.0f, 0.0f, 2.0f, 15};
    drawWorldCone(cone, canvas);
}
