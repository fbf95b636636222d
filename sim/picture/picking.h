// Which of a run's captured frames go on the contact sheet and into the animation.
#pragma once

#include <cstddef>
#include <vector>

namespace sim {

// The positions of at most `most` of `count` frames, evenly spread, ascending, always with
// the first and (when `most` > 1) the last.
std::vector<std::size_t> evenlyPicked(std::size_t count, std::size_t most);

}  // namespace sim
