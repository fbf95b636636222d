/*
 * Writes painter calls to a flat list of doubles and reads such a list back into calls on another
 * painter. Each recording method appends its code first and then its arguments, in the order
 * replayCommands takes them out, so both sides must change together. The list grows until clear()
 * is called. On replay, the count of remaining numbers is checked before arguments are read, and a
 * call is made only once its arguments are complete.
 */
#include "command_painter.h"

namespace sim {

void CommandPainter::setColour(const Rgba& c) {
    code(PaintCode::Colour);
    commands_.insert(commands_.end(), {c.r, c.g, c.b, c.a});
}

// Appends 7 + 5 * stopCount numbers, 17 for two stops, without a code, so that both gradient calls
// can share it. The count goes before the stops, since the reader needs it to know where the next
// call starts.
void CommandPainter::gradientNumbers(const RadialGradient& g) {
    commands_.insert(commands_.end(), {g.x0, g.y0, g.r0, g.x1, g.y1, g.r1, double(g.stopCount)});
    for (int i = 0; i < g.stopCount; ++i) {
        const GradientStop& s = g.stops[std::size_t(i)];
        commands_.insert(commands_.end(), {s.offset, s.colour.r, s.colour.g, s.colour.b, s.colour.a});
    }
}

void CommandPainter::setGradient(const RadialGradient& gradient) {
    code(PaintCode::Gradient);
    gradientNumbers(gradient);
}

void CommandPainter::setLineWidth(double width) {
    code(PaintCode::LineWidth);
    commands_.push_back(width);
}

void CommandPainter::setLineCap(LineCap cap) {
    code(PaintCode::LineCap);
    commands_.push_back(cap == LineCap::Round ? 1.0 : 0.0);
}

void CommandPainter::setLineJoin(LineJoin join) {
    code(PaintCode::LineJoin);
    commands_.push_back(join == LineJoin::Round ? 1.0 : 0.0);
}

void CommandPainter::moveTo(double x, double y) {
    code(PaintCode::MoveTo);
    commands_.insert(commands_.end(), {x, y});
}

void CommandPainter::lineTo(double x, double y) {
    code(PaintCode::LineTo);
    commands_.insert(commands_.end(), {x, y});
}

// The size goes before the gradient, so the reader takes two fixed numbers ahead of the part whose
// length varies.
void CommandPainter::paintSteadyGradient(const RadialGradient& gradient, int width, int height) {
    code(PaintCode::SteadyGradient);
    commands_.insert(commands_.end(), {double(width), double(height)});
    gradientNumbers(gradient);
}

namespace {

// A cursor over numbers it does not own, so the list must outlive it. next() checks nothing and
// callers ask take(n) first: with 5 numbers and 3 read, take(2) holds and take(3) does not.
class Reader {
public:
    explicit Reader(std::span<const double> c) : c_(c) {}
    bool done() const { return i_ >= c_.size(); }
    bool take(std::size_t n) const { return i_ + n <= c_.size(); }
    double next() { return c_[i_++]; }

    bool gradient(RadialGradient& g) {
        if (!take(7)) return false;
        g.x0 = next(), g.y0 = next(), g.r0 = next(), g.x1 = next(), g.y1 = next(), g.r1 = next();
        const double n = next();
        // Written so that NaN fails too. The range is tested before the cast to an unsigned count;
        // two stops then need 10 more numbers.
        if (!(n >= 0.0 && n <= RadialGradient::kMostStops) || !take(std::size_t(n) * 5)) return false;
        for (int s = 0; s < int(n); ++s) {
            const double offset = next();
            const Rgba colour{next(), next(), next(), next()};
            g.add(offset, colour);
        }
        return true;
    }

private:
    std::span<const double> c_;
    std::size_t i_ = 0;
};

}  // namespace

bool replayCommands(std::span<const double> commands, Painter& p) {
    Reader in(commands);
    while (!in.done()) {
        switch (PaintCode(int(in.next()))) {
            case PaintCode::Save: p.save(); break;
            case PaintCode::Restore: p.restore(); break;
            case PaintCode::ClosePath: p.closePath(); break;
            case PaintCode::NewPath: p.newPath(); break;
            case PaintCode::Fill: p.fill(); break;
            case PaintCode::FillPreserve: p.fillPreserve(); break;
            case PaintCode::Stroke: p.stroke(); break;
            case PaintCode::Clip: p.clip(); break;
            case PaintCode::Paint: p.paint(); break;
            case PaintCode::Colour: {
                if (!in.take(4)) return false;
                // Braces evaluate from left to right, so the channels come out in the order they
                // were recorded.
                const Rgba c{in.next(), in.next(), in.next(), in.next()};
                p.setColour(c);
                break;
            }
            case PaintCode::LineWidth:
                if (!in.take(1)) return false;
                p.setLineWidth(in.next());
                break;
            case PaintCode::LineCap:
                if (!in.take(1)) return false;
                p.setLineCap(in.next() == 1.0 ? LineCap::Round : LineCap::Butt);
                break;
            case PaintCode::LineJoin:
                if (!in.take(1)) return false;
                p.setLineJoin(in.next() == 1.0 ? LineJoin::Round : LineJoin::Miter);
                break;
            case PaintCode::MoveTo: {
                if (!in.take(2)) return false;
                // Read into locals first: the order in which function arguments are evaluated is
                // not fixed, so x and y could change places.
                const double x = in.next(), y = in.next();
                p.moveTo(x, y);
                break;
            }
            case PaintCode::LineTo: {
                if (!in.take(2)) return false;
                const double x = in.next(), y = in.next();
                p.lineTo(x, y);
                break;
            }
            case PaintCode::Gradient: {
                RadialGradient g;
                if (!in.gradient(g)) return false;
                p.setGradient(g);
                break;
            }
            case PaintCode::SteadyGradient: {
                if (!in.take(2)) return false;
                const double w = in.next(), h = in.next();
                RadialGradient g;
                if (!in.gradient(g)) return false;
                p.paintSteadyGradient(g, int(w), int(h));
                break;
            }
            // Zero and unknown codes end here; calls already made on the painter are not undone.
            default: return false;
        }
    }
    return true;
}

}  // namespace sim
