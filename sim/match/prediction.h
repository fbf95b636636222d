// Answers "where will the ball be in t seconds" from the world's own integrator.
//
// The overlay asks up to a hundred times per frame, each time for up to five seconds ahead,
// so the trajectory from the current state is integrated once, one sample per world step,
// and every question is then a lookup plus at most one partial step. The trajectory is
// thrown away when the world changes (a new `version`).
#pragma once

#include <cstdint>
#include <vector>

#include "host/types.h"
#include "physics.h"

namespace sim {

class BallPredictor {
public:
    // How far ahead a prediction looks at most; questions beyond answer for this time.
    static constexpr double kHorizonSeconds = 30.0;

    // The ball `seconds` from now, starting from `now`. The caller bumps `version` whenever
    // the ball or the floor changed since the last question. Negative or NaN times answer
    // with the current state.
    PredictionInfo predict(const BallState& now, std::uint64_t version, const Floor& floor, float seconds);

private:
    struct Sample {
        BallState ball;
        bool hitGround = false;  // up to and including this step
        bool hitWall = false;
    };

    void extendTo(std::size_t steps, const Floor& floor);

    std::uint64_t version_ = ~std::uint64_t{0};
    std::vector<Sample> samples_;  // samples_[k]: the state after k steps
};

}  // namespace sim
