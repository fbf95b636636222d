/*
 * Replays recorded canvas operations onto a cairo context in one pass. Colour and position
 * operations only update a local pen, which the text and line operations after them read, so the
 * order of the list decides the result. Text goes through a UTF-8 filter before it reaches cairo,
 * and the caller's drawing state is put back at the end.
 */
#include "canvas_replay.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

using Kind = host::CanvasOp::Kind;

struct Pen {
    double r = 1.0, g = 1.0, b = 1.0, a = 1.0;
    double x = 0.0, y = 0.0;
};

void drawLine(cairo_t* cr, const Pen& pen, Vector2F start, Vector2F end, double width) {
    // The line is cut to the size of the target, which must be an image surface: the getters
    // return 0 for other kinds.
    cairo_surface_t* target = cairo_get_target(cr);
    const auto line = drawnLine(start, end, width, cairo_image_surface_get_width(target),
                                cairo_image_surface_get_height(target));
    if (!line) return;
    cairo_set_source_rgba(cr, pen.r, pen.g, pen.b, pen.a);
    cairo_set_line_width(cr, line->width);
    cairo_move_to(cr, line->x1, line->y1);
    cairo_line_to(cr, line->x2, line->y2);
    cairo_stroke(cr);
}

void drawText(cairo_t* cr, const Pen& pen, const std::string& text, double scaleX, double scaleY) {
    if (!drawnText(text, scaleX, scaleY)) return;
    cairo_matrix_t size;
    // A matrix rather than a font size, since the two scales may differ: scales of 2 and 1 give 20
    // by 10. It must be set before the extents are read, as the ascent depends on it.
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
    // A NUL counts as malformed, because it would end the text early in c_str().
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
    // The bytes E2 82 at the end of the text lack their third, so this returns 0 before anything
    // past the end is read.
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
                // cairo takes channels from 0 to 1, so 255 becomes 1.0 and 51 becomes 0.2.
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
