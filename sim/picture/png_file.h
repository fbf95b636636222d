// PNG files of cairo image surfaces, with failures told as one line naming the file.
#pragma once

#include <filesystem>
#include <string>

#include "cairo_handles.h"

namespace sim {

// Empty on success, otherwise what went wrong.
std::string writePng(cairo_surface_t* surface, const std::filesystem::path& file);

// The picture in the file; null, with `problem` set, when it cannot be read.
SurfaceHandle readPng(const std::filesystem::path& file, std::string& problem);

}  // namespace sim
