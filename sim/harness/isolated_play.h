// Plays against the plugin in a process of its own and watches it, so that whatever the
// plugin does to that process (a crash, an exit, an exception, a call that never returns, a
// stop, a changed locale or directory, descriptors closed or pointed elsewhere) is reported
// by this one instead of reaching its outputs. The play writes nothing: it sends what happens,
// and this process hands it to the sinks that format, draw and write it.
//
// The watchdog covers the play's whole life: a call into the plugin may take the call limit,
// and the play's own work between calls may not stall either. The time the play waits for
// this process to take what it sent does not count against it.
//
// What this stands against is a plugin's faults, not a plugin written to deceive it: the
// play process is the plugin's, and code in it could forge what it sends.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "play_messages.h"
#include "sim/output/frame_sink.h"
#include "sim/output/terminal.h"

namespace sim {

struct PlayOutcome {
    enum class End {
        Reported,      // the play ended and said how: `report`
        PluginFailed,  // `failure`: what happened and where, as one line
        Stopped,       // `signal` stopped the run
        SinksFailed,   // an output could not take what the play sent: the play was ended
    };
    End end = End::Reported;
    PlayReport report;
    std::string failure;
    int signal = 0;
};

struct PlaySettings {
    // The program to start in its play mode: this one.
    std::filesystem::path program;
    // The longest one call into the plugin may take before it is taken to have stopped
    // responding (the program's default is 5 s).
    std::chrono::milliseconds callLimit{};
    // The scenarios as messages name them, by index.
    std::vector<std::string> scenarios;
};

// A play in a process of its own, from its start to its end. The play first loads the plugin
// once to learn the game functions it hooks; it plays only when asked to. Nothing of the play
// process outlives this object.
class IsolatedPlay {
public:
    IsolatedPlay(const PlayRequest& request, PlaySettings settings);
    ~IsolatedPlay();
    IsolatedPlay(const IsolatedPlay&) = delete;
    IsolatedPlay& operator=(const IsolatedPlay&) = delete;

    // Until the plugin has been loaded once: Reported with the names of the functions it
    // hooks as the report's texts, or how that failed. Its console lines go to `lines`.
    PlayOutcome learnHooks(FrameSink& lines);
    // The play itself, after learnHooks(): what it sends goes to `sinks` as it comes, its
    // progress to `progress` (may be null).
    PlayOutcome play(FrameSink& sinks, Progress* progress);

private:
    PlayOutcome watch(FrameSink& sinks, Progress* progress, bool untilHooks);

    PlaySettings settings_;
    std::unique_ptr<class PlayProcess> process_;
    std::string startProblem_;
    std::string stream_;  // what came from the play and was not taken yet
    bool open_ = true;
};

}  // namespace sim
