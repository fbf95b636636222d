// What the simulator says, in one voice: every error line starts "veltrane-sim:", the option
// parser's own errors too; a misspelt scenario key is answered with the key it was likely
// meant to be; the progress line rewrites itself only on a terminal that can; the demo names
// each of its outputs once, by a path that opens from anywhere.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves the declaration of `environ` to the program; standardErrorOnATerminal copies the
// environment from it.
extern char** environ;
#endif

#include "sim/tests/support/case_name.h"
#include "sim/tests/support/run_sim.h"

#include "sim/match/scenario.h"
#include "sim/output/terminal.h"

namespace {

// A newline at the end gives no empty last line, and empty text gives no lines at all, but a blank
// line in the middle is kept as "", which then fails the caller's check for the prefix.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// --- The option parser's errors ----------------------------------------------------------------

struct UsageCase {
    // GoogleTest finds this friend by argument-dependent lookup and shows the case by its name in
    // a failure, instead of dumping the struct's bytes.
    friend void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    std::vector<std::string> args;
    const char* mentions;
};

class UsageMistake : public testing::TestWithParam<UsageCase> {};

TEST_P(UsageMistake, IsToldInTheProgramsVoiceOnEveryLine) {
    const UsageCase& c = GetParam();
    std::vector<std::string> args = c.args;
    const auto result = simtest::runSim(args);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(c.mentions), std::string::npos) << result.err;
    const std::vector<std::string> lines = linesOf(result.err);
    // Fatal, because lines.back() below is undefined on an empty vector.
    ASSERT_FALSE(lines.empty());
    // rfind with position 0 can match only at the start, so this tests for a prefix without
    // searching the rest of the line.
    for (const std::string& line : lines) EXPECT_EQ(line.rfind("veltrane-sim: ", 0), 0u) << result.err;
    EXPECT_EQ(lines.back(), "veltrane-sim: run with --help for the options");
}

const std::string kScenario = simtest::bundledScenario("charged-shot.json").string();

// In the last case the argument holds a real escape byte, while the expected text is the four
// visible characters \x1b followed by [2J: the message has to quote the argument in escaped form.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageMistake,
    testing::Values(UsageCase{"UnknownOption", {"--frobnicate", kScenario}, "--frobnicate"},
                    UsageCase{"NoScenario", {}, "scenario"},
                    UsageCase{"OptionWithoutItsValue", {kScenario, "--trace"}, "--trace"},
                    UsageCase{"NumberThatIsNot", {"--max-frames", "many", kScenario}, "many"},
                    UsageCase{"NumberOutOfRange", {"--jobs", "0", kScenario}, "--jobs"},
                    UsageCase{"ControlCharactersEscaped", {"--\x1b[2J", kScenario}, "\\x1b[2J"}),
    simtest::CaseName{});

