/*
 * Initialises fontconfig, then has cairo look up and measure the text font on a small scratch
 * surface, and returns any failure as text.
 */
#include "fonts.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include "cairo_handles.h"
#include "canvas_replay.h"

namespace sim {

std::string loadPictureFonts() {
    if (!FcInit()) return "cannot load the font configuration (out of memory?)";
    // A first text measured here finds the font through the configuration just loaded.
    const SurfaceHandle surface{cairo_image_surface_create(CAIRO_FORMAT_RGB24, 8, 8)};
    const ContextHandle context{cairo_create(surface.get())};
    cairo_select_font_face(context.get(), kTextFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_font_extents_t extents;
    cairo_font_extents(context.get(), &extents);
    // A cairo context keeps its first error, so this one check covers the surface, the context and
    // the font lookup.
    if (const cairo_status_t status = cairo_status(context.get()); status != CAIRO_STATUS_SUCCESS) {
        return std::string("cannot load the text font: ") + cairo_status_to_string(status);
    }
    return {};
}

}  // namespace sim
