// When and where the ball comes down, by stepping the host's ball prediction.
#pragma once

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
