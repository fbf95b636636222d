#include "png_file.h"

namespace sim {

std::string writePng(cairo_surface_t* surface, const std::filesystem::path& file) {
    const cairo_status_t status = cairo_surface_write_to_png(surface, file.string().c_str());
    if (status == CAIRO_STATUS_SUCCESS) return {};
    return "cannot write " + file.string() + ": " + cairo_status_to_string(status);
}

SurfaceHandle readPng(const std::filesystem::path& file, std::string& problem) {
    SurfaceHandle surface{cairo_image_surface_create_from_png(file.string().c_str())};
    const cairo_status_t status = cairo_surface_status(surface.get());
    if (status == CAIRO_STATUS_SUCCESS) return surface;
    problem = "cannot read " + file.string() + ": " + cairo_status_to_string(status);
    return nullptr;
}

}  // namespace sim
