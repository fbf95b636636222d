// Following the local team over a match: team changes and joins, goals, round starts and
// the match end, with their console lines and resets.
#include <gtest/gtest.h>

#include "shot/time_points.h"
#include "tests/support/host_fixture.h"

namespace {

const auto kCaseName = [](const auto& testCase) { return std::string(testCase.param.name); };

using testhost::HostTest;
using Lines = std::vector<std::string>;

const char* const kTeamChanged = "Function Engine.PlayerReplicationInfo.OnTeamChanged";
const char* const kJoinTeam = "Function TAGame.GameMetrics_TA.JoinTeam";
const char* const kGoal = "Function TAGame.GameEvent_Soccar_TA.EventGoalScored";
const char* const kRoundStart = "Function GameEvent_Soccar_TA.Active.StartRound";
const char* const kMatchEnd = "Function TAGame.GameEvent_Soccar_TA.Destroyed";

// Each test starts in a match set up with the local player on the orange team. The match is in
// place before the plugin is loaded.
class MatchTracking : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        testhost::setUpBreakoutMatch(1);
        load();
    }
    // Writes both copies of the team number, because the team-change handler reads the one on the
    // replication info and the join handler the one on the controller. Setting just one would
    // leave one of the handlers with the old team.
    void setLocalTeam(std::uint8_t team) {
        host::world().localPlayer->teamNum = team;
        host::world().localPlayer->pri->teamNum = team;
    }
    // Counts the requests for the platform list. It reads 1 after a single team event in a fresh
    // fixture, so setting up and loading add nothing to it.
    int platformRefreshes() const { return static_cast<int>(host::world().calls.platformList); }
};

