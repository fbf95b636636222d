// What the plugin's frames of a scenario cost where this is compiled: the scenario played as
// a run plays it, the drawing of each frame timed (the world handed to the plugin, its
// drawable called, its canvas calls recorded), and the times summed. The native build and
// the WebAssembly module run the same code on the same frames, so the two sums compare.
#pragma once

#include "sim/match/scenario.h"

namespace web {

struct FrameCost {
    int frames = 0;
    double seconds = 0.0;  // all frames' drawing together
};

FrameCost frameCost(const sim::Scenario& scenario);

}  // namespace web
