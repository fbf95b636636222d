// A captured frame's picture on disk, as the contact sheet and the animation take them.
#pragma once

#include <filesystem>
#include <vector>

namespace sim {

struct FramePicture {
    std::filesystem::path file;
    int frame = 0;
    double t = 0.0;  // seconds
};

// At most `most` of the pictures, evenly spread and always with the first and the last.
std::vector<FramePicture> evenlyPicked(const std::vector<FramePicture>& pictures, std::size_t most);

}  // namespace sim
