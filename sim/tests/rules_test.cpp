/*
 * Drives a Match directly with touches, placed balls and timed steps, then checks which hooks
 * fired, in what order, and what became of the floor tiles and the round. The fixture owns both
 * the hook recorder and the running clock. A match made by it reports to that recorder, so tests
 * clear the record after their setup and then see just what the landing caused. The clock carries
 * on from one drop to the next within a test, since damage depends on the time since the last
 * damage.
 */
#include <gtest/gtest.h>

#include "sim/tests/support/case_name.h"

#include <string>
#include <vector>

#include "sim/match/rules.h"

namespace sim {
namespace {

struct FiredHook {
    std::string name;
    HookValue value;
};

class RecordingHooks : public HookSink {
public:
    // The name arrives as a view, so it is copied into a string that stays valid after the call
    // returns.
    void fire(std::string_view eventName, HookValue value) override { fired.push_back({std::string(eventName), value}); }
    std::vector<std::string> names() const {
        std::vector<std::string> n;
        for (const auto& h : fired) n.push_back(h.name);
        return n;
    }
    std::vector<FiredHook> fired;
};

// Held as std::string so that expected lists can be compared directly with what names() returns.
const std::string kTouch(hooks::kCarTouch);
const std::string kForce(hooks::kDamageIndexForForce);
const std::string kSetIndex(hooks::kSetDamageIndex);
const std::string kDamage(hooks::kAppliedDamage);
const std::string kGoal(hooks::kGoalScored);
const std::string kRound(hooks::kStartRound);

// A match with the local player on the blue team, which attacks the orange (+Y) half.
struct MatchFixture : testing::Test {
    // Passed to the match in makeMatch, so it has to outlive it; a match local to a test body is
    // gone before the fixture is.
    RecordingHooks hooks;
    // Not reset between drops or between matches made in one test.
    double now = 0.0;

    Match makeMatch(bool automatic = true, bool breakout = true) {
        MatchState s;
        // A touch that names no team counts for this one, which is why most tests can pass
        // std::nullopt.
        s.localTeam = 0;
        return Match(s, automatic, breakout, hooks);
    }

    // Drops the ball from above an orange tile and plays until it has landed once.
    void dropOn(Match& match, int tile, double height = 900.0) {
        const TileCentre c = tileCentres(Half::Orange)[std::size_t(tile)];
        match.placeBall({{c.x, c.y, height}, {}});
        // Three seconds of steps bound the wait, so a ball that does not land ends the loop
        // instead of hanging the test. Nothing is reported then; the caller's own checks have to
        // notice.
        for (int i = 0; i < 3 * kStepsPerSecond; ++i) {
            now += kStepSeconds;
            match.step(now);
            const BallState& b = match.state().ball;
            if (b.velocity.z > 0.0 || b.frozen) return;  // bounced, or gone through the floor
        }
    }

