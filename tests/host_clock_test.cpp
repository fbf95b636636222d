// The host stand-in's manual clock and timeouts at the ends of the clock's range: a host
// that runs for ever, or a test that jumps far, must not wrap round into the past.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "host/clock.h"
#include "host/plugin_sdk.h"

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

class ManualClock : public ::testing::Test {
protected:
    void TearDown() override { host::useSteadyClock(); }
};

TEST_F(ManualClock, AdvancingStopsAtTheEndsOfTheRange) {
    struct Case {
        std::int64_t start;
        std::int64_t step;
        std::int64_t expected;
    };
    const Case cases[] = {
        {1000, 500, 1500},
        {1000, -1500, -500},
        {kMax - 10, 100, kMax},
        {kMax, kMax, kMax},
        {kMin + 10, -100, kMin},
        {kMin, kMin, kMin},
        {kMax, kMin, -1},
    };
    for (const Case& c : cases) {
        host::useManualClock(c.start);
        host::advanceManualClock(c.step);
        EXPECT_EQ(host::clockNanos(), c.expected) << c.start << " + " << c.step;
    }
}

TEST_F(ManualClock, TimeoutNearTheEndOfTheRangeStillFires) {
    host::useManualClock(kMax - 1000);
    GameWrapper game;
    int fired = 0;
    game.SetTimeout([&](GameWrapper*) { ++fired; }, 10.0f);
    game.runDueTimeouts();
    EXPECT_EQ(fired, 0);
    host::advanceManualClock(kMax);
    game.runDueTimeouts();
    EXPECT_EQ(fired, 1);
}

}  // namespace
