// The game functions that the simulator reports to the plugin (what a report carries is the
// sinks' HookValue).
#pragma once

#include <string_view>

#include "sim/output/frame_sink.h"
#include "world/game_events.h"

namespace sim {
namespace hooks = host::events;
}  // namespace sim

namespace sim {

// Where the rules send the game functions they call. The runner fires them at the plugin
// and records them; tests record them only.
class HookSink {
public:
    virtual ~HookSink() = default;
    virtual void fire(std::string_view eventName, HookValue value) = 0;
};

}  // namespace sim
