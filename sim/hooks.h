// The game functions that the host reports to plugins, by their exact event names.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace sim::hooks {

inline constexpr std::string_view kDamageIndexForForce = "Function TAGame.Ball_Breakout_TA.GetDamageIndexForForce";
inline constexpr std::string_view kCarTouch = "Function TAGame.Ball_TA.OnCarTouch";
inline constexpr std::string_view kAppliedDamage = "Function TAGame.Ball_Breakout_TA.EventAppliedDamage";
inline constexpr std::string_view kMatchDestroyed = "Function TAGame.GameEvent_Soccar_TA.Destroyed";
inline constexpr std::string_view kSetDamageIndex = "Function TAGame.Ball_Breakout_TA.SetDamageIndex";
inline constexpr std::string_view kTeamChanged = "Function Engine.PlayerReplicationInfo.OnTeamChanged";
inline constexpr std::string_view kJoinTeam = "Function TAGame.GameMetrics_TA.JoinTeam";
inline constexpr std::string_view kGoalScored = "Function TAGame.GameEvent_Soccar_TA.EventGoalScored";
inline constexpr std::string_view kStartRound = "Function GameEvent_Soccar_TA.Active.StartRound";

}  // namespace sim::hooks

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
