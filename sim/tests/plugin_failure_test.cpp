// A plugin that fails is reported, not obeyed: whatever the fixture plugin does in one of
// its entries (a crash, an exception, exit or _exit, a call that never returns), the
// program ends with status 4 and says what happened and where, the console lines logged
// before are on standard output, and the earlier outputs are as they were, with nothing
// left beside them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "sim/tests/support/case_name.h"
#include "sim/tests/support/run_sim.h"

namespace {

namespace fs = std::filesystem;

// A second of match: the fixture draws its fourth frame at 0.05 s, its timeout runs at
// 0.25 s and the ball is touched at 0.5 s.
constexpr const char* kScenario =
    R"({"duration": 1.0, "capture": {"every": 20},
        "events": [{"t": 0.5, "touch": {"velocity": [150, -1000, 1000], "force": 2800}}]})";

// The limit on one call: the fixture's calls that end need microseconds, and get through
// within it also on a machine so busy that a process waits a long while for its turn.
constexpr const char* kLimit = "2";

struct FailureCase {
    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.fault; }
    const char* name;
    const char* fault;  // VELTRANE_FIXTURE_FAULT
    const char* where;  // the place the message names, after the scenario's path when it starts with " at"
    const char* what;   // what it says happened
    const char* line;   // the last console line on standard output; empty when nothing could be logged
    const char* frame = "4";  // VELTRANE_FIXTURE_FRAME: the frame the fixture's draw fault is met in
    // VELTRANE_PLUGIN_TIMEOUT: the usual limit, or a longer one for the calls that work a
    // while before they fail.
    const char* limit = kLimit;
};

class PluginFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(PluginFailure, EndsWithStatus4AndSaysWhereLeavingEarlierOutputsAsTheyWere) {
    const FailureCase& c = GetParam();
    const fs::path dir = simtest::scratchDir(std::string("plugin-failure-") + c.name);
    simtest::writeFile(dir / "s.json", kScenario);
    simtest::writeFile(dir / "t.jsonl", "the earlier trace\n");
    fs::create_directories(dir / "out");
    simtest::writeFile(dir / "out" / "frame-00000.png", "an earlier frame");
    simtest::writeFile(dir / "out" / "replay.html", "an earlier page");
    const auto before = simtest::filesUnder(dir);

    const auto result = simtest::runSimWith(
        {"--plugin", VELTRANE_MISBEHAVING_PLUGIN_PATH, "--trace", (dir / "t.jsonl").string(), "--out",
         (dir / "out").string(), (dir / "s.json").string()},
        {{"VELTRANE_FIXTURE_FAULT", c.fault}, {"VELTRANE_PLUGIN_TIMEOUT", c.limit}, {"VELTRANE_FIXTURE_FRAME", c.frame}});

    EXPECT_EQ(result.exitCode, 4) << result.err;
    const std::string where = std::string(c.where).rfind(" at", 0) == 0
                                  ? "while playing " + (dir / "s.json").string() + c.where
                                  : std::string(c.where);
    const std::string message = "veltrane-sim: the plugin failed " + where + ": " + c.what;
    EXPECT_EQ(result.err.rfind(message, 0), 0u) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
    const std::string loaded = std::string(c.fault).rfind("init:", 0) == 0 ? "" : "misbehaving plugin loaded\n";
    EXPECT_EQ(result.out, *c.line ? loaded + c.line + "\n" : loaded);
    EXPECT_EQ(simtest::filesUnder(dir), before) << "the earlier outputs are as they were, and nothing is left beside them";
}

constexpr const char* kDrawable = " at 0.05 s (frame 3), in the drawable";
constexpr const char* kTimeout = " at 0.25 s (frame 15), in a timeout";
constexpr const char* kHook = " at 0.5 s (frame 30), in its hook on Function TAGame.Ball_TA.OnCarTouch";

