// The contact sheet: the captured frames of a run side by side as thumbnails, each with its
// time and frame number, under the scenario's name and description, so that a whole match
// reads at a glance.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "frame_picture.h"

namespace sim {

// A longer run shows this many of its frames, evenly spread.
inline constexpr std::size_t kMostThumbnails = 64;
inline constexpr int kThumbnailWidth = 256;

// Writes the sheet of `pictures` (in time order, read back from their files) to `sheet`.
// Empty on success, otherwise what went wrong; nothing is written for no pictures.
std::string writeContactSheet(const std::vector<FramePicture>& pictures, const std::string& name,
                              const std::string& description, const std::filesystem::path& sheet);

}  // namespace sim
