// The --out directory as a whole: a call that fails at any step of putting its files in place
// leaves every file of the directory as it was, across scenarios too; only the names the
// program writes are ever taken away; what a killed run left is cleared by the next run,
// and a live run's working files, locked while it lives, are not; a failed call takes away
// the directories it made.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/case_name.h"
#include "support/run_sim.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// A small scenario named `name` that captures `frames`.
fs::path scenario(const fs::path& dir, const std::string& name, const std::string& frames) {
    const fs::path file = dir / (name + ".json");
    simtest::writeFile(file, R"({"name": ")" + name +
                                 R"(", "duration": 1, "fps": 10, "canvas": [64, 48], "capture": {"frames": )" + frames +
                                 "}}");
    return file;
}

std::set<std::string> workingFilesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".veltrane-sim-", 0) == 0) names.insert(name);
    }
    return names;
}

// --- A failure while putting the files in place ------------------------------------------------

struct Obstacle {
    friend void PrintTo(const Obstacle& c, std::ostream* os) { *os << c.name; }
    const char* name;
    // Puts the obstacle in the way of the second scenario's pictures under `out`; `other` is a
    // scratch directory of another file system, or empty. Returns why the case cannot run
    // here, or empty.
    std::string (*place)(const fs::path& out, const fs::path& other);
    const char* problem;
};

class EarlierFilesStay : public testing::TestWithParam<Obstacle> {};

