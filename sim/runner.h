// Plays one scenario against the plugin library: loads it under a manual clock, plays the
// match frame by frame, and releases it.
#pragma once

#include <filesystem>

#include "frame_sink.h"
#include "scenario.h"
#include "terminal.h"

namespace sim {

// Throws PluginLoadError when the library cannot be used.
void runScenario(const Scenario& scenario, const std::filesystem::path& plugin, FrameSink& sink,
                 Progress* progress = nullptr);

}  // namespace sim
