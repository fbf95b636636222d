// The contact sheet: the captured frames of a run side by side as thumbnails, each with its
// time and frame number, under the scenario's name and description, so that a whole match
// reads at a glance.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "cairo_handles.h"

namespace sim {

// A longer run shows this many of its frames, evenly spread.
inline constexpr std::size_t kMostThumbnails = 64;
inline constexpr int kThumbnailWidth = 256;
inline constexpr int kThumbnailMostHeight = 1024;

// A frame shown on the sheet: its picture scaled to kThumbnailWidth, its number and time.
struct Thumbnail {
    SurfaceHandle picture;
    int frame = 0;
    double t = 0.0;
};

// A frame's picture scaled down to kThumbnailWidth wide, or to kThumbnailMostHeight high when
// that is smaller.
SurfaceHandle makeThumbnail(cairo_surface_t* frame);

// What the sheet says of the whole run: how many frames were captured, from when to when.
struct CaptureSpan {
    std::size_t frames = 0;
    double first = 0.0;
    double last = 0.0;
};

// Writes the sheet of `shown` (in time order, evenly picked from the captured frames) to
// `sheet`. Empty on success, otherwise what went wrong; nothing is written for no frames.
std::string writeContactSheet(const std::vector<Thumbnail>& shown, const CaptureSpan& span, const std::string& name,
                              const std::string& description, const std::filesystem::path& sheet);

}  // namespace sim
