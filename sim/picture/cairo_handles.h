// Owning handles for cairo's reference-counted objects.
#pragma once

#include <memory>

#include <cairo.h>

namespace sim {

// Lets std::unique_ptr give back one cairo reference when a handle ends or is reset. A handle must
// be given a reference of its own, as the create calls return, not a borrowed pointer.
struct CairoSurfaceRelease {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoContextRelease {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct CairoPatternRelease {
    void operator()(cairo_pattern_t* p) const { cairo_pattern_destroy(p); }
};

using SurfaceHandle = std::unique_ptr<cairo_surface_t, CairoSurfaceRelease>;
using ContextHandle = std::unique_ptr<cairo_t, CairoContextRelease>;
using PatternHandle = std::unique_ptr<cairo_pattern_t, CairoPatternRelease>;

}  // namespace sim
