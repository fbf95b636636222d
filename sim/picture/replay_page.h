// replay.html: one self-contained page (inline script and style, nothing fetched) that plays
// a run's captured frames back beside the frame files, with a timeline of what happened and
// plots of what the status panel showed.
#pragma once

#include <string>
#include <vector>

#include "sim/match/scenario.h"

namespace sim {

struct ReplayFrame {
    int n = 0;
    double t = 0.0;
    std::string file;                // beside the page
    std::vector<std::string> texts;  // the frame's text ops, in drawing order
};

// Something that happened at a time: a hook fired, a console line, a scenario event.
struct ReplayMark {
    enum class Kind { Hook, Log, Event };
    Kind kind = Kind::Log;
    double t = 0.0;
    std::string text;
};

struct ReplayRun {
    std::string name;
    std::string description;
    int fps = 60;
    double duration = 0.0;
    int width = 0;
    int height = 0;
    std::vector<ReplayFrame> frames;
    std::vector<ReplayMark> marks;  // in the order they happened
    std::string sheet;              // file names beside the page; empty when not written
    std::string animation;
};

// A scenario event in a few words, e.g. "touch: velocity (250, 950, 1000), force 1800".
std::string describeEvent(const ScenarioEvent& event);

// The whole page.
std::string replayPage(const ReplayRun& run);

}  // namespace sim
