#include "prediction.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {
// Float times such as 0.05f are a hair off the step grid; within this many steps a time
// counts as the step itself, so that predicting whole steps matches stepping exactly.
constexpr double kGridTolerance = 1e-4;
}

void BallPredictor::extendTo(std::size_t steps, const Floor& floor) {
    while (samples_.size() <= steps) {
        Sample next = samples_.back();
        const StepContact contact = stepBall(next.ball, kStepSeconds, floor);
        next.hitGround |= contact.floor;
        next.hitWall |= contact.wall;
        samples_.push_back(next);
    }
}

PredictionInfo BallPredictor::predict(const BallState& now, std::uint64_t version, const Floor& floor,
                                      float seconds) {
    if (version != version_ || samples_.empty()) {
        samples_.clear();
        samples_.push_back({now, false, false});
        version_ = version;
    }

    double t = double(seconds);
    if (!(t > 0.0)) t = 0.0;
    t = std::min(t, kHorizonSeconds);

    const double steps = t * kStepsPerSecond;
    double whole = std::floor(steps);
    if (steps - whole > 1.0 - kGridTolerance) whole += 1.0;
    double remainder = (steps - whole) * kStepSeconds;
    if (std::fabs(steps - whole) < kGridTolerance) remainder = 0.0;

    const auto k = static_cast<std::size_t>(whole);
    extendTo(k, floor);
    Sample s = samples_[k];
    if (remainder > 0.0) {
        const StepContact contact = stepBall(s.ball, remainder, floor);
        s.hitGround |= contact.floor;
        s.hitWall |= contact.wall;
    }

    PredictionInfo info;
    info.Time = seconds;
    info.Location = s.ball.location.toHost();
    info.Velocity = s.ball.velocity.toHost();
    info.bHitGround = s.hitGround;
    info.bHitWall = s.hitWall;
    return info;
}

}  // namespace sim
