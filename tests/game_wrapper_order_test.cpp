// The order in which the host stand-in calls what a plugin registered: hooks by name in the
// order they were hooked, timeouts by when they are due and then in the order they were set,
// also with many of them and when a callback registers or drops more along the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "host/clock.h"
#include "host/plugin_sdk.h"

namespace {

constexpr std::int64_t kMilli = 1000000;

class GameWrapperOrder : public ::testing::Test {
protected:
    void SetUp() override { host::useManualClock(0); }
    void TearDown() override { host::useSteadyClock(); }

    GameWrapper game;
    std::vector<std::string> called;
    auto note(std::string what) {
        return [this, what](std::string) { called.push_back(what); };
    }
};

TEST_F(GameWrapperOrder, HooksOnANameAreCalledInTheOrderHookedWhateverCameBetween) {
    game.HookEvent("a", note("a1"));
    game.HookEvent("b", note("b1"));
    game.HookEventWithCallerPost<BallWrapper>("a", [this](BallWrapper, void*, std::string) { called.push_back("a2"); });
    game.HookEvent("c", note("c1"));
    game.HookEvent("a", note("a3"));
    game.HookEvent("b", note("b2"));

    EXPECT_EQ(game.fireHook("a"), 3);
    EXPECT_EQ(game.fireHook("b"), 2);
    EXPECT_EQ(game.fireHook("nothing hooks this"), 0);
    EXPECT_EQ(called, (std::vector<std::string>{"a1", "a2", "a3", "b1", "b2"}));
    EXPECT_EQ(game.hookedNames(), (std::vector<std::string>{"a", "b", "c"}));
    ASSERT_EQ(game.hookRegistrations().size(), 6u);
    EXPECT_EQ(game.hookRegistrations()[2].eventName, "a");
    EXPECT_TRUE(game.hookRegistrations()[2].withCaller);
    EXPECT_FALSE(game.hookRegistrations()[5].withCaller);
}

TEST_F(GameWrapperOrder, AHookAddedWhileItsNameFiresIsCalledInTheSameWalk) {
    game.HookEvent("a", [this](std::string) {
        called.push_back("first");
        // Enough new names that the table of names grows while the walk goes on.
        for (int i = 0; i < 100; ++i) game.HookEvent("other " + std::to_string(i), note("other"));
        if (called.size() == 1) game.HookEvent("a", note("added by the first"));
    });
    game.HookEvent("a", note("second"));
    EXPECT_EQ(game.fireHook("a"), 3);
    EXPECT_EQ(called, (std::vector<std::string>{"first", "second", "added by the first"}));
    EXPECT_EQ(game.hookedNames().size(), 101u);
}

TEST_F(GameWrapperOrder, CallbacksDroppedByAHookAreNotCalledAfterIt) {
    game.HookEvent("a", [this](std::string) {
        called.push_back("drops");
        game.dropCallbacks();
    });
    game.HookEvent("a", note("dropped"));
    EXPECT_EQ(game.fireHook("a"), 1);
    EXPECT_EQ(called, (std::vector<std::string>{"drops"}));
    EXPECT_TRUE(game.hookedNames().empty());
    EXPECT_EQ(game.fireHook("a"), 0);
}

TEST_F(GameWrapperOrder, ManyHookedNamesAreEachKeptOnceInTheOrderFirstHooked) {
    std::vector<std::string> expected;
    for (int i = 0; i < 20000; ++i) {
        const std::string name = "n" + std::to_string((i * 7919) % 5000);
        if (i < 5000) expected.push_back(name);
        game.HookEvent(name, [](std::string) {});
    }
    EXPECT_EQ(game.hookedNames(), expected);
    EXPECT_EQ(game.fireHook("n0"), 4);
}

// Many timeouts at a few instants, set in a scrambled order: they run by due time and, of
// those due together, in the order they were set.
TEST_F(GameWrapperOrder, ManyTimeoutsRunByDueTimeThenInTheOrderSet) {
    constexpr int kCount = 30000;
    std::vector<int> ran;
    std::vector<int> dueOf(kCount);  // in milliseconds
    for (int i = 0; i < kCount; ++i) {
        dueOf[i] = (i * 7919) % 7;  // seven instants, each set many times over
        game.SetTimeout([&ran, i](GameWrapper*) { ran.push_back(i); }, float(dueOf[i]) / 1000.0f);
    }
    std::vector<int> expected(kCount);
    std::iota(expected.begin(), expected.end(), 0);
    std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) { return dueOf[a] < dueOf[b]; });

    // Half way between two instants: those due up to 3 ms run, the first of the rest is next.
    host::setManualClock(3 * kMilli + kMilli / 2);
    const int early = game.runDueTimeouts();
    EXPECT_EQ(early, int(std::count_if(dueOf.begin(), dueOf.end(), [](int d) { return d <= 3; })));
    EXPECT_GT(game.nextTimeoutDue(), 3 * kMilli + kMilli / 2);
    EXPECT_LT(game.nextTimeoutDue(), 4 * kMilli + kMilli / 2);
    host::setManualClock(10 * kMilli);
    EXPECT_EQ(game.runDueTimeouts(), kCount - early);
    EXPECT_EQ(ran, expected);
    EXPECT_EQ(game.pendingTimeouts(), 0u);
}

TEST_F(GameWrapperOrder, TakingADueTimeoutFollowsTheSameOrderAndLeavesTheRest) {
    std::vector<std::string> ran;
    game.SetTimeout([&](GameWrapper*) { ran.push_back("later"); }, 2.0f);
    game.SetTimeout([&](GameWrapper*) { ran.push_back("first"); }, 1.0f);
    game.SetTimeout([&](GameWrapper*) { ran.push_back("second"); }, 1.0f);
    EXPECT_FALSE(game.takeDueTimeout()) << "nothing is due at 0";
    host::setManualClock(1000 * kMilli);
    for (auto due = game.takeDueTimeout(); due; due = game.takeDueTimeout()) (*due)(&game);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(game.pendingTimeouts(), 1u);
    EXPECT_EQ(game.nextTimeoutDue(), 2000 * kMilli);
}

}  // namespace