// A plain TEST beside the parameterised ones: those run as Cases/UsageMistake, so a filter of
// UsageMistake.* selects this one alone.
TEST(UsageMistake, HelpIsThePlainHelpOnStandardOutput) {
    const auto result = simtest::runSim({"--help"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.rfind("Plays scripted breakout matches", 0), 0u) << result.out;
    for (const char* option : {"--expect FILE", "--tolerance PX", "5 the play differs"}) {
        EXPECT_NE(result.out.find(option), std::string::npos) << option;
    }
}

// --- A misspelt scenario key -------------------------------------------------------------------

struct KeyCase {
    friend void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    const char* text;
    const char* said;  // the end of the message
};

class MisspeltKey : public testing::TestWithParam<KeyCase> {};

// The parser is called in this process on text held in memory; "s.json" is only the name handed to
// it. An exception of another type is not caught here and fails the test through GoogleTest.
TEST_P(MisspeltKey, IsAnsweredWithTheNearestKnownKeyIfOneIsNear) {
    const KeyCase& c = GetParam();
    try {
        sim::parseScenario(c.text, "s.json");
        FAIL() << "accepted: " << c.text;
    } catch (const sim::ScenarioError& e) {
        const std::string message = e.what();
        // Checked first because the subtraction below is unsigned: a message shorter than the
        // expected ending would wrap round to a huge position and make substr throw.
        ASSERT_GE(message.size(), std::strlen(c.said)) << message;
        // Comparing the ending also proves that no suggestion was made: for "gravity" the message
        // must stop at "unknown key", so a trailing "did you mean" fails the case.
        EXPECT_EQ(message.substr(message.size() - std::strlen(c.said)), c.said) << message;
    }
}

// The slips are a wrong case, a doubled letter, a missing letter, two neighbours swapped and one
// wrong letter out of three ("fob" for "fov"). The last case sets the limit: "x" is also one
// letter away from the event's own key "t", yet it must get no suggestion, since nothing of the
// key would be left in common.
INSTANTIATE_TEST_SUITE_P(
    Cases, MisspeltKey,
    testing::Values(
        KeyCase{"CaseOfALetter", R"({"duration": 5, "events": [{"t": 1, "matchend": true}]})",
                "key \"events[0].matchend\": unknown key; did you mean 'matchEnd'?"},
        KeyCase{"LetterTwice", R"({"durration": 5})", "key \"durration\": unknown key; did you mean 'duration'?"},
        KeyCase{"LetterMissing", R"({"duration": 5, "ball": {"locaton": [0, 0, 100]}})",
                "key \"ball.locaton\": unknown key; did you mean 'location'?"},
        KeyCase{"NeighboursSwapped", R"({"duration": 5, "caputre": {"every": 2}})",
                "key \"caputre\": unknown key; did you mean 'capture'?"},
        KeyCase{"ShortKey", R"({"duration": 5, "camera": {"location": [0, 0, 0], "lookAt": [1, 0, 0], "fob": 80}})",
                "key \"camera.fob\": unknown key; did you mean 'fov'?"},
        KeyCase{"NothingNear", R"({"duration": 5, "gravity": 1})", "key \"gravity\": unknown key"},
        KeyCase{"OneLetterIsNoSlip", R"({"duration": 5, "events": [{"t": 1, "x": 1, "goal": true}]})",
                "key \"events[0].x\": unknown key"}),
    simtest::CaseName{});

// --- The progress line -------------------------------------------------------------------------

struct LineCase {
    friend void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    bool terminal;
    // The value of TERM, or null when it is unset; a terminal without TERM still counts as one
    // that can rewrite.
    const char* term;
    bool rewrites;
};

class ProgressLine : public testing::TestWithParam<LineCase> {};

TEST_P(ProgressLine, RewritesItselfOnlyOnATerminalThatCan) {
    const LineCase& c = GetParam();
    EXPECT_EQ(sim::rewritesLines(c.terminal, c.term), c.rewrites);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgressLine,
                         testing::Values(LineCase{"Terminal", true, "xterm-256color", true},
                                         LineCase{"TerminalWithoutTerm", true, nullptr, true},
                                         LineCase{"DumbTerminal", true, "dumb", false},
                                         LineCase{"PipeOrFile", false, "xterm", false},
                                         LineCase{"DumbPipe", false, "dumb", false}),
                         simtest::CaseName{});

#ifndef _WIN32
// The simulator run with its standard error on a pseudo-terminal of its own and TERM set to
// `term`: what it wrote there.
std::string standardErrorOnATerminal(const std::vector<std::string>& args, const std::string& term) {
    // O_NOCTTY, here and on the other end, keeps the pseudo-terminal from becoming the test
    // process's controlling terminal.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    // The other end can be opened only after grantpt and unlockpt have both succeeded, so this
    // order matters.
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) throw std::runtime_error("no pseudo-terminal");
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    if (terminal < 0) throw std::runtime_error("cannot open the pseudo-terminal");

    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        // The inherited TERM is dropped so that the one added below is the only one. The
        // comparison includes the equals sign, so variables such as TERMINFO are kept.
        if (std::strncmp(*e, "TERM=", 5) != 0) environment.emplace_back(*e);
    }
    environment.push_back("TERM=" + term);
    std::vector<char*> envp;
    // The pointers refer into the strings of `environment`, so that vector must be complete before
    // this loop and stay unchanged until the spawn: growing it could move the strings and leave
    // the pointers dangling.
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    simtest::SimArgv argv(args);
    const std::string program = argv.program();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The duplicate onto descriptor 2 has to come before the originals are closed in the child.
    posix_spawn_file_actions_adddup2(&actions, terminal, 2);
    posix_spawn_file_actions_addclose(&actions, terminal);
    posix_spawn_file_actions_addclose(&actions, master);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy must go before the reading starts. While it is open the terminal still has
    // a possible writer, so the read would not fail at the program's end and the loop would sit
    // out its whole time limit.
    close(terminal);
    if (spawned != 0) throw std::runtime_error("cannot start " + program);

    // Read until every writer has closed the terminal (the read fails then); the bound is
    // only against a hang, many times what the run needs.
    std::string written;
    char buffer[4096];
    for (;;) {
        pollfd ready{master, POLLIN, 0};
        // The limit is 300000 ms, five minutes for each wait and not for the whole run; a timeout
        // and a poll error both end the loop.
        if (poll(&ready, 1, 300000) <= 0) break;
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        written.append(buffer, std::size_t(n));
    }
    close(master);
    int status = 0;
    // Waiting comes after the reading: the other way round, a program that filled the terminal's
    // buffer would block in its write while the test blocked here.
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << written;
    return written;
}

