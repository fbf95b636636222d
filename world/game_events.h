// The game functions a host reports to plugins, by their exact event names, as the
// simulator, the soak, the benchmarks and the fuzzer fire them.
#pragma once

namespace host::events {

inline constexpr char kDamageIndexForForce[] = "Function TAGame.Ball_Breakout_TA.GetDamageIndexForForce";
inline constexpr char kCarTouch[] = "Function TAGame.Ball_TA.OnCarTouch";
inline constexpr char kAppliedDamage[] = "Function TAGame.Ball_Breakout_TA.EventAppliedDamage";
inline constexpr char kMatchDestroyed[] = "Function TAGame.GameEvent_Soccar_TA.Destroyed";
inline constexpr char kSetDamageIndex[] = "Function TAGame.Ball_Breakout_TA.SetDamageIndex";
inline constexpr char kTeamChanged[] = "Function Engine.PlayerReplicationInfo.OnTeamChanged";
inline constexpr char kJoinTeam[] = "Function TAGame.GameMetrics_TA.JoinTeam";
inline constexpr char kGoalScored[] = "Function TAGame.GameEvent_Soccar_TA.EventGoalScored";
inline constexpr char kStartRound[] = "Function GameEvent_Soccar_TA.Active.StartRound";

// All of the breakout overlay's events, in a fixed order that hosts may index by.
inline constexpr const char* kBreakoutEvents[] = {
    kDamageIndexForForce, kCarTouch, kAppliedDamage, kMatchDestroyed, kSetDamageIndex,
    kTeamChanged,         kJoinTeam, kGoalScored,    kStartRound,
};

}  // namespace host::events
