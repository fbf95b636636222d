#include "frame_picture.h"

namespace sim {

std::vector<FramePicture> evenlyPicked(const std::vector<FramePicture>& pictures, std::size_t most) {
    if (pictures.size() <= most) return pictures;
    if (most == 0) return {};
    if (most == 1) return {pictures.front()};
    std::vector<FramePicture> picked;
    const std::size_t last = pictures.size() - 1;
    for (std::size_t i = 0; i < most; ++i) picked.push_back(pictures[(i * last + (most - 1) / 2) / (most - 1)]);
    return picked;
}

}  // namespace sim
