// Reading pixels of cairo image surfaces and PNG files in tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "sim/picture/cairo_handles.h"
#include "sim/picture/png_file.h"

namespace pictest {

// Channels are int rather than bytes so that they can be subtracted and summed without wrapping.
struct Pixel {
    int r = 0, g = 0, b = 0;

    bool operator==(const Pixel&) const = default;
    // From 0 for black to 765 for white.
    int brightness() const { return r + g + b; }
};

// Reads one pixel of a surface with 32 bits a pixel, without checking bounds. The flush completes
// pending drawing before the memory is read. Rows are stride bytes apart, which may be more than
// the width needs. The word holds red above green above blue: 0x00194CFF gives 25, 76, 255.
inline Pixel pixelAt(cairo_surface_t* surface, int x, int y) {
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::uint32_t v = 0;
    std::memcpy(&v, data + std::ptrdiff_t(y) * stride + std::ptrdiff_t(x) * 4, sizeof v);
    return {int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF)};
}

// The mean colour of the square of side 2 * half + 1 about (x, y).
inline Pixel meanAround(cairo_surface_t* surface, int x, int y, int half) {
    // The whole square must lie on the surface. A half of 12 sums 625 pixels, and the division
    // drops the fraction.
    long r = 0, g = 0, b = 0, n = 0;
    for (int j = y - half; j <= y + half; ++j) {
        for (int i = x - half; i <= x + half; ++i) {
            const Pixel p = pixelAt(surface, i, j);
            r += p.r;
            g += p.g;
            b += p.b;
            ++n;
        }
    }
    return {int(r / n), int(g / n), int(b / n)};
}

// Every pixel is set to black. For a size cairo refuses, the handle holds a surface in an error
// state, not null.
inline sim::SurfaceHandle blankSurface(int width, int height) {
    sim::SurfaceHandle s{cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)};
    const sim::ContextHandle cr{cairo_create(s.get())};
    cairo_set_source_rgb(cr.get(), 0, 0, 0);
    cairo_paint(cr.get());
    return s;
}

// A file that cannot be read fails the test but does not stop it; the caller gets the empty handle
// and must check it before use.
inline sim::SurfaceHandle loadPng(const std::filesystem::path& file) {
    std::string problem;
    sim::SurfaceHandle s = sim::readPng(file, problem);
    EXPECT_TRUE(s) << problem;
    return s;
}

// Whether two surfaces of one size hold the same pixels.
inline bool samePixels(cairo_surface_t* a, cairo_surface_t* b) {
    const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
    // Surfaces of different sizes are unequal, and returning here keeps the loop from reading
    // outside the smaller one.
    if (w != cairo_image_surface_get_width(b) || h != cairo_image_surface_get_height(b)) return false;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (!(pixelAt(a, x, y) == pixelAt(b, x, y))) return false;
        }
    }
    return true;
}

}  // namespace pictest
