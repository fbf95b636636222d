#include "canvas_replay.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

using Kind = host::CanvasOp::Kind;

// Lines are cut to this far outside the canvas before they reach cairo, whose fixed-point
// coordinates wrap at a few million pixels.
constexpr double kLineMargin = 4096.0;
// Text beyond this scale would only fill the picture with one glyph.
constexpr double kMaxTextScale = 100.0;

struct Pen {
    double r = 1.0, g = 1.0, b = 1.0, a = 1.0;
    double x = 0.0, y = 0.0;
};

// Liang-Barsky: the part of the segment inside the rectangle, if any.
bool clipToRect(double& x1, double& y1, double& x2, double& y2, double left, double top, double right,
                double bottom) {
    const double dx = x2 - x1, dy = y2 - y1;
    double t0 = 0.0, t1 = 1.0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x1 - left, right - x1, y1 - top, bottom - y1};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0) {
            t0 = std::max(t0, t);
        } else {
            t1 = std::min(t1, t);
        }
        if (t0 > t1) return false;
    }
    x2 = x1 + dx * t1;
    y2 = y1 + dy * t1;
    x1 = x1 + dx * t0;
    y1 = y1 + dy * t0;
    return true;
}

void drawLine(cairo_t* cr, const Pen& pen, Vector2F start, Vector2F end, double width) {
    double x1 = start.X, y1 = start.Y, x2 = end.X, y2 = end.Y;
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) return;
    if (!std::isfinite(width) || width <= 0.0) return;
    cairo_surface_t* target = cairo_get_target(cr);
    const double w = cairo_image_surface_get_width(target), h = cairo_image_surface_get_height(target);
    if (!clipToRect(x1, y1, x2, y2, -kLineMargin, -kLineMargin, w + kLineMargin, h + kLineMargin)) return;
    cairo_set_source_rgba(cr, pen.r, pen.g, pen.b, pen.a);
    cairo_set_line_width(cr, std::min(width, kLineMargin));
    cairo_move_to(cr, x1, y1);
    cairo_line_to(cr, x2, y2);
    cairo_stroke(cr);
}

void drawText(cairo_t* cr, const Pen& pen, const std::string& text, double scaleX, double scaleY) {
    const auto drawable = [](double s) { return std::isfinite(s) && s > 0.0 && s <= kMaxTextScale; };
    if (!drawable(scaleX) || !drawable(scaleY) || text.empty()) return;
    cairo_matrix_t size;
    cairo_matrix_init_scale(&size, kTextPixelsAtScale1 * scaleX, kTextPixelsAtScale1 * scaleY);
    cairo_set_font_matrix(cr, &size);
    cairo_font_extents_t font;
    cairo_font_extents(cr, &font);
    cairo_set_source_rgba(cr, pen.r, pen.g, pen.b, pen.a);
    // Cairo places text by its baseline; the canvas by the top of the line.
    cairo_move_to(cr, pen.x, pen.y + font.ascent);
    cairo_show_text(cr, wellFormedUtf8(text).c_str());
    cairo_new_path(cr);
}

// The length of the well-formed UTF-8 sequence at s[i], or 0.
std::size_t sequenceLength(const std::string& s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80) return c == 0 ? 0 : 1;
    std::size_t n = 0;
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) low = 0xA0;      // no overlong forms
        if (c == 0xED) high = 0x9F;     // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;     // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < n; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    }
    return n;
}

}  // namespace

std::string wellFormedUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = sequenceLength(text, i);
        if (n == 0) {
            out += '?';
            ++i;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    return out;
}

void replayCanvas(cairo_t* cr, std::span<const host::CanvasOp> ops) {
    cairo_save(cr);
    cairo_select_font_face(cr, kTextFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    Pen pen;
    for (const host::CanvasOp& op : ops) {
        switch (op.kind) {
            case Kind::Color:
                pen.r = op.r / 255.0;
                pen.g = op.g / 255.0;
                pen.b = op.b / 255.0;
                pen.a = op.a / 255.0;
                break;
            case Kind::Position:
                pen.x = op.position.X;
                pen.y = op.position.Y;
                break;
            case Kind::Text: drawText(cr, pen, op.text, op.scaleX, op.scaleY); break;
            case Kind::Line: drawLine(cr, pen, op.start, op.end, 1.0); break;
            case Kind::LineWidth: drawLine(cr, pen, op.start, op.end, op.width); break;
            case Kind::Size: break;
        }
    }
    cairo_restore(cr);
}

}  // namespace sim
