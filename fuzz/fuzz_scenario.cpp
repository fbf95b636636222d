// libFuzzer entry for the simulator's outside input: each input is the bytes of a scenario
// file, read and checked as veltrane-sim reads them. A scenario that passes is played
// against the plugin library for a short while (at most kMostFrames frames of at most
// kMostSeconds), with its trace written to memory, so that whatever a file can ask for runs
// under the sanitizers. Any report aborts the run and keeps the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "sim/door/plugin_loader.h"
#include "sim/match/runner.h"
#include "sim/match/scenario.h"
#include "sim/output/trace.h"

namespace {

constexpr int kMostFrames = 40;
constexpr double kMostSeconds = 2.0;

// The plugin library beside the fuzzer, opened once: each run creates the plugin afresh.
struct Library {
    Library() : plugin(sim::defaultPluginPath()) {
        hooks = sim::pluginHooks(sim::parseScenario(R"({"duration": 1})", "probe.json"), sim::defaultPluginPath());
    }
    sim::LoadedPlugin plugin;
    std::vector<std::string> hooks;
};

Library& library() {
    static Library* open = [] {
        try {
            return new Library();
        } catch (const sim::PluginLoadError& e) {
            std::fprintf(stderr, "fuzz: %s\n", e.what());
            std::abort();
        }
    }();
    return *open;
}

// The played part: the frames up to the limits, and the events within them.
void shorten(sim::Scenario& s) {
    const double seconds = std::min({s.duration, kMostSeconds, double(kMostFrames) / s.fps});
    if (seconds >= s.duration) return;
    s.duration = seconds;
    std::erase_if(s.events, [&](const sim::ScenarioEvent& e) { return e.t > seconds; });
    if (s.capture.every == 0) std::erase_if(s.capture.frames, [&](int n) { return n > s.lastFrame(); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > sim::kMostScenarioBytes) return -1;
    Library& lib = library();
    sim::Scenario scenario;
    try {
        scenario = sim::parseScenario(std::string(reinterpret_cast<const char*>(data), size), "fuzz.json");
        sim::checkHookNames(scenario, lib.hooks);
    } catch (const sim::ScenarioError& e) {
        // Messages are one line of text: nothing of the file may break it.
        for (const char* c = e.what(); *c; ++c) {
            if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f) {
                std::fprintf(stderr, "fuzz: a control character in the message: %s\n", e.what());
                std::abort();
            }
        }
        return 0;
    }
    shorten(scenario);
    std::ostringstream traceText;
    sim::TraceWriter trace(traceText);
    sim::runScenario(scenario, lib.plugin, trace);
    return 0;
}
