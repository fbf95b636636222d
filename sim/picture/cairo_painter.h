// The painter that draws with cairo, for the pictures of --out.
#pragma once

#include <cairo.h>

#include "painter.h"

namespace sim {

class CairoPainter final : public Painter {
public:
    explicit CairoPainter(cairo_t* cr) : cr_(cr) {}

    void save() override { cairo_save(cr_); }
    void restore() override { cairo_restore(cr_); }
    void setColour(const Rgba& c) override { cairo_set_source_rgba(cr_, c.r, c.g, c.b, c.a); }
    void setGradient(const RadialGradient& gradient) override;
    void setLineWidth(double width) override { cairo_set_line_width(cr_, width); }
    void setLineCap(LineCap cap) override {
        cairo_set_line_cap(cr_, cap == LineCap::Round ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
    }
    void setLineJoin(LineJoin join) override {
        cairo_set_line_join(cr_, join == LineJoin::Round ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
    }
    void moveTo(double x, double y) override { cairo_move_to(cr_, x, y); }
    void lineTo(double x, double y) override { cairo_line_to(cr_, x, y); }
    void closePath() override { cairo_close_path(cr_); }
    void newPath() override { cairo_new_path(cr_); }
    void fill() override { cairo_fill(cr_); }
    void fillPreserve() override { cairo_fill_preserve(cr_); }
    void stroke() override { cairo_stroke(cr_); }
    void clip() override { cairo_clip(cr_); }
    void paint() override { cairo_paint(cr_); }
    // Kept in a picture of its own for each thread that draws, made again when the size or
    // the gradient changes: a radial gradient over a whole frame costs more than the rest.
    void paintSteadyGradient(const RadialGradient& gradient, int width, int height) override;

private:
    cairo_t* cr_;
};

}  // namespace sim
