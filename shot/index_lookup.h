// Whether a tile index is in a list, answered at once: the list is marked in a small table
// when the lookup is made, so that a frame asking about every tile of a half does not search
// the list for each. An index beyond the table is looked up in the list itself.
#pragma once

#include <algorithm>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <vector>

class IndexLookup {
public:
    explicit IndexLookup(const std::vector<std::int32_t>& list) : list_(list) {
        for (const std::int32_t value : list) {
            if (inTable(value)) marks_.set(static_cast<std::size_t>(value));
        }
    }

    bool contains(std::int32_t value) const {
        if (inTable(value)) return marks_.test(static_cast<std::size_t>(value));
        return std::find(list_.begin(), list_.end(), value) != list_.end();
    }

private:
    // Room for a half's 70 tiles and far more.
    static constexpr std::size_t kTableSize = 256;
    static bool inTable(std::int32_t value) { return value >= 0 && static_cast<std::size_t>(value) < kTableSize; }

    const std::vector<std::int32_t>& list_;
    std::bitset<kTableSize> marks_;
};
