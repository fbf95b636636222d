// The status panel's rows, texts and colours for each charge state.
#include <gtest/gtest.h>

#include "shot/time_points.h"
#include "tests/support/host_fixture.h"
#include "tests/support/panel_rows.h"

namespace {

using testhost::kGreen;
using testhost::kRed;
using testhost::kWhite;
using testhost::PanelRow;
using Rows = std::vector<PanelRow>;

// Starts each test two seconds after load, with a rising ball and the car a known distance below
// it, so a test sets only the values it is about.
class StatusPanel : public testhost::HostTest {
protected:
    // The base set-up comes first because it clears the world and creates the plugin; a match
    // built before it would be wiped.
    void SetUp() override {
        HostTest::SetUp();
        testhost::setUpBreakoutMatch(1);
        // The car ends up 300 units from the ball in Y and 400 below it, and sqrt(300*300 +
        // 400*400) = 500.
        host::world().ball->location = {500.0f, -1500.0f, 400.0f};
        host::world().ball->velocity = {0.0f, 0.0f, 400.0f};  // rising
        // 500 units from the ball: a distance that float holds exactly, so the sample taken
        // in a frame equals the distance measured in it.
        host::world().car->location = {500.0f, -1800.0f, 0.0f};
        load();
        advance(2.0);  // well past load: tiles can be damaged, the distance gets sampled
    }
    // Each call draws a new frame, and drawing changes the plugin's state: it may sample the car's
    // distance or use up the energy row. Keep the result when several rows of the same frame are
    // needed.
    Rows rows() { return testhost::panelRows(*drawFrame()); }
};

struct PanelCase {
    // GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its
    // raw bytes.
    friend void PrintTo(const PanelCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    std::int32_t damageIndex;
    // The panel shows it with the fraction cut off: 3000.9 reads as 3000.
    float lastForce;
    bool energyGone;  // a frame more than a second after the last hit has been drawn before
    Rows expected;
};

// WithParamInterface only adds the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one StatusPanel already has.
class PanelRows : public StatusPanel, public ::testing::WithParamInterface<PanelCase> {};

TEST_P(PanelRows, RowsFollowTheChargeState) {
    const PanelCase& c = GetParam();
    // The charge state is written straight into the plugin, so no hook has to fire to reach it.
    plugin->damageIndex = c.damageIndex;
    plugin->lastForce = c.lastForce;
    // The energy row shows in the first frame drawn this long after load and is missing from the
    // next, so one frame is drawn and thrown away.
    if (c.energyGone) rows();
    EXPECT_EQ(rows(), c.expected);
}

// Rows are 25 apart and close up when a line is left out: without the energy line, the force line
// moves from 900 to 875. The state line is the exception, since an unknown state leaves 775 empty
// and the charge line stays at 800. The whole list is compared, so a missing, extra or reordered
// row fails too.
INSTANTIATE_TEST_SUITE_P(
    States, PanelRows,
    ::testing::Values(
        PanelCase{"NormalWithEnergy", 0, 0.0f, false,
                  {{775, "Ball state: Normal", kWhite},
                   {800, "Balls current charge: 0", kWhite},
                   {825, "Ball down velocity: 400", kRed},
                   {850, "Car velocity to ball: 400", kRed},
                   {875, "Accumulated absorbed energy: 2500", kWhite},
                   {900, "Calculated absorbed force: 0", kWhite},
                   {925, "Next ball state in: 2500 energy", kWhite},
                   {950, "Can damage tiles", kGreen},
                   {975, "Last ball hit: 2.00/s", kWhite}}},
        PanelCase{"ChargedWithoutEnergy", 1, 3000.9f, true,
                  {{775, "Ball state: Charged", kWhite},
                   {800, "Balls current charge: 3000", kWhite},
                   {825, "Ball down velocity: 400", kRed},
                   {850, "Car velocity to ball: 400", kRed},
                   {875, "Calculated absorbed force: 400", kWhite},
                   {900, "Next ball state in: 8000 energy", kWhite},
                   {925, "Can damage tiles", kGreen},
                   {950, "Last ball hit: 2.00/s", kWhite}}},
        PanelCase{"SuperChargedSkipsTheForceLines", 2, 12000.0f, false,
                  {{775, "Ball state: Super Charged", kGreen},
                   {800, "Balls current charge: 12000", kGreen},
                   {825, "Ball down velocity: 400", kRed},
                   {850, "Car velocity to ball: 400", kRed},
                   {875, "Can damage tiles", kGreen},
                   {900, "Last ball hit: 2.00/s", kWhite}}},
        PanelCase{"UnknownStateHasNoStateOrNextLine", 3, 0.0f, false,
                  {{800, "Balls current charge: 0", kWhite},
                   {825, "Ball down velocity: 400", kRed},
                   {850, "Car velocity to ball: 400", kRed},
                   {875, "Accumulated absorbed energy: 2500", kWhite},
                   {900, "Calculated absorbed force: 0", kWhite},
                   {925, "Can damage tiles", kGreen},
                   {950, "Last ball hit: 2.00/s", kWhite}}},
        PanelCase{"UnknownStateWithoutEnergy", -4, 0.0f, true,
                  {{800, "Balls current charge: 0", kWhite},
                   {825, "Ball down velocity: 400", kRed},
                   {850, "Car velocity to ball: 400", kRed},
                   {875, "Calculated absorbed force: 400", kWhite},
                   {900, "Can damage tiles", kGreen},
                   {925, "Last ball hit: 2.00/s", kWhite}}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The speed shown is the length of the velocity difference, not its part along the line to the
// ball: sqrt(3000*3000 + 900*900) is about 3132. The force stops at 2500 although the speed is
// higher.
TEST_F(StatusPanel, HardFallAndFastClosingShowGreen) {
    host::world().ball->velocity = {0.0f, 0.0f, -900.0f};
    host::world().car->velocity = {0.0f, -3000.0f, 0.0f};
    // More than a second since the hit, set directly, so the energy row is already gone in the
    // first frame and r[4] is the force line.
    plugin->secondsSinceHit = 1.5f;
    const Rows r = rows();
    ASSERT_GE(r.size(), 6u);
    EXPECT_EQ(r[2], (PanelRow{825, "Ball down velocity: >250", kGreen}));
    EXPECT_EQ(r[3].text, "Car velocity to ball: 3132");
    EXPECT_EQ(r[3].colour, kGreen);
    // Full force is enough to charge a Normal ball: the force line turns green.
    EXPECT_EQ(r[4], (PanelRow{875, "Calculated absorbed force: 2500", kGreen}));
}

// The sign comes from comparing the distance with the last sample, not from the direction of
// travel: the car's velocity here points towards the ball, yet the farther position makes the
// reading negative.
TEST_F(StatusPanel, CarMovingAwayShowsNegativeClosingSpeed) {
    rows();  // samples the distance
    // Now 320 units away in Y, about 512 in all against the 500 sampled. The clock stands still
    // between the two frames, so the old sample is kept.
    host::world().car->location = {500.0f, -1820.0f, 0.0f};  // a little farther than at the sample
    host::world().car->velocity = {0.0f, 700.0f, 0.0f};
    host::world().ball->velocity = {0.0f, 0.0f, 0.0f};
    const Rows r = rows();
    EXPECT_EQ(r[3], (PanelRow{850, "Car velocity to ball: -700", kRed}));
}

// The closing speed turns green only above 500 once truncated: 500.9 is still red.
TEST_F(StatusPanel, ClosingSpeedIsGreenStrictlyAbove500) {
    struct Case {
        float speed;
        const char* text;
        std::array<std::uint8_t, 4> colour;
    };
    // With the ball at rest the closing speed is exactly the car's own speed.
    host::world().ball->velocity = {0.0f, 0.0f, 0.0f};
    for (const Case& c : {Case{500.0f, "Car velocity to ball: 500", kRed}, Case{500.9f, "Car velocity to ball: 500", kRed},
                          Case{501.0f, "Car velocity to ball: 501", kGreen}}) {
        host::world().car->velocity = {0.0f, c.speed, 0.0f};
        const Rows r = rows();
        ASSERT_GE(r.size(), 4u);
        EXPECT_EQ(r[3], (PanelRow{850, c.text, c.colour})) << c.speed;
    }
}

// The car-to-ball distance is sampled again only once more than 0.2 s have passed since the
// last sample; until then a car that has drawn away reads as moving away.
TEST_F(StatusPanel, DistanceIsSampledAgainStrictlyAfterTwoTenths) {
    host::world().ball->velocity = {0.0f, 0.0f, 0.0f};
    host::world().car->velocity = {0.0f, 700.0f, 0.0f};
    rows();  // samples the distance, 500 units
    host::world().car->location = {500.0f, -1920.0f, 0.0f};  // 580 units: float holds it exactly
    advance(0.2);
    // 580 is more than the sampled 500, hence the minus sign.
    EXPECT_EQ(rows()[3].text, "Car velocity to ball: -700") << "at exactly 0.2 s the old sample stands";
    advance(0.001);
    // The new sample equals the current distance, and equal counts as not moving away, so the sign
    // is positive again.
    EXPECT_EQ(rows()[3].text, "Car velocity to ball: 700") << "after 0.2 s the distance is sampled again";
}

TEST_F(StatusPanel, DamageReadinessReturnsStrictlyAfterTwoTenths) {
    // Looks the line up by its text, since its row depends on the lines above it. The fragment
    // matches both the "Can" and the "Can't" wording.
    auto damageLine = [this] {
        for (const PanelRow& row : rows()) {
            if (row.text.find("damage tiles") != std::string::npos) return row;
        }
        // An empty row makes the text comparison fail if the line is missing.
        return PanelRow{};
    };
    fire("Function TAGame.Ball_Breakout_TA.EventAppliedDamage");
    advance(0.2);
    EXPECT_EQ(damageLine().text, "Can't damage tiles");
    EXPECT_EQ(damageLine().colour, kRed);
    advance(0.001);
    EXPECT_EQ(damageLine().text, "Can damage tiles");
}

TEST_F(StatusPanel, LastHitIsPrintedWithTwoDecimals) {
    struct Case {
        double sinceHit;
        const char* text;
    };
    for (const Case& c : {Case{0.005, "Last ball hit: 0.01/s"}, Case{0.004, "Last ball hit: 0.00/s"},
                          Case{0.996, "Last ball hit: 1.00/s"}, Case{1.234, "Last ball hit: 1.23/s"}}) {
        // Each touch restarts the time since the hit, so the cases do not add up.
        fire("Function TAGame.Ball_TA.OnCarTouch");
        advance(c.sinceHit);
        // The hit line comes last in the panel.
        EXPECT_EQ(rows().back().text, c.text);
    }
}

}  // namespace
