/*
 * Composes one picture from two canvases and hands it to writePng. The played canvas sets the
 * layout, and both frames pass through the same helper over the same scene, differing in left edge
 * and canvas. The helpers share one cairo context and restore its state before returning.
 */
#include "side_by_side.h"

#include "backdrop.h"
#include "cairo_handles.h"
#include "cairo_painter.h"
#include "canvas_replay.h"
#include "png_file.h"

namespace sim {

namespace {

// The strip above each frame that says which it is, and the gap between the two.
constexpr int kLabelHeight = 28;
constexpr int kGap = 8;
constexpr double kLabelSize = 16.0;

void drawLabel(cairo_t* cr, double x, const std::string& text) {
    cairo_save(cr);
    cairo_select_font_face(cr, kTextFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, kLabelSize);
    cairo_set_source_rgb(cr, 0.92, 0.92, 0.92);
    cairo_move_to(cr, x + 8.0, kLabelHeight - 9.0);
    cairo_show_text(cr, text.c_str());
    cairo_restore(cr);
}

void drawFrame(cairo_t* cr, double x, const host::Canvas& canvas, const Scene& scene) {
    cairo_save(cr);
    cairo_translate(cr, x, kLabelHeight);
    cairo_rectangle(cr, 0, 0, canvas.size.X, canvas.size.Y);
    // Set after the translation, so the rectangle is in frame coordinates and canvas calls past
    // its edges cannot reach the label or the other frame.
    cairo_clip(cr);
    CairoPainter painter(cr);
    paintBackdrop(painter, canvas, scene);
    replayCanvas(cr, canvas.ops);
    cairo_restore(cr);
}

}  // namespace

std::string drawSideBySide(int frame, const host::Canvas& expected, const host::Canvas& played, const Scene& scene,
                           const std::filesystem::path& file) {
    const int width = played.size.X, height = played.size.Y;
    // For 1920 x 1080 frames this is 3848 x 1108, with the right frame starting at x = 1928.
    const SurfaceHandle surface{cairo_image_surface_create(CAIRO_FORMAT_RGB24, 2 * width + kGap, height + kLabelHeight)};
    const ContextHandle context{cairo_create(surface.get())};
    cairo_t* cr = context.get();
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.12);
    cairo_paint(cr);
    const std::string number = "frame " + std::to_string(frame);
    drawLabel(cr, 0, "expected: " + number);
    drawLabel(cr, width + kGap, "played: " + number);
    drawFrame(cr, 0, expected, scene);
    drawFrame(cr, width + kGap, played, scene);
    // Errors stick to a cairo context, so one check covers creating the surface and drawing on it,
    // before the file is opened.
    if (const cairo_status_t status = cairo_status(cr); status != CAIRO_STATUS_SUCCESS) {
        return "cannot draw " + file.string() + ": " + cairo_status_to_string(status);
    }
    cairo_surface_flush(surface.get());
    return writePng(surface.get(), file);
}

}  // namespace sim
