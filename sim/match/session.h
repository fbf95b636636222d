// One scenario's match against a plugin, played a frame at a time: the host world, the
// match and its rules, the car, the camera, the plugin's canvas, console and game, under the
// manual clock. A batch run plays every frame of the scenario in turn; a live host plays the
// frames at its own pace, looks through its own camera and acts for the player in between.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "camera.h"
#include "car.h"
#include "host/console.h"
#include "host/game_wrapper.h"
#include "host_world.h"
#include "prediction.h"
#include "rules.h"
#include "scenario.h"
#include "sim/door/plugin_exports.h"
#include "sim/output/frame_sink.h"
#include "sim/output/terminal.h"
#include "world/recording_canvas.h"

namespace sim {

inline constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// Frame n of a match at `fps` frames per second is drawn at this time, in nanoseconds.
constexpr std::int64_t frameTime(std::int64_t n, int fps) { return n * kNanosPerSecond / fps; }

class Session : public HookSink {
public:
    // The clock must be the manual one, reading 0. `scenario` and `sink` outlive the session.
    Session(const Scenario& scenario, FrameSink& sink, Progress* progress = nullptr);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Tells the sink the run begins, creates and loads the plugin, and lets the game tell it
    // which team its player joined, as the game does for a plugin loaded mid-match.
    void begin(PluginExports& plugin);
    // Plays the match on to frame n's time and draws the frame through the scenario's camera;
    // a captured frame goes to the sink. False once the sink has failed.
    bool playFrame(int n);
    // Unloads and releases the plugin, and tells the sink the run ended.
    void end();
    // The whole match: begin, every frame to the scenario's last (or until the sink fails), end.
    void play(PluginExports& plugin);

    // Loads the plugin, and releases it again: the names of the game functions it hooks,
    // in the order it hooked them.
    std::vector<std::string> hooks(PluginExports& plugin);

    // --- A live host's steps -----------------------------------------------------------------
    // Runs everything due up to `until` (nanoseconds, never earlier than the clock) in time
    // order; the clock then reads `until`.
    void advanceTo(std::int64_t until);
    // Has the plugin draw frame n at the clock's time, seen through `view` (the scenario's
    // camera when none); a frame the scenario captures goes to the sink.
    void drawFrame(int n, const std::optional<CameraPose>& view = std::nullopt);
    // Does what the event would do, at the clock's time: a player's kick, a tile broken by
    // hand, a change of team, a car sent somewhere else.
    void act(const EventAction& action);
    // Adds an event to the match, to be done when the clock reaches `event.t` (no earlier
    // than the clock) after every event of that time already known, just as it would be
    // done had the scenario listed it after them: a live host's action that a scenario
    // written from the session plays the same way.
    void schedule(const ScenarioEvent& event);
    // The camera the scenario and the scheduled events have set.
    const CameraSetup& cameraSetup() const { return camera_.setup(); }

    std::int64_t now() const;
    const MatchState& match() const { return match_.state(); }
    const CarTrack& car() const { return car_; }
    // Where the scenario's camera was for the last frame drawn.
    const CameraPose& scenarioView() const { return scenarioView_; }
    host::Canvas& canvas() { return *canvas_; }

    void fire(std::string_view eventName, HookValue value) override;

private:
    void apply(const EventAction& action, double now);

    const Scenario& scenario_;
    FrameSink& sink_;
    Progress* progress_;
    HostWorld world_;
    Match match_;
    CarTrack car_;
    Camera camera_;
    CameraPose scenarioView_;
    BallPredictor predictor_;
    std::shared_ptr<host::Canvas> canvas_;
    std::shared_ptr<CVarManagerWrapper> console_;
    std::shared_ptr<GameWrapper> game_;
    PluginExports* plugin_ = nullptr;
    std::vector<ScenarioEvent> events_;  // the scenario's, and those scheduled since
    std::vector<std::int64_t> eventTimes_;
    std::size_t nextEvent_ = 0;
    std::int64_t steps_ = 0;
};

}  // namespace sim
