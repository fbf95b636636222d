// What the plugin does to its own process stays there: the play runs in a process of its
// own that writes nothing, and this program formats, draws and writes. A plugin that changes
// its locale, directory or umask, holds a lock, starts a process or takes over descriptors
// changes nothing the program writes or reports, and nothing of the play outlives the call.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "sim/tests/support/run_sim.h"

namespace {

namespace fs = std::filesystem;

// A second of match, a frame captured every twentieth; the fixture misbehaves at its fourth
// frame (0.05 s).
constexpr const char* kScenario = R"({"duration": 1.0, "capture": {"every": 20}})";

// The working files and directories a run leaves under `dir`, if any.
std::vector<std::string> leftovers(const fs::path& dir) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.path().filename().string().rfind(".veltrane-sim-", 0) == 0) found.push_back(entry.path().string());
    }
    return found;
}

// Whether process `pid` still runs (a zombie waiting for its parent does not).
bool processRuns(long pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(status, line)) return false;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

struct HarmlessChange {
    friend void PrintTo(const HarmlessChange& c, std::ostream* os) { *os << c.fault; }
    const char* fault;
};

class HarmlessChanges : public testing::TestWithParam<HarmlessChange> {};

// The run ends as a run of a plugin that did nothing of the kind: status 0, every picture in
// the directory asked for, readable, a trace of JSON, and nothing left behind.
TEST_P(HarmlessChanges, ReachNoOutput) {
    const std::string fault = GetParam().fault;
    const std::string entry = fault.substr(0, fault.find(':')), kind = fault.substr(fault.find(':') + 1);
    const fs::path dir = simtest::scratchDir("harmless-" + kind);
    simtest::writeFile(dir / "s.json", kScenario);
    // Relative paths, which a plugin's chdir would send elsewhere.
    const auto played = simtest::runSimIn(
        {"cd '" + dir.string() + "' && export VELTRANE_FIXTURE_FAULT=" + fault, "", ""},
        {"--plugin", VELTRANE_MISBEHAVING_PLUGIN_PATH, "--trace", "t.jsonl", "--out", "out", "s.json"});
    ASSERT_EQ(played.exitCode, 0) << played.err;
    EXPECT_NE(played.out.find("about to " + kind + " in " + entry), std::string::npos)
        << "the fault was met: " << played.out;
    const auto trace = simtest::readTrace(dir / "t.jsonl");
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back().value("frame", -1), 60) << "the whole match is in the trace";
    std::vector<int> frames;
    for (const auto& frame : simtest::Trace(trace).frames()) frames.push_back(frame["frame"]);
    EXPECT_EQ(frames, (std::vector<int>{0, 20, 40, 60})) << "each frame once, the play's own";
    EXPECT_EQ(played.out.find("the copy plays on"), std::string::npos) << "a forked copy of the play sent nothing";
    for (const char* picture : {"frame-00000.png", "frame-00060.png", "sheet.png", "animation.webp", "replay.html"}) {
        struct stat info {};
        ASSERT_EQ(::stat((dir / "out" / picture).c_str(), &info), 0) << picture;
        EXPECT_EQ(info.st_mode & 0444, 0444u) << picture << " is readable, whatever the plugin's umask";
    }
    EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Faults, HarmlessChanges,
                         testing::Values(HarmlessChange{"draw:chdir"}, HarmlessChange{"draw:umask"},
                                         HarmlessChange{"draw:lockstdout"}, HarmlessChange{"draw:fork"},
                                         // A copy of the play that plays on beside it.
                                         HarmlessChange{"draw:copy"},
                                         // The play's waits (for the go-ahead after the hooks are
                                         // learnt, for the simulator to take what it sends)
                                         // interrupted every millisecond.
                                         HarmlessChange{"onLoad:interrupts"}),
                         [](const testing::TestParamInfo<HarmlessChange>& change) {
                             const std::string fault = change.param.fault;
                             return fault.substr(fault.find(':') + 1);
                         });

