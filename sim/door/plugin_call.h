// Every call from the simulator into the plugin goes through callPlugin, which notes in the
// call record which entry runs, where in the match, and since when. The record can live in
// memory shared with a watching process, which reads it to stop a call that never returns
// and to say where the plugin was when its process died.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace sim {

// The plugin's entries, as a failure report names them.
enum class PluginEntry : std::uint8_t {
    None,       // between calls
    Loading,    // the library's own initialisation, while it is opened
    Creating,   // getPlugin
    OnLoad,
    Hook,       // a hooked game function; the record holds its name
    Timeout,    // the timeouts due at one instant
    Drawable,   // the drawables of one frame
    OnUnload,
    Releasing,  // deleteMe
    Unloading,  // the library's own clean-up, while it is closed
};

struct CallRecord {
    // Odd while a call is under way; written last by the playing process, so that a reader
    // that sees it odd sees the start time of that call.
    std::atomic<std::uint64_t> calls{0};
    std::atomic<std::int64_t> callStartedNanos{0};  // steadyNanos()
    // Time the playing process spent waiting for the watcher to take what it sent: during the
    // call under way (added when each wait ends), and since when it waits now (0 when it does
    // not). The watcher does not count the time it kept the play waiting against the plugin.
    std::atomic<std::int64_t> sendWaitNanos{0};
    std::atomic<std::int64_t> sendingSinceNanos{0};

    // Where the match is. Read by another process only once the playing process is dead.
    PluginEntry entry = PluginEntry::None;
    PluginEntry lastEntry = PluginEntry::None;  // the last entry a call was made through
    int scenario = -1;  // index of the scenario played; -1 before any is played
    int frame = 0;      // the frame being made
    std::int64_t matchNanos = 0;
    char hook[160] = {};
    // What an exception out of the plugin said, filled in before the process ends.
    char thrown[480] = {};
    // Why the playing process ends, set just before it does when it ends on its own terms.
    std::atomic<std::uint8_t> ending{0};  // a PlayEnding
};

enum class PlayEnding : std::uint8_t {
    Playing = 0,
    Threw,         // the plugin let an exception out; `thrown` says what
    ChannelLost,   // what the play sends can no longer reach the watcher
    OutOfMemory,   // memory ran out between calls, once the plugin was loaded
    Reported,      // the report is sent: the play is over
    Flooded,       // the plugin sent more than one line, frame or message may hold; `thrown` says what
};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free && std::atomic<std::int64_t>::is_always_lock_free,
              "the call record is shared between processes");

// The clock of a call's start, in nanoseconds: the watcher reads it the same way.
std::int64_t steadyNanos();

// The record that calls are noted in: by default one in this process.
CallRecord& callRecord();
// Notes calls in `record` from now on (memory shared with the watching process).
void useCallRecord(CallRecord& record);

// The scenario and frame that the following calls belong to.
void noteScenario(int index);
void noteFrame(int frame);

// What to do when the plugin throws an exception: by default it goes on up to the caller.
// A handler installed here ends the process instead, once the record says what was thrown.
using ThrowHandler = void (*)();
void onPluginThrow(ThrowHandler handler);

// Marks a call into the plugin for as long as it lives.
class PluginCall {
public:
    explicit PluginCall(PluginEntry entry, std::string_view hook = {});
    ~PluginCall();
    PluginCall(const PluginCall&) = delete;
    PluginCall& operator=(const PluginCall&) = delete;

private:
    PluginEntry outer_;
};

// Called from inside a catch block around a call into the plugin: the exception is noted and
// handed to the throw handler, or, without one, rethrown.
[[noreturn]] void pluginThrew();

// Runs `body`, a call into the plugin through `entry`.
template <class Body>
decltype(auto) callPlugin(PluginEntry entry, std::string_view hook, Body&& body) {
    const PluginCall call(entry, hook);
    try {
        return body();
    } catch (...) {
        pluginThrew();
    }
}
template <class Body>
decltype(auto) callPlugin(PluginEntry entry, Body&& body) {
    return callPlugin(entry, {}, static_cast<Body&&>(body));
}

// "in onLoad", "in its hook on Function TAGame.Ball_TA.OnCarTouch", ...
std::string describeEntry(const CallRecord& record);
// "after onLoad", ..., "before any call into the plugin": where the play was when no call
// was under way.
std::string describeLastEntry(const CallRecord& record);

}  // namespace sim
