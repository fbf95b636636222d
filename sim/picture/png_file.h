// PNG files of cairo image surfaces, with failures told as one line naming the file.
#pragma once

#include <filesystem>
#include <string>

#include "cairo_handles.h"

namespace sim {

// zlib's level for the frames: the fastest one. A frame of the arena is mostly flat colour,
// which compresses nearly as well at this level as at the default, in a fraction of the time.
inline constexpr int kPngCompressionLevel = 1;

// Writes an RGB24 or ARGB32 surface as an 8-bit RGB PNG (alpha is dropped: every picture here
// is opaque). The bytes depend on the pixels alone. Empty on success, otherwise what went wrong.
std::string writePng(cairo_surface_t* surface, const std::filesystem::path& file);

// The picture in the file; null, with `problem` set, when it cannot be read.
SurfaceHandle readPng(const std::filesystem::path& file, std::string& problem);

}  // namespace sim
