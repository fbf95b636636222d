// One frame's host values, read once at the start of the frame and handed to every step,
// so that no step asks the host for the same value twice.
#pragma once

#include <optional>

#include "host/game_wrapper.h"
#include "host/wrappers.h"
#include "overlay/view.h"
#include "shot/landing.h"

struct FrameView {
    BallWrapper ball;
    BallBreakoutWrapper breakoutBall;
    CarWrapper car;
    TeamWrapper ownTeam;

    Vector ballLocation;
    Vector ballVelocity;
    Vector carLocation;
    Vector carVelocity;
    Rotator cameraRotation;
    ViewFrustum frustum;

    // The landing prediction, made at most once per frame (see landingScanOf).
    std::optional<LandingScan> landing;
    std::optional<PredictionInfo> beforeLanding;  // 0.07 s before the landing
};

// Reads the frame's host objects: the ball (a breakout ball), the breakout ball, the local
// car, the camera and the local team (`isBlueTeam` picks it), and builds the view frustum.
// False, with the frame half read, when any of them is missing.
bool readFrame(GameWrapper& game, CanvasWrapper& canvas, bool isBlueTeam, FrameView& frame);

// The frame's one landing scan, made on first use; every later step reuses it.
const LandingScan& landingScanOf(FrameView& frame);
// Where the ball comes down: the prediction at the landing time.
Vector landingPointOf(FrameView& frame);
// The ball's prediction 0.07 s before it comes down.
const PredictionInfo& beforeLandingOf(FrameView& frame);
