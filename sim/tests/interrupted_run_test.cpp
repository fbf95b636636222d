// A run that is interrupted ends cleanly: SIGINT, SIGTERM and SIGHUP end it with 128 plus
// the signal's number, whether they come while the scenarios are read or while the plugin
// plays, with the earlier outputs whole and no staging directory or temporary file left;
// a standard output whose reader has gone is a failed write (status 1), not a death.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>

#include "support/case_name.h"
#include "support/run_sim.h"

namespace {

namespace fs = std::filesystem;

// A directory with the outputs of an earlier call in it.
fs::path earlierOutputs(const std::string& name) {
    const fs::path dir = simtest::scratchDir(name);
    simtest::writeFile(dir / "t.jsonl", "the earlier trace\n");
    fs::create_directories(dir / "out");
    simtest::writeFile(dir / "out" / "frame-00000.png", "an earlier frame");
    simtest::writeFile(dir / "out" / "replay.html", "an earlier page");
    return dir;
}

struct StopCase {
    friend void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    int signal;
    int status;
};

class StopSignal : public testing::TestWithParam<StopCase> {};

// Sent to the program alone, or to its process group as a terminal sends it.
void stopWhilePlaying(const StopCase& c, bool wholeGroup) {
    const fs::path dir = earlierOutputs(std::string("stop-playing-") + c.name + (wholeGroup ? "-group" : ""));
    // The drawable never returns, and the watchdog would wait a minute.
    simtest::writeFile(dir / "s.json", R"({"duration": 1.0})");
    const auto before = simtest::filesUnder(dir);
    simtest::BackgroundSim sim({"--plugin", VELTRANE_MISBEHAVING_PLUGIN_PATH, "--trace", (dir / "t.jsonl").string(),
                                "--out", (dir / "out").string(), (dir / "s.json").string()},
                               {{{"VELTRANE_FIXTURE_FAULT", "draw:loop"}, {"VELTRANE_PLUGIN_TIMEOUT", "60"}}});
    ASSERT_TRUE(sim.waitForOutput("about to loop in draw\n", 60.0));
    sim.signal(c.signal, wholeGroup);
    const auto result = sim.finish();
    EXPECT_EQ(result.exitCode, c.status) << result.err;
    EXPECT_EQ(result.err, std::string("veltrane-sim: stopped by ") + c.name + "; nothing was written\n");
    EXPECT_EQ(result.out, "misbehaving plugin loaded\nabout to loop in draw\n");
    EXPECT_EQ(simtest::filesUnder(dir), before);
}

TEST_P(StopSignal, WhileThePluginPlaysEndsCleanly) { stopWhilePlaying(GetParam(), false); }

TEST_P(StopSignal, SentToTheWholeProcessGroupWhileThePluginPlaysEndsCleanly) { stopWhilePlaying(GetParam(), true); }

TEST_P(StopSignal, WhileTheScenarioIsReadEndsCleanly) {
    const StopCase& c = GetParam();
    const fs::path dir = earlierOutputs(std::string("stop-reading-") + c.name);
    const auto before = simtest::filesUnder(dir);
    simtest::BackgroundSim sim({"--trace", (dir / "t.jsonl").string(), "--out", (dir / "out").string(), "-"},
                               {{}, simtest::BackgroundSim::Output::File, true});
    ASSERT_TRUE(sim.waitForInputRead(60.0));
    sim.signal(c.signal);
    const auto result = sim.finish();
    EXPECT_EQ(result.exitCode, c.status) << result.err;
    EXPECT_EQ(result.err, std::string("veltrane-sim: stopped by ") + c.name + "; nothing was written\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(simtest::filesUnder(dir), before);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal,
                         testing::Values(StopCase{"SIGINT", SIGINT, 130}, StopCase{"SIGTERM", SIGTERM, 143},
                                         StopCase{"SIGHUP", SIGHUP, 129}),
                         simtest::CaseName());

TEST(ClosedPipe, IsAFailedWriteThatLeavesTheEarlierTraceAlone) {
    const fs::path dir = earlierOutputs("closed-pipe");
    const auto before = simtest::filesUnder(dir);
    for (const bool traceOnStdout : {false, true}) {
        simtest::BackgroundSim sim(
            {"--trace", traceOnStdout ? "-" : (dir / "t.jsonl").string(), simtest::bundledScenario("demo.json").string()},
            {{}, simtest::BackgroundSim::Output::ClosedPipe, false});
        const auto result = sim.finish();
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_NE(result.err.find("cannot write to standard output: Broken pipe"), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("plugin"), std::string::npos) << "not the plugin's failure: " << result.err;
        EXPECT_EQ(simtest::filesUnder(dir), before);
    }
}

}  // namespace
