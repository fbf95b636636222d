// veltrane-sim: plays scripted breakout matches against the plugin library, as the game's
// host would, and records what the plugin logs and draws.
//
// Nothing is written before every input has been read and checked and the plugin has been
// loaded once; every output is put in place only when complete, and a run that fails
// leaves the earlier outputs as they were.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "sim/harness/isolated_play.h"
#include "sim/harness/plugin_call.h"
#include "sim/input/json_document.h"
#include "sim/input/library_file.h"
#include "sim/memory_reserve.h"
#include "sim/output/output_file.h"
#include "sim/picture/pictures.h"
#include "sim/input/plugin_loader.h"
#include "sim/match/runner.h"
#include "sim/input/scenario.h"
#include "sim/output/staged_directory.h"
#include "sim/output/terminal.h"
#include "sim/output/trace.h"

#ifndef VELTRANE_VERSION
#define VELTRANE_VERSION "unknown"
#endif

namespace {

// Exit statuses that scripts rely on.
constexpr int kExitFailure = 1;         // usage, or output that cannot be written
constexpr int kExitBadScenario = 2;
constexpr int kExitBadPlugin = 3;
constexpr int kExitPluginFailed = 4;    // the plugin crashed, threw, exited or stopped responding

// The longest one call into the plugin may take, in seconds, unless VELTRANE_PLUGIN_TIMEOUT
// says otherwise: far beyond what a frame of a working plugin needs.
constexpr double kDefaultCallLimit = 5.0;
constexpr double kMostCallLimit = 1e6;

// Kept aside for unwinding and a message when memory runs out: the largest scenario's
// document needs a few megabytes to be taken apart.
constexpr std::size_t kMemoryAside = 16 * 1024 * 1024;

// The most frames one scenario may record (trace or pictures) unless --max-frames says
// more: at about 3.4 kB of trace a frame, some 34 MB of trace.
constexpr long long kDefaultMostFrames = 10000;

int fail(const std::string& message, int status) {
    std::cerr << "veltrane-sim: " << message << '\n';
    return status;
}

int stopped(int signal) {
    std::cerr << "veltrane-sim: stopped by " << sim::signalName(signal) << "; nothing was written\n";
    return sim::stoppedStatus(signal);
}

// The limit on one call into the plugin; empty `problem` when the environment's value is good.
std::chrono::milliseconds callLimit(std::string& problem) {
    const char* text = std::getenv("VELTRANE_PLUGIN_TIMEOUT");
    double seconds = kDefaultCallLimit;
    if (text && *text) {
        char* end = nullptr;
        seconds = std::strtod(text, &end);
        if (*end != '\0' || !std::isfinite(seconds) || seconds <= 0.0 || seconds > kMostCallLimit) {
            problem = std::string("VELTRANE_PLUGIN_TIMEOUT: '") + sim::printable(text) +
                      "' is not a number of seconds above 0 and up to 1000000";
        }
    }
    return std::chrono::milliseconds(std::llround(seconds * 1000.0));
}

// The console lines of the library's first load, sent to this process as they are logged:
// they are shown only if the plugin fails then.
class LinesSent : public sim::FrameSink {
public:
    void log(double, const std::string& line) override { sim::sendToWatcher(line); }
};

// Sends the console lines out as soon as each is logged, so that the lines logged before
// the plugin fails are on standard output whatever becomes of the play.
class LinesOut : public sim::FrameSink {
public:
    explicit LinesOut(std::ostream& out) : out_(out) {}
    void log(double, const std::string&) override { out_.flush(); }

private:
    std::ostream& out_;
};

// The files that --out writes: an earlier call's files of these names are replaced, or
// removed when this call does not write them again. Frames are numbered with five digits
// at least, without a leading zero past five ("frame-00042.png", "frame-123456.png"); any
// other name ("frame-7.png", "animation.gif") is a user's and stays.
bool isPictureFile(const std::string& name) {
    static const std::regex kNames(R"(frame-(\d{5}|[1-9]\d{5,})\.png|sheet\.png|animation\.webp|replay\.html)");
    return std::regex_match(name, kNames);
}

// What the options ask for.
struct Options {
    std::string plugin;
    std::optional<std::string> trace;
    std::optional<std::string> out;
    long long mostFrames = kDefaultMostFrames;
    int pictureWorkers = sim::defaultPictureWorkers();
    std::vector<std::string> scenarios;
};

// Usage mistakes that the option parser lets through; empty when there are none.
std::string usageProblem(const Options& o, bool pluginGiven) {
    if (o.mostFrames < 1) return "--max-frames: " + std::to_string(o.mostFrames) + " is not a positive number";
    if (pluginGiven && o.plugin.empty()) return "--plugin: the path is empty";
    if (o.trace && o.trace->empty()) return "--trace: the path is empty";
    if (o.out && o.out->empty()) return "--out: the path is empty";
    // An option given without its value would take the next option as a path.
    const std::pair<const char*, const std::string*> paths[] = {
        {"--plugin", pluginGiven ? &o.plugin : nullptr}, {"--trace", o.trace ? &*o.trace : nullptr},
        {"--out", o.out ? &*o.out : nullptr}};
    for (const auto& [option, path] : paths) {
        if (path && path->size() > 1 && path->front() == '-') {
            return std::string(option) + ": expects a path, not the option " + sim::terminalSafe(*path) +
                   " (a file whose name starts with '-' is written ./" + sim::terminalSafe(*path) + ")";
        }
    }
    int standardInput = 0;
    for (const std::string& s : o.scenarios) {
        if (s.empty()) return "a scenario's path is empty";
        standardInput += s == "-";
    }
    if (standardInput > 1) return "standard input ('-') can be read only once";
    if (o.out && !sim::picturesAvailable()) {
        return "--out: this build cannot draw pictures (it was built without cairo); --trace still records every frame";
    }
    return {};
}

// An output that would replace one of the inputs, a file the program runs from, or one of
// the pictures.
std::string overwritesAnInput(const Options& o, const std::filesystem::path& plugin) {
    if (!o.trace || *o.trace == "-") return {};
    const std::string trace = "--trace " + sim::terminalSafe(*o.trace);
    for (const std::string& s : o.scenarios) {
        if (s != "-" && sim::sameFile(*o.trace, s)) return trace + ": is the scenario " + sim::terminalSafe(s);
    }
    if (sim::sameFile(*o.trace, plugin)) return trace + ": is the plugin library";
    for (const std::filesystem::path& file : sim::programFiles()) {
        if (sim::sameFile(*o.trace, file)) {
            return trace + ": is a file this program runs from, " + sim::terminalSafe(file.string());
        }
    }
    // With several scenarios, each one's pictures go into a directory of its own in --out.
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::absolute(*o.trace, ec).lexically_normal();
    const std::filesystem::path dir = file.parent_path();
    if (o.out && !ec && isPictureFile(file.filename().string()) &&
        sim::samePlace(o.scenarios.size() > 1 ? dir.parent_path() : dir, *o.out)) {
        return trace + ": is one of the pictures that --out " + sim::terminalSafe(*o.out) + " writes";
    }
    return {};
}

int run(int argc, char** argv) {
#ifdef _WIN32
    // Console lines and a trace on standard output end in "\n" on every system, so that the
    // output of a run is the same bytes wherever it ran.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    sim::reportOversizedWrites();
    sim::keepMemoryAside(kMemoryAside);
    CLI::App app{"Plays scripted breakout matches against the Veltrane plugin library and records what it "
                 "logs and draws.",
                 "veltrane-sim"};
    app.footer("The environment variable VELTRANE_PLUGIN_TIMEOUT sets the seconds one call into the plugin may take\n"
               "before the plugin is taken to have stopped responding (default 5). Exit statuses: 0 done, 1 usage\n"
               "or output, 2 scenario, 3 plugin library, 4 the plugin failed while playing, 128+n stopped by signal n.");
    Options o;
    app.set_version_flag("--version", std::string("veltrane-sim ") + VELTRANE_VERSION);
    app.add_option("--plugin", o.plugin, "The plugin library to load (default: the one beside this program)")
        ->type_name("PATH");
    app.add_option("--trace", o.trace, "Write the trace as JSON Lines to FILE, or to standard output for '-'")
        ->type_name("FILE");
    app.add_option("--out", o.out, "Draw the captured frames, a contact sheet and an animation in DIR (created if missing)")
        ->type_name("DIR");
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
        // The parser's messages quote the arguments: shown with their control characters
        // escaped, line by line.
        std::ostringstream message;
        const int status = app.exit(e, std::cout, message);
        std::istringstream lines(message.str());
        for (std::string line; std::getline(lines, line);) std::cerr << sim::terminalSafe(line) << '\n';
        return status == 0 ? 0 : kExitFailure;
    }
    // A trace through /dev/stdout, or /dev/fd/1, is a trace to standard output.
    if (o.trace && *o.trace != "-" && sim::isStandardOutput(*o.trace)) o.trace = "-";
    if (const std::string problem = usageProblem(o, app.count("--plugin") > 0); !problem.empty()) {
        return fail(problem, kExitFailure);
    }
    const bool recording = o.trace || o.out;

