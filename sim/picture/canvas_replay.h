// The plugin's recorded canvas calls, drawn in order as the host's canvas draws them on
// screen: a current colour (with alpha) and a current text position that later calls use,
// lines of 1 px or of the given width, and text whose top-left corner sits at the position.
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string>

#include "world/recording_canvas.h"

typedef struct _cairo cairo_t;

namespace sim {

// Text of scale 1 is this many pixels high (the font's size); the scale multiplies it.
inline constexpr double kTextPixelsAtScale1 = 10.0;
inline constexpr const char* kTextFont = "DejaVu Sans";

// --- What is drawn of a call -------------------------------------------------------------
// The rules by which a recorded call is drawn, the same for these pictures and for the live
// page, which gets the calls with them applied and only draws.

// Lines are cut to this far outside the canvas before they are drawn (cairo's fixed-point
// coordinates wrap at a few million pixels), and no wider than it.
inline constexpr double kLineMargin = 4096.0;
// Text beyond this scale would only fill the picture with one glyph.
inline constexpr double kMaxTextScale = 100.0;

struct DrawnLine {
    double x1, y1, x2, y2, width;
};

// The part of a line of `width` drawn on a canvas `canvasWidth` x `canvasHeight`: none when a
// coordinate or the width is not finite, the width is 0 or less, or nothing of the line lies
// within the margin round the canvas (Liang-Barsky).
inline std::optional<DrawnLine> drawnLine(Vector2F start, Vector2F end, double width, double canvasWidth,
                                          double canvasHeight) {
    const double x1 = start.X, y1 = start.Y, x2 = end.X, y2 = end.Y;
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) return std::nullopt;
    if (!std::isfinite(width) || width <= 0.0) return std::nullopt;
    const double dx = x2 - x1, dy = y2 - y1;
    double t0 = 0.0, t1 = 1.0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x1 + kLineMargin, canvasWidth + kLineMargin - x1, y1 + kLineMargin,
                         canvasHeight + kLineMargin - y1};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0) return std::nullopt;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0) {
            t0 = std::max(t0, t);
        } else {
            t1 = std::min(t1, t);
        }
        if (t0 > t1) return std::nullopt;
    }
    return DrawnLine{x1 + dx * t0, y1 + dy * t0, x1 + dx * t1, y1 + dy * t1, std::min(width, kLineMargin)};
}

// Whether text of these scales is drawn at all.
inline bool drawnText(const std::string& text, double scaleX, double scaleY) {
    const auto drawable = [](double s) { return std::isfinite(s) && s > 0.0 && s <= kMaxTextScale; };
    return drawable(scaleX) && drawable(scaleY) && !text.empty();
}

// Before the first SetColor the canvas draws in opaque white. Calls that cannot be drawn
// (a coordinate or width that is not finite, a width or text scale of 0 or less) draw
// nothing and leave the colour and position as they were.
void replayCanvas(cairo_t* cr, std::span<const host::CanvasOp> ops);

// The text with every byte that is not part of well-formed UTF-8 replaced by '?', which
// cairo needs: one malformed string would otherwise stop it drawing for good.
std::string wellFormedUtf8(const std::string& text);

}  // namespace sim
