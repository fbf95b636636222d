// A host that plays a fuzz input against the plugin: it owns the console and the game
// access, creates and releases the plugin through the library's entry points, and turns
// each action of the input into a change of the World or a call into the plugin. After
// every call it checks what a host can see: lines drawn with finite ends, a bounded status
// panel, at most one landing scan per frame, nothing reaching a released plugin.
//
// One session lives for the whole fuzzing process. Each input starts from the state that
// onLoad leaves: the first input gets it from a real getPlugin and onLoad, later ones from
// a copy of the plugin and of the game's registrations taken right after, which is the
// same state at a fraction of the cost (a load registers nine hooks and builds the working
// set). An input that releases or re-creates the plugin goes through the real entry points,
// and ends with a fresh load for the inputs after it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "fuzz/action_codec.h"
#include "host/plugin_sdk.h"

class Veltrane;
namespace host { struct Actor; }

namespace fuzzhost {

class HostSession {
public:
    // Frames, and above all the rebuilds of the working set (team hooks, goals, the
    // plugin's re-creation), are the costly actions; an input gets so many of each and the
    // rest are skipped. Long matches are the soak's business.
    static constexpr int kFramesPerInput = 4;
    static constexpr int kRebuildsPerInput = 2;

    HostSession();
    ~HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    // Plays one input from the state onLoad leaves, in an empty world, the clock at `startNanos`.
    void play(Reader& in, std::int64_t startNanos);

private:
    void begin(std::int64_t startNanos);
    void end(std::int64_t startNanos);
    void startClock(std::int64_t startNanos);
    void loadAfresh(std::int64_t startNanos);
    bool spendFrame();
    bool spendRebuild();
    void step(Reader& in);
    void create();
    void release();
    Veltrane* plugin() const;

    void setUpMatch(std::uint8_t team);
    std::vector<std::shared_ptr<host::Actor>> freshPlatforms();
    void setPresence(Reader& in);
    void fireHook(Reader& in);
    void moveClock(Reader& in);
    void drawFrame(Reader& in);
    void lifecycle(Reader& in);
    void setPredictor(Reader& in);

    void checkPlugin() const;

    std::shared_ptr<CVarManagerWrapper> console_;
    std::shared_ptr<GameWrapper> game_;
    std::shared_ptr<HostSdk::Plugin::PluginBase>* slot_ = nullptr;  // null while released
    int frames_ = 0;
    int rebuilds_ = 0;

    // The plugin and the game's registrations as onLoad left them, for `pristineObject_`.
    const Veltrane* pristineObject_ = nullptr;
    std::unique_ptr<Veltrane> pristinePlugin_;
    std::optional<GameWrapper> pristineGame_;
    std::vector<std::shared_ptr<host::Actor>> platformPool_;  // see freshPlatforms
};

}  // namespace fuzzhost