// A directory on another file system than the scratch directory, when the machine has one.
fs::path otherFileSystem(const fs::path& near) {
    struct stat here {};
    struct stat there {};
    if (::stat(near.c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev) return {};
    char name[] = "/dev/shm/veltrane-sim-other-XXXXXX";
    return ::mkdtemp(name) ? fs::path(name) : fs::path();
}

TEST_P(EarlierFilesStay, WhenAnyScenariosPicturesCannotBePutInPlace) {
    const auto dir = simtest::scratchDir("commit");
    const auto out = dir / "out";
    auto result = simtest::runSim({"--out", out.string(), scenario(dir, "first", "[0, 5, 9]").string(),
                                   scenario(dir, "second", "[0, 5, 9]").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    simtest::writeFile(out / "notes.txt", "mine");
    const fs::path other = otherFileSystem(dir);
    if (const std::string skip = GetParam().place(out, other); !skip.empty()) {
        if (!other.empty()) fs::remove_all(other);
        GTEST_SKIP() << skip;
    }
    const auto before = simtest::filesUnder(out);
    const auto otherBefore = other.empty() ? decltype(before){} : simtest::filesUnder(other);

    // Fewer frames this time: every earlier frame would go, and every picture changes.
    result = simtest::runSim(
        {"--out", out.string(), scenario(dir, "first", "[0, 3]").string(), scenario(dir, "second", "[0, 3]").string()});
    const bool unlocked = std::system(("chattr -i '" + (out / "second").string() + "' 2>/dev/null").c_str()) == 0;
    (void)unlocked;
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find(GetParam().problem), std::string::npos) << result.err;
    EXPECT_EQ(simtest::filesUnder(out), before);
    if (!other.empty()) {
        EXPECT_EQ(simtest::filesUnder(other), otherBefore);
        fs::remove_all(other);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Obstacles, EarlierFilesStay,
    testing::Values(Obstacle{"PlainFileWhereItsDirectoryGoes",
                             [](const fs::path& out, const fs::path&) {
                                 fs::remove_all(out / "second");
                                 simtest::writeFile(out / "second", "mine");
                                 return std::string();
                             },
                             "cannot create"},
                    Obstacle{"LinkToNothingWhereItsDirectoryGoes",
                             [](const fs::path& out, const fs::path&) {
                                 fs::remove_all(out / "second");
                                 fs::create_symlink(out / "nowhere", out / "second");
                                 return std::string();
                             },
                             "Not a directory"},
                    Obstacle{"LinkToAnotherFileSystem",
                             [](const fs::path& out, const fs::path& other) {
                                 if (other.empty()) return std::string("no other file system at /dev/shm");
                                 fs::copy_file(out / "second" / "frame-00005.png", other / "frame-00005.png");
                                 fs::remove_all(out / "second");
                                 fs::create_symlink(other, out / "second");
                                 return std::string();
                             },
                             "Invalid cross-device link"},
                    Obstacle{"ImmutableDirectory",
                             [](const fs::path& out, const fs::path&) {
                                 if (std::system(
                                         ("chattr +i '" + (out / "second").string() + "' 2>/dev/null").c_str()) != 0) {
                                     return std::string("chattr +i is not available here");
                                 }
                                 return std::string();
                             },
                             "Operation not permitted"},
                    Obstacle{"DirectoryWhereAPictureGoes",
                             [](const fs::path& out, const fs::path&) {
                                 fs::remove(out / "second" / "sheet.png");
                                 fs::create_directory(out / "second" / "sheet.png");
                                 return std::string();
                             },
                             "Is a directory"},
                    // Neither is an earlier picture, though named like one: both stay.
                    Obstacle{"NamedPipeWhereAPictureGoes",
                             [](const fs::path& out, const fs::path&) {
                                 fs::remove(out / "second" / "sheet.png");
                                 if (::mkfifo((out / "second" / "sheet.png").c_str(), 0644) != 0) {
                                     return std::string("mkfifo is not available here");
                                 }
                                 return std::string();
                             },
                             "sheet.png: File exists"},
                    Obstacle{"LinkToNothingWhereAFrameGoes",
                             [](const fs::path& out, const fs::path&) {
                                 fs::remove(out / "second" / "frame-00000.png");
                                 fs::create_symlink(out / "nowhere.png", out / "second" / "frame-00000.png");
                                 return std::string();
                             },
                             "frame-00000.png: File exists"}),
    simtest::CaseName{});

// The trace is put in place after the pictures: when it cannot be, the pictures go out again.
TEST(EarlierFilesStay, WhenTheTraceCannotBePutInPlaceAfterThePictures) {
    const auto dir = simtest::scratchDir("trace-after");
    const auto out = dir / "out";
    auto result = simtest::runSim({"--out", out.string(), scenario(dir, "first", "[0, 5, 9]").string(),
                                   scenario(dir, "second", "[0, 5, 9]").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto before = simtest::filesUnder(out);

    // The third scenario's directory is made only as its pictures are put in place, where the
    // trace was to go.
    result = simtest::runSim({"--out", out.string(), "--trace", (out / "third").string(),
                              scenario(dir, "first", "[0, 3]").string(), scenario(dir, "third", "[0, 3]").string()});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(simtest::filesUnder(out), before);
    EXPECT_EQ(result.err.find(" drawn in "), std::string::npos) << result.err;
}

// --- Names -------------------------------------------------------------------------------

TEST(EarlierFilesStay, OnlyNamesTheProgramWritesAreTakenAway) {
    const auto dir = simtest::scratchDir("names");
    const auto out = dir / "out";
    fs::create_directories(out);
    const std::set<std::string> users{"frame-7.png",   "frame-0.png", "frame-0123456.png", "frame-00001.jpg",
                                      "animation.gif", "Sheet.png",   "replay.htm"};
    for (const std::string& name : users) simtest::writeFile(out / name, "mine");
    // Frames of an earlier, longer call, which this one does not write again.
    for (const char* name : {"frame-00003.png", "frame-123456.png"}) simtest::writeFile(out / name, "earlier");

    const auto result = simtest::runSim({"--out", out.string(), scenario(dir, "s", "[0, 5]").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (const std::string& name : users) EXPECT_EQ(simtest::readFile(out / name), "mine") << name;
    EXPECT_FALSE(fs::exists(out / "frame-00003.png"));
    EXPECT_FALSE(fs::exists(out / "frame-123456.png"));
    EXPECT_TRUE(fs::exists(out / "frame-00005.png"));
}

// --- Directories a failed call made ------------------------------------------------------

struct Failure {
    friend void PrintTo(const Failure& c, std::ostream* os) { *os << c.name; }
    const char* name;
    simtest::Shell shell;
    std::vector<std::string> options;
};

class FailedCall : public testing::TestWithParam<Failure> {};

TEST_P(FailedCall, TakesAwayTheDirectoriesItMade) {
    const auto dir = simtest::scratchDir("made");
    std::vector<std::string> args = GetParam().options;
    for (const std::string& a :
         {std::string("--out"), (dir / "a" / "b" / "c").string(), scenario(dir, "s", "[0, 5]").string()}) {
        args.push_back(a);
    }
    const auto result = simtest::runSimIn(GetParam().shell, args);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_FALSE(fs::exists(dir / "a")) << result.err;
}

INSTANTIATE_TEST_SUITE_P(Failures, FailedCall,
                         testing::Values(Failure{"PictureBeyondTheFileSizeLimit", {"ulimit -f 1", "", ""}, {}},
                                         Failure{"TraceToAFullDevice", {}, {"--trace", "/dev/full"}}),
                         simtest::CaseName{});

// --- What runs that were killed left ------------------------------------------------------

pid_t startSim(const std::vector<std::string>& args) {
    simtest::SimArgv argv(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv.program(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// A process number that no process has: a child's, once it has ended and been reaped.
pid_t goneProcess() {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

// A minute's match played into `out` with its trace in `dir`, started in the background.
pid_t startLongRun(const fs::path& dir, const fs::path& out) {
    fs::create_directories(out);
    simtest::writeFile(dir / "long.json",
                       R"({"duration": 60, "fps": 60, "canvas": [64, 48], "capture": {"every": 1}})");
    return startSim({"--out", out.string(), "--trace", (dir / "t.jsonl").string(), (dir / "long.json").string()});
}

// Kills the run; whether it was still running then.
bool killedWhileRunning(pid_t pid) {
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status);
}

TEST(KilledRun, ItsWorkingFilesAreClearedByTheNextRunIntoTheSamePlace) {
    const auto dir = simtest::scratchDir("killed");
    const auto out = dir / "out";
    const pid_t pid = startLongRun(dir, out);
    ASSERT_GT(pid, 0);
    // Killed once both working files are there: a moment after the start, and up to a minute
    // on a crowded machine.
    for (int k = 0; k < 60000 && (workingFilesIn(out).empty() || workingFilesIn(dir).empty()); ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(killedWhileRunning(pid)) << "the run ended before it was killed";
    ASSERT_EQ(workingFilesIn(out).size(), 1u);
    ASSERT_EQ(workingFilesIn(dir).size(), 1u);

    const auto result = simtest::runSim(
        {"--out", out.string(), "--trace", (dir / "t.jsonl").string(), scenario(dir, "s", "[0, 5]").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(workingFilesIn(out), std::set<std::string>{});
    EXPECT_EQ(workingFilesIn(dir), std::set<std::string>{});
}

TEST(KilledRun, ALiveRunsWorkingFilesAndAnyoneElsesStay) {
    const auto dir = simtest::scratchDir("live");
    const auto out = dir / "out";
    fs::create_directories(out);
    const std::string self = std::to_string(getpid());
    const std::string gone = std::to_string(goneProcess());
    // Locked by this process, as a live run holds its own.
    fs::create_directory(out / (".veltrane-sim-" + self));
    const int lockedDir = ::open((out / (".veltrane-sim-" + self)).c_str(), O_RDONLY | O_DIRECTORY);
    simtest::writeFile(dir / (".veltrane-sim-" + self + "-1.tmp"), "live");
    const int lockedFile = ::open((dir / (".veltrane-sim-" + self + "-1.tmp")).c_str(), O_RDONLY);
    ASSERT_EQ(::flock(lockedDir, LOCK_EX), 0);
    ASSERT_EQ(::flock(lockedFile, LOCK_EX), 0);
    // Not locked, but its process lives: a run between making its directory and locking it.
    fs::create_directory(out / (".veltrane-sim-" + self + "-2"));
    // A dead run's, killed while putting its files in place: the earlier files it had moved
    // aside are all that is left of them.
    fs::create_directories(out / (".veltrane-sim-" + gone) / "old");
    simtest::writeFile(out / (".veltrane-sim-" + gone) / "old" / "frame-00000.png", "earlier");
    // Names like the program's that it never makes, a file and a directory with files, beside
    // the pictures and beside the trace, and a link.
    simtest::writeFile(out / ".veltrane-sim-notes", "mine");
    simtest::writeFile(out / (".veltrane-sim-" + gone + "-x"), "mine");
    for (const fs::path& place : {out, dir}) {
        fs::create_directories(place / (".veltrane-sim-" + gone + "-backup") / "new");
        simtest::writeFile(place / (".veltrane-sim-" + gone + "-backup") / "new" / "frame-00000.png", "mine");
    }
    fs::create_directory(dir / "elsewhere");
    fs::create_symlink(dir / "elsewhere", out / (".veltrane-sim-" + gone + "-1"));
    // And what a dead run left, which goes.
    fs::create_directories(out / (".veltrane-sim-" + gone + "-2") / "new");
    simtest::writeFile(dir / (".veltrane-sim-" + gone + ".tmp"), "dead");

    const auto result = simtest::runSim(
        {"--out", out.string(), "--trace", (dir / "t.jsonl").string(), scenario(dir, "s", "[0]").string()});
    ::close(lockedDir);
    ::close(lockedFile);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(
        workingFilesIn(out),
        (std::set<std::string>{".veltrane-sim-" + self, ".veltrane-sim-" + self + "-2", ".veltrane-sim-" + gone,
                               ".veltrane-sim-notes", ".veltrane-sim-" + gone + "-x", ".veltrane-sim-" + gone + "-1",
                               ".veltrane-sim-" + gone + "-backup"}));
    EXPECT_EQ(workingFilesIn(dir), (std::set<std::string>{".veltrane-sim-" + self + "-1.tmp",
                                                          ".veltrane-sim-" + gone + "-backup"}));
    for (const fs::path& place : {out, dir}) {
        EXPECT_EQ(simtest::readFile(place / (".veltrane-sim-" + gone + "-backup") / "new" / "frame-00000.png"), "mine")
            << place;
    }
    EXPECT_TRUE(fs::exists(dir / "elsewhere"));
}

// The lock is what tells a live run from a dead one whose process number is in use again, or
// that ran in another process-number namespace: while a run lives, a process that tries its
// working directory's lock, or its trace's temporary file's, without waiting is refused.
TEST(KilledRun, ALiveRunsWorkingFilesAreLocked) {
    const auto dir = simtest::scratchDir("locked");
    const auto out = dir / "out";
    const pid_t pid = startLongRun(dir, out);
    ASSERT_GT(pid, 0);
    // Well into the play: frames drawn into the working directory, and trace written into the
    // temporary file, long after each was locked.
    const auto playing = [&] {
        const auto inOut = workingFilesIn(out);
        const auto inDir = workingFilesIn(dir);
        std::error_code ec;
        return inOut.size() == 1 && inDir.size() == 1 &&
               !fs::is_empty(out / *inOut.begin() / "new", ec) && !ec &&
               fs::file_size(dir / *inDir.begin(), ec) > 0 && !ec;
    };
    for (int k = 0; k < 60000 && !playing(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool wasPlaying = playing();
    std::map<std::string, int> refusals;
    if (wasPlaying) {
        for (const fs::path& working : {out / *workingFilesIn(out).begin(), dir / *workingFilesIn(dir).begin()}) {
            const int fd = ::open(working.c_str(), O_RDONLY | O_CLOEXEC);
            const int taken = fd >= 0 ? ::flock(fd, LOCK_EX | LOCK_NB) : -2;
            refusals[working.filename().string()] = taken == -1 ? errno : 0;
            if (fd >= 0) ::close(fd);
        }
    }
    const bool killed = killedWhileRunning(pid);
    ASSERT_TRUE(wasPlaying) << "the run never had both working files with something in them";
    ASSERT_TRUE(killed) << "the run ended before it was killed";
    ASSERT_EQ(refusals.size(), 2u);
    for (const auto& [name, error] : refusals) EXPECT_EQ(error, EWOULDBLOCK) << name << " was not locked";
}

}  // namespace
