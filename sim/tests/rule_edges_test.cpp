// The simulated match's rules on the value itself and just beside it: a touch that brings the
// charge to exactly 2500 makes the ball Charged, to exactly 11000 Super Charged; a landing
// exactly 0.2 s after the last damage damages nothing, one a moment later does.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "sim/tests/support/case_name.h"

#include "sim/match/rules.h"

namespace sim {
namespace {

class AnnouncedStates : public HookSink {
public:
    void fire(std::string_view eventName, HookValue value) override {
        if (eventName == hooks::kSetDamageIndex) states.push_back(*value.i);
    }
    std::vector<std::int32_t> states;
};

struct ChargeCase {
    friend void PrintTo(const ChargeCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    double charge;
    std::vector<std::int32_t> announced;  // the states SetDamageIndex announces, in order
};

class ChargeThreshold : public testing::TestWithParam<ChargeCase> {};

TEST_P(ChargeThreshold, IsReachedAtTheValueItself) {
    const ChargeCase& c = GetParam();
    AnnouncedStates hooks;
    MatchState s;
    s.localTeam = 0;
    Match match(s, true, true, hooks);
    match.touch({{0, 2000, 0}, c.charge, std::nullopt});
    EXPECT_EQ(hooks.states, c.announced);
}

INSTANTIATE_TEST_SUITE_P(
    Charges, ChargeThreshold,
    testing::Values(ChargeCase{"JustBelowCharged", std::nextafter(2500.0, 0.0), {}},
                    ChargeCase{"ExactlyCharged", 2500.0, {1}},
                    ChargeCase{"JustBelowSuperCharged", std::nextafter(11000.0, 0.0), {1}},
                    ChargeCase{"ExactlySuperCharged", 11000.0, {2}}),
    simtest::CaseName{});

class NoHooks : public HookSink {
public:
    void fire(std::string_view, HookValue) override {}
};

TEST(DamageCooldown, EndsStrictlyAfterTwoTenthsOfASecond) {
    NoHooks hooks;
    MatchState s;
    s.localTeam = 0;  // blue, attacking the orange half
    Match match(s, true, true, hooks);
    match.touch({{0, 0, 0}, 100.0, std::nullopt});
    // A ball just above an orange tile, coming down hard: it lands within the step that ends at `now`.
    const auto landOn = [&](int tile, double now) {
        const TileCentre c = tileCentres(Half::Orange)[std::size_t(tile)];
        match.placeBall({{c.x, c.y, kBallRadius + 5.0}, {0, 0, -1500}});
        match.step(now);
        return match.state().floor.state(Half::Orange, tile);
    };
    // 0.4 - 0.2 is exactly 0.2 in binary floating point.
    EXPECT_EQ(landOn(40, 0.2), Damaged);
    EXPECT_EQ(landOn(30, 0.4), Intact) << "exactly 0.2 s after the damage";
    EXPECT_EQ(landOn(20, std::nextafter(0.4, 1.0)), Damaged) << "just over 0.2 s after the damage";
}

}  // namespace
}  // namespace sim
