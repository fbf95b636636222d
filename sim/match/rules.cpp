/*
 * Applies the game's rules to one MatchState and reports them through the HookSink. Touches build
 * up charge; step() moves the ball and may call land(), which spends that charge on tiles, or
 * goal(), which freezes the ball and sets roundStartDue. Nothing here waits for that time, so the
 * caller has to call startRound() when it comes.
 */
#include "rules.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

// Tiles within this planar distance of the landing tile's centre break with it: the tile
// alone, its six neighbours, or two rings of them.
double damageRadius(int damageIndex) {
    // Neighbouring centres lie about 768 apart and the second ring ends at 1536, while the third
    // begins near 2032, so 1650 takes in exactly two rings.
    if (damageIndex >= 2) return 1650.0;
    if (damageIndex == 1) return 1000.0;
    return 0.0;
}

int damageIndexFor(double charge) {
    if (charge >= kSuperChargedForce) return 2;
    if (charge >= kChargedForce) return 1;
    return 0;
}

// Below this the ball is wholly under the floor: it went through and is a goal.
constexpr double kGoalDepth = -2.0 * kBallRadius;

}  // namespace

Match::Match(MatchState initial, bool automatic, bool breakout, HookSink& hooks)
    : state_(std::move(initial)), automatic_(automatic), breakout_(breakout), hooks_(hooks) {}

void Match::step(double now) {
    if (state_.ended || state_.ball.frozen) return;
    const StepContact contact = stepBall(state_.ball, kStepSeconds, state_.floor);
    ++state_.version;
    const bool rulesApply = automatic_ && breakout_;
    if (rulesApply && contact.floor && contact.impactVz <= kDamagingImpactVz) land(now);
    if (state_.ball.location.z < kGoalDepth) {
        // Wholly under the floor: gone through a broken tile.
        if (rulesApply && state_.ballInPlay) {
            goal(now);
        } else {
            // No goal counts here, so the ball is parked where it fell; being frozen, it makes
            // step() return early until touch() or placeBall() releases it.
            state_.ball = BallState{state_.ball.location, {}, true};
        }
    }
}

void Match::land(double now) {
    const Vec3 at = state_.ball.location;
    const auto attacked = halfAttackedBy(state_.lastTouchTeam);
    if (!attacked || halfAt(at.y) != *attacked) return;
    // Leaving here keeps the charge and the damage index, so a landing within the cooldown does
    // not use them up.
    if (state_.lastDamageTime && now - *state_.lastDamageTime <= kDamageCooldownSeconds) return;
    const auto hit = tileAt(*attacked, at.x, at.y);
    if (!hit) return;

    const auto& centres = tileCentres(*attacked);
    const TileCentre c = centres[std::size_t(*hit)];
    const double radius = damageRadius(state_.damageIndex);
    for (int i = 0; i < kTilesPerHalf; ++i) {
        const TileCentre u = centres[std::size_t(i)];
        // At index 0 the radius is 0 and the comparison is strict, so the hit tile has to be let
        // in by its index.
        if (i == *hit || std::hypot(u.x - c.x, u.y - c.y) < radius) state_.floor.damage(*attacked, i);
    }
    ++state_.version;
    state_.lastDamageTime = now;
    // Fired after the tiles change but before the charge is cleared, so a sink that reads state()
    // still sees what caused the damage.
    hooks_.fire(hooks::kAppliedDamage, {});
    state_.charge = 0.0;
    state_.damageIndex = 0;
    hooks_.fire(hooks::kSetDamageIndex, HookValue::ofInt(0));
}

void Match::touch(const TouchEvent& touch) {
    BallState& ball = state_.ball;
    const Vec3 before = ball.velocity;
    ball.velocity = touch.velocity;
    ball.frozen = false;
    state_.lastTouchTeam = touch.team.value_or(state_.localTeam);
    ++state_.version;

    hooks_.fire(hooks::kCarTouch, {});
    if (!breakout_) return;
    // Without a given force the length of the velocity change counts: a resting ball sent off at
    // 3000 gains 3000, which passes 2500 and gives index 1.
    state_.charge += touch.force.value_or((touch.velocity - before).length());
    hooks_.fire(hooks::kDamageIndexForForce, HookValue::ofFloat(float(state_.charge)));
    const int index = std::max(state_.damageIndex, damageIndexFor(state_.charge));
    if (index != state_.damageIndex) setDamageIndex(index);
}

void Match::setDamageIndex(int index) {
    state_.damageIndex = index;
    hooks_.fire(hooks::kSetDamageIndex, HookValue::ofInt(index));
}

void Match::placeBall(const BallSetup& ball) {
    // Charge and last touching team carry over, so a placed ball can damage tiles without a new
    // touch.
    state_.ball = BallState{ball.location, ball.velocity, false};
    state_.ballInPlay = true;
    ++state_.version;
}

void Match::goal(double now) {
    hooks_.fire(hooks::kGoalScored, {});
    if (!automatic_) return;
    // The ball stays where it scored until the kick-off.
    state_.ball = BallState{state_.ball.location, {}, true};
    state_.ballInPlay = false;
    state_.roundStartDue = now + kGoalPauseSeconds;
    ++state_.version;
}

void Match::startRound() {
    state_.ball = BallState{};
    state_.ballInPlay = true;
    state_.roundStartDue.reset();
    // 255 names no team, so land() does nothing until somebody touches the ball.
    state_.lastTouchTeam = 255;
    state_.charge = 0.0;
    // The floor is whole again for every round.
    if (automatic_) state_.floor.repairAll();
    ++state_.version;
    if (breakout_ && state_.damageIndex != 0) setDamageIndex(0);
    hooks_.fire(hooks::kStartRound, {});
}

void Match::changeTeam(std::uint8_t team) {
    state_.localTeam = team;
    hooks_.fire(hooks::kTeamChanged, {});
}

void Match::joinTeam() { hooks_.fire(hooks::kJoinTeam, {}); }

void Match::endMatch() {
    // Fired while ended is still false, so the sink sees the match as running.
    hooks_.fire(hooks::kMatchDestroyed, {});
    state_.ended = true;
}

void Match::setTile(const TileEvent& tile) {
    state_.floor.setState(tile.half, tile.index, tile.state);
    ++state_.version;
}

}  // namespace sim
