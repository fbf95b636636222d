// veltrane-sim: plays scripted breakout matches against the plugin library, as the game's
// host would, and records what the plugin logs and draws.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "sim/picture/pictures.h"
#include "sim/plugin_loader.h"
#include "sim/runner.h"
#include "sim/scenario.h"
#include "sim/terminal.h"
#include "sim/trace.h"

namespace {

// Exit statuses that scripts rely on.
constexpr int kExitFailure = 1;         // usage, or output that cannot be written
constexpr int kExitBadScenario = 2;
constexpr int kExitBadPlugin = 3;

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // Console lines and a trace on standard output end in "\n" on every system, so that the
    // output of a run is the same bytes wherever it ran.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    CLI::App app{"Plays scripted breakout matches against the Veltrane plugin library and records what it "
                 "logs and draws.",
                 "veltrane-sim"};
    std::string pluginPath;
    std::string tracePath;
    std::string outDir;
    std::vector<std::string> scenarioPaths;
    int pictureWorkers = sim::defaultPictureWorkers();
    app.add_option("--plugin", pluginPath, "Plugin library to load (default: the one beside this program)");
    app.add_option("--trace", tracePath, "Write the trace as JSON Lines to FILE, or to standard output for '-'")
        ->type_name("FILE");
    app.add_option("--out", outDir, "Directory for pictures of the captured frames (created if missing)")
        ->type_name("DIR");
    app.add_option("--jobs", pictureWorkers, "Threads that draw the pictures of --out (default: one per core)")
        ->type_name("N")
        ->check(CLI::Range(1, 64));
    app.add_option("scenario", scenarioPaths, "Scenario files, played in turn")->required()->type_name("SCENARIO");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : kExitFailure;
    }
    if (!outDir.empty() && !sim::picturesAvailable()) {
        std::cerr << "veltrane-sim: --out: this build cannot draw pictures (it was built without cairo); "
                     "--trace still records every frame\n";
        return kExitFailure;
    }

    // Every scenario is checked before the plugin is touched.
    std::vector<sim::Scenario> scenarios;
    try {
        for (const std::string& path : scenarioPaths) scenarios.push_back(sim::loadScenario(path));
    } catch (const sim::ScenarioError& e) {
        std::cerr << "veltrane-sim: " << e.what() << '\n';
        return kExitBadScenario;
    }

    sim::Progress progress;
    sim::SinkList sinks;
    const bool traceToStdout = tracePath == "-";
    // With the trace on standard output, the console lines are in it and not printed again.
    sim::ConsoleEcho echo(std::cout, progress);
    if (!traceToStdout) sinks.add(echo);

    std::ofstream traceFile;
    std::ostream* traceStream = &std::cout;
    if (!tracePath.empty() && !traceToStdout) {
        traceFile.open(tracePath, std::ios::binary | std::ios::trunc);
        if (!traceFile) {
            std::cerr << "veltrane-sim: cannot write the trace to " << tracePath << '\n';
            return kExitFailure;
        }
        traceStream = &traceFile;
    }
    sim::TraceWriter trace(*traceStream);
    if (!tracePath.empty()) sinks.add(trace);

    std::unique_ptr<sim::PictureSink> pictures;
    if (!outDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(outDir, ec);
        if (ec) {
            std::cerr << "veltrane-sim: cannot create " << outDir << ": " << ec.message() << '\n';
            return kExitFailure;
        }
        pictures = sim::makePictureWriter(outDir, scenarios, std::cerr, {pictureWorkers, &progress});
        sinks.add(*pictures);
    }

    const std::filesystem::path plugin = pluginPath.empty() ? sim::defaultPluginPath() : std::filesystem::path(pluginPath);
    try {
        for (const sim::Scenario& scenario : scenarios) sim::runScenario(scenario, plugin, sinks, &progress);
    } catch (const sim::PluginLoadError& e) {
        progress.clear();
        std::cerr << "veltrane-sim: " << e.what() << '\n';
        return kExitBadPlugin;
    }

    std::cout.flush();
    if (traceFile.is_open()) {
        traceFile.close();
        if (!traceFile) {
            std::cerr << "veltrane-sim: cannot write the trace to " << tracePath << '\n';
            return kExitFailure;
        }
        std::cerr << "veltrane-sim: trace written to " << tracePath << '\n';
    }
    if (pictures && !pictures->failure().empty()) {
        std::cerr << "veltrane-sim: " << pictures->failure() << '\n';
        return kExitFailure;
    }
    return 0;
}
