// The simulator's documented contract at its edges: the exit status of each documented
// failure not covered elsewhere (a plugin of the wrong type, a trace that cannot be written, a
// play that differs from the trace it is compared with),
// and the scenario limits on the value itself and just past it (an event at exactly the
// duration, the frame rates 1 and 1000, the teams, the tile indices and states, the size of
// the file).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "sim/tests/support/case_name.h"
#include "sim/tests/support/run_sim.h"

namespace {

// Runs the simulator with chosen arguments and judges each run by its exit status, its standard
// output and its error text. The first three tests provoke one failure each: a refused plugin, a
// trace path that can't be opened, and a play compared with an edited trace. The parameterized
// test then writes one scenario per case and expects status 0 on a limit and 2 just past it. The
// last test reads the recorded trace back to see when an event at the very end took effect.
std::size_t lineCount(const std::string& text) { return std::size_t(std::count(text.begin(), text.end(), '\n')); }

TEST(DocumentedExits, PluginOfTheWrongTypeExitsWithStatus3BeforeCreatingIt) {
    const auto result = simtest::runSim(
        {"--plugin", VELTRANE_WRONG_TYPE_PLUGIN_PATH, simtest::bundledScenario("charged-shot.json").string()});
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_NE(result.err.find("plugin type 2, this host loads type 1"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(VELTRANE_WRONG_TYPE_PLUGIN_PATH), std::string::npos) << result.err;
    // Newlines are counted, so this holds only if the message is one finished line: an
    // unterminated message counts 0, and a second diagnostic counts 2.
    EXPECT_EQ(lineCount(result.err), 1u) << result.err;
    EXPECT_EQ(result.out, "") << "nothing is played";
}

TEST(DocumentedExits, TraceThatCannotBeWrittenExitsWithStatus1BeforeAnythingIsPlayed) {
    const auto dir = simtest::scratchDir("unwritable-trace");
    // The parent directory is never created, so opening the file fails whatever rights the user
    // has; a test based on file permissions would not fail for root.
    const auto trace = dir / "no-such-directory" / "trace.jsonl";
    const auto result = simtest::runSim({"--trace", trace.string(), simtest::bundledScenario("charged-shot.json").string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("cannot write " + trace.string() + ": No such file or directory"), std::string::npos)
        << result.err;
    EXPECT_EQ(result.out, "");
}

TEST(DocumentedExits, PlayThatDiffersFromTheExpectedTraceExitsWithStatus5AfterThePlay) {
    const auto dir = simtest::scratchDir("differs");
    const auto trace = dir / "expected.jsonl";
    const auto scenario = simtest::bundledScenario("charged-shot.json").string();
    // This first run records the trace that is edited below, so a failure here has to stop the
    // test.
    ASSERT_EQ(simtest::runSim({"--trace", trace.string(), scenario}).exitCode, 0);
    std::string text = simtest::readFile(trace);
    const std::string loaded = "\"log\":\"Plugin loaded!\"";
    const std::size_t at = text.find(loaded);
    // Without this stop, a missing text would hand npos to replace, which throws std::out_of_range
    // instead of showing the start of the trace.
    ASSERT_NE(at, std::string::npos) << text.substr(0, 300);
    // Only the last character inside the quotes changes, so the record stays valid JSON of the
    // same length and differs in its log value alone.
    text.replace(at, loaded.size(), "\"log\":\"Plugin loaded?\"");
    simtest::writeFile(trace, text);

    // The edited file is the expected side and the new run is what came, hence the question mark
    // before the exclamation mark in the message. Output is checked too, because a difference must
    // not cut the play short.
    const auto result = simtest::runSim({"--expect", trace.string(), scenario});
    EXPECT_EQ(result.exitCode, 5);
    EXPECT_NE(result.out.find("Plugin loaded!"), std::string::npos) << "the play is played whole";
    EXPECT_NE(result.err.find("veltrane-sim:   charged-shot, console line at 0.000000 s: expected \"Plugin loaded?\", "
                              "came \"Plugin loaded!\"\n"),
              std::string::npos)
        << result.err;
}

// --- Scenario limits ---------------------------------------------------------------------------

struct LimitCase {
    // GoogleTest finds this through the argument's type and shows the case name in failures;
    // otherwise it would print the struct as raw bytes.
    friend void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    // Not owned: the pointer must stay valid until the tests have run, which literals and the
    // strings at namespace scope below do.
    const char* text;
    int exitCode;
    const char* key;  // named by the message of a rejected file
};

class ScenarioLimit : public testing::TestWithParam<LimitCase> {};

// A good scenario padded with spaces to `size` bytes.
std::string scenarioOfSize(std::size_t size) {
    // JSON allows trailing white space, so the padding changes the size and nothing else. A size
    // below the 17 bytes of this text would cut it instead of padding it.
    std::string text = R"({"duration": 0.1})";
    text.resize(size, ' ');
    return text;
}
// Kept at namespace scope because the cases hold only the c_str() pointers of these two strings; a
// temporary would leave them dangling.
const std::string kLargestFile = scenarioOfSize(4 * 1024 * 1024);
const std::string kFileOneByteTooLarge = scenarioOfSize(4 * 1024 * 1024 + 1);

TEST_P(ScenarioLimit, IsAcceptedUpToTheLimitAndRejectedJustPastIt) {
    const LimitCase& c = GetParam();
    // The case name is part of the directory name, for example limit-OrangeTeam, so cases don't
    // write over each other's s.json.
    const auto dir = simtest::scratchDir(std::string("limit-") + c.name);
    simtest::writeFile(dir / "s.json", c.text);
    const auto result = simtest::runSim({"--trace", (dir / "t.jsonl").string(), (dir / "s.json").string()});
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    // The key is looked at only for a rejected file; an accepted case is judged by its exit status
    // alone.
    if (c.exitCode == 2) {
        EXPECT_NE(result.err.find(c.key), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "") << "nothing is loaded";
    }
}

// Limits are paired with their nearest neighbour outside. 0.10000000000000002 is the next double
// above 0.1, and -1e-300 is below zero by almost nothing, so a comparison with any slack would let
// them through. Index 69 passes and 70 fails, both in the tiles table and in a tile event. The
// cases at 1000 and 1001 frames per second use a duration of 0.01 to keep the play short.
INSTANTIATE_TEST_SUITE_P(
    Limits, ScenarioLimit,
    testing::Values(
        LimitCase{"EventAtTimeZero", R"({"duration": 0.1, "events": [{"t": 0, "goal": true}]})", 0, ""},
        LimitCase{"EventAtExactlyTheDuration", R"({"duration": 0.1, "events": [{"t": 0.1, "goal": true}]})", 0, ""},
        LimitCase{"EventJustAfterTheDuration",
                  R"({"duration": 0.1, "events": [{"t": 0.10000000000000002, "goal": true}]})", 2,
                  "\"events[0].t\""},
        LimitCase{"EventJustBeforeZero", R"({"duration": 0.1, "events": [{"t": -1e-300, "goal": true}]})", 2,
                  "\"events[0].t\""},
        LimitCase{"OneFramePerSecond", R"({"duration": 0.1, "fps": 1})", 0, ""},
        LimitCase{"NoFramesPerSecond", R"({"duration": 0.1, "fps": 0})", 2, "\"fps\""},
        LimitCase{"AThousandFramesPerSecond", R"({"duration": 0.01, "fps": 1000})", 0, ""},
        LimitCase{"OverAThousandFramesPerSecond", R"({"duration": 0.01, "fps": 1001})", 2, "\"fps\""},
        LimitCase{"OrangeTeam", R"({"duration": 0.1, "team": 1})", 0, ""},
        LimitCase{"TeamBelowBlue", R"({"duration": 0.1, "team": -1})", 2, "\"team\""},
        LimitCase{"FirstAndLastTileIndex", R"({"duration": 0.1, "tiles": {"blue": {"0": 2, "69": 2}}})", 0, ""},
        LimitCase{"TileIndexPastTheTable", R"({"duration": 0.1, "tiles": {"orange": {"70": 1}}})", 2,
                  "\"tiles.orange.70\""},
        LimitCase{"TileStateBroken",
                  R"({"duration": 0.1, "events": [{"t": 0, "tile": {"half": "blue", "index": 69, "state": 2}}]})", 0,
                  ""},
        LimitCase{"TileStatePastBroken",
                  R"({"duration": 0.1, "events": [{"t": 0, "tile": {"half": "blue", "index": 69, "state": 3}}]})", 2,
                  "\"events[0].tile.state\""},
        LimitCase{"TileEventIndexPastTheTable",
                  R"({"duration": 0.1, "events": [{"t": 0, "tile": {"half": "blue", "index": 70, "state": 1}}]})", 2,
                  "\"events[0].tile.index\""},
        LimitCase{"FileOfExactly4MiB", kLargestFile.c_str(), 0, ""},
        LimitCase{"FileOneByteOver4MiB", kFileOneByteTooLarge.c_str(), 2, "larger than 4 MiB"}),
    simtest::CaseName{});

// An event at exactly the duration is played, in the last frame, which is drawn at the duration.
TEST(ScenarioLimit, EventAtExactlyTheDurationRunsBeforeTheLastFrame) {
    const auto dir = simtest::scratchDir("event-at-end");
    // At 10 frames per second, 0.5 s holds five steps, so frames 0 to 5 are drawn and frame 5
    // falls on the event's own time.
    simtest::writeFile(dir / "s.json", R"({"duration": 0.5, "fps": 10, "rules": false,
        "events": [{"t": 0.5, "hook": "Function TAGame.Ball_Breakout_TA.SetDamageIndex", "int": 2}]})");
    const auto result = simtest::runSim({"--trace", (dir / "t.jsonl").string(), (dir / "s.json").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const simtest::Trace trace(simtest::readTrace(dir / "t.jsonl"));
    const auto hooks = trace.hookRecords("Function TAGame.Ball_Breakout_TA.SetDamageIndex");
    // One record shows that the event at the end is neither dropped nor run twice, and it guards
    // the access to hooks[0].
    ASSERT_EQ(hooks.size(), 1u);
    EXPECT_DOUBLE_EQ(hooks[0]["t"].get<double>(), 0.5);
    const auto frames = trace.frames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back()["frame"], 5);
    EXPECT_EQ(simtest::frameTexts(frames.back()).front(), "Ball state: Super Charged");
    // The frame before, at 0.4 s, must still show the old state; together with the last frame this
    // pins the change between the two.
    EXPECT_EQ(simtest::frameTexts(frames[frames.size() - 2]).front(), "Ball state: Normal");
}

}  // namespace
