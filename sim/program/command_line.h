// What the command line and the environment ask for: the options, checked as far as they can
// be before any file is read.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct Options {
    std::string plugin;  // empty: the library beside the program
    std::optional<std::string> trace;
    std::optional<std::string> out;
    // An earlier trace that the play is compared with, and how far a coordinate may move.
    std::optional<std::string> expect;
    double tolerance = 0.0;
    long long mostFrames = 0;
    int pictureWorkers = 1;
    std::vector<std::string> scenarios;
    // The longest one call into the plugin may take (VELTRANE_PLUGIN_TIMEOUT).
    std::chrono::milliseconds callLimit{};

    bool traceToStandardOutput() const { return trace && *trace == "-"; }
    bool recording() const { return trace || out || expect; }
};

struct CommandLine {
    Options options;
    // Set when the program is to end at once with this status (--help, --version, a usage
    // error); the message has been printed, every line of an error after "veltrane-sim: ".
    std::optional<int> exit;
};

CommandLine readCommandLine(int argc, char** argv);

// The limit on one call that VELTRANE_PLUGIN_TIMEOUT's value `text` sets (null: the
// default), or empty with `problem` set. Plain decimal seconds from 0.001 to 1000000.
std::optional<std::chrono::milliseconds> callLimitFrom(const char* text, std::string& problem);

}  // namespace sim
