// The lines of a recorded frame with the colour in force when each was drawn.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "world/recording_canvas.h"

namespace testhost {

using Colour = std::array<std::uint8_t, 4>;

// One drawn line; withWidth tells a line drawn with an explicit width from a plain one, which is
// recorded with width 1.
struct DrawnLine {
    Colour colour{};
    bool withWidth = false;
    float width = 0.0f;
    Vector2F start, end;
};

// Replays the ops in order, carrying the latest colour along; a line drawn before any colour was
// set gets all zeros.
inline std::vector<DrawnLine> drawnLines(const host::Canvas& canvas) {
    std::vector<DrawnLine> lines;
    Colour colour{};
    for (const auto& op : canvas.ops) {
        if (op.kind == host::CanvasOp::Kind::Color) colour = {op.r, op.g, op.b, op.a};
        if (op.kind == host::CanvasOp::Kind::Line) lines.push_back({colour, false, 1.0f, op.start, op.end});
        if (op.kind == host::CanvasOp::Kind::LineWidth) lines.push_back({colour, true, op.width, op.start, op.end});
    }
    return lines;
}

// Widths are compared exactly, and a plain line counts the same as one drawn with width 1.
inline int countLines(const std::vector<DrawnLine>& lines, Colour colour, float width) {
    int n = 0;
    for (const auto& l : lines) n += (l.colour == colour && l.width == width) ? 1 : 0;
    return n;
}

// Counts how often the colour was set, not what was drawn with it: setting it twice in a row
// counts twice.
inline int countColourOps(const host::Canvas& canvas, Colour colour) {
    int n = 0;
    for (const auto& op : canvas.ops) {
        n += (op.kind == host::CanvasOp::Kind::Color && Colour{op.r, op.g, op.b, op.a} == colour) ? 1 : 0;
    }
    return n;
}

}  // namespace testhost
