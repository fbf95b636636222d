// veltrane-sim: plays scripted breakout matches against the plugin library, as the game's
// host would, and records what the plugin logs and draws.
//
// The story of a call: read the options, read and check the scenarios, learn the functions
// the plugin hooks, play in a process of its own while this one writes what the play sends,
// and put the outputs in place. Nothing is written before every input has been checked and
// the plugin has been loaded once; every output is put in place only when complete, and a
// call that fails leaves the earlier outputs as they were.
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>
#endif

#include "command_line.h"
#include "run_outputs.h"
#include "sim/door/library_file.h"
#include "sim/door/plugin_loader.h"
#include "sim/harness/isolated_play.h"
#include "sim/harness/memory_reserve.h"
#include "sim/harness/play_child.h"
#include "sim/harness/play_process.h"
#include "sim/input/input_file.h"
#include "sim/match/scenario.h"
#include "sim/output/stop_signals.h"
#include "sim/output/terminal.h"
#include "sim/picture/side_by_side.h"
#include "trace_compare.h"

namespace {

// Exit statuses that scripts rely on.
constexpr int kExitFailure = 1;  // usage, or output that cannot be written
constexpr int kExitBadScenario = 2;
constexpr int kExitPluginFailed = 4;  // the plugin crashed, threw, exited or stopped responding
constexpr int kExitDiffers = 5;       // the play differs from the trace of --expect

// The largest trace --expect reads: many times the default limit of frames.
constexpr std::size_t kMostExpectedBytes = std::size_t(1) << 30;

// Kept aside for unwinding and a message when memory runs out: the largest scenario's
// document needs a few megabytes to be taken apart.
constexpr std::size_t kMemoryAside = 16 * 1024 * 1024;

int fail(const std::string& message, int status) {
    std::cerr << "veltrane-sim: " << message << '\n';
    return status;
}

#ifndef _WIN32
// Standard input, output and error that are closed are opened on /dev/null before anything
// else is opened: no file of the run, and no descriptor of the play, takes their numbers.
bool reserveStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        const int null = ::open("/dev/null", O_RDWR);
        if (null != fd) return false;
    }
    return true;
}
#endif

int stopped(int signal) {
    std::cerr << "veltrane-sim: stopped by " << sim::signalName(signal) << "; nothing was written\n";
    return sim::stoppedStatus(signal);
}

// A scenario's file as read, and as checked.
struct Scenarios {
    std::vector<sim::ScenarioFile> files;
    std::vector<sim::Scenario> checked;
};

// Every scenario read and checked, before the plugin is touched; the status to end with when
// one cannot be played.
int readScenarios(const sim::Options& o, Scenarios& scenarios) {
    try {
        for (const std::string& path : o.scenarios) {
            scenarios.files.push_back(sim::readScenarioFile(path));
            scenarios.checked.push_back(sim::parseScenario(scenarios.files.back()));
        }
    } catch (const sim::ScenarioError& e) {
        return fail(e.what(), kExitBadScenario);
    }
    for (const sim::Scenario& s : scenarios.checked) {
        const long long frames = s.capturedFrames();
        if (o.recording() && frames > o.mostFrames) {
            std::ostringstream message;
            message.imbue(std::locale::classic());
            message << sim::printable(s.origin) << ": captures " << frames << " frames (" << s.fps << " a second for "
                    << s.duration << " s), more than the " << o.mostFrames
                    << " allowed; capture fewer with \"capture\": {\"every\": n}, or ask for them with --max-frames "
                    << frames;
            return fail(message.str(), kExitBadScenario);
        }
    }
    return 0;
}

// The trace of --expect, read and checked before the plugin is touched.
int readExpected(const sim::Options& o, std::optional<sim::ExpectedTrace>& expected) {
    if (!o.expect) return 0;
    try {
        auto text = std::make_shared<const sim::InputBytes>(sim::mapInputFile(*o.expect, kMostExpectedBytes));
        const std::string_view view = text->view();
        expected = sim::parseExpectedTrace(view, std::move(text), *o.expect);
    } catch (const sim::InputError& e) {
        return fail("--expect " + sim::terminalSafe(e.what()), kExitFailure);
    } catch (const sim::TraceError& e) {
        return fail(std::string("--expect ") + e.what(), kExitFailure);
    }
    return 0;
}

// The verdict of --expect, after the outputs are in place; `drawn`: the first frame that
// differs is in the directory of --out.
int compared(const sim::Options& o, sim::TraceComparison& comparison, bool drawn) {
    if (comparison.equal()) {
        std::cerr << "veltrane-sim: the play matches " << sim::terminalSafe(*o.expect) << " ("
                  << comparison.comparedRecords() << " records)\n";
        return 0;
    }
    for (const std::string& line : sim::describeDifferences(comparison, *o.expect)) fail(line, kExitDiffers);
    if (drawn) {
        const std::filesystem::path file = std::filesystem::path(*o.out) / sim::kSideBySideName;
        std::cerr << "veltrane-sim: frame " << comparison.firstDifferingFrame()->n << " as expected and as played: "
                  << sim::terminalSafe(file.string()) << '\n';
    }
    return kExitDiffers;
}

// The console lines of the library's first load: shown only if the plugin fails then.
class LinesKept : public sim::FrameSink {
public:
    void log(double, const std::string& line) override { lines.push_back(line); }
    std::vector<std::string> lines;
};

