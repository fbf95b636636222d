#include "png_file.h"

#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <png.h>

namespace sim {

namespace {

struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// libpng reports errors by longjmp; the message is kept for the caller.
void onPngError(png_structp png, png_const_charp message) {
    auto* problem = static_cast<std::string*>(png_get_error_ptr(png));
    if (problem) *problem = message;
    png_longjmp(png, 1);
}
void onPngWarning(png_structp, png_const_charp) {}

// Everything that can be freed after a longjmp lives outside the function that calls
// setjmp, so that no destructor is skipped.
struct PngWrite {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWrite() { png_destroy_write_struct(&png, &info); }
};

bool encode(PngWrite& w, std::FILE* out, cairo_surface_t* surface, std::vector<png_byte>& row) {
    if (setjmp(png_jmpbuf(w.png))) return false;
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    png_init_io(w.png, out);
    png_set_IHDR(w.png, w.info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(w.png, kPngCompressionLevel);
    // No row filter: on these pictures of flat colour and smooth shading, zlib's fastest level
    // makes smaller files from the plain rows than from filtered ones, and sooner.
    png_set_filter(w.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(w.png, w.info);
    for (int y = 0; y < height; ++y) {
        const unsigned char* src = data + std::ptrdiff_t(y) * stride;
        for (int x = 0; x < width; ++x) {
            std::uint32_t v;
            std::memcpy(&v, src + std::ptrdiff_t(x) * 4, sizeof v);
            row[std::size_t(x) * 3 + 0] = png_byte(v >> 16);
            row[std::size_t(x) * 3 + 1] = png_byte(v >> 8);
            row[std::size_t(x) * 3 + 2] = png_byte(v);
        }
        png_write_row(w.png, row.data());
    }
    png_write_end(w.png, nullptr);
    return true;
}

}  // namespace

std::string writePng(cairo_surface_t* surface, const std::filesystem::path& file) {
    cairo_surface_flush(surface);
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    if (format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32) {
        return "cannot write " + file.string() + ": not an RGB picture";
    }
    const std::unique_ptr<std::FILE, FileClose> out{std::fopen(file.string().c_str(), "wb")};
    if (!out) return "cannot write " + file.string() + ": " + std::strerror(errno);

    std::string problem;
    PngWrite w;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &problem, onPngError, onPngWarning);
    if (w.png) w.info = png_create_info_struct(w.png);
    if (!w.png || !w.info) return "cannot write " + file.string() + ": out of memory";
    std::vector<png_byte> row(std::size_t(cairo_image_surface_get_width(surface)) * 3);
    if (!encode(w, out.get(), surface, row)) {
        // A failed write leaves the system's reason (a full disk, a file too large) in errno;
        // libpng's own message says only that writing failed.
        const int error = errno;
        if (std::ferror(out.get()) && error != 0) problem = std::strerror(error);
        return "cannot write " + file.string() + ": " + problem;
    }
    if (std::fflush(out.get()) != 0 || std::ferror(out.get())) {
        return "cannot write " + file.string() + ": " + std::strerror(errno);
    }
    return {};
}

SurfaceHandle readPng(const std::filesystem::path& file, std::string& problem) {
    SurfaceHandle surface{cairo_image_surface_create_from_png(file.string().c_str())};
    const cairo_status_t status = cairo_surface_status(surface.get());
    if (status == CAIRO_STATUS_SUCCESS) return surface;
    problem = "cannot read " + file.string() + ": " + cairo_status_to_string(status);
    return nullptr;
}

}  // namespace sim
