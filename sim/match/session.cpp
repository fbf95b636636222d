/*
 * Plays a match by jumping a manual clock from one due instant to the next, then has the plugin
 * draw at the frame's time. Physics steps, round starts, scenario events and plugin timeouts are
 * merged in advanceTo(), and the match's hooks come back through fire(). The match state and the
 * car track hold the truth; the host world is a copy, so it is synced before the plugin is called
 * for a hook, a timeout or a drawing. A run goes through begin(), its frames in rising order, then
 * end().
 */
#include "session.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "host/clock.h"
#include "sim/door/plugin_call.h"

namespace sim {

namespace {

using host::Actor;

// Stands for a source with nothing due, so that it loses the std::min in advanceTo().
constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

double seconds(std::int64_t nanos) { return double(nanos) / double(kNanosPerSecond); }
// Rounds instead of truncating, so that a decimal time that a double holds slightly low still
// lands on its nanosecond.
std::int64_t nanos(double seconds) { return std::llround(seconds * double(kNanosPerSecond)); }
// Computed from the step's number, so rounding never adds up: at 3 steps per second, step 1 falls
// at 333333333 and step 3 at exactly 1000000000.
std::int64_t stepTime(std::int64_t step) { return step * kNanosPerSecond / kStepsPerSecond; }

// The track starts from the scenario's car at time 0, and knows the listed car events before the
// match begins.
std::vector<CarKeyframe> carKeyframes(const Scenario& scenario) {
    std::vector<CarKeyframe> keys{{0.0, scenario.car}};
    for (const ScenarioEvent& e : scenario.events) {
        if (const auto* car = std::get_if<CarEvent>(&e.action)) keys.push_back({e.t, car->car});
    }
    return keys;
}

MatchState initialState(const Scenario& scenario) {
    MatchState state;
    if (scenario.ball) state.ball = BallState{scenario.ball->location, scenario.ball->velocity, false};
    state.floor = scenario.tiles;
    state.localTeam = scenario.team;
    return state;
}

}  // namespace

Session::Session(const Scenario& scenario, FrameSink& sink, Progress* progress)
    : scenario_(scenario),
      sink_(sink),
      progress_(progress),
      world_(scenario),
      match_(initialState(scenario), scenario.rules, scenario.breakout, *this),
      car_(carKeyframes(scenario)),
      canvas_(std::make_shared<host::Canvas>(scenario.canvas)),
      console_(std::make_shared<CVarManagerWrapper>()),
      game_(std::make_shared<GameWrapper>()),
      events_(scenario.events) {
    camera_.set(scenario.camera);
    // Kept index for index with events_, so that due times compare as integers.
    for (const ScenarioEvent& e : scenario.events) eventTimes_.push_back(nanos(e.t));
    console_->sink = [this](const std::string& line) { sink_.log(seconds(host::clockNanos()), line); };
    // Predicts from the match's own ball and floor, whichever actor is asked about.
    host::world().predictor = [this](const Actor&, float ahead) {
        const MatchState& s = match_.state();
        return predictor_.predict(s.ball, s.version, s.floor, ahead);
    };
    world_.sync(match_.state(), car_);
}

// The sink hears of the run first, so that what the plugin logs while loading falls inside it. The
// team is joined last, once the plugin has had its chance to hook.
void Session::begin(PluginExports& plugin) {
    sink_.beginRun({scenario_.name, scenario_.description, scenario_.fps, scenario_.duration, scenario_.canvas});
    if (progress_) progress_->begin(scenario_.name, scenario_.duration);
    plugin.start(console_, game_);
    plugin_ = &plugin;
    match_.joinTeam();
}

bool Session::playFrame(int n) {
    noteFrame(n);
    const std::int64_t frameAt = frameTime(n, scenario_.fps);
    advanceTo(frameAt);
    drawFrame(n);
    if (progress_) progress_->update(seconds(frameAt));
    return !sink_.failed();
}

void Session::play(PluginExports& plugin) {
    begin(plugin);
    for (int n = 0; n <= scenario_.lastFrame(); ++n) {
        if (!playFrame(n)) break;
    }
    end();
}

// The plugin is released before the sink closes the run, so lines it logs while unloading are
// still part of it.
void Session::end() {
    if (plugin_) plugin_->release();
    plugin_ = nullptr;
    if (progress_) progress_->end();
    sink_.endRun();
}

std::vector<std::string> Session::hooks(PluginExports& plugin) {
    plugin.start(console_, game_);
    std::vector<std::string> names = game_->hookedNames();
    plugin.release();
    return names;
}

// The hook is recorded before the plugin is called, so its own log lines come after the hook that
// caused them.
void Session::fire(std::string_view eventName, HookValue value) {
    world_.sync(match_.state(), car_);
    sink_.hook(seconds(host::clockNanos()), eventName, value);
    // A real parameter block: the hooked functions read their first value from it.
    std::array<unsigned char, 16> params{};
    // Either value sits at offset 0, where a hook reads its first parameter; with neither, the
    // hook reads zeros.
    if (value.f) std::memcpy(params.data(), &*value.f, sizeof(float));
    if (value.i) std::memcpy(params.data(), &*value.i, sizeof(std::int32_t));
    // The host's own part, outside the call: only the hooks count against its limit.
    const std::string name(eventName);
    const host::ActorPtr caller = world_.callerOf(eventName);
    callPlugin(PluginEntry::Hook, eventName, [&] { game_->fireHook(name, caller, params.data()); });
}

std::int64_t Session::now() const { return host::clockNanos(); }

// At one instant the world steps first, then the rules' own round start, the scenario's
// events and the plugin's timeouts, so that each sees the world as it is at that instant.
void Session::advanceTo(std::int64_t until) {
    // The due times are worked out afresh on each turn, since whatever just ran may have changed
    // them. When a step and an event both fall at 1 s, the first turn takes the step and the
    // second, at the same clock time, the event.
    for (;;) {
        const std::int64_t stepAt = stepTime(steps_ + 1);
        const auto& due = match_.state().roundStartDue;
        const std::int64_t roundAt = due ? nanos(*due) : kNever;
        const std::int64_t eventAt = nextEvent_ < eventTimes_.size() ? eventTimes_[nextEvent_] : kNever;
        const std::int64_t timeoutAt = game_->nextTimeoutDue();
        const std::int64_t next = std::min({stepAt, roundAt, eventAt, timeoutAt});
        // Work due exactly at `until` still runs, so a frame shows the events of its own instant.
        if (next > until) break;
        host::setManualClock(next);
        if (next == stepAt) {
            ++steps_;
            // The car moves first, and sees the ball where the previous step left it.
            car_.advanceTo(seconds(next), match_.state().ball.location);
            match_.step(seconds(next));
        } else if (next == roundAt) {
            // The loop relies on this to clear roundStartDue or move it later; otherwise the same
            // round would be picked again without end.
            match_.startRound();
        } else if (next == eventAt) {
            // The event's own time is passed on, not the clock's rounded one, so a car event
            // advances the track to exactly its keyframe's time.
            const ScenarioEvent& event = events_[nextEvent_++];
            apply(event.action, event.t);
        } else {
            world_.sync(match_.state(), car_);
            callPlugin(PluginEntry::Timeout, [&] { game_->runDueTimeouts(); });
        }
    }
    host::setManualClock(until);
}

// The action is done at once and never enters events_. A car's keyframe must be added first,
// because apply() only advances the track.
void Session::act(const EventAction& action) {
    const double t = seconds(now());
    if (const auto* car = std::get_if<CarEvent>(&action)) car_.addKeyframe({t, car->car});
    apply(action, t);
}

void Session::schedule(const ScenarioEvent& event) {
    // The search starts at the first event not yet done, so that an insertion cannot shift those
    // already played. With 1.0, 2.0, 2.0 and 3.0 pending, a new event at 2.0 goes in just before
    // 3.0.
    const auto first = events_.begin() + std::ptrdiff_t(nextEvent_);
    const auto at = std::upper_bound(first, events_.end(), event.t,
                                     [](double t, const ScenarioEvent& e) { return t < e.t; });
    // Taken before the insertion, which invalidates the iterators; the same index then keeps
    // eventTimes_ in line with events_.
    const auto index = at - events_.begin();
    events_.insert(at, event);
    eventTimes_.insert(eventTimes_.begin() + index, nanos(event.t));
    if (const auto* car = std::get_if<CarEvent>(&event.action)) car_.addKeyframe({event.t, car->car});
}

// The alternative is chosen at compile time. The last branch takes the remaining kind, which
// carries a name and a value and goes straight to the plugin as a hook.
void Session::apply(const EventAction& action, double now) {
    std::visit(
        [&](const auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, TouchEvent>) {
                match_.touch(a);
            } else if constexpr (std::is_same_v<A, BallEvent>) {
                match_.placeBall(a.ball);
            } else if constexpr (std::is_same_v<A, CarEvent>) {
                car_.advanceTo(now, match_.state().ball.location);  // the track holds the keyframe
            } else if constexpr (std::is_same_v<A, CameraEvent>) {
                camera_.set(a.camera);
            } else if constexpr (std::is_same_v<A, TeamEvent>) {
                match_.changeTeam(a.team);
            } else if constexpr (std::is_same_v<A, GoalEvent>) {
                match_.goal(now);
            } else if constexpr (std::is_same_v<A, RoundStartEvent>) {
                match_.startRound();
            } else if constexpr (std::is_same_v<A, MatchEndEvent>) {
                match_.endMatch();
            } else if constexpr (std::is_same_v<A, TileEvent>) {
                match_.setTile(a);
            } else {
                fire(a.name, a.value);
            }
        },
        action);
}

void Session::drawFrame(int n, const std::optional<CameraPose>& view) {
    const std::int64_t at = now();
    const double t = seconds(at);
    // A frame may fall between two steps: the car is brought up to the frame's time, while the
    // ball stays where the last step put it. The sync and the camera pose below depend on this
    // move.
    car_.advanceTo(t, match_.state().ball.location);
    world_.sync(match_.state(), car_);
    // Worked out even when `view` replaces it, so that scenarioView() stays current.
    scenarioView_ = camera_.pose(car_.location(), match_.state().ball.location);
    world_.placeCamera(view ? *view : scenarioView_, *canvas_);
    canvas_->clear();
    callPlugin(PluginEntry::Drawable, [&] { game_->drawFrame(canvas_); });
    // The plugin draws whether or not the frame is captured, so capture settings do not change how
    // often it is called.
    if (scenario_.capture.wants(n)) sink_.frame(n, t, *canvas_);
}

}  // namespace sim
