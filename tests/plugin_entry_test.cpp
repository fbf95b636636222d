// The plugin object as the host creates and loads it: initial fields, onLoad's order,
// and the hook table.
#include <gtest/gtest.h>

#include "tests/support/host_fixture.h"

namespace {

using testhost::HostTest;

// This object is neither wired nor loaded. Of the fields checked, only maxFillLines starts at
// something other than false, zero, empty or null. The two host references stay null until a host
// sets them, which has to happen before onLoad.
TEST(PluginObject, StartsWithTheInitialFieldValues) {
    Veltrane plugin;
    EXPECT_FALSE(plugin.isBlueTeam);
    EXPECT_FALSE(plugin.lastGoalByBlue);
    EXPECT_TRUE(plugin.tileCentres.empty());
    EXPECT_TRUE(plugin.perimeterIndices.empty());
    EXPECT_TRUE(plugin.tiles.empty());
    EXPECT_TRUE(plugin.platforms.empty());
    EXPECT_EQ(plugin.damageIndex, 0);
    EXPECT_EQ(plugin.ballLocation, (Vector{0, 0, 0}));
    EXPECT_EQ(plugin.shownLandingPoint, (Vector{0, 0, 0}));
    EXPECT_EQ(plugin.maxFillLines, 50);
    EXPECT_EQ(plugin.lastForce, 0.0f);
    EXPECT_EQ(plugin.secondsSinceHit, 0.0f);
    EXPECT_EQ(plugin.sampledBallDistance, 0.0f);
    EXPECT_EQ(plugin.cvarManagerRef, nullptr);
    EXPECT_EQ(plugin.gameWrapperRef, nullptr);
}

TEST_F(HostTest, OnLoadRegistersTheDrawableResetsAndHooksInOrder) {
    load(true);
    // The whole log is compared, so an extra line written while loading fails as well. The order
    // shows that the reset runs after the load message.
    ASSERT_EQ(console->lines, (std::vector<std::string>{"Plugin loaded!", "Variables reset"}));
    EXPECT_EQ(game->drawableCount(), 1u);
    // The orange player's view until a team is known: the blue half.
    ASSERT_EQ(plugin->tiles.size(), 70u);
    EXPECT_EQ(plugin->tiles.front().y, -4117.4287f);

    // The pairs hold the event name and withCaller and are compared by position, so swapping two
    // registrations fails just as dropping one does. Names must match to the character: the last
    // has no "TAGame." part, and it is the only hook registered without a caller.
    const std::vector<std::pair<std::string, bool>> expected = {
        {"Function TAGame.Ball_Breakout_TA.GetDamageIndexForForce", true},
        {"Function TAGame.Ball_TA.OnCarTouch", true},
        {"Function TAGame.Ball_Breakout_TA.EventAppliedDamage", true},
        {"Function TAGame.GameEvent_Soccar_TA.Destroyed", true},
        {"Function TAGame.Ball_Breakout_TA.SetDamageIndex", true},
        {"Function Engine.PlayerReplicationInfo.OnTeamChanged", true},
        {"Function TAGame.GameMetrics_TA.JoinTeam", true},
        {"Function TAGame.GameEvent_Soccar_TA.EventGoalScored", true},
        {"Function GameEvent_Soccar_TA.Active.StartRound", false},
    };
    const auto& registered = game->hookRegistrations();
    // A different count must stop the test here, because the loop indexes registered up to
    // expected.size().
    ASSERT_EQ(registered.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(registered[i].eventName, expected[i].first) << "hook " << i;
        EXPECT_EQ(registered[i].withCaller, expected[i].second) << "hook " << i;
    }
}

// The preset 123 and 1 both differ from the fields' initial 0, so a handler that answered a null
// block by storing a default would be caught, not only one that read through the pointer.
TEST_F(HostTest, HooksWithNullParameterBlocksChangeNothing) {
    load();
    plugin->lastForce = 123.0f;
    plugin->damageIndex = 1;
    game->fireHook("Function TAGame.Ball_Breakout_TA.GetDamageIndexForForce", nullptr, nullptr);
    game->fireHook("Function TAGame.Ball_Breakout_TA.SetDamageIndex", nullptr, nullptr);
    // Hook work can be postponed to a timeout, so time has to pass before the comparison or a late
    // write would go unseen.
    advance(1.0);
    EXPECT_EQ(plugin->lastForce, 123.0f);
    EXPECT_EQ(plugin->damageIndex, 1);
}

TEST_F(HostTest, DroppedCallbacksNeverReachTheReleasedPlugin) {
    testhost::setUpBreakoutMatch();
    load();
    fireInt("Function TAGame.Ball_Breakout_TA.SetDamageIndex", 0);
    fire("Function GameEvent_Soccar_TA.Active.StartRound");
    // Two timeouts must really be waiting, otherwise dropping them would prove nothing.
    EXPECT_EQ(game->pendingTimeouts(), 2u);
    // The callbacks have to go while the plugin still exists. After the release, a hook, the
    // elapsed time and a frame each try one route by which the host could still call into it.
    game->dropCallbacks();
    plugin.reset();
    // Had anything survived, it would touch freed memory here (the sanitizer build sees it).
    fire("Function TAGame.Ball_TA.OnCarTouch");
    advance(1.0);
    drawFrame();
    EXPECT_EQ(game->pendingTimeouts(), 0u);
    EXPECT_EQ(game->drawableCount(), 0u);
}

}  // namespace
