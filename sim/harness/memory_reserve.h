// Room to fail in. When memory runs out, the program still needs a little to unwind (the
// JSON reader's document allocates as it is taken apart) and to say what happened. A block
// kept aside from the start is given back at the first failed allocation, which then fails
// as usual (std::bad_alloc) with that room to spare.
#pragma once

#include <cstddef>

namespace sim {

void keepMemoryAside(std::size_t bytes);

}  // namespace sim
