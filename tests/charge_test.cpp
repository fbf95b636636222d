// The ball's charge: the hooks that record it and the per-frame model behind the panel.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "shot/charge.h"
#include "shot/time_points.h"
#include "tests/support/host_fixture.h"

namespace {

using testhost::HostTest;

// The names the tests fire events under. They have to match the names the plugin hooks, letter for
// letter, or the event reaches no handler.
const char* const kSetDamageIndex = "Function TAGame.Ball_Breakout_TA.SetDamageIndex";
const char* const kForce = "Function TAGame.Ball_Breakout_TA.GetDamageIndexForForce";
const char* const kTouch = "Function TAGame.Ball_TA.OnCarTouch";
const char* const kDamage = "Function TAGame.Ball_Breakout_TA.EventAppliedDamage";

class ChargeHooks : public HostTest {
protected:
    // The base class prepares the host first, and the match is set up before load(), so the plugin
    // finds it in place when it starts.
    void SetUp() override {
        HostTest::SetUp();
        testhost::setUpBreakoutMatch(1);
        load();
    }
};

TEST_F(ChargeHooks, DamageIndexRisesAtOnceAndFallsToNormalAfterAMoment) {
    fireInt(kSetDamageIndex, 2);
    EXPECT_EQ(plugin->damageIndex, 2);
    fireInt(kSetDamageIndex, 0);
    // The delay is bracketed: the old value still holds after 0.149 s and is gone by 0.151 s.
    advance(0.149);
    EXPECT_EQ(plugin->damageIndex, 2);
    advance(0.002);
    EXPECT_EQ(plugin->damageIndex, 0);
}

TEST_F(ChargeHooks, PendingResetDoesNotUndoALaterChargeState) {
    fireInt(kSetDamageIndex, 2);
    fireInt(kSetDamageIndex, 0);
    advance(0.05);
    fireInt(kSetDamageIndex, 1);
    // This takes the clock to 0.25 s, past the moment the first reset was due at about 0.15 s. The
    // state set in between must survive it.
    advance(0.2);
    EXPECT_EQ(plugin->damageIndex, 1);

    // A reset scheduled after the new state still applies.
    fireInt(kSetDamageIndex, 0);
    advance(0.2);
    EXPECT_EQ(plugin->damageIndex, 0);
}

TEST_F(ChargeHooks, TwoResetsInARowBothLandOnNormal) {
    fireInt(kSetDamageIndex, 1);
    fireInt(kSetDamageIndex, 0);
    advance(0.1);
    fireInt(kSetDamageIndex, 0);
    // The second reset does not replace the first; both timers stay queued. The first lands by
    // 0.16 s, the second is due at about 0.25 s, and the queue is empty at 0.26 s.
    EXPECT_EQ(game->pendingTimeouts(), 2u);
    advance(0.06);
    EXPECT_EQ(plugin->damageIndex, 0);
    advance(0.1);
    EXPECT_EQ(plugin->damageIndex, 0);
    EXPECT_EQ(game->pendingTimeouts(), 0u);
}

TEST_F(ChargeHooks, ForceTouchAndDamageRecordTheirValues) {
    fireFloat(kForce, 3000.9f);
    EXPECT_EQ(plugin->lastForce, 3000.9f);
    advance(1.5);
    fire(kTouch);
    // Times are kept in whole nanoseconds from the start of the test clock, so 1.5 s is
    // 1500000000.
    EXPECT_EQ(veltrane::lastHitTime, 1500000000);

    // The state is changed in the host only. The plugin's own copy in tiles[3] is expected to
    // follow once the damage event fires, which also clears the recorded force.
    host::world().platforms[3]->damageState = 1;  // blue half, table index 3
    advance(0.5);
    fire(kDamage);
    EXPECT_EQ(plugin->lastForce, 0.0f);
    EXPECT_EQ(veltrane::lastDamageTime, 2000000000);
    EXPECT_EQ(plugin->tiles[3].state, 1);
}

TEST(DownVelocity, TruncatesBeforeJudgingAHardFall) {
    struct Case {
        float vz;
        bool hard;
        std::int32_t shown;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The fraction is dropped before the comparison, so -250.9 counts as -250 and is not hard,
    // while -251 is. Infinity saturates to the int32 maximum and NaN becomes 0.
    for (const Case& c : {Case{-250.0f, false, 250}, Case{-250.5f, false, 250}, Case{-250.9f, false, 250},
                          Case{-251.0f, true, 0}, Case{400.0f, false, 400}, Case{-1e38f, true, 0},
                          Case{inf, false, 2147483647}, Case{std::nanf(""), false, 0}}) {
        const DownVelocity d = downVelocity(c.vz);
        EXPECT_EQ(d.fallingHard, c.hard) << c.vz;
        // For a hard fall the shown value is not checked; the 0 in those rows is only a filler.
        if (!c.hard) {
            EXPECT_EQ(d.shown, c.shown) << c.vz;
        }
    }
}

TEST(ChargeModel, ClosingSpeedTurnsNegativeWhenCarAndBallDrawApart) {
    const ClosingSpeed closing = closingSpeed({0, 0, 0}, {3000, 0, 0}, 1000.0, 1000.0f);
    EXPECT_EQ(closing.carVelocityToBall, 3000);
    const ClosingSpeed apart = closingSpeed({0, 0, 0}, {-700, 0, 0}, 1000.5, 1000.0f);
    // The negative sign is kept at this stage; calculatedForce is what turns a negative speed into
    // 0.
    EXPECT_EQ(apart.carVelocityToBall, -700);
    EXPECT_EQ(apart.signedSpeed, -700.0f);
}

TEST(ChargeModel, ForceIsClampedBetweenZeroAndTheChargeThreshold) {
    // A second or more after the touch, no energy remains: a 3000 closing speed is full force.
    const AbsorbedEnergy later = accumulatedEnergy(1.2f);
    EXPECT_FALSE(later.shown);
    EXPECT_EQ(calculatedForce(3000.0f, later.energy), 2500);
    EXPECT_EQ(calculatedForce(-3000.0f, later.energy), 0);
    // Half a second after the touch 1250 of energy remains, and 1800 - 1250 = 550.
    EXPECT_EQ(calculatedForce(1800.0f, accumulatedEnergy(0.5f).energy), 550);
    EXPECT_EQ(calculatedForce(std::nanf(""), 0.0f), 0);
}

TEST(ChargeModel, EnergyFallsFromFullOverTheFirstSecond) {
    EXPECT_EQ(accumulatedEnergy(0.0f).value, 2500);
    EXPECT_EQ(accumulatedEnergy(0.5f).value, 1250);
    // The limit is inclusive: at exactly one second the energy is 0 but still shown, and just
    // after that it is hidden.
    EXPECT_TRUE(accumulatedEnergy(1.0f).shown);
    EXPECT_EQ(accumulatedEnergy(1.0f).value, 0);
    EXPECT_FALSE(accumulatedEnergy(1.001f).shown);
}

TEST(ChargeModel, RemainingForceDependsOnTheChargeState) {
    EXPECT_EQ(remainingToNextState(0, 0.0f), 2500);
    // The result fits 11000 - 3000, with the fraction of the force dropped first; subtracting
    // 3000.9 itself would leave 7999.1.
    EXPECT_EQ(remainingToNextState(1, 3000.9f), 8000);
    // Not clamped at zero: a force 100 past the threshold gives -100. States other than 0 and 1
    // have no next state and give no value.
    EXPECT_EQ(remainingToNextState(0, 2600.0f), -100);
    EXPECT_FALSE(remainingToNextState(2, 0.0f).has_value());
    EXPECT_FALSE(remainingToNextState(-1, 0.0f).has_value());
    // A charge beyond the int32 range saturates instead of overflowing.
    EXPECT_EQ(remainingToNextState(1, -1e38f), std::numeric_limits<std::int32_t>::max());
    // The first value may equal the second, but the third must be above 500. Both conditions are
    // needed, so 2499 fails even with 3000.
    EXPECT_TRUE(hitStrongEnough(2500, 2500, 501));
    EXPECT_FALSE(hitStrongEnough(2500, 2500, 500));
    EXPECT_FALSE(hitStrongEnough(2499, 2500, 3000));
}

TEST(ChargeModel, TimeSinceHitRoundsHalfwayAwayFromZero) {
    // The float 0.005f is slightly below 0.005, but multiplied by 100 in float it rounds to
    // exactly 0.5, which then goes up to 1, or 0.01 s.
    EXPECT_FLOAT_EQ(roundedSeconds(0.005f), 0.01f);
    EXPECT_FLOAT_EQ(roundedSeconds(0.004f), 0.0f);
    EXPECT_FLOAT_EQ(roundedSeconds(0.996f), 1.0f);
    EXPECT_FLOAT_EQ(roundedSeconds(1.234f), 1.23f);
}

}  // namespace
