// Runs the built simulator as a person would, and reads what it left behind.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace simtest {

struct SimResult {
    int exitCode = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

// The program the tests run: the one built beside them, or the one VELTRANE_SIM_UNDER_TEST
// names (a sanitized build).
std::string simUnderTest();

// The program under test with these arguments, as exec and posix_spawn take them: `data()`
// points at the arguments, the program first and a null pointer last.
class SimArgv {
public:
    explicit SimArgv(const std::vector<std::string>& args);
    char* const* data() { return pointers_.data(); }
    const char* program() const { return strings_.front().c_str(); }

private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;
};

// Runs veltrane-sim with these arguments (each quoted for the shell). The program is the
// one built beside the tests, or the one VELTRANE_SIM_UNDER_TEST names (a sanitized build).
SimResult runSim(const std::vector<std::string>& args);

// How the shell starts the program: commands before it (`ulimit -f 8`), and where its
// standard input comes from and its standard output goes (a file, or empty for the usual).
struct Shell {
    std::string setup;
    std::string input;
    std::string output;
};
SimResult runSimIn(const Shell& shell, const std::vector<std::string>& args);
// Runs veltrane-sim with these environment variables ({"NAME", "value"}) set for it alone.
SimResult runSimWith(const std::vector<std::string>& args,
                     const std::vector<std::pair<std::string, std::string>>& environment);
// Runs `program` with these arguments and, when given, these environment variables
// ({"NAME", "value"}) set for it alone.
SimResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::pair<std::string, std::string>>& environment = {});

#ifndef _WIN32
// The program started in the background, in a process group of its own, for tests that
// interrupt it. Its standard output and error go to files, or its standard output (or both)
// into a pipe that nobody reads.
class BackgroundSim {
public:
    enum class Output { File, ClosedPipe, BothIntoClosedPipe };
    struct Options {
        std::vector<std::pair<std::string, std::string>> environment;
        Output output = Output::File;
        bool waitingInput = false;  // standard input: a pipe that stays open and empty
    };
    BackgroundSim(const std::vector<std::string>& args, const Options& options);
    ~BackgroundSim();  // kills the program if it still runs
    BackgroundSim(const BackgroundSim&) = delete;
    BackgroundSim& operator=(const BackgroundSim&) = delete;

    // Waits up to `seconds` for its standard output to hold `text`.
    bool waitForOutput(const std::string& text, double seconds);
    // Waits up to `seconds` for its standard error to hold `text`; what it holds by then.
    std::string waitForError(const std::string& text, double seconds);
    // Waits up to `seconds` for it to wait in a read of its standard input.
    bool waitForInputRead(double seconds);
    // Sends the signal to the program, or to its whole group as a terminal's Ctrl-C does.
    void signal(int number, bool wholeGroup = false);
    // Waits for it to end: the exit status (-1 for a death by a signal) and what it wrote.
    SimResult finish();
    int pid() const { return pid_; }

private:
    std::filesystem::path dir_;
    int pid_ = -1;
    int input_ = -1;  // the writing end of its standard input
};
#endif

// A fresh, empty directory for one test, named after it, in a directory of this process's own
// that is removed when the process ends: two test runs at once never share one.
std::filesystem::path scratchDir(const std::string& name);

std::string readFile(const std::filesystem::path& file);
// Everything under `dir`, hidden files and links too, by path relative to it: a file's bytes,
// "directory", "named pipe", or where a link points. Two calls compare equal when nothing
// under `dir` changed.
std::map<std::string, std::string> filesUnder(const std::filesystem::path& dir);
void writeFile(const std::filesystem::path& file, const std::string& text);

// Every line of a JSON Lines file, parsed.
std::vector<nlohmann::json> readTrace(const std::filesystem::path& file);

std::filesystem::path bundledScenario(const std::string& name);

}  // namespace simtest

namespace simtest {

// Views of a parsed trace.
struct Trace {
    explicit Trace(std::vector<nlohmann::json> records);

    std::vector<std::string> logs() const;
    std::vector<std::string> hooks() const;  // event names, in firing order
    std::vector<nlohmann::json> hookRecords(const std::string& eventName) const;
    std::vector<nlohmann::json> frames() const;

    std::vector<nlohmann::json> records;
};

// The text of every "text" op of a frame, in drawing order.
std::vector<std::string> frameTexts(const nlohmann::json& frame);
// How many "line" ops a frame has.
int frameLines(const nlohmann::json& frame);
// Whether `needles` occur in `haystack` in this order (not necessarily next to each other).
bool inOrder(const std::vector<std::string>& haystack, const std::vector<std::string>& needles);

}  // namespace simtest
