// The charge thresholds of the simulated match on the value itself and just below it: a
// touch that brings the charge to exactly 2500 makes the ball Charged, to exactly 11000
// Super Charged.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "support/case_name.h"

#include "sim/rules.h"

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

}  // namespace
}  // namespace sim