struct TerminalCase {
    friend void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    const char* term;
    bool rewrites;
};

class ProgressOnATerminal : public testing::TestWithParam<TerminalCase> {};

TEST_P(ProgressOnATerminal, HasControlSequencesOnlyWhereTheTerminalTakesThem) {
    const TerminalCase& c = GetParam();
    const auto dir = simtest::scratchDir("progress");
    // Long enough in simulated time for the progress line; quick to play.
    simtest::writeFile(dir / "long.json", R"({"duration": 8, "fps": 10})");
    const std::string written = standardErrorOnATerminal({(dir / "long.json").string()}, c.term);
    bool bareReturn = false;  // a return that is not the terminal's end of a line
    for (std::size_t at = written.find('\r'); at != std::string::npos; at = written.find('\r', at + 1)) {
        // The terminal driver turns each "\n" into "\r\n", so a return followed by a newline
        // proves nothing. "done\r\n" leaves the flag false, while "50%\r" at the end or "50%\r60%"
        // sets it.
        bareReturn = bareReturn || at + 1 == written.size() || written[at + 1] != '\n';
    }
    EXPECT_EQ(written.find('\033') != std::string::npos, c.rewrites) << written;
    EXPECT_EQ(bareReturn, c.rewrites) << written;
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgressOnATerminal,
                         testing::Values(TerminalCase{"Xterm", "xterm", true}, TerminalCase{"Dumb", "dumb", false}),
                         simtest::CaseName{});
#endif

// --- make demo ---------------------------------------------------------------------------------

#ifndef _WIN32
TEST(Demo, NamesEachOutputOnceByAPathThatOpensFromAnywhere) {
    const auto out = simtest::scratchDir("demo");
    // Two steps up from the program give the build directory: from /b/sim/veltrane-sim, for
    // example, to /b.
    const std::filesystem::path build = std::filesystem::path(VELTRANE_SIM_PATH).parent_path().parent_path();
    const auto result = simtest::runProgram(std::string(VELTRANE_SOURCE_DIR) + "/scripts/demo.sh", {build.string()},
                                            {{"VELTRANE_DEMO_OUT", out.string()}});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The script may name an output on either stream, so both are searched as one text.
    const std::string said = result.out + result.err;
    for (const char* name : {"/trace.jsonl", "/sheet.png", "/animation.webp", "/replay.html", "frame-00000.png"}) {
        std::size_t count = 0;
        // Counts occurrences by resuming one character after each match; a path given twice, once
        // on each stream, therefore counts as 2 and fails.
        for (std::size_t at = said.find(name); at != std::string::npos; at = said.find(name, at + 1)) ++count;
        EXPECT_EQ(count, 1u) << name << " named " << count << " times:\n" << said;
    }
    // Every path it names is absolute, and there.
    for (const char* name : {"trace.jsonl", "sheet.png", "animation.webp", "replay.html"}) {
        const std::string path = (out / name).string();
        // The leading space means that the absolute path starts a word of its own, and is not the
        // tail of a longer path.
        EXPECT_NE(said.find(" " + path), std::string::npos) << path << "\n" << said;
        EXPECT_TRUE(std::filesystem::exists(path)) << path;
    }
    EXPECT_EQ(said.find(" out/"), std::string::npos) << said;
}
#endif

}  // namespace
