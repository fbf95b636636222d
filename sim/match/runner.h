// Plays one scenario against the plugin library: loads it under a manual clock, plays the
// match frame by frame, and releases it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "scenario.h"
#include "sim/door/plugin_loader.h"
#include "sim/output/frame_sink.h"
#include "sim/output/terminal.h"

namespace sim {

// Throws PluginLoadError when the library cannot be used. A run whose sink has failed stops
// at the next frame.
void runScenario(const Scenario& scenario, const std::filesystem::path& plugin, FrameSink& sink,
                 Progress* progress = nullptr);
// The same with a library already open, which the run creates its plugin from and releases
// it again; the library stays open.
void runScenario(const Scenario& scenario, LoadedPlugin& plugin, FrameSink& sink, Progress* progress = nullptr);

// Loads the library as a run of `scenario` would, and releases it again: the names of the
// game functions the plugin hooks when loaded, in the order it hooked them. What it logs
// meanwhile goes to `console` when given. Throws PluginLoadError when the library cannot be used.
std::vector<std::string> pluginHooks(const Scenario& scenario, const std::filesystem::path& plugin,
                                     FrameSink* console = nullptr);

}  // namespace sim
