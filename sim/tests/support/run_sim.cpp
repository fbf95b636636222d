/*
 * Runs the simulator as a separate process and turns what it leaves behind into values that tests
 * can check. A run that is waited for goes through the shell, with its streams sent to files in a
 * scratch directory and read back afterwards. On POSIX systems a background run is spawned
 * directly, in a process group of its own, so that a test can watch and signal it while it lives.
 * Scratch directories share one root per test process, removed at exit. The trace helpers at the
 * end parse one JSON record per line and select records by the key they contain.
 */
#include "support/run_sim.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#ifndef _WIN32
#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves the declaration of this variable to the program that uses it.
extern char** environ;
#endif

#include <gtest/gtest.h>

namespace simtest {

namespace {

#ifdef _WIN32
std::string quoted(const std::string& arg) { return "\"" + arg + "\""; }
// Starts with a space because it is appended straight after the last argument.
constexpr const char* kNoInput = " <NUL";
// cmd.exe drops the outer quotes of a command line that starts with one.
std::string shellCommand(const std::string& command) { return "\"" + command + "\""; }
int exitCodeOf(int status) { return status; }
#else
// Nothing is special to the shell inside single quotes except the quote itself, so each one closes
// the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& arg) {
    std::string q = "'";
    for (char c : arg) {
        if (c == '\'') {
            q += "'\\''";
        } else {
            q += c;
        }
    }
    return q + "'";
}
constexpr const char* kNoInput = " </dev/null";
std::string shellCommand(const std::string& command) { return command; }
// Decodes the wait status that std::system and waitpid give. A process ended by a signal has no
// exit code and is reported as -1.
int exitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
#endif

// The directory that holds this process's scratch directories: made under the system's
// temporary directory with a name no other process has (created exclusively, as mkdtemp
// does), so that two test runs at once, of one checkout or of two, never share a file; and
// removed with everything in it when the process ends.
class ScratchRoot {
public:
    ScratchRoot() {
        std::random_device random;
        const std::filesystem::path parent(testing::TempDir());
        for (int attempt = 0; attempt < 100; ++attempt) {
            char name[64];
            std::snprintf(name, sizeof name, "veltrane-sim-tests-%08x%08x", unsigned(random()), unsigned(random()));
            std::error_code ec;
            // Returns false with no error when the name is already taken, which leads to another
            // attempt; a real error, such as a missing parent, stops the search below.
            if (std::filesystem::create_directory(parent / name, ec)) {
                path_ = parent / name;
                return;
            }
            if (ec) throw std::runtime_error("cannot make a scratch directory in " + parent.string() + ": " + ec.message());
        }
        throw std::runtime_error("cannot make a scratch directory in " + parent.string());
    }
    ~ScratchRoot() {
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would remove the same tree a second time, while the other object was still using it.
    ScratchRoot(const ScratchRoot&) = delete;
    ScratchRoot& operator=(const ScratchRoot&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace

std::filesystem::path scratchDir(const std::string& name) {
    // Made on the first call and destroyed when the process exits normally.
    static const ScratchRoot root;
    // Null when no test is running; the directory then bears the plain name.
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string unique = name;
    if (info) unique += std::string("-") + info->test_suite_name() + "-" + info->name();
    for (char& c : unique) {
        // Names of parameterised tests contain slashes, as in Cases/MalformedScenario, which would
        // otherwise become nested directories.
        if (c == '/') c = '_';
    }
    const auto dir = root.path() / unique;
    // Asking again for the same name within one test empties the directory, so files from the
    // earlier call are lost. Results worth keeping have to be read before that.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

std::map<std::string, std::string> filesUnder(const std::filesystem::path& dir) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        const std::string name = std::filesystem::relative(entry.path(), dir).string();
        // Describes the entry itself and does not follow a link, so links are told apart from what
        // they point to.
        const std::filesystem::file_status status = entry.symlink_status();
        if (std::filesystem::is_symlink(status)) {
            tree[name] = "link to " + std::filesystem::read_symlink(entry.path()).string();
        } else if (std::filesystem::is_directory(status)) {
            tree[name] = "directory";
        } else if (std::filesystem::is_fifo(status)) {
            tree[name] = "named pipe";  // read, it would wait for a writer
        } else {
            // The prefix keeps the kinds distinct: a file whose text is "directory" does not
            // compare equal to a directory.
            tree[name] = "file " + readFile(entry.path());
        }
    }
    return tree;
}

// A file that does not exist reads as an empty string. The waiting functions below rely on this,
// since they may look before the child has created its output. Binary mode keeps line endings as
// written.
std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces earlier content. The parent directory has to exist, because opening a stream does not
// create it.
void writeFile(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string simUnderTest() {
    const char* other = std::getenv("VELTRANE_SIM_UNDER_TEST");
    // A variable that is set but empty counts as unset.
    return other && *other ? other : VELTRANE_SIM_PATH;
}

SimArgv::SimArgv(const std::vector<std::string>& args) : strings_{simUnderTest()} {
    strings_.insert(strings_.end(), args.begin(), args.end());
    // Pointers are taken once the strings are complete: adding another could move them and leave
    // the earlier pointers dangling. The null after them marks the end, as exec-style calls
    // expect.
    for (std::string& s : strings_) pointers_.push_back(s.data());
    pointers_.push_back(nullptr);
}

namespace {

SimResult runWith(const Shell& shell, const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::pair<std::string, std::string>>& environment) {
    const auto dir = scratchDir("run");
    // Output sent to a place of the caller's choosing is not read back, and out stays empty in the
    // result.
    const auto outFile = shell.output.empty() ? dir / "stdout.txt" : std::filesystem::path(shell.output);
    const auto errFile = dir / "stderr.txt";
    // Setup runs in the same shell as the program, so a limit or directory it sets applies to the
    // program too.
    std::string command = shell.setup.empty() ? "" : shell.setup + "; ";
#ifdef _WIN32
    // The quotes around the whole assignment keep the space before && out of the value.
    for (const auto& [name, value] : environment) command += "set \"" + name + "=" + value + "\" && ";
#else
    // An assignment written before a command holds for that command alone.
    for (const auto& [name, value] : environment) command += name + "=" + quoted(value) + " ";
#endif
    command += quoted(program);
    for (const auto& a : args) command += " " + quoted(a);
    // Input comes from the null device unless a file is given, so a program that reads finds the
    // end at once and does not wait on the terminal.
    command += " >" + quoted(outFile.string()) + " 2>" + quoted(errFile.string()) +
               (shell.input.empty() ? kNoInput : " <" + quoted(shell.input));
    const int status = std::system(shellCommand(command).c_str());
    SimResult result;
    result.exitCode = exitCodeOf(status);
    if (shell.output.empty()) result.out = readFile(outFile);
    result.err = readFile(errFile);
    return result;
}

}  // namespace

SimResult runSim(const std::vector<std::string>& args) { return runWith({}, simUnderTest(), args, {}); }

SimResult runSimIn(const Shell& shell, const std::vector<std::string>& args) {
    return runWith(shell, simUnderTest(), args, {});
}

SimResult runSimWith(const std::vector<std::string>& args,
                     const std::vector<std::pair<std::string, std::string>>& environment) {
    return runWith({}, simUnderTest(), args, environment);
}

SimResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::pair<std::string, std::string>>& environment) {
    return runWith({}, program, args, environment);
}

#ifndef _WIN32

namespace {

// Calls `ready` every few milliseconds for up to `seconds` until it is true.
template <class Ready>
bool waitUntil(double seconds, Ready ready) {
    // The steady clock is not affected by changes to the system time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The condition is tested before the deadline, so it counts even if it came true during the
    // last sleep.
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace

BackgroundSim::BackgroundSim(const std::vector<std::string>& args, const Options& options)
    : dir_(scratchDir("background")) {
    const std::string program = simUnderTest();
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argvPointers;
    // Taken after the list is complete, because growth could move the strings; the environment
    // below is handled the same way.
    for (std::string& a : argv) argvPointers.push_back(a.data());
    argvPointers.push_back(nullptr);

    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    for (const auto& [name, value] : options.environment) environment.push_back(name + "=" + value);
    std::vector<char*> environmentPointers;
    for (std::string& e : environment) environmentPointers.push_back(e.data());
    environmentPointers.push_back(nullptr);

    // These actions are carried out in the child, in the order they are added, before the program
    // starts.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int inputPipe[2] = {-1, -1};
    // The child reads from a pipe into which nothing is written, so its read blocks for as long as
    // this side keeps the write end open.
    if (options.waitingInput && ::pipe(inputPipe) == 0) {
        posix_spawn_file_actions_adddup2(&actions, inputPipe[0], 0);
        posix_spawn_file_actions_addclose(&actions, inputPipe[0]);
        // If the child kept its own copy of the write end, it would not see the end of input when
        // this side closes.
        posix_spawn_file_actions_addclose(&actions, inputPipe[1]);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    int outputPipe[2] = {-1, -1};
    const bool intoPipe = options.output != Output::File;
    // With no reader left on the pipe, a write by the child raises SIGPIPE or, if that is ignored,
    // fails with EPIPE.
    if (intoPipe && ::pipe(outputPipe) == 0) {
        posix_spawn_file_actions_adddup2(&actions, outputPipe[1], 1);
        if (options.output == Output::BothIntoClosedPipe) posix_spawn_file_actions_adddup2(&actions, outputPipe[1], 2);
        posix_spawn_file_actions_addclose(&actions, outputPipe[0]);
        posix_spawn_file_actions_addclose(&actions, outputPipe[1]);
        ::close(outputPipe[0]);  // nobody reads
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, (dir_ / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    // Standard error gets its own file unless it shares the closed pipe.
    if (options.output != Output::BothIntoClosedPipe) {
        posix_spawn_file_actions_addopen(&actions, 2, (dir_ / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Zero makes the child the leader of a new group whose number is its own pid. That is what
    // lets a negative pid_ reach it together with its descendants in that group.
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, &attributes, argvPointers.data(), environmentPointers.data()) ==
        0) {
        pid_ = pid;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // This process drops its copies of the ends that belong to the child and keeps just the write
    // end of the input, or -1 if there is no such pipe.
    if (outputPipe[1] >= 0) ::close(outputPipe[1]);
    if (inputPipe[0] >= 0) ::close(inputPipe[0]);
    input_ = inputPipe[1];
    if (pid_ < 0) throw std::runtime_error("cannot start " + program);
}

BackgroundSim::~BackgroundSim() {
    // Ends a child that finish() has not collected, with its whole group, and then waits for it so
    // that no zombie remains.
    if (pid_ > 0) {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (input_ >= 0) ::close(input_);
}

// Reads the whole file again on each poll, so text written in several pieces is still found.
// Standard output has to go to the file; with a pipe there is nothing to find and the wait runs
// out.
bool BackgroundSim::waitForOutput(const std::string& text, double seconds) {
    return waitUntil(seconds, [&] { return readFile(dir_ / "stdout.txt").find(text) != std::string::npos; });
}

// Gives back the last text read whether or not the wanted part appeared, so the caller has to
// check it and can show it on failure.
std::string BackgroundSim::waitForError(const std::string& text, double seconds) {
    std::string err;
    waitUntil(seconds, [&] { return (err = readFile(dir_ / "stderr.txt")).find(text) != std::string::npos; });
    return err;
}

bool BackgroundSim::waitForInputRead(double seconds) {
    // /proc/PID/syscall starts with the call's number and first argument: read(0, ...).
    const auto file = "/proc/" + std::to_string(pid_) + "/syscall";
    // On x86-64 Linux call number 0 is read, and the argument 0x0 is standard input. The file
    // names a call only while the process is blocked, so a match means that it is really waiting.
    return waitUntil(seconds, [&] { return readFile(file).rfind("0 0x0 ", 0) == 0; });
}

void BackgroundSim::signal(int number, bool wholeGroup) { ::kill(wholeGroup ? -pid_ : pid_, number); }

SimResult BackgroundSim::finish() {
    int status = 0;
    // A signal arriving in this process can interrupt the wait, which is then taken up again.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Once collected, the pid may be given to another process, so the destructor must not signal
    // it.
    pid_ = -1;
    SimResult result;
    result.exitCode = exitCodeOf(status);
    // Empty when the output went into a pipe, since no such file was made.
    result.out = readFile(dir_ / "stdout.txt");
    result.err = readFile(dir_ / "stderr.txt");
    return result;
}

#endif

// A line that is not complete JSON makes parse throw, so a trace cut off in the middle of a record
// fails the test. A missing file gives an empty list.
std::vector<nlohmann::json> readTrace(const std::filesystem::path& file) {
    std::vector<nlohmann::json> records;
    std::istringstream in(readFile(file));
    std::string line;
    while (std::getline(in, line)) records.push_back(nlohmann::json::parse(line));
    return records;
}

std::filesystem::path bundledScenario(const std::string& name) {
    return std::filesystem::path(VELTRANE_SOURCE_DIR) / "scenarios" / name;
}

}  // namespace simtest

namespace simtest {

Trace::Trace(std::vector<nlohmann::json> r) : records(std::move(r)) {}

std::vector<std::string> Trace::logs() const {
    std::vector<std::string> out;
    for (const auto& r : records) {
        // The kind of a record is told by which key it has. The conversion to a string throws if
        // the value is of another type.
        if (r.contains("log")) out.push_back(r["log"]);
    }
    return out;
}

std::vector<std::string> Trace::hooks() const {
    std::vector<std::string> out;
    for (const auto& r : records) {
        if (r.contains("hook")) out.push_back(r["hook"]);
    }
    return out;
}

// Returns whole records, so that the caller can look at the other fields stored beside the name.
std::vector<nlohmann::json> Trace::hookRecords(const std::string& eventName) const {
    std::vector<nlohmann::json> out;
    for (const auto& r : records) {
        if (r.contains("hook") && r["hook"] == eventName) out.push_back(r);
    }
    return out;
}

std::vector<nlohmann::json> Trace::frames() const {
    std::vector<nlohmann::json> out;
    for (const auto& r : records) {
        if (r.contains("frame")) out.push_back(r);
    }
    return out;
}

std::vector<std::string> frameTexts(const nlohmann::json& frame) {
    std::vector<std::string> out;
    // The frame has to contain "ops": on a const object this lookup does not add a missing key.
    for (const auto& op : frame["ops"]) {
        // An operation is an array with its kind first; for a text, the string comes next.
        if (op[0] == "text") out.push_back(op[1]);
    }
    return out;
}

int frameLines(const nlohmann::json& frame) {
    int n = 0;
    for (const auto& op : frame["ops"]) n += op[0] == "line";
    return n;
}

// True when the needles occur in this order, with anything in between: a, x, b contains a, b but
// not b, a. A needle listed twice needs two separate matches, and an empty list is found in any
// haystack.
bool inOrder(const std::vector<std::string>& haystack, const std::vector<std::string>& needles) {
    std::size_t next = 0;
    for (const auto& h : haystack) {
        if (next < needles.size() && h == needles[next]) ++next;
    }
    return next == needles.size();
}

}  // namespace simtest