    // Every scenario is read and checked before the plugin is touched.
    std::vector<sim::Scenario> scenarios;
    try {
        for (const std::string& path : o.scenarios) scenarios.push_back(sim::loadScenario(path));
    } catch (const sim::ScenarioError& e) {
        return fail(e.what(), kExitBadScenario);
    }
    for (const sim::Scenario& s : scenarios) {
        const long long frames = s.capturedFrames();
        if (recording && frames > o.mostFrames) {
            std::ostringstream message;
            message << sim::printable(s.origin) << ": captures " << frames << " frames (" << s.fps << " a second for "
                    << s.duration << " s), more than the " << o.mostFrames
                    << " allowed; capture fewer with \"capture\": {\"every\": n}, or ask for them with --max-frames "
                    << frames;
            return fail(message.str(), kExitBadScenario);
        }
    }

    // The plugin is loaded once before anything is written: the hooks it registers are the
    // names a scenario's hook events may use. Like every play, this runs apart from this
    // process, which reports what the plugin did wrong.
    std::string limitProblem;
    sim::PlaySettings settings{callLimit(limitProblem), {}};
    if (!limitProblem.empty()) return fail(limitProblem, kExitFailure);
    for (const sim::Scenario& s : scenarios) settings.scenarios.push_back(sim::printable(s.origin));
    const std::filesystem::path plugin = app.count("--plugin") ? std::filesystem::path(o.plugin) : sim::defaultPluginPath();
    const sim::PlayOutcome loaded = sim::playIsolated(
        [&]() -> sim::PlayReport {
            try {
                LinesSent lines;
                return {0, sim::pluginHooks(scenarios.front(), plugin, &lines)};
            } catch (const sim::PluginLoadError& e) {
                return {kExitBadPlugin, {e.what()}};
            } catch (const std::bad_alloc&) {
                return {kExitFailure, {"out of memory"}};
            }
        },
        settings);
    if (loaded.end == sim::PlayOutcome::End::Stopped) return stopped(loaded.signal);
    if (loaded.end == sim::PlayOutcome::End::PluginFailed) {
        // What it logged before it failed is shown, as in a play.
        for (const std::string& line : loaded.sent) std::cout << line << '\n';
        std::cout.flush();
        return fail(loaded.failure, kExitPluginFailed);
    }
    if (loaded.report.status != 0) return fail(loaded.report.texts.front(), loaded.report.status);
    try {
        for (const sim::Scenario& s : scenarios) sim::checkHookNames(s, loaded.report.texts);
    } catch (const sim::ScenarioError& e) {
        return fail(e.what(), kExitBadScenario);
    }
    if (const std::string problem = overwritesAnInput(o, plugin); !problem.empty()) return fail(problem, kExitFailure);

