// The platform clock: monotonic nanoseconds. By default the real steady clock; a host
// may switch to a manual clock that only moves when it is set or advanced, so that a
// simulation or a test is deterministic. Set it before loading the plugin: the plugin
// reads the clock for its own time points when it is loaded.
#pragma once

#include <cstdint>

namespace host {

std::int64_t clockNanos();

void useManualClock(std::int64_t startNanos);
void setManualClock(std::int64_t nanos);
void advanceManualClock(std::int64_t nanos);
void useSteadyClock();
bool manualClockActive();

}  // namespace host
