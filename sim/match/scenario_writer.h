// A match played live, written back as a scenario file that plays it again: the file it
// started from, cut at the moment of writing, with what happened since added as events.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/types.h"
#include "scenario.h"

namespace sim {

// One event as a scenario file writes it, with its time: {"t": .., "touch": {..}}. Every
// number is written so that it reads back as the same double.
nlohmann::json eventJson(const ScenarioEvent& event);

// The scenario file `source` (already checked, and read as `scenario`) with the scenario's
// name, its duration set to `duration` and its canvas to `canvas`, only its events and
// captured frames up to that time, and `added` after its own events (those at one time
// after the file's, in their order). Events of `added` later than `duration` are left out.
std::string writeScenario(const std::string& source, const Scenario& scenario, double duration, Vector2 canvas,
                          const std::vector<ScenarioEvent>& added);

}  // namespace sim
