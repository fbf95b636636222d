#include "clock.h"

#include <chrono>

namespace host {

namespace {
bool manual = false;
std::int64_t manualNow = 0;
}  // namespace

std::int64_t clockNanos() {
    if (manual) return manualNow;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void useManualClock(std::int64_t startNanos) {
    manual = true;
    manualNow = startNanos;
}

void setManualClock(std::int64_t nanos) { manualNow = nanos; }

void advanceManualClock(std::int64_t nanos) { manualNow += nanos; }

void useSteadyClock() { manual = false; }

bool manualClockActive() { return manual; }

}  // namespace host
