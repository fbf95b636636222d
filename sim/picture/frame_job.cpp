#include "frame_job.h"

#include "backdrop.h"
#include "cairo_painter.h"
#include "canvas_replay.h"
#include "contact_sheet.h"
#include "png_file.h"

namespace sim {

namespace {

// Down to half the size, bilinear sampling reads every pixel and is many times quicker than
// cairo's better filter; further down it would skip pixels.
SurfaceHandle scaled(cairo_surface_t* frame, PictureSize size) {
    const bool halfOrMore = 2 * size.width >= cairo_image_surface_get_width(frame) &&
                            2 * size.height >= cairo_image_surface_get_height(frame);
    SurfaceHandle out{cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.width, size.height)};
    const ContextHandle context{cairo_create(out.get())};
    cairo_scale(context.get(), double(size.width) / cairo_image_surface_get_width(frame),
                double(size.height) / cairo_image_surface_get_height(frame));
    cairo_set_source_surface(context.get(), frame, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(context.get()), halfOrMore ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_GOOD);
    cairo_paint(context.get());
    cairo_surface_flush(out.get());
    return out;
}

}  // namespace

FrameResult drawFrameJob(const FrameJob& job) {
    FrameResult result;
    const SurfaceHandle surface{cairo_image_surface_create(CAIRO_FORMAT_RGB24, job.canvas.size.X, job.canvas.size.Y)};
    const ContextHandle context{cairo_create(surface.get())};
    CairoPainter painter(context.get());
    paintBackdrop(painter, job.canvas, job.scene);
    replayCanvas(context.get(), job.canvas.ops);
    if (const cairo_status_t status = cairo_status(context.get()); status != CAIRO_STATUS_SUCCESS) {
        result.problem = "cannot draw frame " + std::to_string(job.n) + ": " + cairo_status_to_string(status);
        return result;
    }
    cairo_surface_flush(surface.get());
    result.problem = writePng(surface.get(), job.file);
    if (!result.problem.empty()) return result;
    if (!job.thumbnail && !job.animationFrame) return result;
    // The thumbnail is made from the animation's smaller copy: a quarter of the pixels to read.
    SurfaceHandle smaller = scaled(surface.get(), job.animationSize);
    if (job.thumbnail) result.thumbnail = makeThumbnail(smaller.get());
    if (job.animationFrame) result.animationFrame = std::move(smaller);
    return result;
}

}  // namespace sim
