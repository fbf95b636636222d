// The status panel: a column of text at the left edge of the screen with the ball's
// charge state and the figures of the charge model, which runs step by step between the
// lines.
#include "overlay/status_panel.h"

#include <charconv>
#include <cstdio>

#include "arena/geometry.h"
#include "shot/charge.h"
#include "shot/numeric.h"
#include "shot/time_points.h"

namespace {

constexpr float kScale = 2.0f;

void white(CanvasWrapper& c) { c.SetColor(255, 255, 255, 255); }
void green(CanvasWrapper& c) { c.SetColor(0, 208, 0, 255); }
void red(CanvasWrapper& c) { c.SetColor(208, 0, 0, 255); }

void draw(CanvasWrapper& c, const std::string& text) { c.DrawString(text, kScale, kScale); }

// Sets only the position; the text takes whatever colour was set last.
void line(CanvasWrapper& c, int row, const std::string& text) {
    c.SetPosition({0, row});
    draw(c, text);
}

// The fixed texts, made once for the life of the library.
struct FixedTexts {
    std::string normal{"Ball state: Normal"};
    std::string charged{"Ball state: Charged"};
    std::string superCharged{"Ball state: Super Charged"};
    std::string fallingHard{"Ball down velocity: >250"};
    std::string canDamage{"Can damage tiles"};
    std::string cannotDamage{"Can't damage tiles"};
};
const FixedTexts& fixedTexts() {
    // Built on the first call and shared by every later one, so drawing these texts makes no new
    // strings.
    static const FixedTexts texts;
    return texts;
}

// `prefix` and a whole number in decimal ("%d"), then `suffix`, written into `out` (whose
// buffer is reused).
const std::string& withNumber(std::string& out, const char* prefix, std::int32_t value, const char* suffix = "") {
    // The longest value, -2147483648, takes 11 characters, so the conversion always fits. No
    // terminator is written; the returned end pointer gives the length.
    char digits[16];
    char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.assign(prefix);
    out.append(digits, static_cast<std::size_t>(end - digits));
    out.append(suffix);
    // The result is `out` itself, so it must be drawn before the next call overwrites the buffer.
    return out;
}

// "Last ball hit: " and the seconds as "%f" less its last four characters (two decimals,
// cut rather than rounded), then "/s".
const std::string& lastHitText(std::string& out, float seconds) {
    char number[512];
    const int length = std::snprintf(number, sizeof number, "%f", double(seconds));
    // "%f" writes six decimals, so 1.239999 keeps "1.23". Text shorter than four characters, such
    // as "nan", keeps nothing instead of giving a negative length.
    const int kept = length >= 4 ? length - 4 : 0;
    char text[600];
    std::snprintf(text, sizeof text, "Last ball hit: %.*s/s", kept, number);
    out.assign(text);
    return out;
}

}  // namespace

// `state` is passed by value, but its reference members write through to the caller, which is how
// the measured time and the sampled distance last from one frame to the next.
void drawStatusPanel(CanvasWrapper& canvas, const FrameView& frame, StatusPanelState state) {
    const FixedTexts& fixed = fixedTexts();
    const std::int32_t damageIndex = state.damageIndex;
    canvas.SetPosition({0, 775});
    white(canvas);
    switch (damageIndex) {
        case 0: draw(canvas, fixed.normal); break;
        case 1: draw(canvas, fixed.charged); break;
        case 2:
            green(canvas);
            draw(canvas, fixed.superCharged);
            break;
        default: break;
    }

    // No colour is set here, so this line shares the state line's: green when the index is 2,
    // otherwise white.
    line(canvas, 800, withNumber(state.line, "Balls current charge: ", truncToInt(state.lastForce)));

    canvas.SetPosition({0, 825});
    const DownVelocity down = downVelocity(frame.ballVelocity.Z);
    if (down.fallingHard) {
        green(canvas);
        draw(canvas, fixed.fallingHard);
    } else {
        red(canvas);
        draw(canvas, withNumber(state.line, "Ball down velocity: ", down.shown));
    }

    // Stamped before any age is taken, so that all the ages below are measured to the same moment.
    veltrane::frameTime = veltrane::now();
    const double distance = distanceBetween(frame.ballLocation, frame.carLocation);
    // The distance is sampled again only once the last sample is more than 0.2 s old; until then
    // closingSpeed compares the current distance with the older one.
    if (veltrane::ageSeconds(veltrane::lastDistanceSampleTime, veltrane::frameTime) > 0.2f) {
        state.sampledBallDistance = static_cast<float>(distance);
        veltrane::lastDistanceSampleTime = veltrane::now();
    }

    const ClosingSpeed closing = closingSpeed(frame.ballVelocity, frame.carVelocity, distance, state.sampledBallDistance);
    canvas.SetPosition({0, 850});
    if (closing.carVelocityToBall > 500) {
        green(canvas);
    } else {
        red(canvas);
    }
    draw(canvas, withNumber(state.line, "Car velocity to ball: ", closing.carVelocityToBall));

    // The row for a super charged ball, which skips the energy and force lines. With all of them
    // shown the rows are 875 energy, 900 force and 925 next state, which puts the damage line at
    // 950 and the last hit at 975.
    int damageRow = 875;
    if (damageIndex != 2) {
        white(canvas);
        canvas.SetPosition({0, 875});
        // Uses the time since the hit as the previous frame left it; it is measured anew only at
        // the end of this function.
        const AbsorbedEnergy energy = accumulatedEnergy(state.secondsSinceHit);
        int y = 875;
        if (energy.shown) {
            draw(canvas, withNumber(state.line, "Accumulated absorbed energy: ", energy.value));
            y = 900;
        }

        canvas.SetPosition({0, y});
        // The energy goes into the force even when its own line is not shown, in which case the
        // force line moves up to row 875.
        const std::int32_t force = calculatedForce(closing.signedSpeed, energy.energy);
        const auto remaining = remainingToNextState(damageIndex, state.lastForce);
        // With no next state to reach, the force keeps the white set above and the "Next ball
        // state" line is left out, so the damage line follows directly.
        if (remaining) {
            if (hitStrongEnough(force, *remaining, closing.carVelocityToBall)) {
                green(canvas);
            } else {
                white(canvas);
            }
        }
        draw(canvas, withNumber(state.line, "Calculated absorbed force: ", force));

        if (remaining) {
            line(canvas, y + 25, withNumber(state.line, "Next ball state in: ", *remaining, " energy"));
            damageRow = y + 50;
        } else {
            damageRow = y + 25;
        }
    }

    canvas.SetPosition({0, damageRow});
    if (veltrane::ageSeconds(veltrane::lastDamageTime, veltrane::frameTime) > 0.2f) {
        green(canvas);
        draw(canvas, fixed.canDamage);
    } else {
        red(canvas);
        draw(canvas, fixed.cannotDamage);
    }

    // Stored last, through the reference, for the next frame's energy; the line below already
    // shows the new value.
    state.secondsSinceHit = veltrane::ageSeconds(veltrane::lastHitTime, veltrane::frameTime);
    white(canvas);
    line(canvas, damageRow + 25, lastHitText(state.line, roundedSeconds(state.secondsSinceHit)));
}
