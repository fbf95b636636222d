// A run that is interrupted ends cleanly: SIGINT, SIGTERM and SIGHUP end it with 128 plus
// the signal's number, whether they come while the scenarios are read or while the plugin
// plays, with the earlier outputs whole and no staging directory or temporary file left;
// a standard output whose reader has gone is a failed write (status 1), not a death, whenever
// it goes; standard descriptors closed by the caller are kept from every file of the run.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "sim/tests/support/case_name.h"
#include "sim/tests/support/run_sim.h"

#include <sys/wait.h>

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

namespace {

std::string simProgram() {
    const char* other = std::getenv("VELTRANE_SIM_UNDER_TEST");
    return other && *other ? other : VELTRANE_SIM_PATH;
}

// Runs `command` with bash; its exit status, or -1.
int bash(const std::string& command) {
    const std::string quoted = "'" + command + "'";
    const int status = std::system(("bash -c " + quoted).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The plugin prints through the C library's standard output while it is first loaded, which
// the play points at the simulator's standard error.
constexpr const char* kPrinting = "VELTRANE_FIXTURE_FAULT=onLoad:print ";

TEST(ClosedPipe, ForBothOutputsIsTheRunsFailureNotAPipeThePluginBroke) {
    // As `veltrane-sim ... 2>&1 | head -1` once head has gone.
    const fs::path dir = simtest::scratchDir("closed-pipe-both");
    simtest::writeFile(dir / "s.json", R"({"duration": 1.0})");
    simtest::BackgroundSim sim({"--plugin", VELTRANE_MISBEHAVING_PLUGIN_PATH, (dir / "s.json").string()},
                               {{{"VELTRANE_FIXTURE_FAULT", "onLoad:print"}},
                                simtest::BackgroundSim::Output::BothIntoClosedPipe,
                                false});
    EXPECT_EQ(sim.finish().exitCode, 1) << "not 4, the play killed by SIGPIPE";
}

struct FailingOutput {
    friend void PrintTo(const FailingOutput& c, std::ostream* os) { *os << c.name; }
    const char* name;
    const char* command;  // DIR, SIM and DEMO stand for the test's directory, the program and the demo
    bool needsMount;
    // Standard error goes to DIR/err, where the run says what failed; or it is the output
    // that fails, and nothing can be said.
    bool errorSaid = true;
};

class FailingOutputs : public testing::TestWithParam<FailingOutput> {};

// An output that fails once the play has sent everything and ended (the trace on a full device
// of 1.4 MB, its last part not written,
// a reader that takes the first bytes and goes) fails the run with status 1, never as the
// plugin's: what the play sent is read to its report whatever the output did. Which comes first
// varies from run to run, so the call is made a few times. A standard error whose reader has
// gone before the run began, which the run writes to only at its very end, fails it all the
// same, and the earlier trace stays.
TEST_P(FailingOutputs, AreTheRunsFailureWheneverTheyFail) {
    const FailingOutput& c = GetParam();
    const fs::path dir = simtest::scratchDir(std::string("failing-output-") + c.name);
    if (c.needsMount && bash("unshare -m true 2>/dev/null") != 0) {
        GTEST_SKIP() << "no mount namespace can be made here for a small file system";
    }
    fs::create_directories(dir / "full");
    simtest::writeFile(dir / "t.jsonl", "the earlier trace\n");
    std::string command = c.command;
    const std::pair<std::string, std::string> names[] = {
        {"DIR", dir.string()}, {"SIM", simProgram()}, {"DEMO", simtest::bundledScenario("demo.json").string()}};
    for (const auto& [name, value] : names) {
        for (auto at = command.find(name); at != std::string::npos; at = command.find(name, at + value.size())) {
            command.replace(at, name.size(), value);
        }
    }
    for (int run = 0; run < 4; ++run) {
        const int status = bash(command);
        const std::string err = simtest::readFile(dir / "err");
        EXPECT_EQ(status, 1) << err;
        const std::string trace = simtest::readFile(dir / "t.jsonl");
        EXPECT_TRUE(trace == "the earlier trace\n") << "the earlier trace was replaced: " << trace.substr(0, 80);
        if (!c.errorSaid) continue;
        ASSERT_NE(err.find("veltrane-sim: "), std::string::npos) << command;
        EXPECT_EQ(err.find("plugin"), std::string::npos) << "not the plugin's failure: " << err;
        EXPECT_NE(err.find("cannot write"), std::string::npos) << err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, FailingOutputs,
    testing::Values(
        FailingOutput{"TraceOnAFullDevice",
                      "unshare -m sh -c \"mount -t tmpfs -o size=1400k veltrane-full DIR/full && SIM --trace "
                      "DIR/full/t.jsonl DEMO >/dev/null 2>DIR/err; echo \\$? >DIR/status\"; exit $(cat DIR/status)",
                      true},
        FailingOutput{"TraceToAReaderThatGoes",
                      "SIM --trace - DEMO 2>DIR/err | head -c 3000 >/dev/null; exit ${PIPESTATUS[0]}", false},
        // A pipe whose only reader is closed before the run starts.
        FailingOutput{"ErrorToAReaderThatWentAway",
                      "rm -f DIR/p && mkfifo DIR/p && exec 4<>DIR/p 5>DIR/p 4<&- && "
                      "SIM --trace DIR/t.jsonl DEMO >DIR/out 2>&5",
                      false, false}),
    [](const testing::TestParamInfo<FailingOutput>& c) { return std::string(c.param.name); });

struct ClosedDescriptors {
    friend void PrintTo(const ClosedDescriptors& c, std::ostream* os) { *os << c.closing; }
    const char* name;
    const char* closing;  // the shell's redirections
};

class ClosedStandardDescriptors : public testing::TestWithParam<ClosedDescriptors> {};

// Standard descriptors closed by the caller are taken by no file of the run: the trace holds
// JSON alone, whatever the plugin prints, and the run ends well.
TEST_P(ClosedStandardDescriptors, AreKeptFromTheRunsFiles) {
    const ClosedDescriptors& c = GetParam();
    const fs::path dir = simtest::scratchDir(std::string("closed-standard-") + c.name);
    simtest::writeFile(dir / "s.json", R"({"duration": 1.0, "capture": {"every": 20}})");
    const std::string command = "cd " + dir.string() + " && " + kPrinting + simProgram() + " --plugin " +
                                VELTRANE_MISBEHAVING_PLUGIN_PATH + " --trace t.jsonl s.json " + c.closing;
    EXPECT_EQ(bash(command), 0);
    const std::string trace = simtest::readFile(dir / "t.jsonl");
    ASSERT_EQ(trace.rfind("{", 0), 0u) << trace.substr(0, 300);
    std::vector<nlohmann::json> records;
    ASSERT_NO_THROW(records = simtest::readTrace(dir / "t.jsonl")) << trace.substr(0, 300);
    EXPECT_EQ(records.back().value("frame", -1), 60);
    EXPECT_EQ(trace.find("printed by the plugin"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Descriptors, ClosedStandardDescriptors,
                         testing::Values(ClosedDescriptors{"All", "<&- >&- 2>&-"}, ClosedDescriptors{"Output", ">&-"},
                                         ClosedDescriptors{"Error", "2>&-"},
                                         ClosedDescriptors{"InputAndError", "<&- 2>&-"}),
                         [](const testing::TestParamInfo<ClosedDescriptors>& c) { return std::string(c.param.name); });

}  // namespace
