/*
 * Ties a spare heap block to the new-handler, which frees it once.
 */
#include "memory_reserve.h"

#include <cstdlib>
#include <new>

namespace sim {

namespace {

void* reserve = nullptr;

void onOutOfMemory() {
    std::free(reserve);
    reserve = nullptr;
    // Returning instead would make operator new retry the allocation.
    throw std::bad_alloc();
}

}  // namespace

void keepMemoryAside(std::size_t bytes) {
    reserve = std::malloc(bytes);
    std::set_new_handler(onOutOfMemory);
}

}  // namespace sim
