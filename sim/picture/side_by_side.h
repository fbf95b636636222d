// A frame drawn twice, side by side over the same arena: on the left as an earlier trace
// recorded its canvas calls, on the right as they were played, each under a label. What
// --expect draws of the first frame that differs.
#pragma once

#include <filesystem>
#include <string>

#include "sim/match/scene.h"
#include "world/recording_canvas.h"

namespace sim {

// The name of the picture in the directory of --out.
inline constexpr const char* kSideBySideName = "expected-and-played.png";

// Writes the PNG; empty on success, otherwise what went wrong. Both canvases have the size
// and the camera of the played frame.
std::string drawSideBySide(int frame, const host::Canvas& expected, const host::Canvas& played, const Scene& scene,
                           const std::filesystem::path& file);

}  // namespace sim