TEST(PlayIsolation, AProcessThePluginStartsEndsWithThePlay) {
    const fs::path dir = simtest::scratchDir("forked");
    simtest::writeFile(dir / "s.json", kScenario);
    const auto result = simtest::runSimWith({"--plugin", VELTRANE_MISBEHAVING_PLUGIN_PATH, (dir / "s.json").string()},
                                            {{"VELTRANE_FIXTURE_FAULT", "draw:fork"}});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto at = result.out.find("forked ");
    ASSERT_NE(at, std::string::npos) << result.out;
    const long pid = std::atol(result.out.c_str() + at + 7);
    ASSERT_GT(pid, 0);
    // It was killed before the run ended; the system reaps it a moment later (on a crowded
    // machine, a while later).
    for (int i = 0; i < 3000 && processRuns(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(processRuns(pid)) << "the process the plugin forked outlived the run";
}

struct Leftover {
    friend void PrintTo(const Leftover& c, std::ostream* os) { *os << c.fault; }
    const char* name;
    const char* fault;    // VELTRANE_FIXTURE_FAULT
    int stop;             // sent to the simulator once the process is started; 0: none
    int status;           // the simulator's exit status; -1 for killed
    const char* started;  // what the fixture prints before the process's number
};

class Leftovers : public testing::TestWithParam<Leftover> {};

// What the plugin starts, in the play's group or out of it as daemon() leaves a process, ends
// with the run however the run ends: on its own, stopped while the plugin is first loaded to
// learn its hooks, or with the simulator killed outright, when the play, stuck in a call,
// ends its own group.
TEST_P(Leftovers, EndWithTheRun) {
    const Leftover& c = GetParam();
    const fs::path dir = simtest::scratchDir(std::string("leftover-") + c.name);
    simtest::writeFile(dir / "s.json", kScenario);
    simtest::BackgroundSim sim({"--plugin", VELTRANE_MISBEHAVING_PLUGIN_PATH, (dir / "s.json").string()},
                               {{{"VELTRANE_FIXTURE_FAULT", c.fault}, {"VELTRANE_PLUGIN_TIMEOUT", "60"}}});
    const std::string err = sim.waitForError(c.started, 30.0);
    const auto at = err.find(c.started);
    ASSERT_NE(at, std::string::npos) << err;
    const long started = std::atol(err.c_str() + at + std::strlen(c.started));
    ASSERT_GT(started, 0) << err;
    const auto from = err.find("from the play ", at);
    const long play = from == std::string::npos ? 0 : std::atol(err.c_str() + from + 14);
    if (c.stop) {
        EXPECT_TRUE(processRuns(started)) << "started and waiting";
        sim.signal(c.stop);
    }
    const auto result = sim.finish();
    EXPECT_EQ(result.exitCode, c.status) << result.err;
    for (const long pid : {started, play}) {
        if (pid <= 0) continue;
        for (int i = 0; i < 1000 && processRuns(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(processRuns(pid)) << "process " << pid << (pid == play ? " (the play)" : "") << " outlived the run";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Processes, Leftovers,
    testing::Values(Leftover{"DaemonAfterAWholeRun", "draw:daemon", 0, 0, "daemon "},
                    Leftover{"ForkedWhileTheHooksAreLearnt", "onLoad:fork-loop", SIGTERM, 143, "forked "},
                    Leftover{"DaemonWhileTheHooksAreLearnt", "onLoad:daemon-loop", SIGTERM, 143, "daemon "},
                    Leftover{"DaemonWhileAFrameIsDrawn", "draw:daemon-loop", SIGINT, 130, "daemon "},
                    Leftover{"ForkedWithTheSimulatorKilled", "draw:fork-loop", SIGKILL, -1, "forked "}),
    [](const testing::TestParamInfo<Leftover>& c) { return std::string(c.param.name); });

// The simulator as the first process of its system (a container's entrypoint): the play, whose
// parent is then process 1, plays the whole match, and the run is the same as anywhere else.
TEST(PlayIsolation, ASimulatorThatIsTheFirstProcessPlaysAsAnywhere) {
    if (std::system("unshare -pf --mount-proc true >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no process namespace can be made here (unshare -pf needs root)";
    }
    const std::string program = simtest::simUnderTest();
    const std::string demo = simtest::bundledScenario("demo.json").string();
    const auto first = simtest::runProgram("unshare", {"-pf", "--mount-proc", program, "--trace", "-", demo});
    const auto plain = simtest::runProgram(program, {"--trace", "-", demo});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.err, "");
    EXPECT_TRUE(first.out == plain.out) << "the trace differs from a run that is not the first process: "
                                        << first.out.substr(0, 200);
}

// Descriptors pointed elsewhere take the play's channel with them: the play cannot be heard
// any more, which is the plugin's failure, and the earlier trace stays.
TEST(PlayIsolation, APluginThatTakesOverDescriptorsFailsWithoutTouchingTheTrace) {
    const fs::path dir = simtest::scratchDir("dup2");
    simtest::writeFile(dir / "s.json", kScenario);
    simtest::writeFile(dir / "t.jsonl", "the earlier trace\n");
    const auto result = simtest::runSimWith(
        {"--plugin", VELTRANE_MISBEHAVING_PLUGIN_PATH, "--trace", (dir / "t.jsonl").string(), (dir / "s.json").string()},
        {{"VELTRANE_FIXTURE_FAULT", "draw:dup2"}});
    EXPECT_EQ(result.exitCode, 4) << result.err;
    EXPECT_NE(result.err.find("the play's channel to the simulator was closed or replaced"), std::string::npos)
        << result.err;
    EXPECT_EQ(simtest::readFile(dir / "t.jsonl"), "the earlier trace\n");
    EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
}

// Numbers are written the same in every locale: a plugin that takes the environment's locale
// (here one that writes 0,5 for a half) changes none of them.
TEST(PlayIsolation, NumbersStayTheSameWhateverLocaleThePluginSets) {
    const fs::path dir = simtest::scratchDir("locale");
    const fs::path locales = dir / "locales";
    fs::create_directories(locales);
    const std::string made = "localedef -i de_DE -f UTF-8 " + (locales / "de_DE.UTF-8").string() + " >/dev/null 2>&1";
    const std::string check = "LOCPATH=" + locales.string() + " LC_ALL=de_DE.UTF-8 /usr/bin/printf '%.1f' 0.5";
    std::string decimal;
    if (std::system(made.c_str()) == 0) {
        if (FILE* pipe = ::popen(check.c_str(), "r")) {
            char text[16] = {};
            decimal = std::fgets(text, sizeof text, pipe) ? text : "";
            ::pclose(pipe);
        }
    }
    if (decimal != "0,5") GTEST_SKIP() << "no comma-decimal locale could be made here (localedef and de_DE's source)";

    simtest::writeFile(dir / "s.json", kScenario);
    const std::vector<std::pair<std::string, std::string>> environment = {
        {"LOCPATH", locales.string()}, {"LC_ALL", "de_DE.UTF-8"}};
    auto environmentWith = [&](const char* fault) {
        auto e = environment;
        e.emplace_back("VELTRANE_FIXTURE_FAULT", fault);
        return e;
    };
    const auto changed = simtest::runSimWith({"--plugin", VELTRANE_MISBEHAVING_PLUGIN_PATH, "--trace",
                                              (dir / "changed.jsonl").string(), "--out", (dir / "changed").string(),
                                              (dir / "s.json").string()},
                                             environmentWith("onLoad:locale"));
    ASSERT_EQ(changed.exitCode, 0) << changed.err;
    const auto kept = simtest::runSimWith({"--plugin", VELTRANE_MISBEHAVING_PLUGIN_PATH, "--trace",
                                           (dir / "kept.jsonl").string(), "--out", (dir / "kept").string(),
                                           (dir / "s.json").string()},
                                          environmentWith("onLoad:print"));
    ASSERT_EQ(kept.exitCode, 0) << kept.err;
    std::string trace = simtest::readFile(dir / "changed.jsonl");
    EXPECT_NE(trace.find("\"t\":0.333333"), std::string::npos) << trace.substr(0, 400);
    EXPECT_EQ(trace.find("0,0"), std::string::npos);
    // Apart from the line that names the fault, the same bytes as a run that left the locale.
    auto withoutFault = [](std::string text) {
        for (const char* fault : {"locale", "print"}) {
            const std::string line = std::string("about to ") + fault + " in onLoad";
            for (auto at = text.find(line); at != std::string::npos; at = text.find(line)) text.replace(at, line.size(), "");
        }
        return text;
    };
    EXPECT_EQ(withoutFault(trace), withoutFault(simtest::readFile(dir / "kept.jsonl")));
    EXPECT_EQ(simtest::readFile(dir / "changed" / "replay.html").find("0,0"), std::string::npos);
}

}  // namespace

namespace {

// Whether strace can slow this system's renames down here (it needs ptrace).
bool renamesCanBeSlowed() {
    return std::system("strace -f -qq -o /dev/null -e trace=rename -e inject=rename:delay_enter=1 true "
                       ">/dev/null 2>&1") == 0;
}

// The frame files in `dir`, by name.
std::set<std::string> frameFiles(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("frame-", 0) == 0) names.insert(name);
    }
    return names;
}

// Two calls that put their pictures into one directory at the same time, with renames as slow
// as on a slow file system: one puts its files in place after the other, so that the directory
// ends with one call's whole set, never a mix.
TEST(PlayIsolation, TwoCallsIntoOneDirectoryLeaveOneWholeSet) {
    if (!renamesCanBeSlowed()) GTEST_SKIP() << "strace cannot slow renames down here";
    const fs::path dir = simtest::scratchDir("two-calls");
    // Frames of different numbers, so that a mix shows.
    simtest::writeFile(dir / "many.json", R"({"duration": 0.5, "fps": 30, "capture": {"every": 2}})");
    simtest::writeFile(dir / "few.json", R"({"duration": 0.5, "fps": 30, "capture": {"frames": [1, 7, 13]}})");
    const char* other = std::getenv("VELTRANE_SIM_UNDER_TEST");
    const std::string program = other && *other ? other : VELTRANE_SIM_PATH;
    // Each call's own files for what it prints: the two run at once.
    auto call = [&](const std::string& name) {
        const std::string command = "strace -f -qq -o /dev/null -e trace=rename -e inject=rename:delay_enter=250000 '" +
                                    program + "' --out '" + (dir / "out").string() + "' '" +
                                    (dir / (name + ".json")).string() + "' >'" + (dir / (name + ".out")).string() +
                                    "' 2>'" + (dir / (name + ".err")).string() + "'";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    int many = -1, few = -1;
    std::thread first([&] { many = call("many"); });
    std::thread second([&] { few = call("few"); });
    first.join();
    second.join();
    ASSERT_EQ(many, 0) << simtest::readFile(dir / "many.err");
    ASSERT_EQ(few, 0) << simtest::readFile(dir / "few.err");

    const std::set<std::string> everySecond = {"frame-00000.png", "frame-00002.png", "frame-00004.png",
                                              "frame-00006.png", "frame-00008.png", "frame-00010.png",
                                              "frame-00012.png", "frame-00014.png"};
    const std::set<std::string> threeFrames = {"frame-00001.png", "frame-00007.png", "frame-00013.png"};
    const std::set<std::string> frames = frameFiles(dir / "out");
    EXPECT_TRUE(frames == everySecond || frames == threeFrames) << frames.size() << " frames: a mix of both calls";
    // The replay page is the same call's: it shows the frames that are there.
    const std::string page = simtest::readFile(dir / "out" / "replay.html");
    const bool pageOfMany = page.find("frame-00002.png") != std::string::npos;
    EXPECT_EQ(pageOfMany, frames == everySecond);
    EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
}

}  // namespace

namespace {

struct TightLimit {
    friend void PrintTo(const TightLimit& c, std::ostream* os) { *os << c.limit; }
    const char* name;
    const char* limit;   // prlimit's option for the program
    const char* reason;  // what the message says went wrong
};

class TightLimits : public testing::TestWithParam<TightLimit> {};

// Memory or descriptors too few for the program's own work are the program's failure: status
// 1 with the reason, never a crash and never the plugin's failure, and nothing left behind.
TEST_P(TightLimits, AreTheProgramsOwnFailure) {
    // A sanitized build maps more memory than any such limit allows before main().
    if (const char* other = std::getenv("VELTRANE_SIM_UNDER_TEST"); other && *other) GTEST_SKIP();
    const TightLimit& c = GetParam();
    const fs::path dir = simtest::scratchDir(std::string("tight-") + c.name);
    const auto result = simtest::runProgram(
        "prlimit", {c.limit, VELTRANE_SIM_PATH, "--trace", (dir / "t.jsonl").string(), "--out", (dir / "out").string(),
                    simtest::bundledScenario("charged-shot.json").string()});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(result.err.find("the plugin failed"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
    EXPECT_FALSE(fs::exists(dir / "out"));
    EXPECT_FALSE(fs::exists(dir / "t.jsonl"));
    EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Limits, TightLimits,
                         testing::Values(TightLimit{"Memory", "--as=102400000", "cannot draw the pictures within the address space the system allows"},
                                         TightLimit{"Descriptors", "--nofile=5", "Too many open files"}),
                         [](const testing::TestParamInfo<TightLimit>& limit) { return std::string(limit.param.name); });

}  // namespace
