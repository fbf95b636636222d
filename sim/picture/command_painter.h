// The painter that records its calls as a flat list of numbers, for a drawing side that
// lives elsewhere (the browser's canvas reads the list out of the module's memory). Each
// call is its code followed by its arguments:
//   Save, Restore, ClosePath, NewPath, Fill, FillPreserve, Stroke, Clip, Paint   no arguments
//   Colour r g b a            LineWidth w      LineCap 0|1 (butt, round)   LineJoin 0|1 (miter, round)
//   MoveTo x y                LineTo x y
//   Gradient x0 y0 r0 x1 y1 r1 n, then n stops of offset r g b a
//   SteadyGradient width height, then a gradient's numbers as above
#pragma once

#include <span>
#include <vector>

#include "painter.h"

namespace sim {

enum class PaintCode : int {
    Save = 1,
    Restore,
    Colour,
    Gradient,
    LineWidth,
    LineCap,
    LineJoin,
    MoveTo,
    LineTo,
    ClosePath,
    NewPath,
    Fill,
    FillPreserve,
    Stroke,
    Clip,
    Paint,
    SteadyGradient,
};

class CommandPainter final : public Painter {
public:
    const std::vector<double>& commands() const { return commands_; }
    void clear() { commands_.clear(); }

    void save() override { code(PaintCode::Save); }
    void restore() override { code(PaintCode::Restore); }
    void setColour(const Rgba& c) override;
    void setGradient(const RadialGradient& gradient) override;
    void setLineWidth(double width) override;
    void setLineCap(LineCap cap) override;
    void setLineJoin(LineJoin join) override;
    void moveTo(double x, double y) override;
    void lineTo(double x, double y) override;
    void closePath() override { code(PaintCode::ClosePath); }
    void newPath() override { code(PaintCode::NewPath); }
    void fill() override { code(PaintCode::Fill); }
    void fillPreserve() override { code(PaintCode::FillPreserve); }
    void stroke() override { code(PaintCode::Stroke); }
    void clip() override { code(PaintCode::Clip); }
    void paint() override { code(PaintCode::Paint); }
    void paintSteadyGradient(const RadialGradient& gradient, int width, int height) override;

private:
    void code(PaintCode c) { commands_.push_back(double(int(c))); }
    void gradientNumbers(const RadialGradient& g);

    std::vector<double> commands_;
};

// Makes the recorded calls again on another painter. False, with nothing more drawn, at the
// first code it does not know or a call cut short.
bool replayCommands(std::span<const double> commands, Painter& painter);

}  // namespace sim
