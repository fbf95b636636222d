// The host stand-in's manual clock and its timeouts: the ends of the clock's range (a host
// that runs for ever, or a test that jumps far, must not wrap round into the past), when a
// timeout is due for any delay a plugin passes, and the order in which due timeouts run.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "host/clock.h"
#include "host/plugin_sdk.h"

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kSecond = 1000000000;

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

// --- When a timeout is due -------------------------------------------------------------------

struct DelayCase {
    friend void PrintTo(const DelayCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    float delaySeconds;
    std::int64_t dueAfterNanos;  // from the clock's time when the timeout is set
};

class TimeoutDelay : public ManualClock, public ::testing::WithParamInterface<DelayCase> {};

// A delay that is not a finite non-negative number is due at once; a finite one is due that
// many nanoseconds on, never earlier and never later. The clock starts on a negative reading so
// that a delay that went wrong into the past shows as well as one that went into the future.
TEST_P(TimeoutDelay, IsDueAtTheClockPlusTheDelay) {
    const DelayCase& c = GetParam();
    const std::int64_t start = -5 * kSecond;
    host::useManualClock(start);
    GameWrapper game;
    int fired = 0;
    game.SetTimeout([&](GameWrapper*) { ++fired; }, c.delaySeconds);
    EXPECT_EQ(game.nextTimeoutDue(), start + c.dueAfterNanos);
    if (c.dueAfterNanos > 0) {
        host::setManualClock(start + c.dueAfterNanos - 1);
        EXPECT_EQ(game.runDueTimeouts(), 0);
        EXPECT_EQ(fired, 0) << "ran a nanosecond early";
    }
    host::setManualClock(start + c.dueAfterNanos);
    EXPECT_EQ(game.runDueTimeouts(), 1);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(game.pendingTimeouts(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Delays, TimeoutDelay,
    ::testing::Values(DelayCase{"Zero", 0.0f, 0}, DelayCase{"NegativeZero", -0.0f, 0},
                      DelayCase{"OneAndAHalfSeconds", 1.5f, 1500000000},
                      DelayCase{"QuarterOfANanosecondRoundsToNow", 0.25e-9f, 0},
                      DelayCase{"Negative", -1.0f, 0}, DelayCase{"TinyNegative", -1e-30f, 0},
                      DelayCase{"NaN", std::numeric_limits<float>::quiet_NaN(), 0},
                      DelayCase{"PlusInfinity", std::numeric_limits<float>::infinity(), 0},
                      DelayCase{"MinusInfinity", -std::numeric_limits<float>::infinity(), 0}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ManualClock, HugeFiniteDelayIsLongButNeverWrapsIntoThePast) {
    host::useManualClock(0);
    GameWrapper game;
    int fired = 0;
    game.SetTimeout([&](GameWrapper*) { ++fired; }, std::numeric_limits<float>::max());
    EXPECT_GE(game.nextTimeoutDue(), kSecond * 3600 * 24 * 365) << "a float's largest delay is over a year";
    host::setManualClock(kSecond * 3600 * 24 * 365);
    EXPECT_EQ(game.runDueTimeouts(), 0);
    host::setManualClock(kMax);
    EXPECT_EQ(game.runDueTimeouts(), 1);
    EXPECT_EQ(fired, 1);
}

TEST_F(ManualClock, TimeoutAtTheStartOfTheRangeIsDueAtOnce) {
    host::useManualClock(kMin);
    GameWrapper game;
    int fired = 0;
    game.SetTimeout([&](GameWrapper*) { ++fired; }, -3.0f);
    EXPECT_EQ(game.nextTimeoutDue(), kMin);
    EXPECT_EQ(game.runDueTimeouts(), 1);
    EXPECT_EQ(fired, 1);
}

// --- The order of due timeouts --------------------------------------------------------------

TEST_F(ManualClock, DueTimeoutsRunEarliestFirstAndInTheOrderSetAtOneTime) {
    host::useManualClock(0);
    GameWrapper game;
    std::vector<std::string> ran;
    const auto note = [&](const char* name) { return [&ran, name](GameWrapper*) { ran.push_back(name); }; };
    game.SetTimeout(note("late"), 3.0f);
    game.SetTimeout(note("first at 2"), 2.0f);
    game.SetTimeout(note("early"), 1.0f);
    game.SetTimeout(note("second at 2"), 2.0f);
    game.SetTimeout(note("not yet"), 5.0f);
    host::setManualClock(4 * kSecond);
    EXPECT_EQ(game.runDueTimeouts(), 4);
    EXPECT_EQ(ran, (std::vector<std::string>{"early", "first at 2", "second at 2", "late"}));
    EXPECT_EQ(game.pendingTimeouts(), 1u);
    EXPECT_EQ(game.nextTimeoutDue(), 5 * kSecond);
}

TEST_F(ManualClock, TimeoutSetByACallbackRunsInTheSameCallOnlyWhenAlreadyDue) {
    host::useManualClock(0);
    GameWrapper game;
    std::vector<std::string> ran;
    game.SetTimeout(
        [&](GameWrapper* g) {
            ran.push_back("outer");
            g->SetTimeout([&](GameWrapper*) { ran.push_back("due now"); }, 0.0f);
            g->SetTimeout([&](GameWrapper*) { ran.push_back("in a second"); }, 1.0f);
        },
        1.0f);
    game.SetTimeout([&](GameWrapper*) { ran.push_back("sibling"); }, 1.0f);
    host::setManualClock(kSecond);
    EXPECT_EQ(game.runDueTimeouts(), 3);
    // The one set by the callback is due at 1 s like the sibling, which was set first.
    EXPECT_EQ(ran, (std::vector<std::string>{"outer", "sibling", "due now"}));
    EXPECT_EQ(game.nextTimeoutDue(), 2 * kSecond);
}

TEST_F(ManualClock, NoTimeoutPendingReadsAsTheEndOfTheClock) {
    host::useManualClock(0);
    GameWrapper game;
    EXPECT_EQ(game.nextTimeoutDue(), kMax);
    EXPECT_EQ(game.runDueTimeouts(), 0);
    game.SetTimeout([](GameWrapper*) {}, 1.0f);
    game.dropCallbacks();
    EXPECT_EQ(game.pendingTimeouts(), 0u);
    host::setManualClock(kMax);
    EXPECT_EQ(game.runDueTimeouts(), 0);
}

}  // namespace
