/*
 * Feeds short JSON texts to parseScenario and checks either the error it throws or the Scenario it
 * returns. The rejected texts form one table run through a single test body, which wants the
 * message to start with the file name and to hold the path of the offending key, with array items
 * counted from zero. The remaining tests cover defaults, event order, starting tiles, frame
 * capture and the camera. The file names passed along are labels: they show up in messages and
 * give the scenario its name.
 */
#include <gtest/gtest.h>

#include "sim/tests/support/case_name.h"

#include "sim/match/scenario.h"

namespace sim {
namespace {

struct BadScenario {
    // GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw
    // bytes of the struct.
    friend void PrintTo(const BadScenario& c, std::ostream* os) { *os << c.name; }
    // Becomes part of the test's name through CaseName, so it has to be unique in the table and
    // made of letters, digits or underscores.
    const char* name;
    const char* text;
    const char* mentions;  // the key (or problem) the message must name
};

class MalformedScenario : public testing::TestWithParam<BadScenario> {};

TEST_P(MalformedScenario, IsRejectedNamingTheKey) {
    const BadScenario& c = GetParam();
    try {
        // An exception of another type is not caught here and fails the test as well.
        parseScenario(c.text, "bad.json");
        FAIL() << "accepted: " << c.text;
    } catch (const ScenarioError& e) {
        const std::string message = e.what();
        // Searching backwards from position 0 can match only at the start, so this is a "starts
        // with" check.
        EXPECT_EQ(message.rfind("bad.json: ", 0), 0u) << message;
        // A fragment is enough: some cases give just the quoted key and leave the reason open.
        EXPECT_NE(message.find(c.mentions), std::string::npos) << message;
    }
}

// Each text has one fault, so the message can be tied to it. A few depend on numbers: 1e999 is
// beyond the largest double, about 1.8e308; tile 70 is one past the last index, 69; and one second
// at 10 frames a second ends on frame 10, so frame 11 is refused. The second matchEnd has the same
// time as the first, so it is its place in the list that makes it come after the end.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedScenario,
    testing::Values(
        BadScenario{"NotJson", R"({"duration": 5,)", "not valid JSON"},
        BadScenario{"NotAnObject", R"([1, 2])", "expected an object"},
        BadScenario{"MissingDuration", R"({"fps": 60})", "\"duration\": missing"},
        BadScenario{"UnknownTopKey", R"({"duration": 5, "gravity": 1})", "\"gravity\": unknown key"},
        BadScenario{"UnknownNestedKey", R"({"duration": 5, "ball": {"location": [0,0,100], "spin": [0,0,0]}})",
                    "\"ball.spin\": unknown key"},
        BadScenario{"WrongTypeFps", R"({"duration": 5, "fps": "60"})", "\"fps\": expected a whole number, got string"},
        BadScenario{"FractionalFps", R"({"duration": 5, "fps": 59.5})", "\"fps\": expected a whole number, got 59.5"},
        BadScenario{"KeyTwiceInAnEvent",
                    R"({"duration": 5, "events": [{"t": 1, "goal": true}, {"t": 2, "touch": {"force": 1, "force": 2}}]})",
                    "\"events[1].touch.force\": key given twice"},
        BadScenario{"NumberTooLargeInAnArray", R"({"duration": 5, "capture": {"frames": [1, 2, 1e999]}})",
                    "\"capture.frames[2]\": number too large: 1e999"},
        BadScenario{"SecondMatchEnd", R"({"duration": 5, "events": [{"t": 1, "matchEnd": true}, {"t": 1, "matchEnd": true}]})",
                    "\"events[1]\": comes after the match ends"},
        BadScenario{"ShortVector", R"({"duration": 5, "car": {"location": [0, 0]}})", "\"car.location\""},
        BadScenario{"NoFramesASecond", R"({"duration": 5, "fps": 0})", "\"fps\": 0 is outside 1 to 1000"},
        BadScenario{"TeamOutOfRange", R"({"duration": 5, "team": 2})", "\"team\": 2 is outside 0 to 1"},
        BadScenario{"EventAfterTheEnd", R"({"duration": 5, "events": [{"t": 1, "goal": true}, {"t": 6, "goal": true}]})",
                    "\"events[1].t\": time 6 is outside the duration"},
        BadScenario{"NegativeEventTime", R"({"duration": 5, "events": [{"t": -0.5, "goal": true}]})",
                    "\"events[0].t\""},
        BadScenario{"EventWithTwoActions", R"({"duration": 5, "events": [{"t": 1, "goal": true, "matchEnd": true}]})",
                    "\"events[0]\": has both"},
        BadScenario{"EventWithNoAction", R"({"duration": 5, "events": [{"t": 1}]})", "\"events[0]\": has no action"},
        BadScenario{"TouchWithoutVelocity", R"({"duration": 5, "events": [{"t": 1, "touch": {}}]})",
                    "\"events[0].touch.velocity\": missing"},
        BadScenario{"ValueOnANonHookEvent", R"({"duration": 5, "events": [{"t": 1, "goal": true, "int": 3}]})",
                    "\"events[0].int\""},
        BadScenario{"TileIndexOutOfTable", R"({"duration": 5, "tiles": {"blue": {"70": 1}}})", "\"tiles.blue.70\""},
        BadScenario{"TileHalfMisspelt", R"({"duration": 5, "events": [{"t": 1, "tile": {"half": "red", "index": 1, "state": 1}}]})",
                    "\"events[0].tile.half\""},
        BadScenario{"CameraWithRotationAndLookAt",
                    R"({"duration": 5, "camera": {"location": [0,0,0], "rotation": [0,0,0], "lookAt": [1,0,0]}})",
                    "\"camera\": needs exactly one"},
        BadScenario{"CaptureFrameBeyondTheLast", R"({"duration": 1, "fps": 10, "capture": {"frames": [0, 11]}})",
                    "\"capture.frames[1]\": 11 is outside 0 to 10"}),
    simtest::CaseName{});

TEST(ScenarioDefaults, FillEveryOptionalKey) {
    const Scenario s = parseScenario(R"({"duration": 2.5})", "dir/short.json");
    // Taken from the file name without its directory and extension.
    EXPECT_EQ(s.name, "short");
    EXPECT_EQ(s.fps, 60);
    EXPECT_EQ(s.canvas, (Vector2{1920, 1080}));
    EXPECT_EQ(s.team, 0);
    EXPECT_TRUE(s.rules);
    EXPECT_TRUE(s.breakout);
    // Left empty rather than filled with a default position.
    EXPECT_FALSE(s.ball.has_value());
    EXPECT_TRUE(s.camera.followBall);
    // 2.5 s at 60 frames a second. Frame 0 is drawn too, so that makes 151 frames.
    EXPECT_EQ(s.lastFrame(), 150);
    // Without a capture key both the first and the last frame are wanted.
    EXPECT_TRUE(s.capture.wants(0));
    EXPECT_TRUE(s.capture.wants(150));
}

TEST(ScenarioEvents, AreOrderedByTimeKeepingTheFileOrderAtOneTime) {
    // The times run 3, 1, 3, 1, so both a sort and the handling of ties are put to the test: the
    // two hooks move to the front in their written order, then team and goal follow in theirs.
    const Scenario s = parseScenario(R"({"duration": 5, "events": [
        {"t": 3, "team": 1},
        {"t": 1, "hook": "Function A", "int": 7},
        {"t": 3, "goal": true},
        {"t": 1, "hook": "Function B", "float": 2.5}]})",
                                     "order.json");
    ASSERT_EQ(s.events.size(), 4u);
    // std::get throws if the action is of another kind, so a wrong order fails here too.
    EXPECT_EQ(std::get<HookEvent>(s.events[0].action).name, "Function A");
    EXPECT_EQ(std::get<HookEvent>(s.events[0].action).value.i, 7);
    // 2.5 is exact in a float, so plain equality holds.
    EXPECT_EQ(std::get<HookEvent>(s.events[1].action).value.f, 2.5f);
    EXPECT_TRUE(std::holds_alternative<TeamEvent>(s.events[2].action));
    EXPECT_TRUE(std::holds_alternative<GoalEvent>(s.events[3].action));
}

