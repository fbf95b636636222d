#include "command_line.h"

#include <charconv>
#include <cstdlib>
#include <iostream>
#include <regex>
#include <sstream>

#include <CLI/CLI.hpp>

#include "sim/output/output_file.h"
#include "sim/output/terminal.h"
#include "sim/picture/pictures.h"

#ifndef VELTRANE_VERSION
#define VELTRANE_VERSION "unknown"
#endif

namespace sim {

namespace {

constexpr int kUsageStatus = 1;

// The longest one call into the plugin may take unless VELTRANE_PLUGIN_TIMEOUT says
// otherwise: far beyond what a frame of a working plugin needs.
constexpr std::chrono::milliseconds kDefaultCallLimit{5000};
constexpr double kLeastCallLimit = 0.001;
constexpr double kMostCallLimit = 1e6;

// The most frames one scenario may record (trace or pictures) unless --max-frames says
// more: at about 3.4 kB of trace a frame, some 34 MB of trace.
constexpr long long kDefaultMostFrames = 10000;

// The most a coordinate may be off and still be taken as the expected one: far more than two
// compilers' arithmetic ever differs by.
constexpr double kMostTolerance = 1000.0;

// Usage mistakes that the option parser lets through; empty when there are none.
std::string usageProblem(const Options& o, bool pluginGiven) {
    if (o.mostFrames < 1) return "--max-frames: " + std::to_string(o.mostFrames) + " is not a positive number";
    if (pluginGiven && o.plugin.empty()) return "--plugin: the path is empty";
    if (o.trace && o.trace->empty()) return "--trace: the path is empty";
    if (o.out && o.out->empty()) return "--out: the path is empty";
    if (o.expect && o.expect->empty()) return "--expect: the path is empty";
    if (!o.expect && o.tolerance != 0.0) return "--tolerance: applies only to a play compared with --expect";
    if (!(o.tolerance >= 0.0 && o.tolerance <= kMostTolerance)) {
        return "--tolerance: expected pixels from 0 to " + std::to_string(int(kMostTolerance));
    }
    // An option given without its value would take the next option as a path.
    const std::pair<const char*, const std::string*> paths[] = {
        {"--plugin", pluginGiven ? &o.plugin : nullptr}, {"--trace", o.trace ? &*o.trace : nullptr},
        {"--out", o.out ? &*o.out : nullptr}, {"--expect", o.expect ? &*o.expect : nullptr}};
    for (const auto& [option, path] : paths) {
        if (path && path->size() > 1 && path->front() == '-') {
            return std::string(option) + ": expects a path, not the option " + terminalSafe(*path) +
                   " (a file whose name starts with '-' is written ./" + terminalSafe(*path) + ")";
        }
    }
    int standardInput = o.expect && *o.expect == "-";
    for (const std::string& s : o.scenarios) {
        if (s.empty()) return "a scenario's path is empty";
        standardInput += s == "-";
    }
    if (standardInput > 1) return "standard input ('-') can be read only once";
    if (o.out && !picturesAvailable()) {
        return "--out: this build cannot draw pictures (it was built without cairo); --trace still records every frame";
    }
    return {};
}

int usageError(const std::string& problem) {
    std::cerr << "veltrane-sim: " << problem << '\n';
    return kUsageStatus;
}

}  // namespace

std::optional<std::chrono::milliseconds> callLimitFrom(const char* text, std::string& problem) {
    if (!text || !*text) return kDefaultCallLimit;
    // Digits, with a fraction after a point: no sign, exponent, hexadecimal or space.
    static const std::regex kPlainDecimal(R"([0-9]+(\.[0-9]+)?|\.[0-9]+)");
    const std::string_view value(text);
    double seconds = 0.0;
    const bool plain = std::regex_match(text, kPlainDecimal) &&
                       std::from_chars(value.data(), value.data() + value.size(), seconds).ec == std::errc();
    if (!plain || seconds < kLeastCallLimit || seconds > kMostCallLimit) {
        problem = "VELTRANE_PLUGIN_TIMEOUT: '" + terminalSafe(value) +
                  "' is not a number of seconds from 0.001 to 1000000 (plain decimals, such as 5 or 0.25)";
        return std::nullopt;
    }
    return std::chrono::milliseconds(std::llround(seconds * 1000.0));
}

CommandLine readCommandLine(int argc, char** argv) {
    CLI::App app{"Plays scripted breakout matches against the Veltrane plugin library and records what it "
                 "logs and draws.",
                 "veltrane-sim"};
    app.footer("The environment variable VELTRANE_PLUGIN_TIMEOUT sets the seconds one call into the plugin may take\n"
               "before the plugin is taken to have stopped responding (default 5). Exit statuses: 0 done, 1 usage\n"
               "or output, 2 scenario, 3 plugin library, 4 the plugin failed while playing, 5 the play differs from\n"
               "the trace of --expect, 128+n stopped by signal n.");
    CommandLine line;
    Options& o = line.options;
    o.mostFrames = kDefaultMostFrames;
    o.pictureWorkers = defaultPictureWorkers();
    app.set_version_flag("--version", std::string("veltrane-sim ") + VELTRANE_VERSION);
    app.add_option("--plugin", o.plugin, "The plugin library to load (default: the one beside this program)")
        ->type_name("PATH");
    app.add_option("--trace", o.trace, "Write the trace as JSON Lines to FILE, or to standard output for '-'")
        ->type_name("FILE");
    app.add_option("--out", o.out, "Draw the captured frames, a contact sheet and an animation in DIR (created if missing)")
        ->type_name("DIR");
    app.add_option("--expect", o.expect,
                   "Compare the play with an earlier trace FILE (as --trace writes it); exit with 5 if they differ")
        ->type_name("FILE");
    app.add_option("--tolerance", o.tolerance,
                   "How many pixels a coordinate may differ from --expect's and still be equal (default 0)")
        ->type_name("PX");
    app.add_option("--jobs", o.pictureWorkers, "Threads that draw the pictures of --out (default: one per core)")
        ->type_name("N")
        ->check(CLI::Range(1, 64));
    app.add_option("--max-frames", o.mostFrames,
                   "The most frames one scenario may capture into the trace or pictures (default 10000)")
        ->type_name("N");
    app.add_option("scenario", o.scenarios, "Scenario files, played in turn; '-' reads one from standard input")
        ->required()
        ->type_name("FILE");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) {
            // --help and --version, on standard output as the parser writes them.
            app.exit(e, std::cout, std::cerr);
            line.exit = 0;
            return line;
        }
        // The parser's messages quote the arguments: shown with their control characters
        // escaped, line by line, in the program's own voice.
        std::istringstream lines(e.what());
        for (std::string text; std::getline(lines, text);) std::cerr << "veltrane-sim: " << terminalSafe(text) << '\n';
        std::cerr << "veltrane-sim: run with --help for the options\n";
        line.exit = kUsageStatus;
        return line;
    }
    // A trace through /dev/stdout, or /dev/fd/1, is a trace to standard output.
    if (o.trace && *o.trace != "-" && isStandardOutput(*o.trace)) o.trace = "-";
    if (const std::string problem = usageProblem(o, app.count("--plugin") > 0); !problem.empty()) {
        line.exit = usageError(problem);
        return line;
    }
    std::string problem;
    const std::optional<std::chrono::milliseconds> limit = callLimitFrom(std::getenv("VELTRANE_PLUGIN_TIMEOUT"), problem);
    if (!limit) {
        line.exit = usageError(problem);
        return line;
    }
    o.callLimit = *limit;
    if (app.count("--plugin") == 0) o.plugin.clear();
    return line;
}

}  // namespace sim
