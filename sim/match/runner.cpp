#include "runner.h"

#include "host/clock.h"
#include "session.h"
#include "sim/door/plugin_loader.h"

namespace sim {

void runScenario(const Scenario& scenario, const std::filesystem::path& plugin, FrameSink& sink, Progress* progress) {
    // The plugin takes its time points when it is loaded: the clock must read 0 by then.
    host::useManualClock(0);
    LoadedPlugin library(plugin);
    runScenario(scenario, library, sink, progress);
}

void runScenario(const Scenario& scenario, LoadedPlugin& plugin, FrameSink& sink, Progress* progress) {
    host::useManualClock(0);
    Session(scenario, sink, progress).play(plugin.exports());
}

std::vector<std::string> pluginHooks(const Scenario& scenario, const std::filesystem::path& plugin, FrameSink* console) {
    host::useManualClock(0);
    FrameSink nowhere;
    Session session(scenario, console ? *console : nowhere, nullptr);
    LoadedPlugin library(plugin);
    return session.hooks(library.exports());
}

}  // namespace sim
