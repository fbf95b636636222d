// When and where the ball comes down, by stepping the host's ball prediction.
#pragma once

#include <cstdint>

#include "host/types.h"

// The result of one scan: seconds until the ball is down to floor level (a multiple of
// 0.05 below 5, or 0 when the ball is low already or will not come down within 5 s), and
// the prediction at that time, which is where the ball lands.
struct LandingScan {
    float time = 0.0f;
    bool predictedAtTime = false;  // `atTime` holds the prediction for `time`
    PredictionInfo atTime;
};

// Steps `predict` (seconds ahead → PredictionInfo) from 0 in steps of 0.05, accumulated in
// float, until the predicted Z is 106 or less. A ball at 107 or below is not scanned.
template <class Predict>
LandingScan scanLanding(Vector ballLocation, Predict&& predict) {
    LandingScan scan;
    if (!(ballLocation.Z > 107.0f)) return scan;
    float t = 0.0f;
    for (;;) {
        const PredictionInfo p = predict(t);
        if (p.Location.Z <= 106.0f) {
            scan.time = t;
            scan.predictedAtTime = true;
            scan.atTime = p;
            return scan;
        }
        if (t == 0.0f) {
            // The landing point of a ball that will not come down is the prediction at 0.
            scan.predictedAtTime = true;
            scan.atTime = p;
        }
        t = t + 0.05f;
        if (!(t < 5.0f)) {
            scan.time = 0.0f;
            return scan;
        }
    }
}

// Whether the landing will damage the tile it comes down on: a hard landing (the ball's
// vertical speed 0.07 s before it is -250 or faster) on a platform of the team that did not
// touch the ball last, the half the toucher attacks. Where the ball is now does not matter,
// only the half it lands in. `known` is false when the last touch names no team.
struct LandingVerdict {
    bool known = false;
    bool damages = false;
};
LandingVerdict landingVerdict(std::uint8_t lastTouch, std::uint8_t platformTeam, float verticalSpeedBeforeLanding);

// Where the landing marker stands this frame. It stays at the shown point while the new
// landing point is within 100 units of it; otherwise it glides from the shown point towards
// the new one, arriving as the ball does (`elapsed` seconds since the shown point was set,
// `landingTime` seconds left), and once the glide has run its course the new point is
// adopted (`adoptLanding`) and the marker stands on it.
struct MarkerGlide {
    float x = 0.0f;
    float y = 0.0f;
    bool adoptLanding = false;
};
MarkerGlide glideMarker(Vector shown, Vector landing, double elapsed, float landingTime);
