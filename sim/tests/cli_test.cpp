// The simulator's command line: its errors and exit statuses, and its output options.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "sim/tests/support/case_name.h"
#include "sim/tests/support/run_sim.h"

namespace {

// A file in the scratch directory holding `text`, or a path given as is.
struct Input {
    // Rows set one of the two: text goes into a bad.json the test makes, while path is handed over
    // untouched and may name something that does not exist.
    const char* text = nullptr;
    const char* path = nullptr;
};

struct BadScenarioFile {
    friend void PrintTo(const BadScenarioFile& c, std::ostream* os) { *os << c.name; }
    const char* name;
    Input input;
    const char* place;  // what the one-line error must name
    std::vector<std::string> options = {};
};

class BadScenarioOnTheCommandLine : public testing::TestWithParam<BadScenarioFile> {};

// Every row is a file that was once accepted, or crashed the program, or was refused
// without naming its place.
TEST_P(BadScenarioOnTheCommandLine, ExitsWithStatus2NamingThePlaceAndWritesNothing) {
    const BadScenarioFile& c = GetParam();
    const auto dir = simtest::scratchDir("bad");
    std::string bad = c.input.path ? c.input.path : (dir / "bad.json").string();
    if (c.input.text) simtest::writeFile(bad, c.input.text);
    // A good scenario first: nothing is played while any of them is malformed.
    std::vector<std::string> args = c.options;
    // The two outputs are asked for so that their absence can be checked at the end, and the bad
    // file comes last, so it has to be found before the good one is played.
    for (const std::string& a : std::vector<std::string>{"--trace", (dir / "trace.jsonl").string(), "--out",
                                                          (dir / "out").string(),
                                                          simtest::bundledScenario("charged-shot.json").string(), bad}) {
        args.push_back(a);
    }
    const auto result = simtest::runSim(args);
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_NE(result.err.find(c.place), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(bad), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    const std::string line = result.err.substr(0, result.err.find('\n'));
    // char may be signed, and bytes of 0x80 and up are then negative; testing ch >= 0 keeps UTF-8
    // text from counting as control characters.
    EXPECT_TRUE(std::none_of(line.begin(), line.end(), [](char ch) { return (ch >= 0 && ch < 0x20) || ch == 0x7f; }))
        << "a raw control character: " << result.err;
    EXPECT_EQ(result.out, "");
    // Not even an empty file or directory may appear, so the scenarios have to be read before the
    // outputs are opened.
    EXPECT_FALSE(std::filesystem::exists(dir / "trace.jsonl"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

// One byte over the 4 MiB limit, 4194305 spaces. The table keeps only a c_str() pointer, so this
// string and kDeep must live as long as the tests do, as namespace scope ensures.
const std::string kTooLarge(std::size_t(4 * 1024 * 1024 + 1), ' ');
// Valid JSON that nests 200 arrays under one key. The expected place leads into the arrays, so it
// is the depth and not the unknown key "x" that gets reported.
const std::string kDeep = "{\"duration\": 1, \"x\": " + std::string(200, '[') + std::string(200, ']') + "}";

// Frames are counted at both ends of the duration: 3600 s at 1000 fps gives 3600 * 1000 + 1 =
// 3600001, and 4 s at 10 fps gives 41, one more than the 40 allowed. Huge integers must be
// reported with their digits as written: the team -18446744073709551616 is -2^64, which cut to 64
// bits would be 0, a valid team. In EventAfterMatchEnd the times decide, not the order in the
// list: the touch at 2 s is listed first but follows the end at 1 s.
INSTANTIATE_TEST_SUITE_P(
    Files, BadScenarioOnTheCommandLine,
    testing::Values(
        BadScenarioFile{"BadJson", {"{\"duration\": 5,,}"}, "not valid JSON"},
        BadScenarioFile{"UnknownKey", {R"({"duration": 5, "speed": 2})"}, "\"speed\": unknown key"},
        BadScenarioFile{"WrongType", {R"({"duration": "long"})"}, "\"duration\": expected a number"},
        BadScenarioFile{"TimeOutsideDuration", {R"({"duration": 2, "events": [{"t": 2.5, "matchEnd": true}]})"},
                        "\"events[0].t\""},
        BadScenarioFile{"MissingFile", {nullptr, "/nonexistent/scenario.json"}, "No such file or directory"},
        BadScenarioFile{"Directory", {nullptr, "/"}, "Is a directory"},
        BadScenarioFile{"EndlessDevice", {nullptr, "/dev/zero"}, "a character device, not a regular file"},
        BadScenarioFile{"LargerThanAnyScenario", {kTooLarge.c_str()}, "larger than 4 MiB"},
        BadScenarioFile{"NumberTooLargeForADouble", {R"({"duration": 1e400})"}, "\"duration\": number too large"},
        BadScenarioFile{"NegativeNumberTooLargeInAnUnknownKey", {R"({"duration": 1, "ball": {"spin": [0, -1e400]}})"},
                        "\"ball.spin[1]\": number too large"},
        BadScenarioFile{"DeepNesting", {kDeep.c_str()}, "\"x[0][0]"},
        BadScenarioFile{"KeyGivenTwice", {R"({"duration": 2, "ball": {"location": [0, 0, 500], "location": [0, 0, 9]}})"},
                        "\"ball.location\": key given twice"},
        BadScenarioFile{"IntegerBeyond64Bits", {R"({"duration": 1, "fps": 10000000000000000000})"},
                        "\"fps\": 10000000000000000000 is outside 1 to 1000"},
        BadScenarioFile{"NegativeIntegerBeyond64Bits", {R"({"duration": 1, "team": -18446744073709551616})"},
                        "\"team\": -18446744073709551616 is outside 0 to 1"},
        BadScenarioFile{"WholeNumberWithAPoint", {R"({"duration": 1, "fps": 30.0})"}, "\"fps\": expected a whole number"},
        BadScenarioFile{"ShortVector", {R"({"duration": 1, "ball": {"location": [0, 0]}})"},
                        "\"ball.location\": expected an array of 3 numbers, got 2"},
        BadScenarioFile{"ControlCharacterInBadJson", {"{\"duration\": 1\x7f\x1b[2J}"}, "not valid JSON"},
        BadScenarioFile{"ControlCharacterInAKey", {"{\"duration\": 1, \"\\u001b[2J\": 1}"}, "\"\\u001b[2J\": unknown key"},
        BadScenarioFile{"HookFloatBeyondAFloat",
                        {R"({"duration": 1, "events": [{"t": 0, "hook": "Function TAGame.Ball_TA.OnCarTouch", "float": 1e308}]})"},
                        "\"events[0].float\": 1e+308 is outside"},
        BadScenarioFile{"HookThePluginNeverRegistered",
                        {R"({"duration": 1, "events": [{"t": 0, "goal": true}, {"t": 0.5, "hook": "Ball_TA.OnCarTouch"}]})"},
                        "\"events[1].hook\": \"Ball_TA.OnCarTouch\" is not a function the plugin hooks; it hooks "
                        "\"Function TAGame.Ball_Breakout_TA.GetDamageIndexForForce\""},
        BadScenarioFile{"EventAfterMatchEnd",
                        {R"({"duration": 3, "events": [{"t": 2, "touch": {"velocity": [0, 0, 900]}}, {"t": 1, "matchEnd": true}]})"},
                        "\"events[0]\": comes after the match ends (events[1], at 1 s)"},
        BadScenarioFile{"MillionsOfFramesToRecord", {R"({"duration": 3600, "fps": 1000})"},
                        "captures 3600001 frames", {}},
        BadScenarioFile{"MoreFramesThanAskedFor", {R"({"duration": 4, "fps": 10})"}, "--max-frames 41",
                        {"--max-frames", "40"}}),
    simtest::CaseName{});

TEST(BadScenarioOnTheCommandLine, AsksForLongRecordingsOnlyWhenTheyAreRecorded) {
    const auto dir = simtest::scratchDir("long");
    simtest::writeFile(dir / "long.json", R"({"duration": 2, "fps": 10, "rules": false})");
    // 2 s at 10 fps is 21 frames. Without an output to record them, the limit of 20 does not
    // matter.
    EXPECT_EQ(simtest::runSim({"--max-frames", "20", (dir / "long.json").string()}).exitCode, 0);
    // With a trace the frames count, and a limit equal to their number is still enough.
    EXPECT_EQ(simtest::runSim({"--max-frames", "21", "--trace", (dir / "t.jsonl").string(), (dir / "long.json").string()})
                  .exitCode,
              0);
}

// Reading the largest file a scenario may be, the program runs out of memory under a tight
// limit on its address space: it says so, naming the file, instead of aborting.
TEST(BadScenarioOnTheCommandLine, RunningOutOfMemoryIsReportedNamingTheFile) {
    if (std::getenv("VELTRANE_SIM_UNDER_TEST")) GTEST_SKIP() << "a sanitized program needs more address space";
    const auto dir = simtest::scratchDir("memory");
    std::string events;
    // Each event is 24 characters and a comma, so 150000 of them make about 3.75 million bytes:
    // under the 4194304 of the size limit, which would otherwise refuse the file first.
    for (int i = 0; i < 150000; ++i) events += std::string(i ? "," : "") + R"({"t": 0.5, "goal": true})";
    simtest::writeFile(dir / "many.json", R"({"duration": 1, "rules": false, "events": [)" + events + "]}");
    // ulimit -v counts KiB, so the program gets less than 59 MiB of address space; the limit is
    // set in the shell that starts it and does not touch this test process.
    const auto result = simtest::runSimIn({"ulimit -v 60000", "", ""}, {(dir / "many.json").string()});
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_NE(result.err.find((dir / "many.json").string() + ": not enough memory to read it"), std::string::npos)
        << result.err;
}

// One unusable library and the text its error must contain. The library is given by a function and
// not a string because some rows need the scratch directory, which is known only once the test
// runs.
struct BadPlugin {
    friend void PrintTo(const BadPlugin& c, std::ostream* os) { *os << c.name; }
    const char* name;
    // The library's path; `dir` is the test's scratch directory.
    std::string (*library)(const std::filesystem::path& dir);
    const char* problem;
};

class BadPluginOnTheCommandLine : public testing::TestWithParam<BadPlugin> {};

// An unusable plugin is found before any output is opened: the trace of an earlier call
// stays as it was.
TEST_P(BadPluginOnTheCommandLine, ExitsWithStatus3AndOneLineLeavingTheEarlierTrace) {
    const auto dir = simtest::scratchDir("plugin");
    // Opening --trace for writing before the plugin is checked would empty this file, which the
    // comparison at the end would show.
    simtest::writeFile(dir / "trace.jsonl", "earlier\n");
    const auto result = simtest::runSim({"--plugin", GetParam().library(dir), "--trace", (dir / "trace.jsonl").string(),
                                         "--out", (dir / "out").string(),
                                         simtest::bundledScenario("charged-shot.json").string()});
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_NE(result.err.find(GetParam().problem), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(simtest::readFile(dir / "trace.jsonl"), "earlier\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

// The plugin library cut short, as by a copy that stopped half way.
std::string truncatedPlugin(const std::filesystem::path& dir) {
    const auto copy = dir / "libVeltrane.so";
    std::filesystem::copy_file(VELTRANE_PLUGIN_PATH, copy);
    // 4096 bytes keep the header at the start of the library but cut off what it describes, so the
    // file still looks like a library until its segment ends are compared with its size. Being a
    // copy, the built plugin stays whole.
    std::filesystem::resize_file(copy, 4096);
    return copy.string();
}

// The rows fail at different points: the path is missing or no regular file, the file is cut
// short, the loader refuses it, the exports record is absent, or the record carries another
// interface version. VELTRANE_HOST_LIBRARY_PATH serves as a library that loads but has no such
// record. The 94 and 95 are spelled out in the expected text, so that row has to follow when the
// interface version is raised.
INSTANTIATE_TEST_SUITE_P(
    Libraries, BadPluginOnTheCommandLine,
    testing::Values(
        BadPlugin{"MissingFile", [](const auto&) { return std::string("/nonexistent/libVeltrane.so"); },
                  "No such file or directory"},
        BadPlugin{"NotALibrary", [](const auto&) { return std::string(VELTRANE_SOURCE_DIR "/scenarios/demo.json"); },
                  "cannot load"},
        BadPlugin{"NoExportsRecord", [](const auto&) { return std::string(VELTRANE_HOST_LIBRARY_PATH); },
                  "missing export 'exports'"},
        BadPlugin{"WrongInterfaceVersion", [](const auto&) { return std::string(VELTRANE_WRONG_VERSION_PLUGIN_PATH); },
                  "interface version 94, this host speaks 95"},
        BadPlugin{"Directory", [](const auto& dir) { return dir.string(); }, "Is a directory"},
        BadPlugin{"Device", [](const auto&) { return std::string("/dev/null"); }, "a character device, not a regular file"},
        BadPlugin{"Truncated", truncatedPlugin, "truncated: a segment ends at byte"}),
    simtest::CaseName{});

// setUp prepares files in the scratch directory as well as the command line, so what it creates
// counts among the files that must survive.
struct FailingOutputCase {
    const char* name;
    // Sets the scene up in `dir` and returns the shell and the arguments before the scenario.
    std::pair<simtest::Shell, std::vector<std::string>> (*setUp)(const std::filesystem::path& dir);
    const char* problem;
};

class FailingOutput : public testing::TestWithParam<FailingOutputCase> {};

// An output that cannot be written fails the call, and whatever was there before stays:
// the earlier trace, the scenario, the earlier pictures; no temporary file is left behind.
TEST_P(FailingOutput, ExitsWithStatus1LeavingTheEarlierFilesAsTheyWere) {
    const auto dir = simtest::scratchDir("failing");
    const auto scenario = dir / "scenario.json";
    // The scenario is played from a copy in dir, where the comparison below covers it; rows that
    // aim an output at it would otherwise aim at the bundled file.
    std::filesystem::copy_file(simtest::bundledScenario("charged-shot.json"), scenario);
    simtest::writeFile(dir / "trace.jsonl", "earlier\n");
    // setUp has to run before the snapshot, or the files it makes would look like leftovers of the
    // run.
    auto [shell, args] = GetParam().setUp(dir);
    args.push_back(scenario.string());
    std::map<std::string, std::string> before;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        // Maps each path to its bytes. is_regular_file follows links, so a link to a file is
        // compared by its target's content, while directories are skipped.
        if (entry.is_regular_file()) before[entry.path().string()] = simtest::readFile(entry.path());
    }

    const auto result = simtest::runSimIn(shell, args);
    // Status 1 covers usage and output errors; a bad scenario gives 2 and a bad plugin 3.
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find(GetParam().problem), std::string::npos) << result.err;
    std::map<std::string, std::string> after;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) after[entry.path().string()] = simtest::readFile(entry.path());
    }
    EXPECT_EQ(after, before);
}

using Setting = std::pair<simtest::Shell, std::vector<std::string>>;

// A Shell holds a command run first, the file for standard input and the file for standard output,
// each left empty when not wanted. Three rows write to /dev/full, where writes fail with ENOSPC:
// the plugin's console lines, the trace on standard output, and the trace as a named file.
// Buffered output may hold such an error back until it is flushed, so success can be reported only
// after the flush.
INSTANTIATE_TEST_SUITE_P(
    Outputs, FailingOutput,
    testing::Values(
        FailingOutputCase{"ConsoleLinesToAFullDevice", [](const auto&) { return Setting{{"", "", "/dev/full"}, {}}; },
                      "cannot write to standard output: No space left on device"},
        FailingOutputCase{"TraceToAFullStandardOutput",
                      [](const auto&) { return Setting{{"", "", "/dev/full"}, {"--trace", "-"}}; },
                      "cannot write to standard output: No space left on device"},
        FailingOutputCase{"TraceToAFullDevice", [](const auto&) { return Setting{{}, {"--trace", "/dev/full"}}; },
                      "cannot write /dev/full: No space left on device"},
        FailingOutputCase{"TraceBeyondTheFileSizeLimit",
                      [](const auto& dir) {
                          // ulimit -f bounds the size of the files the program writes. Crossing it
                          // raises SIGXFSZ, which ends a process by default; only where the signal
                          // is ignored does the write fail with EFBIG and lead to the exit status
                          // and the text this case expects.
                          return Setting{{"ulimit -f 64", "", ""}, {"--trace", (dir / "trace.jsonl").string()}};
                      },
                      "File too large"},
        FailingOutputCase{"TraceOverTheScenario",
                      [](const auto& dir) { return Setting{{}, {"--trace", (dir / "scenario.json").string()}}; },
                      "is the scenario"},
        FailingOutputCase{"TraceThroughALinkToTheScenario",
                      [](const auto& dir) {
                          // The link has another name but leads to the same file, so comparing
                          // path texts would not notice it; the files themselves have to be
                          // compared.
                          std::filesystem::create_symlink(dir / "scenario.json", dir / "link.jsonl");
                          return Setting{{}, {"--trace", (dir / "link.jsonl").string()}};
                      },
                      "is the scenario"},
        FailingOutputCase{"TraceOverThePlugin",
                      [](const auto& dir) {
                          std::filesystem::copy_file(VELTRANE_PLUGIN_PATH, dir / "libVeltrane.so");
                          return Setting{{},
                                         {"--plugin", (dir / "libVeltrane.so").string(), "--trace",
                                          (dir / "libVeltrane.so").string()}};
                      },
                      "is the plugin library"},
        FailingOutputCase{"TraceInAMissingDirectory",
                      [](const auto& dir) { return Setting{{}, {"--trace", (dir / "no" / "t.jsonl").string()}}; },
                      "No such file or directory"},
        FailingOutputCase{"TraceOntoADirectory", [](const auto& dir) { return Setting{{}, {"--trace", dir.string()}}; },
                      "Is a directory"},
        FailingOutputCase{"PicturesWhereADirectoryStands",
                      [](const auto& dir) {
                          // A directory named sheet.png cannot be replaced by a picture file. The
                          // earlier frame and the earlier trace must both survive this, so one
                          // blocked picture has to hold back the other pictures and the trace as
                          // well.
                          std::filesystem::create_directories(dir / "out" / "sheet.png");
                          simtest::writeFile(dir / "out" / "frame-00000.png", "earlier");
                          return Setting{{}, {"--trace", (dir / "trace.jsonl").string(), "--out", (dir / "out").string()}};
                      },
                      "Is a directory"}),
    simtest::CaseName{});

TEST(CommandLine, EmptyPathsAreUsageErrors) {
    const std::string scenario = simtest::bundledScenario("charged-shot.json").string();
    for (const char* option : {"--plugin", "--trace", "--out"}) {
        const auto result = simtest::runSim({option, "", scenario});
        EXPECT_EQ(result.exitCode, 1) << option;
        EXPECT_NE(result.err.find(std::string(option) + ": the path is empty"), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "") << option;
    }
}

TEST(CommandLine, ReadsAScenarioFromStandardInput) {
    const auto dir = simtest::scratchDir("stdin");
    simtest::writeFile(dir / "s.json", R"({"duration": 0.5, "capture": {"frames": [0]}})");
    // The two dashes differ by place: after --trace it is standard output, on its own it is
    // standard input.
    const auto result = simtest::runSimIn({"", (dir / "s.json").string(), ""}, {"--trace", "-", "-"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    simtest::writeFile(dir / "t.jsonl", result.out);
    const simtest::Trace trace(simtest::readTrace(dir / "t.jsonl"));
    // Input from a stream has no file name to take the scenario's name from, so a fixed one is
    // used.
    EXPECT_EQ(trace.records.front()["scenario"], "stdin");
    EXPECT_EQ(trace.frames().size(), 1u);
    // Standard input can be read only once, so naming it twice is refused.
    EXPECT_EQ(simtest::runSim({"-", "-"}).exitCode, 1);
}

TEST(CommandLine, VersionNamesTheProgramAndItsVersion) {
    const auto result = simtest::runSim({"--version"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "veltrane-sim " VELTRANE_VERSION "\n");
}

TEST(CommandLine, ATraceReplacesTheEarlierOneWholeAndKeepsItsPermissions) {
    const auto dir = simtest::scratchDir("replace");
    const auto file = dir / "trace.jsonl";
    // If the old file were overwritten without being cut, its x's would remain after a shorter
    // trace and readTrace would throw on them.
    simtest::writeFile(file, std::string(1 << 20, 'x'));
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const auto result = simtest::runSim({"--trace", file.string(), simtest::bundledScenario("not-breakout.json").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NO_THROW(simtest::readTrace(file));
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1)
        << "a temporary file left beside the trace";
}

TEST(CommandLine, HelpNamesTheOptionsWithWhatEachTakes) {
    const auto result = simtest::runSim({"--help"});
    EXPECT_EQ(result.exitCode, 0);
    for (const char* option : {"--plugin PATH", "--trace FILE", "--out DIR", "--max-frames N", "--version", "FILE"}) {
        EXPECT_NE(result.out.find(option), std::string::npos) << option << "\n" << result.out;
    }
}

TEST(CommandLine, WithoutAScenarioIsAUsageError) {
    const auto result = simtest::runSim({});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("scenario"), std::string::npos) << result.err;
}

TEST(CommandLine, TraceOnStandardOutputIsPureJsonLines) {
    const auto result = simtest::runSim({"--trace", "-", simtest::bundledScenario("charged-shot.json").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto dir = simtest::scratchDir("stdout");
    simtest::writeFile(dir / "trace.jsonl", result.out);
    const simtest::Trace trace(simtest::readTrace(dir / "trace.jsonl"));  // throws on a line that is not JSON
    // The plugin's console lines have to arrive inside the trace as records; printed bare beside
    // it, they would not parse as JSON.
    EXPECT_EQ(trace.logs().front(), "Plugin loaded!");
    EXPECT_FALSE(trace.frames().empty());
}

TEST(CommandLine, OutCreatesThePictureDirectory) {
    const auto dir = simtest::scratchDir("out") / "pictures" / "demo";
    const auto result = simtest::runSim({"--out", dir.string(), simtest::bundledScenario("not-breakout.json").string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(std::filesystem::is_directory(dir));
}

TEST(CommandLine, TraceMayGoIntoThePictureDirectoryItMakes) {
    // The directory exists only after --out has made it, so it must be created before the trace in
    // it is opened.
    const auto dir = simtest::scratchDir("trace-in-out") / "new";
    const auto result = simtest::runSim({"--out", dir.string(), "--trace", (dir / "trace.jsonl").string(),
                                         simtest::bundledScenario("not-breakout.json").string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const simtest::Trace trace(simtest::readTrace(dir / "trace.jsonl"));
    EXPECT_FALSE(trace.frames().empty());
    EXPECT_TRUE(std::filesystem::exists(dir / "sheet.png"));
}

TEST(CommandLine, OutThatCannotBeCreatedIsAnErrorBeforeAnythingIsPlayed) {
    // A regular file stands where a parent directory is needed, so creating the path fails
    // whatever the user's permissions, root included.
    const auto file = simtest::scratchDir("out-under-file") / "plain-file";
    simtest::writeFile(file, "");
    const auto result = simtest::runSim({"--out", (file / "pictures").string(),
                                         simtest::bundledScenario("charged-shot.json").string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("cannot create " + (file / "pictures").string()), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
}

TEST(CommandLine, SeveralScenariosPlayInTurnEachWithAFreshPlugin) {
    const auto dir = simtest::scratchDir("several");
    const auto result = simtest::runSim({"--trace", (dir / "t.jsonl").string(),
                                         simtest::bundledScenario("charged-shot.json").string(),
                                         simtest::bundledScenario("not-breakout.json").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const simtest::Trace trace(simtest::readTrace(dir / "t.jsonl"));
    std::vector<std::string> headers;
    int loads = 0;
    for (const auto& r : trace.records) {
        // Only the header of a scenario is expected to have this key, so the list gives the
        // scenarios in the order played, named without ".json".
        if (r.contains("scenario")) headers.push_back(r["scenario"]);
    }
    // The comparison adds 1 per match. Two loads for two scenarios show that the plugin does not
    // stay loaded from one to the next.
    for (const auto& l : trace.logs()) loads += l == "Plugin loaded!";
    EXPECT_EQ(headers, (std::vector<std::string>{"charged-shot", "not-breakout"}));
    EXPECT_EQ(loads, 2);
}

}  // namespace

namespace {

TEST(ScriptedEvents, HookValuesReachThePluginThroughTheParameterBlock) {
    const auto dir = simtest::scratchDir("hooks");
    simtest::writeFile(dir / "hooks.json", R"({
        "duration": 1, "rules": false, "capture": {"frames": [60]},
        "events": [
            {"t": 0.5, "hook": "Function TAGame.Ball_Breakout_TA.SetDamageIndex", "int": 2},
            {"t": 0.5, "hook": "Function TAGame.Ball_Breakout_TA.GetDamageIndexForForce", "float": 3000.9}
        ]})");
    const auto result = simtest::runSim({"--trace", (dir / "t.jsonl").string(), (dir / "hooks.json").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const simtest::Trace trace(simtest::readTrace(dir / "t.jsonl"));
    const auto frames = trace.frames();
    ASSERT_EQ(frames.size(), 1u);
    const auto texts = simtest::frameTexts(frames[0]);
    ASSERT_GE(texts.size(), 2u);
    // A charge of 3000 alone would make the ball Charged, since Super Charged begins at 11000; the
    // shown state therefore follows the int of SetDamageIndex and not the force.
    EXPECT_EQ(texts[0], "Ball state: Super Charged");
    // 3000.9 shows as 3000: the fraction is dropped, where rounding would give 3001.
    EXPECT_EQ(texts[1], "Balls current charge: 3000");
}

// A value of zero is a value: a touch of no force, and hooks fired with 0, keep it in the trace.
TEST(ScriptedEvents, HookValuesOfZeroAreKeptInTheTrace) {
    const auto dir = simtest::scratchDir("zero");
    simtest::writeFile(dir / "zero.json", R"({
        "duration": 1, "capture": {"frames": []},
        "events": [
            {"t": 0.25, "touch": {"velocity": [0, 0, 100], "force": 0}},
            {"t": 0.5, "hook": "Function TAGame.Ball_Breakout_TA.GetDamageIndexForForce", "float": 0},
            {"t": 0.5, "hook": "Function TAGame.Ball_Breakout_TA.SetDamageIndex", "int": 0}
        ]})");
    const auto result = simtest::runSim({"--trace", (dir / "t.jsonl").string(), (dir / "zero.json").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const simtest::Trace trace(simtest::readTrace(dir / "t.jsonl"));
    const auto forces = trace.hookRecords("Function TAGame.Ball_Breakout_TA.GetDamageIndexForForce");
    ASSERT_EQ(forces.size(), 2u);
    for (const auto& record : forces) {
        // contains is asked first because reading a missing key through a const json is undefined.
        // Numbers compare by value, so 0 and 0.0 both pass.
        EXPECT_TRUE(record.contains("float") && record["float"] == 0) << record.dump();
    }
    const auto indices = trace.hookRecords("Function TAGame.Ball_Breakout_TA.SetDamageIndex");
    // A touch of no force changes no state, so the scripted hook is the only source of an index.
    ASSERT_EQ(indices.size(), 1u);
    EXPECT_TRUE(indices[0].contains("int") && indices[0]["int"] == 0) << indices[0].dump();
}

}  // namespace
