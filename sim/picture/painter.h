// The few drawing calls the scene is drawn with: a path of straight pieces, filled, stroked
// or made the clip; a plain colour or a radial gradient to draw with; the line's width, caps
// and joins; a saved and restored state. The cairo side draws the pictures of --out; the
// command side records the calls for a browser's canvas, which draws them the same way.
// The current path is not part of the saved state; filling, stroking and clipping end it,
// except fillPreserve.
#pragma once

#include <array>

namespace sim {

struct Rgba {
    double r = 0.0, g = 0.0, b = 0.0, a = 1.0;
    bool operator==(const Rgba&) const = default;
};

struct GradientStop {
    double offset = 0.0;
    Rgba colour;
    bool operator==(const GradientStop&) const = default;
};

// A radial gradient from the circle (x0, y0, r0) to the circle (x1, y1, r1), with the first
// `stopCount` stops.
struct RadialGradient {
    static constexpr int kMostStops = 4;
    double x0 = 0.0, y0 = 0.0, r0 = 0.0, x1 = 0.0, y1 = 0.0, r1 = 0.0;
    std::array<GradientStop, kMostStops> stops{};
    int stopCount = 0;

    void add(double offset, Rgba colour) {
        if (stopCount < kMostStops) stops[std::size_t(stopCount++)] = {offset, colour};
    }
    bool operator==(const RadialGradient&) const = default;
};

enum class LineCap { Butt, Round };
enum class LineJoin { Miter, Round };

class Painter {
public:
    virtual ~Painter() = default;

    virtual void save() = 0;
    virtual void restore() = 0;

    virtual void setColour(const Rgba& colour) = 0;
    virtual void setGradient(const RadialGradient& gradient) = 0;
    virtual void setLineWidth(double width) = 0;
    virtual void setLineCap(LineCap cap) = 0;
    virtual void setLineJoin(LineJoin join) = 0;

    virtual void moveTo(double x, double y) = 0;
    virtual void lineTo(double x, double y) = 0;
    virtual void closePath() = 0;
    virtual void newPath() = 0;

    virtual void fill() = 0;
    virtual void fillPreserve() = 0;
    virtual void stroke() = 0;
    virtual void clip() = 0;
    // Covers the whole surface (within the clip) with the current colour or gradient.
    virtual void paint() = 0;
    // Covers the whole surface with a gradient that is the same in every frame of a size: a
    // side may work it out once and lay the copy over each frame.
    virtual void paintSteadyGradient(const RadialGradient& gradient, int width, int height) = 0;
};

}  // namespace sim