// The plugin is loaded once before anything is written: the hooks it registers are the names
// a scenario's hook events may use. The play process does this first, and waits.
int learnHooks(const Scenarios& scenarios, sim::IsolatedPlay& play) {
    LinesKept lines;
    const sim::PlayOutcome loaded = play.learnHooks(lines);
    if (loaded.end == sim::PlayOutcome::End::Stopped) return stopped(loaded.signal);
    if (loaded.end == sim::PlayOutcome::End::PluginFailed) {
        // What it logged before it failed is shown, as in a play.
        for (const std::string& line : lines.lines) std::cout << line << '\n';
        std::cout.flush();
        return fail(loaded.failure, kExitPluginFailed);
    }
    if (loaded.report.status != 0) return fail(loaded.report.texts.front(), loaded.report.status);
    try {
        for (const sim::Scenario& s : scenarios.checked) sim::checkHookNames(s, loaded.report.texts);
    } catch (const sim::ScenarioError& e) {
        return fail(e.what(), kExitBadScenario);
    }
    return 0;
}

// Lets the play go on, every scenario in turn, into the outputs, and puts them in place.
int playAndWrite(const sim::Options& o, const Scenarios& scenarios, sim::IsolatedPlay& play,
                 const std::optional<sim::ExpectedTrace>& expected) {
    std::unique_ptr<sim::RunOutputs> outputs;
    try {
        outputs = std::make_unique<sim::RunOutputs>(o, scenarios.checked);
    } catch (const sim::OutputError& e) {
        return fail(e.what(), kExitFailure);
    }
    std::optional<sim::TraceComparison> comparison;
    sim::SinkList sinks;
    sinks.add(outputs->sinks());
    // After the outputs, so that a frame the trace has formatted is compared as it was written.
    if (expected) sinks.add(comparison.emplace(*expected, o.tolerance, outputs->traceLines()));
    const sim::PlayOutcome played = play.play(sinks, &outputs->progress());
    // A failure or a stop is told on a line of its own, never after a progress line.
    sim::Progress& progress = outputs->progress();
    if (played.end == sim::PlayOutcome::End::Stopped) return progress.clear(), stopped(played.signal);
    if (played.end == sim::PlayOutcome::End::PluginFailed) return progress.clear(), fail(played.failure, kExitPluginFailed);
    if (played.report.status != 0) {
        progress.clear();
        for (const std::string& problem : played.report.texts) fail(problem, played.report.status);
        return played.report.status;
    }
    bool drawn = false;
    if (comparison) {
        comparison->finish();
        const auto& frame = comparison->firstDifferingFrame();
        if (frame && outputs->pictureDirectory()) {
            const std::string problem = sim::drawSideBySide(frame->n, frame->expected, frame->played, frame->scene,
                                                            *outputs->pictureDirectory() / sim::kSideBySideName);
            if (!problem.empty()) return fail(problem, kExitFailure);
            drawn = true;
        }
    }
    std::vector<std::string> problems = outputs->problems();
    if (problems.empty()) {
        if (const int signal = sim::stopSignal()) return progress.clear(), stopped(signal);
        // A standard error whose reader has gone fails the run before anything is put in
        // place, as standard output does; there is no one to tell why.
        if (sim::standardErrorLost()) return kExitFailure;
        problems = outputs->putInPlace();
    }
    if (!problems.empty()) {
        progress.clear();
        // A stop that ended the wait for another call's files to be put in place.
        if (const int signal = sim::stopSignal()) return stopped(signal);
        for (const std::string& problem : problems) fail(problem, kExitFailure);
        return kExitFailure;
    }
    if (const int signal = sim::stopSignal()) {
        std::cerr << "veltrane-sim: " << sim::signalName(signal)
                  << " came while the outputs were put in place; they were finished\n";
    }
    std::cerr << outputs->notes();
    return comparison ? compared(o, *comparison, drawn) : 0;
}

int run(int argc, char** argv) {
#ifdef _WIN32
    // Console lines and a trace on standard output end in "\n" on every system, so that the
    // output of a run is the same bytes wherever it ran.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    sim::reportOversizedWrites();
    sim::keepMemoryAside(kMemoryAside);
    const sim::CommandLine line = sim::readCommandLine(argc, argv);
    if (line.exit) return *line.exit;
    const sim::Options& o = line.options;

    Scenarios scenarios;
    if (const int status = readScenarios(o, scenarios); status != 0) return status;
    std::optional<sim::ExpectedTrace> expected;
    if (const int status = readExpected(o, expected); status != 0) return status;

    const std::filesystem::path plugin = o.plugin.empty() ? sim::defaultPluginPath() : std::filesystem::path(o.plugin);
    sim::PlaySettings settings{sim::programPath(), o.callLimit, {}};
    for (const sim::Scenario& s : scenarios.checked) settings.scenarios.push_back(sim::printable(s.origin));
    // From the play's start a stop is noted, so that the play and everything it started are
    // ended before the program stops.
    sim::holdStopSignals();
    sim::IsolatedPlay play({plugin.string(), scenarios.files, o.recording(), o.out.has_value(), true}, settings);
    if (const int status = learnHooks(scenarios, play); status != 0) return status;

    if (const std::string problem = sim::overwritesAnInput(o, plugin); !problem.empty()) return fail(problem, kExitFailure);
    return playAndWrite(o, scenarios, play, expected);
}

}  // namespace

int main(int argc, char** argv) {
#ifndef _WIN32
    if (!reserveStandardDescriptors()) return kExitFailure;
#endif
    if (argc > 1 && std::string(argv[1]) == sim::kPlayModeArgument) return sim::playProcessMain(argc, argv);
    sim::catchStopSignals();
    int status = 0;
    try {
        status = run(argc, argv);
    } catch (const std::bad_alloc&) {
        status = fail("out of memory", kExitFailure);
    }
    // What the run had to say on standard error, its last notes or its failure, was lost: the
    // run ends as one whose output cannot be written, unless it was stopped.
    if (status < sim::stoppedStatus(1) && sim::standardErrorLost()) return kExitFailure;
    return status;
}
