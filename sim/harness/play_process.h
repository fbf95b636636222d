// The play process: the simulator's own program started again in its play mode, with the
// play asked for on its standard input. It holds no descriptor of any output: what it has to
// say goes over one pipe, and where it is in the plugin goes into a call record in memory
// that both processes map. Everything the plugin starts belongs to the play (a process group
// of its own on POSIX systems, a job object on Windows) and is ended with it.
//
// This file is the seam between the two systems: the watcher (isolated_play) and the play's
// side (play_child) are the same on both.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "sim/door/plugin_call.h"

namespace sim {

// The first argument that starts the program in its play mode; the two after it name the
// channel and the record, as the system passes them on. On POSIX systems a third is the
// simulator's process number: the play is the simulator's child, and ends once its parent is
// another (the simulator may itself be the system's first process, in a container).
inline constexpr const char* kPlayModeArgument = "--play-process";

// How the play process stands.
struct PlayState {
    enum class What { Running, Stopped, Ended };
    What what = What::Running;
    // Stopped, or Ended by a signal: the signal. Ended on its own: its exit status (on
    // Windows, the exit code, which may be an exception's code).
    int signal = 0;
    int exitStatus = 0;
    bool signalled = false;
};

// What a play process that ended this way did, for a person: "killed by SIGSEGV
// (Segmentation fault)", "ended the process with exit status 7", "crashed: access violation
// (0xC0000005)".
std::string describeEnd(const PlayState& state);

class PlayProcess {
public:
    // Starts `program` in its play mode and writes `request` to its standard input, which
    // stays open for letPlay(); empty `problem` on success, otherwise null and the system's
    // reason.
    static std::unique_ptr<PlayProcess> start(const std::filesystem::path& program, const std::string& request,
                                              std::string& problem);
    // Ends every process of the play that is still there.
    virtual ~PlayProcess() = default;

    // The record the play notes its calls in.
    virtual CallRecord& record() = 0;

    // Tells the play, waiting on its standard input, to go on (kLetPlay), and closes it.
    virtual void letPlay() = 0;

    enum class Read { Data, Quiet, Closed };
    // Waits up to `waitMs` for what the play sends and appends it to `into`: Data when
    // something came, Quiet when nothing came in time, Closed when nothing more can come
    // (every holder of the pipe's sending end is gone). Returns at once on a stop signal.
    virtual Read read(std::string& into, int waitMs) = 0;

    // Where the play process stands now; does not wait.
    virtual PlayState state() = 0;

    // Ends the play process and everything it started, and waits for the play process to be
    // gone. Its state afterwards says how it ended (killed, unless it had ended already).
    virtual PlayState end() = 0;
};

// ---------------------------------------------------------------------------------------
// The play's side.

// The channel of a play process started by PlayProcess::start, from the arguments after
// kPlayModeArgument. Null when they do not name one (the program was not started by a
// simulator).
class PlayChannel {
public:
    static std::unique_ptr<PlayChannel> open(const char* channel, const char* record);
    virtual ~PlayChannel() = default;

    virtual CallRecord& record() = 0;
    // Sends `bytes` at once; false when the simulator can no longer hear. The time spent
    // waiting for the simulator to take them is noted in the record, so that the watchdog
    // does not count it against the plugin.
    bool send(const std::string& bytes);

protected:
    // Writes all of `bytes` to the channel; false when it cannot.
    virtual bool write(const std::string& bytes) = 0;
};

}  // namespace sim
