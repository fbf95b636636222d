// Paths and names given to the simulator: a trace that would replace a file the program runs
// from, a bare plugin name, an option without its value, a trace into a pipe or under a long
// name, and names that must never reach a terminal raw.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sim/tests/support/case_name.h"
#include "sim/tests/support/run_sim.h"

namespace fs = std::filesystem;

namespace {

std::string simUnderTest() {
    const char* other = std::getenv("VELTRANE_SIM_UNDER_TEST");
    return other && *other ? other : VELTRANE_SIM_PATH;
}

std::set<std::string> namesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// --- A trace over a file the program runs from ------------------------------------------

class TraceOverTheProgram : public testing::TestWithParam<const char*> {};

// The program with its libraries is copied, and the copy is asked to write its trace over
// one of its own files: nothing of the build is at stake.
TEST_P(TraceOverTheProgram, IsRefusedAndTheFileStays) {
    const auto dir = simtest::scratchDir("runs-from");
    const fs::path built = fs::path(simUnderTest()).parent_path();
    for (const char* name : {"veltrane-sim", "libVeltrane.so", VELTRANE_HOST_LIBRARY_SONAME}) {
        fs::copy_file(built / name, dir / name);
        fs::permissions(dir / name, fs::status(built / name).permissions());
    }
    const fs::path victim = dir / GetParam();
    const std::string before = simtest::readFile(victim);
    const auto result =
        simtest::runProgram((dir / "veltrane-sim").string(),
                            {"--trace", victim.string(), simtest::bundledScenario("not-breakout.json").string()});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find("--trace " + victim.string() + ": is"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "") << "nothing is played";
    EXPECT_TRUE(simtest::readFile(victim) == before) << GetParam() << " was changed";
}

INSTANTIATE_TEST_SUITE_P(Files, TraceOverTheProgram,
                         testing::Values("veltrane-sim", VELTRANE_HOST_LIBRARY_SONAME, "libVeltrane.so"),
                         [](const testing::TestParamInfo<const char*>& file) {
                             std::string name;
                             for (const char* c = file.param; *c; ++c) name += std::isalnum(*c) ? *c : '_';
                             return name;
                         });

// --- A plugin named without a directory --------------------------------------------------

struct BareName {
    friend void PrintTo(const BareName& c, std::ostream* os) { *os << c.name; }
    const char* name;
    const char* copyOf;  // the library copied into the current directory
    const char* as;      // under this name, given to --plugin as it is
    int exitCode;
    const char* problem;
};

class BarePluginName : public testing::TestWithParam<BareName> {};

TEST_P(BarePluginName, IsTheFileInTheCurrentDirectory) {
    const BareName& c = GetParam();
    const auto dir = simtest::scratchDir("bare");
    fs::copy_file(c.copyOf, dir / c.as);
    const auto result = simtest::runSimIn({"cd '" + dir.string() + "'", "", ""},
                                          {"--plugin", c.as, simtest::bundledScenario("not-breakout.json").string()});
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_NE(result.err.find(c.problem), std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(Names, BarePluginName,
                         testing::Values(
                             // The loader would find the system's library of that name instead.
                             BareName{"NamedLikeASystemLibrary", VELTRANE_WRONG_VERSION_PLUGIN_PATH, "libc.so.6", 3,
                                      "plugin library libc.so.6: interface version 94"},
                             // The loader would look for it on the library search path, and not find it.
                             BareName{"OnlyInTheCurrentDirectory", VELTRANE_PLUGIN_PATH, "plugin.so", 0, ""}),
                         simtest::CaseName{});

// --- An option without its value ---------------------------------------------------------

struct MissingValue {
    friend void PrintTo(const MissingValue& c, std::ostream* os) { *os << c.name; }
    const char* name;
    std::vector<std::string> options;
    const char* problem;
};

class OptionWithoutItsValue : public testing::TestWithParam<MissingValue> {};

TEST_P(OptionWithoutItsValue, IsAUsageErrorAndWritesNothing) {
    const auto dir = simtest::scratchDir("no-value");
    std::vector<std::string> args = GetParam().options;
    args.push_back(simtest::bundledScenario("not-breakout.json").string());
    const auto result = simtest::runSimIn({"cd '" + dir.string() + "'", "", ""}, args);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find(GetParam().problem), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(namesIn(dir), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Options, OptionWithoutItsValue,
    testing::Values(
        MissingValue{"TraceBeforeOut", {"--trace", "--out", "x.json"}, "--trace: expects a path, not the option --out"},
        MissingValue{
            "OutBeforeTrace", {"--out", "--trace", "t.jsonl"}, "--out: expects a path, not the option --trace"},
        MissingValue{"PluginBeforeTrace",
                     {"--plugin", "--trace", "t.jsonl"},
                     "--plugin: expects a path, not the option --trace"},
        MissingValue{"TraceBeforeHelp", {"--trace", "-h"}, "--trace: expects a path, not the option -h"}),
    simtest::CaseName{});

// --- Traces into pipes, and under long names ---------------------------------------------

struct PipeCase {
    friend void PrintTo(const PipeCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    // A bash command line that runs SIM with the trace into a pipe that ends in TRACE.
    const char* command;
};

class TraceIntoAPipe : public testing::TestWithParam<PipeCase> {};

TEST_P(TraceIntoAPipe, IsTheSameTraceAsIntoAFile) {
    const auto dir = simtest::scratchDir("pipe");
    const std::string scenario = simtest::bundledScenario("charged-shot.json").string();
    auto reference = simtest::runSim({"--trace", (dir / "file.jsonl").string(), scenario});
    ASSERT_EQ(reference.exitCode, 0) << reference.err;

    std::string command = GetParam().command;
    const auto replace = [&command](const std::string& from, const std::string& to) {
        command.replace(command.find(from), from.size(), to);
    };
    replace("SIM", "'" + simUnderTest() + "' " + scenario);
    replace("TRACE", "'" + (dir / "pipe.jsonl").string() + "'");
    simtest::writeFile(dir / "run.sh", "cd '" + dir.string() + "' || exit 99\n" + command +
                                           " 2>err.txt\nstatus=$?\nwait\nexit $status\n");
    const int status = std::system(("bash '" + (dir / "run.sh").string() + "'").c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << simtest::readFile(dir / "err.txt");
    EXPECT_EQ(simtest::readFile(dir / "pipe.jsonl"), simtest::readFile(dir / "file.jsonl"));
}

INSTANTIATE_TEST_SUITE_P(Pipes, TraceIntoAPipe,
                         testing::Values(PipeCase{"StandardOutput",
                                                  "SIM --trace /dev/stdout | cat > TRACE; (exit ${PIPESTATUS[0]})"},
                                         PipeCase{"ProcessSubstitution", "SIM --trace >(cat > TRACE) >/dev/null"}),
                         simtest::CaseName{});

TEST(TraceName, AsLongAsTheSystemAllowsIsWrittenWithNothingLeftBeside) {
    const auto dir = simtest::scratchDir("long-name");
    const std::string name = std::string(255 - 6, 't') + ".jsonl";
    const auto result =
        simtest::runSim({"--trace", (dir / name).string(), simtest::bundledScenario("not-breakout.json").string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(namesIn(dir), std::set<std::string>{name});
}

// --- What reaches a terminal -------------------------------------------------------------

// Runs the simulator under a pseudo-terminal, as a person at a terminal would, and returns
// everything that reached the terminal.
std::string underATerminal(const std::vector<std::string>& args, int& exitCode) {
    simtest::SimArgv argv(args);
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid == 0) {
        execv(argv.program(), argv.data());
        _exit(127);
    }
    std::string seen;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(terminal, buffer, sizeof buffer);
        if (got > 0) {
            seen.append(buffer, std::size_t(got));
        } else if (!(got < 0 && errno == EINTR)) {
            break;  // EIO once the program has ended and closed its side
        }
    }
    close(terminal);
    int status = 0;
    waitpid(pid, &status, 0);
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return seen;
}

struct RawText {
    friend void PrintTo(const RawText& c, std::ostream* os) { *os << c.name; }
    const char* name;
    const char* text;     // must never reach the terminal as it is
    const char* escaped;  // what shows instead
};

class NoRawControlCharacters : public testing::TestWithParam<RawText> {};

// A scenario name goes into the progress line (a run over five seconds, with pictures) and
// into the notes, and the paths of --out and --trace into the lines at the end of the run; a
// path from the command line goes into an error message.
TEST_P(NoRawControlCharacters, ReachTheTerminalFromAScenarioOrTheCommandLine) {
    const RawText& c = GetParam();
    const auto dir = simtest::scratchDir("terminal");
    nlohmann::json scenario{{"name", std::string("shot ") + c.text},
                            {"duration", 6},
                            {"fps", 10},
                            {"canvas", {64, 48}},
                            {"capture", {{"every", 5}}}};
    simtest::writeFile(dir / "s.json", scenario.dump());
    int exitCode = -1;
    std::string seen = underATerminal({"--out", (dir / (std::string("out ") + c.text)).string(), "--trace",
                                       (dir / (std::string("trace ") + c.text)).string(), (dir / "s.json").string()},
                                      exitCode);
    EXPECT_EQ(exitCode, 0) << seen;
    EXPECT_EQ(seen.find(c.text), std::string::npos) << seen;
    EXPECT_NE(seen.find(std::string("shot ") + c.escaped), std::string::npos) << "the name is shown: " << seen;
    EXPECT_NE(seen.find(std::string("out ") + c.escaped), std::string::npos) << "--out is shown: " << seen;
    EXPECT_NE(seen.find(std::string("trace ") + c.escaped), std::string::npos) << "--trace is shown: " << seen;

    seen = underATerminal(
        {"--trace", (dir / (std::string("no ") + c.text) / "t.jsonl").string(), (dir / "s.json").string()}, exitCode);
    EXPECT_EQ(exitCode, 1) << seen;
    EXPECT_EQ(seen.find(c.text), std::string::npos) << seen;
    EXPECT_NE(seen.find(std::string("no ") + c.escaped), std::string::npos) << "the path is shown: " << seen;
}

INSTANTIATE_TEST_SUITE_P(Sequences, NoRawControlCharacters,
                         testing::Values(RawText{"TitleSetting", "\x1b]0;title\x07", "\\x1b]0;title\\x07"},
                                         RawText{"ScreenClearing", "\x1b[2J", "\\x1b[2J"},
                                         RawText{"CarriageReturnAndDelete", "a\rb\x7f", "a\\x0db\\x7f"},
                                         RawText{"EightBitControlSequenceIntroducer",
                                                 "\xc2\x9b"
                                                 "2J",
                                                 "\\u009b2J"},
                                         // The eight-bit controls' range at both of its ends.
                                         RawText{"FirstEightBitControl", "a\xc2\x80z", "a\\u0080z"},
                                         RawText{"LastEightBitControl", "a\xc2\x9fz", "a\\u009fz"}),
                         simtest::CaseName{});

}  // namespace