TEST(ScenarioTiles, SetTheStartingDamageOfEitherHalf) {
    const Scenario s = parseScenario(R"({"duration": 1, "tiles": {"blue": {"3": 2}, "orange": {"69": 1}}})", "t.json");
    EXPECT_EQ(s.tiles.state(Half::Blue, 3), Broken);
    EXPECT_EQ(s.tiles.state(Half::Orange, 69), Damaged);
    // The same index was set on the blue half, which shows that the halves are kept apart.
    EXPECT_EQ(s.tiles.state(Half::Orange, 3), Intact);
}

TEST(ScenarioCapture, PicksEveryNthFrameOrAList) {
    const Scenario every = parseScenario(R"({"duration": 1, "capture": {"every": 30}})", "c.json");
    EXPECT_TRUE(every.capture.wants(0));
    EXPECT_FALSE(every.capture.wants(29));
    EXPECT_TRUE(every.capture.wants(30));
    const Scenario list = parseScenario(R"({"duration": 1, "capture": {"frames": [40, 3, 40]}})", "c.json");
    // The list comes back sorted and without the repeated 40.
    EXPECT_EQ(list.capture.frames, (std::vector<int>{3, 40}));
    // A list replaces the default choice: frame 0 is not added to it.
    EXPECT_FALSE(list.capture.wants(0));
}

TEST(ScenarioCamera, LookAtTurnsTheFixedCameraTowardsTheTarget) {
    const Scenario s =
        parseScenario(R"({"duration": 1, "camera": {"location": [0, 0, 1000], "lookAt": [0, 1000, 0]}})", "c.json");
    EXPECT_FALSE(s.camera.followBall);
    // From the camera the target lies 1000 along +Y and 1000 down. Angles count 65536 to a full
    // turn, so 90 degrees of yaw is 16384 and 45 degrees down is -8192.
    EXPECT_EQ(s.camera.rotation.Yaw, 16384);     // a quarter turn: towards +Y
    EXPECT_EQ(s.camera.rotation.Pitch, -8192);   // 45 degrees down
}

}  // namespace
}  // namespace sim