    const bool traceToStdout = o.trace && *o.trace == "-";
    sim::holdStopSignals();
    // The picture directory is made first, so that a trace may be written into it; the trace
    // file goes first at the end, so that a picture directory this call made and could not
    // fill is left empty and removed. Both are this process's: the play only writes into them.
    std::unique_ptr<sim::StagedDirectory> outDir;
    std::unique_ptr<sim::OutputFile> traceFile;
    try {
        if (o.out) outDir = std::make_unique<sim::StagedDirectory>(*o.out);
        if (o.trace && !traceToStdout) traceFile = std::make_unique<sim::OutputFile>(*o.trace);
    } catch (const sim::OutputError& e) {
        return fail(e.what(), kExitFailure);
    }

    // The play: every scenario in turn, into the outputs made ready above. It says what
    // went wrong with them, or where the pictures went.
    auto play = [&]() -> sim::PlayReport {
        sim::Progress progress;
        sim::SinkList sinks;
        sim::StandardOutput standardOutput;
        // With the trace on standard output, the console lines are in it and not printed again.
        sim::ConsoleEcho echo(standardOutput.stream(), progress);
        if (!traceToStdout) sinks.add(echo);
        std::ostringstream pictureNotes;
        std::unique_ptr<sim::PictureSink> pictures;
        sim::TraceWriter trace(traceFile ? traceFile->stream() : standardOutput.stream());
        LinesOut linesOut(standardOutput.stream());
        try {
            if (outDir) {
                pictures = sim::makePictureWriter(outDir->staging(), scenarios, pictureNotes,
                                                  {o.pictureWorkers, &progress});
                sinks.add(*pictures);
            }
            if (o.trace) sinks.add(trace);
            sinks.add(linesOut);
            for (std::size_t i = 0; i < scenarios.size(); ++i) {
                sim::noteScenario(int(i));
                sim::runScenario(scenarios[i], plugin, sinks, &progress);
                if (sinks.failed()) break;
            }
        } catch (const sim::OutputError& e) {
            return {kExitFailure, {e.what()}};
        } catch (const sim::PluginLoadError& e) {
            progress.clear();
            return {kExitBadPlugin, {e.what()}};
        } catch (const std::bad_alloc&) {
            progress.clear();
            return {kExitFailure, {"out of memory while playing the scenarios; nothing was written"}};
        }
        std::vector<std::string> problems;
        if (std::string problem = standardOutput.finish(); !problem.empty()) problems.push_back(std::move(problem));
        if (traceFile) traceFile->stream().flush();
        if (traceFile && traceFile->failed()) problems.push_back(traceFile->commit());
        if (pictures && !pictures->failure().empty()) problems.push_back(outDir->shown(pictures->failure()));
        if (!problems.empty()) return {kExitFailure, std::move(problems)};
        return {0, {pictureNotes.str()}};
    };
    const sim::PlayOutcome played = sim::playIsolated(play, settings);
    if (played.end == sim::PlayOutcome::End::Stopped) return stopped(played.signal);
    if (played.end == sim::PlayOutcome::End::PluginFailed) return fail(played.failure, kExitPluginFailed);
    if (played.report.status != 0) {
        for (const std::string& problem : played.report.texts) fail(problem, played.report.status);
        return played.report.status;
    }
    if (const int signal = sim::stopSignal()) return stopped(signal);

    // The outputs are put in place only when all of them are complete: a call that fails
    // leaves the earlier ones as they were.
    // A trace that cannot be put in place after the pictures were takes them out again.
    std::vector<std::string> problems;
    if (outDir) {
        if (std::string problem = outDir->commit(isPictureFile); !problem.empty()) problems.push_back(outDir->shown(problem));
    }
    if (problems.empty() && traceFile) {
        if (std::string problem = traceFile->commit(); !problem.empty()) {
            problems.push_back(std::move(problem));
            if (outDir) {
                if (std::string undone = outDir->rollback(); !undone.empty()) problems.push_back(outDir->shown(undone));
            }
        }
    }
    for (const std::string& problem : problems) fail(problem, kExitFailure);
    if (!problems.empty()) return kExitFailure;
    if (outDir) std::cerr << outDir->shown(played.report.texts.front());
    if (traceFile) std::cerr << "veltrane-sim: trace written to " << sim::terminalSafe(*o.trace) << '\n';
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    sim::catchStopSignals();
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        return fail("out of memory", kExitFailure);
    }
}
