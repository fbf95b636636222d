// One frame's host values, read once at the start of the frame and handed to every step,
// so that no step asks the host for the same value twice.
#pragma once

#include <optional>

#include "host/wrappers.h"
#include "overlay/frustum.h"
#include "shot/landing.h"

struct FrameView {
    BallWrapper ball;
    BallBreakoutWrapper breakoutBall;
    CarWrapper car;

    Vector ballLocation;
    Vector ballVelocity;
    Vector carLocation;
    Vector carVelocity;
    Rotator cameraRotation;
    ViewFrustum frustum;

    // The landing prediction, made at most once per frame.
    std::optional<LandingScan> landing;
    std::optional<PredictionInfo> beforeLanding;  // 0.07 s before the landing
};