    int countTiles(const Match& match, Half half, std::uint8_t state) const {
        int n = 0;
        // The comparison adds 1 for a tile in the wanted state and 0 otherwise.
        for (int i = 0; i < kTilesPerHalf; ++i) n += match.state().floor.state(half, i) == state;
        return n;
    }
};

TEST_F(MatchFixture, TouchesAccumulateForceAndRaiseTheChargeState) {
    Match match = makeMatch();
    match.touch({{0, 2000, 0}, 2000.0, std::nullopt});
    match.touch({{0, 2000, 0}, 1000.0, std::nullopt});   // 3000: Charged
    match.touch({{0, 2000, 0}, 9000.0, std::nullopt});   // 12000: Super Charged
    // The index in this list is the index into fired below: 0 and 1 belong to the first touch, 2
    // to 4 to the second, 5 to 7 to the third. The first touch leaves the total at 2000, under the
    // Charged threshold of 2500, so it announces no new state.
    EXPECT_EQ(hooks.names(), (std::vector<std::string>{kTouch, kForce, kTouch, kForce, kSetIndex, kTouch, kForce,
                                                       kSetIndex}));
    EXPECT_FLOAT_EQ(*hooks.fired[1].value.f, 2000.0f);
    // The force hook carries the running total, not the touch's own force: 2000 + 1000 = 3000.
    EXPECT_FLOAT_EQ(*hooks.fired[3].value.f, 3000.0f);
    EXPECT_EQ(*hooks.fired[4].value.i, 1);
    EXPECT_EQ(*hooks.fired[7].value.i, 2);
    EXPECT_EQ(match.state().lastTouchTeam, 0);
}

TEST_F(MatchFixture, TouchForceDefaultsToTheChangeOfVelocity) {
    Match match = makeMatch();
    match.placeBall({{0, 0, 500}, {0, 1000, 0}});
    // The ball goes from +1000 to -2000 along Y, a change of 3000, and that length stands in for
    // the force that is not given.
    match.touch({{0, -2000, 0}, std::nullopt, std::nullopt});
    EXPECT_FLOAT_EQ(*hooks.fired[1].value.f, 3000.0f);
}

struct DamageCase {
    friend void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    double force;       // charge before the landing
    int damagedTiles;   // tiles that go from Intact to Damaged
};

class LandingDamage : public MatchFixture, public testing::WithParamInterface<DamageCase> {};

TEST_P(LandingDamage, BreaksTheLandingTileAndRingsByCharge) {
    Match match = makeMatch();
    match.touch({{0, 0, 0}, GetParam().force, std::nullopt});
    // The touch fires hooks of its own; dropping them leaves just those of the landing.
    hooks.fired.clear();
    dropOn(match, 40);  // a tile in the middle of the orange half, two full rings around it
    EXPECT_EQ(countTiles(match, Half::Orange, Damaged), GetParam().damagedTiles);
    EXPECT_EQ(match.state().floor.state(Half::Orange, 40), Damaged);
    EXPECT_EQ(hooks.names(), (std::vector<std::string>{kDamage, kSetIndex}));
    // The landing spends the charge and announces state 0, even in the Normal case, where the
    // state was 0 already.
    EXPECT_EQ(*hooks.fired[1].value.i, 0);
    EXPECT_EQ(match.state().damageIndex, 0);
    EXPECT_EQ(match.state().charge, 0.0);
}

// The counts are the landing tile plus whole rings around it: 1, then 1 + 6 = 7, then 1 + 6 + 12 =
// 19.
INSTANTIATE_TEST_SUITE_P(ByCharge, LandingDamage,
                         testing::Values(DamageCase{"Normal", 100.0, 1}, DamageCase{"Charged", 3000.0, 7},
                                         DamageCase{"SuperCharged", 12000.0, 19}),
                         simtest::CaseName{});

TEST_F(MatchFixture, SecondLandingBreaksADamagedTile) {
    Match match = makeMatch();
    match.touch({{0, 0, 0}, 100.0, std::nullopt});
    dropOn(match, 40);
    // Puts the second landing well past the cooldown that the first one began. No new touch is
    // needed: the earlier toucher still counts although the charge is back to 0.
    now += 1.0;
    dropOn(match, 40);
    EXPECT_EQ(match.state().floor.state(Half::Orange, 40), Broken);
}

TEST_F(MatchFixture, NoDamageWithoutAHardLandingOnTheAttackedHalf) {
    struct Case {
        const char* name;
        std::uint8_t toucher;
        double height;
    };
    // Each case removes one condition. Team 1 does not attack the orange half, a fall from 140 is
    // too gentle, and 255 stands for no touch at all. Each gets its own match, but they share the
    // recorder, hence the clear.
    for (const Case& c : {Case{"OwnHalf", 1, 900.0}, Case{"SoftLanding", 0, 140.0}, Case{"NoToucher", 255, 900.0}}) {
        Match match = makeMatch();
        if (c.toucher != 255) match.touch({{0, 0, 0}, 100.0, c.toucher});
        hooks.fired.clear();
        dropOn(match, 40, c.height);
        EXPECT_EQ(countTiles(match, Half::Orange, Intact), kTilesPerHalf) << c.name;
        EXPECT_TRUE(hooks.fired.empty()) << c.name;
    }
}

TEST_F(MatchFixture, NoSecondDamageWithinTheCooldown) {
    Match match = makeMatch();
    match.touch({{0, 0, 0}, 100.0, std::nullopt});
    dropOn(match, 40);
    ASSERT_EQ(countTiles(match, Half::Orange, Damaged), 1);
    // Straight down again at once: the landing comes 0.1 s after the damage.
    const TileCentre c = tileCentres(Half::Orange)[30];
    match.placeBall({{c.x, c.y, kBallRadius + 80.0}, {0, 0, -1500}});
    for (int i = 0; i < 12; ++i) match.step(now += kStepSeconds);
    // A different tile from the first, so a refused landing shows as Intact.
    EXPECT_EQ(match.state().floor.state(Half::Orange, 30), Intact);
}

TEST_F(MatchFixture, BallThroughABrokenTileScoresAndTheNextRoundStartsAtKickoff) {
    Match match = makeMatch();
    match.setTile({Half::Orange, 40, Broken});
    // A second, merely damaged tile shows that the new round mends more than the hole the ball
    // went through.
    match.setTile({Half::Orange, 41, Damaged});
    match.touch({{0, 0, 0}, 3000.0, std::nullopt});  // Charged
    hooks.fired.clear();
    dropOn(match, 40);
    ASSERT_EQ(hooks.names(), std::vector<std::string>{kGoal});
    ASSERT_TRUE(match.state().roundStartDue.has_value());
    // dropOn returns on the step that freezes the ball, so now is still the time of the goal and
    // the difference is the whole pause.
    EXPECT_NEAR(*match.state().roundStartDue - now, kGoalPauseSeconds, 1e-9);
    EXPECT_FALSE(match.state().ballInPlay);

    // Called directly, without stepping to the due time.
    match.startRound();
    EXPECT_EQ(hooks.names(), (std::vector<std::string>{kGoal, kSetIndex, kRound}));
    EXPECT_EQ(match.state().ball.location, kKickoffLocation);
    EXPECT_TRUE(match.state().ball.frozen);
    EXPECT_EQ(countTiles(match, Half::Orange, Intact), kTilesPerHalf);
    EXPECT_FALSE(match.state().roundStartDue.has_value());
}

TEST_F(MatchFixture, WithoutAutomaticRulesOnlyScriptedEventsFireHooks) {
    Match match = makeMatch(/*automatic=*/false);
    match.setTile({Half::Orange, 40, Broken});
    match.touch({{0, 0, 0}, 100.0, std::nullopt});
    hooks.fired.clear();
    // The intact tile would take damage and the broken one would let a goal through if the rules
    // were on.
    dropOn(match, 41);
    dropOn(match, 40);
    // Long enough for a round start to show up, had the fall through tile 40 scheduled one.
    for (int i = 0; i < 3 * kStepsPerSecond; ++i) match.step(now += kStepSeconds);
    EXPECT_TRUE(hooks.fired.empty());
    EXPECT_EQ(match.state().floor.state(Half::Orange, 41), Intact);

    match.goal(now);
    EXPECT_EQ(hooks.names(), std::vector<std::string>{kGoal});
    // A scripted goal is announced but schedules no next round.
    EXPECT_FALSE(match.state().roundStartDue.has_value());
}

TEST_F(MatchFixture, OutsideBreakoutATouchCarriesNoCharge) {
    Match match = makeMatch(true, /*breakout=*/false);
    // The force is far above the Super Charged threshold of 11000, yet just the touch itself is
    // announced, with no force or state hook after it.
    match.touch({{0, 3000, 0}, 20000.0, std::nullopt});
    EXPECT_EQ(hooks.names(), std::vector<std::string>{kTouch});
    dropOn(match, 40);
    EXPECT_EQ(countTiles(match, Half::Orange, Intact), kTilesPerHalf);
}

}  // namespace
}  // namespace sim
