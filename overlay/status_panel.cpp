// The status panel: a column of text at the left edge of the screen with the ball's
// charge state and the figures of the charge model, which runs step by step between the
// lines.
#include <string>

#include "overlay/frame.h"
#include "plugin/Veltrane.h"
#include "plugin/numeric.h"
#include "plugin/time_points.h"
#include "shot/charge.h"

namespace {

constexpr float kScale = 2.0f;

void white(CanvasWrapper& c) { c.SetColor(255, 255, 255, 255); }
void green(CanvasWrapper& c) { c.SetColor(0, 208, 0, 255); }
void red(CanvasWrapper& c) { c.SetColor(208, 0, 0, 255); }

void line(CanvasWrapper& c, int row, const std::string& text) {
    c.SetPosition({0, row});
    c.DrawString(text, kScale, kScale);
}

// "%f" less its last four characters: two decimals, cut rather than rounded.
std::string twoDecimals(float value) {
    std::string text = std::to_string(double(value));
    text.resize(text.size() >= 4 ? text.size() - 4 : 0);
    return text;
}

}  // namespace

void Veltrane::drawStatusPanel(CanvasWrapper& canvas, FrameView& frame) {
    canvas.SetPosition({0, 775});
    white(canvas);
    switch (damageIndex) {
        case 0: canvas.DrawString("Ball state: Normal", kScale, kScale); break;
        case 1: canvas.DrawString("Ball state: Charged", kScale, kScale); break;
        case 2:
            green(canvas);
            canvas.DrawString("Ball state: Super Charged", kScale, kScale);
            break;
        default: break;
    }

    line(canvas, 800, "Balls current charge: " + std::to_string(truncToInt(lastForce)));

    canvas.SetPosition({0, 825});
    const DownVelocity down = downVelocity(frame.ballVelocity.Z);
    if (down.fallingHard) {
        green(canvas);
        canvas.DrawString("Ball down velocity: >250", kScale, kScale);
    } else {
        red(canvas);
        canvas.DrawString("Ball down velocity: " + std::to_string(down.shown), kScale, kScale);
    }

    veltrane::frameTime = veltrane::now();
    const double distance = distanceBetween(frame.ballLocation, frame.carLocation);
    if (veltrane::ageSeconds(veltrane::lastDistanceSampleTime, veltrane::frameTime) > 0.2f) {
        sampledBallDistance = static_cast<float>(distance);
        veltrane::lastDistanceSampleTime = veltrane::now();
    }

    const ClosingSpeed closing = closingSpeed(frame.ballVelocity, frame.carVelocity, distance, sampledBallDistance);
    canvas.SetPosition({0, 850});
    if (closing.carVelocityToBall > 500) {
        green(canvas);
    } else {
        red(canvas);
    }
    canvas.DrawString("Car velocity to ball: " + std::to_string(closing.carVelocityToBall), kScale, kScale);

    int damageRow = 875;
    if (damageIndex != 2) {
        white(canvas);
        canvas.SetPosition({0, 875});
        const AbsorbedEnergy energy = accumulatedEnergy(secondsSinceHit);
        int y = 875;
        if (energy.shown) {
            canvas.DrawString("Accumulated absorbed energy: " + std::to_string(energy.value), kScale, kScale);
            y = 900;
        }

        canvas.SetPosition({0, y});
        const std::int32_t force = calculatedForce(closing.signedSpeed, energy.energy);
        const auto remaining = remainingToNextState(damageIndex, lastForce);
        if (remaining) {
            if (hitStrongEnough(force, *remaining, closing.carVelocityToBall)) {
                green(canvas);
            } else {
                white(canvas);
            }
        }
        canvas.DrawString("Calculated absorbed force: " + std::to_string(force), kScale, kScale);

        if (remaining) {
            line(canvas, y + 25, "Next ball state in: " + std::to_string(*remaining) + " energy");
            damageRow = y + 50;
        } else {
            damageRow = y + 25;
        }
    }

    canvas.SetPosition({0, damageRow});
    if (veltrane::ageSeconds(veltrane::lastDamageTime, veltrane::frameTime) > 0.2f) {
        green(canvas);
        canvas.DrawString("Can damage tiles", kScale, kScale);
    } else {
        red(canvas);
        canvas.DrawString("Can't damage tiles", kScale, kScale);
    }

    secondsSinceHit = veltrane::ageSeconds(veltrane::lastHitTime, veltrane::frameTime);
    white(canvas);
    line(canvas, damageRow + 25, "Last ball hit: " + twoDecimals(roundedSeconds(secondsSinceHit)) + "/s");
}
