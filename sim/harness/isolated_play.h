// Plays against the plugin in a process of its own, so that whatever the plugin does to
// that process (a crash, an exit, an exception, a call that never returns) is reported
// by this one instead of ending it. The played part writes straight into the outputs this
// process prepared (files and standard output are shared) and sends back what it has to
// say; this process keeps everything that puts outputs in place or removes them.
//
// On POSIX systems the play runs in a forked child under a watchdog. Elsewhere it runs in
// this process, as a plain call.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace sim {

// What the played part sends back: the exit status it asks for and its texts.
struct PlayReport {
    int status = 0;
    std::vector<std::string> texts;
};

struct PlayOutcome {
    enum class End { Reported, PluginFailed, Stopped };
    End end = End::Reported;
    PlayReport report;    // Reported
    std::string failure;  // PluginFailed: what happened and where, as one line
    int signal = 0;       // Stopped: the signal that stopped the run
    std::vector<std::string> sent;  // what the play sent on the way, however it ended
};

struct PlaySettings {
    // The longest one call into the plugin may take before it is taken to have stopped
    // responding (the program's default is 5 s).
    std::chrono::milliseconds callLimit{};
    // The scenarios as messages name them, by index.
    std::vector<std::string> scenarios;
};

// Runs `play`, which must not throw, and reports how it ended.
PlayOutcome playIsolated(const std::function<PlayReport()>& play, const PlaySettings& settings);

// Sends `text` from the play to the watching process at once: it is in PlayOutcome::sent
// whatever becomes of the play.
void sendToWatcher(const std::string& text);

// From now on SIGINT, SIGTERM and SIGHUP end the program with the status stoppedStatus()
// gives, and SIGPIPE is ignored, so that a closed pipe is a failed write.
void catchStopSignals();
// From now on, while outputs are being prepared, written and put in place, those signals
// only note that the run is to stop (a blocked system call returns): the program stops at
// its next look at stopSignal(), after removing what it made.
void holdStopSignals();
// The first of those signals received, or 0.
int stopSignal();
// The exit status for a run stopped by `signal`: 128 + its number.
int stoppedStatus(int signal);

// "SIGSEGV", "SIGINT", ... or "signal 42".
std::string signalName(int signal);

}  // namespace sim
