/*
 * Serves time in nanoseconds from the steady clock or from a value the host sets, with one
 * process-wide flag choosing between them.
 */
#include "clock.h"

#include <chrono>
#include <limits>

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

// Does not switch modes: under the steady clock clockNanos ignores this value, and useManualClock
// replaces it.
void setManualClock(std::int64_t nanos) { manualNow = nanos; }

// Stops at either end of the clock's range rather than wrapping round.
void advanceManualClock(std::int64_t nanos) {
    std::int64_t moved = 0;
    if (__builtin_add_overflow(manualNow, nanos, &moved)) {
        // A sum can only overflow in the direction of the step, so its sign picks the end.
        moved = nanos > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    manualNow = moved;
}

void useSteadyClock() { manual = false; }

bool manualClockActive() { return manual; }

}  // namespace host
