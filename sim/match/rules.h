// The game's rules over the simulated world: what a touch, a landing, a fall through the
// floor, a new round, a team change and the end of the match do, and which game functions
// (hooks) they call, in the game's order.
#pragma once

#include <cstdint>
#include <optional>

#include "arena.h"
#include "hooks.h"
#include "physics.h"
#include "scenario.h"

namespace sim {

// A ball landing at least this fast (downwards) on the attacked half damages tiles.
constexpr double kDamagingImpactVz = -250.0;
// A ball cannot damage tiles again within this time of the last damage.
constexpr double kDamageCooldownSeconds = 0.2;
// Absorbed force at which the ball becomes Charged and Super Charged.
constexpr double kChargedForce = 2500.0;
constexpr double kSuperChargedForce = 11000.0;
// From a goal to the kick-off of the next round.
constexpr double kGoalPauseSeconds = 3.0;

struct MatchState {
    BallState ball;
    std::uint8_t lastTouchTeam = 255;  // none yet
    double charge = 0.0;               // force absorbed since the last damage
    int damageIndex = 0;               // 0 Normal, 1 Charged, 2 Super Charged
    std::optional<double> lastDamageTime;
    Floor floor;
    std::uint8_t localTeam = 0;
    bool ballInPlay = true;            // false from a goal to the next kick-off
    std::optional<double> roundStartDue;
    bool ended = false;
    // Bumped by every change of the ball or the floor, so that predictions made from the
    // previous state are not reused.
    std::uint64_t version = 0;
};

class Match {
public:
    // `automatic` false keeps damage, goals through the floor and the rounds that follow a
    // goal from happening on their own; `breakout` false is any other game mode, where the
    // ball carries no charge and the floor has no tiles to break.
    Match(MatchState initial, bool automatic, bool breakout, HookSink& hooks);

    const MatchState& state() const { return state_; }

    // One physics step that ends at `now`, then the landing and goal rules.
    void step(double now);

    void touch(const TouchEvent& touch);
    void placeBall(const BallSetup& ball);
    // A goal, scripted or through a broken tile: with the automatic rules the ball leaves
    // play and the next round starts after the pause.
    void goal(double now);
    void startRound();
    void changeTeam(std::uint8_t team);
    void joinTeam();
    void endMatch();
    void setTile(const TileEvent& tile);

private:
    void land(double now);
    void setDamageIndex(int index);

    MatchState state_;
    bool automatic_;
    bool breakout_;
    HookSink& hooks_;
};

}  // namespace sim