struct TeamCase {
    friend void PrintTo(const TeamCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    // The side before the event. Team 0 makes it blue and 1 orange; with 7 or 255 it stays as it
    // was.
    bool wasBlue;
    std::uint8_t team;
    // Without the closing "Variables reset", which follows in every case and is checked apart.
    Lines changeLines;  // team-change handler
    // Without the heading line before it and the reset line after it.
    Lines joinLines;    // team-join handler
    bool blueAfter;
};

class TeamHandlers : public MatchTracking, public ::testing::WithParamInterface<TeamCase> {};

TEST_P(TeamHandlers, TeamChangeLogsOnlyRealChangesButAlwaysResetsAndRefreshes) {
    const TeamCase& c = GetParam();
    plugin->isBlueTeam = c.wasBlue;
    setLocalTeam(c.team);
    fire(kTeamChanged);
    EXPECT_EQ(console->lines.back(), "Variables reset");
    // The reset line is taken off so that what remains can be compared with the case's own lines,
    // which are none when the team did not change.
    console->lines.pop_back();
    EXPECT_EQ(console->lines, c.changeLines);
    EXPECT_EQ(plugin->isBlueTeam, c.blueAfter);
    EXPECT_EQ(platformRefreshes(), 1);
    // Both halves of 70 platforms, even though tiles are built for one half at a time.
    EXPECT_EQ(plugin->platforms.size(), 140u);
}

TEST_P(TeamHandlers, TeamJoinAlwaysLogsTheTeamThenResetsAndRefreshes) {
    const TeamCase& c = GetParam();
    plugin->isBlueTeam = c.wasBlue;
    setLocalTeam(c.team);
    fire(kJoinTeam);
    Lines expected = {"TEAM CHANGED via JoinTeam"};
    expected.insert(expected.end(), c.joinLines.begin(), c.joinLines.end());
    expected.push_back("Variables reset");
    EXPECT_EQ(console->lines, expected);
    EXPECT_EQ(plugin->isBlueTeam, c.blueAfter);
    EXPECT_EQ(platformRefreshes(), 1);
    EXPECT_EQ(plugin->platforms.size(), 140u);
}

INSTANTIATE_TEST_SUITE_P(
    AllTeams, TeamHandlers,
    ::testing::Values(TeamCase{"OrangeToBlue", false, 0, {"Changed team to blue team"}, {"Changed team to blue team"}, true},
                      TeamCase{"BlueStaysBlue", true, 0, {}, {"Changed team to blue team"}, true},
                      TeamCase{"BlueToOrange", true, 1, {"Changed team to orange team"}, {"Changed team to orange team"}, false},
                      TeamCase{"OrangeStaysOrange", false, 1, {}, {"Changed team to orange team"}, false},
                      TeamCase{"NoTeamSevenKeepsBlue", true, 7, {}, {}, true},
                      TeamCase{"NoTeam255KeepsOrange", false, 255, {}, {}, false}),
    kCaseName);

// The two sources disagree on purpose: the replication info says 0, so the change handler turns
// the side blue, then the controller says 1, so the join handler turns it back to orange.
TEST_F(MatchTracking, TeamChangeReadsTheReplicationInfoAndJoinReadsTheController) {
    host::world().localPlayer->teamNum = 1;
    host::world().localPlayer->pri->teamNum = 0;
    fire(kTeamChanged);
    EXPECT_TRUE(plugin->isBlueTeam);
    fire(kJoinTeam);
    EXPECT_FALSE(plugin->isBlueTeam);
}

// Both team handlers rebuild the attacked half and read its damage at once, whether the
// local team changed or someone else joined a team mid-match.
class TeamEvents : public MatchTracking, public ::testing::WithParamInterface<const char*> {};

TEST_P(TeamEvents, SwitchingTeamsAttacksTheOtherHalfWithItsDamageRead) {
    setLocalTeam(0);
    // The list holds the blue half at 0 to 69 and the orange half from 70 on, so platform 75 is
    // tile 5 once a blue player attacks the orange half.
    host::world().platforms[70 + 5]->damageState = 2;  // orange half, table index 5
    fire(GetParam());
    ASSERT_EQ(plugin->tiles.size(), 70u);
    // A positive Y shows that the tiles come from the orange half, as the blue half lies at
    // negative Y.
    EXPECT_EQ(plugin->tiles[0].y, 128.0f);
    EXPECT_EQ(plugin->tiles[5].state, 2);
    EXPECT_EQ(plugin->brokenTileIndices(), (std::vector<std::int32_t>{5}));
}

TEST_P(TeamEvents, StayingOnTheTeamKeepsTheDamagePicture) {
    plugin->refreshPlatforms();
    // No offset is needed here, since the blue half comes first in the list.
    host::world().platforms[5]->damageState = 2;  // blue half, the one the orange team attacks
    host::world().platforms[6]->damageState = 1;
    plugin->refreshPlatforms();
    fire(GetParam());  // the local player stays orange
    EXPECT_FALSE(plugin->isBlueTeam);
    EXPECT_EQ(plugin->tiles[5].state, 2);
    EXPECT_EQ(plugin->tiles[6].state, 1);
}

// Cases are named by index because the parameters are event names with spaces and dots, which
// GoogleTest does not accept in a test name.
INSTANTIATE_TEST_SUITE_P(Handlers, TeamEvents, ::testing::Values(kTeamChanged, kJoinTeam),
                         [](const auto& testCase) { return std::string(testCase.index == 0 ? "TeamChange" : "TeamJoin"); });

// Takes away one object after another. The change handler stops before it logs or resets anything,
// while the join handler has already written its heading when it finds no player or server, so
// each join adds exactly one line.
TEST_F(MatchTracking, MissingGameObjectsEndTheTeamHandlersSilently) {
    plugin->isBlueTeam = false;
    setLocalTeam(0);
    host::world().localPlayer->pri = nullptr;
    fire(kTeamChanged);
    EXPECT_TRUE(console->lines.empty());
    EXPECT_FALSE(plugin->isBlueTeam);

    host::world().localPlayer = nullptr;
    fire(kTeamChanged);
    fire(kJoinTeam);
    EXPECT_EQ(console->lines, (Lines{"TEAM CHANGED via JoinTeam"}));

    host::world().server = nullptr;
    fire(kJoinTeam);
    EXPECT_EQ(console->lines.size(), 2u);
    EXPECT_FALSE(plugin->isBlueTeam);
}

struct GoalCase {
    friend void PrintTo(const GoalCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    bool isBlue;
    float y;
    Lines lines;  // after the location line
    // The expected value when the goal is attributed. Otherwise it only picks the starting value,
    // which is its opposite and must survive.
    bool lastGoalByBlue;
};

class GoalHandler : public MatchTracking, public ::testing::WithParamInterface<GoalCase> {};

TEST_P(GoalHandler, OnlyTheLocalTeamsGoalsAreAttributed) {
    const GoalCase& c = GetParam();
    plugin->isBlueTeam = c.isBlue;
    // Starting from the opposite value makes an attributed goal flip the flag. For a blue player
    // with the ball at Y -300 the flag starts true and must still be true afterwards.
    plugin->lastGoalByBlue = !c.lastGoalByBlue;
    plugin->ballLocation = {12.5f, c.y, 93.0f};
    fire(kGoal);
    ASSERT_FALSE(console->lines.empty());
    // Searching backwards from position 0 can match only at the start, so this is a prefix check;
    // Y is left out because it differs between cases.
    EXPECT_EQ(console->lines[0].rfind("Ball location (XYZ): 12.500000, ", 0), 0u) << console->lines[0];
    const Lines rest(console->lines.begin() + 1, console->lines.end());
    EXPECT_EQ(rest, c.lines);
    const bool attributed = !c.lines.empty();
    EXPECT_EQ(plugin->lastGoalByBlue, attributed ? c.lastGoalByBlue : !c.lastGoalByBlue);
}

// A blue player's goal counts only with the ball at Y above 0, an orange player's only below 0. At
// exactly 0 neither is credited.
INSTANTIATE_TEST_SUITE_P(
    Halves, GoalHandler,
    ::testing::Values(GoalCase{"BlueScoresOnOrange", true, 300.0f, {"BLUE SCORED", "Variables reset"}, true},
                      GoalCase{"OrangeScoresOnBlue", false, -300.0f, {"ORANGE SCORED", "Variables reset"}, false},
                      GoalCase{"BluePlayerBallInBlueHalf", true, -300.0f, {}, false},
                      GoalCase{"OrangePlayerBallInOrangeHalf", false, 300.0f, {}, true},
                      GoalCase{"BlueOnTheCentreLine", true, 0.0f, {}, true},
                      GoalCase{"OrangeOnTheCentreLine", false, 0.0f, {}, false}),
    kCaseName);

// An unset location has Y 0, the centre line, so nothing is attributed and the location line
// stands alone.
TEST_F(MatchTracking, GoalBeforeAnyBallLocationLogsZeros) {
    fire(kGoal);
    EXPECT_EQ(console->lines, (Lines{"Ball location (XYZ): 0.000000, 0.000000, 0.000000"}));
}

TEST_F(MatchTracking, RoundStartRestartsTheHitTimerAndChecksAfterAMoment) {
    plugin->isBlueTeam = false;
    plugin->lastGoalByBlue = false;
    plugin->ballLocation = {10.0f, -50.0f, 93.0f};
    advance(2.0);
    fire(kRoundStart);
    EXPECT_EQ(veltrane::lastHitTime, 2 * testhost::kSecond);
    EXPECT_TRUE(console->lines.empty());
    // The two steps bracket the delay: nothing has been logged at 0.149 s after the round start,
    // and the check has run by 0.151 s.
    advance(0.149);
    EXPECT_TRUE(console->lines.empty());
    advance(0.002);
    EXPECT_EQ(console->lines, (Lines{"Variables reset", "You are on the orange team and orange scored"}));
}

struct RoundCheckCase {
    friend void PrintTo(const RoundCheckCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    bool isBlue;
    bool lastGoalByBlue;
    float y;
    Lines lines;
};

class RoundStartCheck : public MatchTracking, public ::testing::WithParamInterface<RoundCheckCase> {};

TEST_P(RoundStartCheck, RebuildsOnlyAfterTheLocalTeamsGoalOnItsSide) {
    const RoundCheckCase& c = GetParam();
    plugin->isBlueTeam = c.isBlue;
    plugin->lastGoalByBlue = c.lastGoalByBlue;
    plugin->ballLocation = {10.0f, c.y, 93.0f};
    fire(kRoundStart);
    // Past the delay in every case, so an empty log means that the check ran and declined, not
    // that it is still pending.
    advance(0.2);
    EXPECT_EQ(console->lines, c.lines);
}

// The player's side, the last scorer and the sign of Y must all agree. Blue after a blue goal
// resets at Y 50 but not at -50 or 0; orange needs a negative Y and logs a second line.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoundStartCheck,
    ::testing::Values(RoundCheckCase{"BlueAfterBlueGoalOnOrangeSide", true, true, 50.0f, {"Variables reset"}},
                      RoundCheckCase{"BlueAfterBlueGoalOnBlueSide", true, true, -50.0f, {}},
                      RoundCheckCase{"BlueAfterOrangeGoal", true, false, 50.0f, {}},
                      RoundCheckCase{"OrangeAfterOrangeGoalOnBlueSide", false, false, -50.0f, {"Variables reset", "You are on the orange team and orange scored"}},
                      RoundCheckCase{"OrangeAfterBlueGoal", false, true, -50.0f, {}},
                      RoundCheckCase{"OrangeAfterOrangeGoalOnOrangeSide", false, false, 50.0f, {}},
                      RoundCheckCase{"BlueAfterBlueGoalOnTheCentreLine", true, true, 0.0f, {}},
                      RoundCheckCase{"OrangeAfterOrangeGoalOnTheCentreLine", false, false, 0.0f, {}}),
    kCaseName);

TEST_F(MatchTracking, MatchEndEmptiesTheWorkingSetUntilTheNextReset) {
    fire(kTeamChanged);  // fills platforms
    // Set by hand so that a match end that changed it would show; like the platform list, it has
    // to outlast the clearing.
    plugin->damageIndex = 2;
    fire(kMatchEnd);
    EXPECT_EQ(console->lines.back(), "LEFT MATCH");
    EXPECT_TRUE(plugin->tiles.empty());
    EXPECT_TRUE(plugin->tileCentres.empty());
    EXPECT_TRUE(plugin->perimeterIndices.empty());
    EXPECT_EQ(plugin->platforms.size(), 140u);
    EXPECT_EQ(plugin->damageIndex, 2);
    EXPECT_FALSE(plugin->isOnTile({0.0f, -2000.0f, 0.0f}));
    EXPECT_TRUE(plugin->selectTargetTiles().empty());
    drawFrame();  // a frame over an empty working set draws no tile and does not fail

    fire(kJoinTeam);
    EXPECT_EQ(plugin->tiles.size(), 70u);
}

}  // namespace