INSTANTIATE_TEST_SUITE_P(
    Faults, PluginFailure,
    testing::Values(
        FailureCase{"Segv", "draw:segv", kDrawable, "killed by SIGSEGV", "about to segv in draw"},
        FailureCase{"Abort", "draw:abort", kDrawable, "killed by SIGABRT", "about to abort in draw"},
        FailureCase{"Fpe", "timeout:fpe", kTimeout, "killed by SIGFPE", "about to fpe in timeout"},
        FailureCase{"Ill", "hook:ill", kHook, "killed by SIGILL", "about to ill in hook"},
        FailureCase{"Bus", "timeout:bus", kTimeout, "killed by SIGBUS", "about to bus in timeout"},
        // As the system's out-of-memory killer would.
        FailureCase{"Kill", "draw:kill", kDrawable, "killed by SIGKILL", "about to kill in draw"},
        FailureCase{"Throw", "hook:throw", kHook, "threw std::runtime_error: the fixture gave up in hook",
                    "about to throw in hook"},
        FailureCase{"ThrowInt", "draw:throw-int", kDrawable, "threw int", "about to throw-int in draw"},
        FailureCase{"Exit0", "draw:exit0", kDrawable, "ended the process with exit status 0", "about to exit0 in draw"},
        FailureCase{"Exit7", "hook:exit7", kHook, "ended the process with exit status 7", "about to exit7 in hook"},
        FailureCase{"UnderscoreExit3", "timeout:_exit3", kTimeout, "ended the process with exit status 3",
                    "about to _exit3 in timeout"},
        FailureCase{"Loop", "draw:loop", kDrawable, "stopped responding (the call had not returned after 2 s",
                    "about to loop in draw"},
        // What a thread of the plugin, or the plugin itself, does to its process.
        FailureCase{"StopsItsProcess", "draw:stop", kDrawable, "its process was stopped by SIGSTOP",
                    "about to stop in draw"},
        FailureCase{"SignalsItsProcessGroup", "draw:killgroup", kDrawable, "killed by SIGTERM",
                    "about to killgroup in draw"},
        FailureCase{"RunsOutOfMemory", "draw:oom", kDrawable, "ran out of memory (threw std::bad_alloc",
                    "about to oom in draw"},
        FailureCase{"OverflowsItsStack", "draw:stack", kDrawable, "killed by SIGSEGV", "about to stack in draw", "4",
                    "60"},
        FailureCase{"TimeoutThatSetsItselfAgain", "timeout:rearm", kTimeout,
                    "stopped responding (the call had not returned after 2 s", "about to rearm in timeout"},
        // The library is loaded once before anything is played, to learn its hooks.
        FailureCase{"AbortInTheLibrarysInitialisation", "init:abort",
                    "while being loaded to learn the functions it hooks, in the library's initialisation",
                    "killed by SIGABRT", ""},
        FailureCase{"SegvInOnLoad", "onLoad:segv", "while being loaded to learn the functions it hooks, in onLoad",
                    "killed by SIGSEGV", "about to segv in onLoad"},
        FailureCase{"ThrowInOnUnload", "onUnload:throw",
                    "while being loaded to learn the functions it hooks, in onUnload",
                    "threw std::runtime_error: the fixture gave up in onUnload", "about to throw in onUnload"},
        FailureCase{"LoopInOnLoad", "onLoad:loop", "while being loaded to learn the functions it hooks, in onLoad",
                    "stopped responding", "about to loop in onLoad"},
        FailureCase{"SegvInTheLibrarysCleanUp", "fini:segv",
                    "while being loaded to learn the functions it hooks, in the library's clean-up",
                    "killed by SIGSEGV", ""},
        // More than the simulator takes: the plugin's failure, with what it sent and the limit.
        FailureCase{"LogsAHugeLine", "draw:line", kDrawable,
                    "logged a console line of 2000000 bytes, more than the 1048576 one line may hold",
                    "about to line in draw", "4", "60"},
        FailureCase{"DrawsTooManyCallsInAFrame", "draw:calls", " at 0.333 s (frame 20), after the drawable",
                    "drew 300000 canvas calls in one frame, more than the 250000 one frame may hold",
                    "about to calls in draw", "21", "60"}),
    simtest::CaseName());

