/*
 * Chooses evenly spaced positions in whole-number arithmetic.
 */
#include "picking.h"

namespace sim {

std::vector<std::size_t> evenlyPicked(std::size_t count, std::size_t most) {
    std::vector<std::size_t> picked;
    if (count == 0 || most == 0) return picked;
    if (count <= most) {
        for (std::size_t i = 0; i < count; ++i) picked.push_back(i);
        return picked;
    }
    if (most == 1) return {0};
    const std::size_t last = count - 1;
    // Adding half the divisor rounds to the nearest: 4 of 8 gives 0, 2, 5, 7.
    for (std::size_t i = 0; i < most; ++i) picked.push_back((i * last + (most - 1) / 2) / (most - 1));
    return picked;
}

}  // namespace sim
