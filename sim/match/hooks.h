// The game functions that the simulator reports to the plugin, and what a report carries.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "host/game_events.h"

namespace sim {
namespace hooks = host::events;
}  // namespace sim

namespace sim {

// The leading value of a hooked function's parameter block, when it has one worth naming.
struct HookValue {
    std::optional<float> f;
    std::optional<std::int32_t> i;

    static HookValue ofFloat(float v) { return {v, std::nullopt}; }
    static HookValue ofInt(std::int32_t v) { return {std::nullopt, v}; }
};

// Where the rules send the game functions they call. The runner fires them at the plugin
// and records them; tests record them only.
class HookSink {
public:
    virtual ~HookSink() = default;
    virtual void fire(std::string_view eventName, HookValue value) = 0;
};

}  // namespace sim
