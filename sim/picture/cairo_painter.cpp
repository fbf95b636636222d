/*
 * Turns gradient descriptions into cairo patterns, which are either set as the context's source or
 * painted once into a cached picture that later calls copy.
 */
#include "cairo_painter.h"

#include "cairo_handles.h"

namespace sim {

namespace {

PatternHandle gradientPattern(const RadialGradient& g) {
    PatternHandle pattern{cairo_pattern_create_radial(g.x0, g.y0, g.r0, g.x1, g.y1, g.r1)};
    for (int i = 0; i < g.stopCount; ++i) {
        const GradientStop& s = g.stops[std::size_t(i)];
        cairo_pattern_add_color_stop_rgba(pattern.get(), s.offset, s.colour.r, s.colour.g, s.colour.b, s.colour.a);
    }
    return pattern;
}

}  // namespace

void CairoPainter::setGradient(const RadialGradient& gradient) {
    const PatternHandle pattern = gradientPattern(gradient);
    // cairo takes its own reference to the pattern, so the handle can release its one here.
    cairo_set_source(cr_, pattern.get());
}

void CairoPainter::paintSteadyGradient(const RadialGradient& gradient, int width, int height) {
    struct Cached {
        SurfaceHandle surface;
        RadialGradient gradient;
        int width = 0, height = 0;
    };
    // One entry for each thread, shared by the painters on it, so alternating between two sizes
    // rebuilds the picture at every call.
    thread_local Cached cached;
    if (!cached.surface || cached.width != width || cached.height != height || !(cached.gradient == gradient)) {
        // ARGB32 starts transparent and keeps the gradient's alpha, so translucent stops still
        // blend with what cr_ has drawn.
        cached.surface.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
        cached.width = width;
        cached.height = height;
        cached.gradient = gradient;
        const ContextHandle context{cairo_create(cached.surface.get())};
        const PatternHandle pattern = gradientPattern(gradient);
        cairo_set_source(context.get(), pattern.get());
        cairo_paint(context.get());
        cairo_surface_flush(cached.surface.get());
    }
    cairo_set_source_surface(cr_, cached.surface.get(), 0, 0);
    cairo_paint(cr_);
}

}  // namespace sim