struct JunkCase {
    friend void PrintTo(const JunkCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    const char* fault;  // VELTRANE_FIXTURE_FAULT
    const char* frame;  // VELTRANE_FIXTURE_FRAME: the frame the fixture's draw fault is met in
    bool trace;         // every frame captured into a trace
    const char* from;   // the earliest place the message names; null while the hooks are learnt
};

class JunkInTheChannel : public testing::TestWithParam<JunkCase> {};

// Bytes that the plugin writes into the play's channel are refused, and the place named is
// where they can have been written: after the last message read whole (a line logged, a hook,
// a frame), up to where the play was once ended, however far the play had gone on by then.
TEST_P(JunkInTheChannel, IsReportedAfterTheLastMessageReadWhole) {
    const JunkCase& c = GetParam();
    const fs::path dir = simtest::scratchDir(std::string("plugin-failure-junk-") + c.name);
    simtest::writeFile(dir / "s.json", R"({"duration": 20})");
    std::vector<std::string> args{"--plugin", VELTRANE_MISBEHAVING_PLUGIN_PATH};
    if (c.trace) args.insert(args.end(), {"--trace", (dir / "t.jsonl").string()});
    args.push_back((dir / "s.json").string());
    for (int run = 0; run < 3; ++run) {
        const auto result = simtest::runSimWith(args, {{"VELTRANE_FIXTURE_FAULT", c.fault}, {"VELTRANE_FIXTURE_FRAME", c.frame}});
        EXPECT_EQ(result.exitCode, 4) << result.err;
        const std::string failed = "veltrane-sim: the plugin failed ";
        const std::string what = ": the play sent what the simulator cannot read (the plugin wrote into the play's channel?)\n";
        if (!c.from) {
            EXPECT_EQ(result.err, failed + "while being loaded to learn the functions it hooks" + what);
            continue;
        }
        const std::string playing = failed + "while playing " + (dir / "s.json").string() + " ";
        const bool exact = result.err == playing + "at " + c.from + what;
        const bool between = result.err.rfind(playing + "between " + c.from + " and ", 0) == 0 &&
                             result.err.size() > what.size() &&
                             result.err.compare(result.err.size() - what.size(), what.size(), what) == 0;
        EXPECT_TRUE(exact || between) << result.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, JunkInTheChannel,
    testing::Values(JunkCase{"AfterALine", "draw:junk", "2", false, "0.017 s (frame 1)"},
                    JunkCase{"AfterTheLastFrameSent", "draw:quiet-junk", "4", true, "0.033 s (frame 2)"},
                    JunkCase{"AfterTheRunBegan", "draw:quiet-junk", "4", false, "0 s (frame 0)"},
                    JunkCase{"WhileTheHooksAreLearnt", "onLoad:junk", "4", false, nullptr}),
    [](const testing::TestParamInfo<JunkCase>& c) { return std::string(c.param.name); });

// What a plugin sends is the plugin's, however much it is: a console line of 300 MB, under a
// limit of memory that the play and the simulator share (each has it), is refused by the play
// with its figure. The simulator never holds it, so it does not run out first and read as the
// run's own failure.
TEST(PluginFailure, AHugeLineUnderOneMemoryLimitIsThePluginsWithItsFigure) {
    if (std::getenv("VELTRANE_SIM_UNDER_TEST")) GTEST_SKIP() << "a sanitized program needs more address space";
    const fs::path dir = simtest::scratchDir("plugin-failure-huge-line");
    simtest::writeFile(dir / "s.json", R"({"duration": 1})");
    const auto result = simtest::runSimIn(
        {"ulimit -v 1048576; export VELTRANE_FIXTURE_FAULT=draw:hugeline", "", ""},
        {"--plugin", VELTRANE_MISBEHAVING_PLUGIN_PATH, "--trace", (dir / "t.jsonl").string(), (dir / "s.json").string()});
    // What the run printed is shown cut short: the line itself, had it come through, is 300 MB.
    const auto shown = [](const std::string& text) { return text.substr(0, 400); };
    EXPECT_EQ(result.exitCode, 4) << shown(result.err);
    EXPECT_NE(result.err.find("in the drawable: logged a console line of 300000000 bytes, more than the 1048576 one "
                              "line may hold"),
              std::string::npos)
        << shown(result.err);
    EXPECT_TRUE(result.out == "misbehaving plugin loaded\nabout to hugeline in draw\n") << shown(result.out);
}

TEST(PluginFailure, InTheSecondScenarioIsReportedThereAfterTheFirstOnesLines) {
    // The first scenario ends before the fourth frame, where the fixture fails.
    const fs::path dir = simtest::scratchDir("plugin-failure-second-scenario");
    simtest::writeFile(dir / "first.json", R"({"duration": 0.04})");
    simtest::writeFile(dir / "second.json", kScenario);
    const auto result = simtest::runSimWith(
        {"--plugin", VELTRANE_MISBEHAVING_PLUGIN_PATH, (dir / "first.json").string(), (dir / "second.json").string()},
        {{"VELTRANE_FIXTURE_FAULT", "draw:segv"}});
    EXPECT_EQ(result.exitCode, 4) << result.err;
    EXPECT_EQ(result.err, "veltrane-sim: the plugin failed while playing " + (dir / "second.json").string() +
                              " at 0.05 s (frame 3), in the drawable: killed by SIGSEGV (Segmentation fault)\n");
    EXPECT_EQ(result.out, "misbehaving plugin loaded\nmisbehaving plugin loaded\nabout to segv in draw\n");
}

TEST(PluginFailure, WithTheTraceOnStandardOutputTheLinesLoggedBeforeAreInIt) {
    const fs::path dir = simtest::scratchDir("plugin-failure-trace-on-stdout");
    simtest::writeFile(dir / "s.json", kScenario);
    const auto result =
        simtest::runSimWith(
                            {"--plugin", VELTRANE_MISBEHAVING_PLUGIN_PATH, "--trace", "-", (dir / "s.json").string()},
                            {{"VELTRANE_FIXTURE_FAULT", "hook:segv"}});
    EXPECT_EQ(result.exitCode, 4) << result.err;
    EXPECT_NE(result.out.find(R"("log":"about to segv in hook"})"), std::string::npos) << result.out;
}

TEST(PluginFailure, WhatThePluginPrintsItselfGoesToStandardErrorNeverIntoAnOutput) {
    // Printed through the C library's stream, in a play that ends well and in one that the
    // plugin ends with exit(); the trace on standard output stays JSON.
    const fs::path dir = simtest::scratchDir("plugin-failure-printed");
    simtest::writeFile(dir / "s.json", kScenario);
    const std::pair<const char*, int> faults[] = {{"hook:print", 0}, {"draw:print-exit0", 4}};
    for (const auto& [fault, status] : faults) {
        const auto result =
            simtest::runSimWith({"--plugin", VELTRANE_MISBEHAVING_PLUGIN_PATH, "--trace", "-", (dir / "s.json").string()},
                                {{"VELTRANE_FIXTURE_FAULT", fault}});
        EXPECT_EQ(result.exitCode, status) << fault << ": " << result.err;
        EXPECT_NE(result.err.find("printed by the plugin in "), std::string::npos) << fault << ": " << result.err;
        EXPECT_EQ(result.out.find("printed by the plugin"), std::string::npos) << fault << ": " << result.out;
    }
}

TEST(PluginFailure, ALongRunOfShortCallsIsNotStopped) {
    // 1001 frames that each sleep 5 ms: the run lasts at least five times the limit on one
    // call, however fast the machine, and each call a small part of it, however busy.
    const fs::path dir = simtest::scratchDir("plugin-failure-long-run");
    simtest::writeFile(dir / "s.json", R"({"duration": 5, "fps": 200})");
    const auto result = simtest::runSimWith({"--plugin", VELTRANE_MISBEHAVING_PLUGIN_PATH, (dir / "s.json").string()},
                                            {{"VELTRANE_FIXTURE_FAULT", "frame:nap"}, {"VELTRANE_PLUGIN_TIMEOUT", "1"}});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
}

// The play's own work between calls may take the call limit and never less than 10 s: a
// limit shorter than a step of the play's own does not fail a healthy play. Here the first two
// prlimit64 calls of each process are slowed down to 2 s: in the play, where the system sets
// up its stack and where the play stops core dumps, once the simulator is watching it and
// before any call into the plugin, 4 s in all, twice the call limit and far from 10 s. The
// calls of the fixture need microseconds, many times less than the limit under any load.
TEST(PluginFailure, ThePlaysOwnWorkIsAllowedTenSecondsWhateverTheCallLimit) {
    if (std::system("strace -f -qq -o /dev/null -e trace=prlimit64 -e inject=prlimit64:delay_enter=1 true "
                    ">/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "strace cannot slow system calls down here";
    }
    const fs::path dir = simtest::scratchDir("plugin-failure-stall-floor");
    simtest::writeFile(dir / "s.json", R"({"duration": 0.5})");
    const auto result = simtest::runProgram(
        "strace", {"-f", "-qq", "-o", "/dev/null", "-e", "trace=prlimit64", "-e",
                   "inject=prlimit64:delay_enter=2000000:when=1..2", simtest::simUnderTest(), "--plugin",
                   VELTRANE_MISBEHAVING_PLUGIN_PATH, (dir / "s.json").string()},
        {{"VELTRANE_PLUGIN_TIMEOUT", kLimit}});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "misbehaving plugin loaded\n") << "the play was played";
}

// On a terminal, the failure is told at the start of a wiped line, never after the progress
// line the run showed until then.
TEST(PluginFailure, OnATerminalIsToldOnAWipedLine) {
    if (std::system("script -qec true /dev/null >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1) for a terminal";
    const fs::path dir = simtest::scratchDir("plugin-failure-terminal");
    // Long enough to show a progress line; the fixture fails in its 361st frame, at 6 s, with
    // no console line of its own to end the progress line before.
    simtest::writeFile(dir / "s.json", R"({"duration": 8.0})");
    const char* other = std::getenv("VELTRANE_SIM_UNDER_TEST");
    for (const char* fault : {"draw:quiet-segv", "draw:quiet-loop"}) {
        const std::string inner = std::string("VELTRANE_FIXTURE_FRAME=361 VELTRANE_PLUGIN_TIMEOUT=1 VELTRANE_FIXTURE_FAULT=") +
                                  fault + " " + (other && *other ? other : VELTRANE_SIM_PATH) + " --plugin " +
                                  VELTRANE_MISBEHAVING_PLUGIN_PATH + " " + (dir / "s.json").string();
        const auto result = simtest::runProgram("script", {"-qec", inner, "/dev/null"});
        const std::string& seen = result.out;
        const auto at = seen.find("veltrane-sim: the plugin failed");
        ASSERT_NE(at, std::string::npos) << fault << ": " << seen;
        EXPECT_NE(seen.find(" of 8 s"), std::string::npos) << fault << ": a progress line was shown: " << seen;
        const std::string before = seen.substr(0, at);
        const bool wiped = before.size() >= 4 && before.compare(before.size() - 4, 4, "\r\033[K") == 0;
        const bool newLine = before.empty() || before.back() == '\n';
        EXPECT_TRUE(wiped || newLine) << fault << ": after " << testing::PrintToString(before.substr(before.size() > 40 ? before.size() - 40 : 0));
    }
}

TEST(PluginFailure, ACallThatNeverReturnsIsStoppedAtTheLimitNotLongAfter) {
    const fs::path dir = simtest::scratchDir("plugin-failure-limit-kept");
    simtest::writeFile(dir / "s.json", kScenario);
    simtest::BackgroundSim sim({"--plugin", VELTRANE_MISBEHAVING_PLUGIN_PATH, (dir / "s.json").string()},
                               {{{"VELTRANE_FIXTURE_FAULT", "draw:loop"}, {"VELTRANE_PLUGIN_TIMEOUT", "1"}}});
    // Timed from the line the fixture logs as it starts its loop, however long the start took.
    ASSERT_TRUE(sim.waitForOutput("about to loop in draw\n", 120.0));
    const auto start = std::chrono::steady_clock::now();
    const auto result = sim.finish();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.exitCode, 4) << result.err;
    EXPECT_NE(result.err.find("stopped responding (the call had not returned after 1 s"), std::string::npos)
        << result.err;
    // The limit, a look of the watcher every 50 ms and the end of the play: little more than a
    // second, and a few on a crowded machine. A watcher that let the call run on to the stall
    // limit (10 s after the line came) or beyond is caught all the same.
    EXPECT_LT(took.count(), 9.0) << "a limit of 1 s, and the call was stopped " << took.count()
                                 << " s after it began";
}

TEST(PluginFailure, ALimitIsPlainDecimalSecondsFromAThousandthToAMillion) {
    // Taken: the run ends well, or, when a call of the real plugin took longer than a short
    // limit (a busy machine), the plugin is stopped at exactly the limit given.
    const std::pair<const char*, const char*> limits[] = {
        {"0.001", "0.001"}, {"5", "5"}, {"0.25", "0.25"}, {".5", "0.5"}, {"1000000", "1000000"}, {"1000000.000", "1000000"}};
    for (const auto& [limit, shown] : limits) {
        const auto result =
            simtest::runSimWith({simtest::bundledScenario("not-breakout.json").string()}, {{"VELTRANE_PLUGIN_TIMEOUT", limit}});
        if (result.exitCode == 4) {
            EXPECT_NE(result.err.find("stopped responding (the call had not returned after " + std::string(shown) + " s;"),
                      std::string::npos)
                << limit << ": " << result.err;
        } else {
            EXPECT_EQ(result.exitCode, 0) << limit << ": " << result.err;
        }
    }
}

TEST(PluginFailure, ALimitThatIsNotANumberOfSecondsIsAUsageError) {
    // Below a thousandth (which would round to no time at all), beyond a million, and
    // anything but plain decimals: signs, exponents, hexadecimal, spaces on either side.
    for (const char* limit : {"0", "-1", "abc", "5s", "nan", "1e9", "0.0004", "1e-300", "0x10", " 5", "5 ", "+5",
                              "1000000.001", "5."}) {
        const auto result = simtest::runSimWith(
            {simtest::bundledScenario("not-breakout.json").string()},
            {{"VELTRANE_PLUGIN_TIMEOUT", limit}});
        EXPECT_EQ(result.exitCode, 1) << limit;
        EXPECT_NE(result.err.find("VELTRANE_PLUGIN_TIMEOUT: '" + std::string(limit) + "'"), std::string::npos)
            << result.err;
        EXPECT_EQ(result.out, "") << "nothing is played";
    }
}

}  // namespace
