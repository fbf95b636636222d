#include "runner.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "camera.h"
#include "car.h"
#include "host/clock.h"
#include "host/console.h"
#include "host/game_wrapper.h"
#include "host/world.h"
#include "sim/harness/plugin_call.h"
#include "sim/input/plugin_loader.h"
#include "prediction.h"
#include "rules.h"

namespace sim {

namespace {

using host::Actor;
using host::ActorPtr;

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

constexpr LinearColor kBlueColor{0.1f, 0.3f, 1.0f, 1.0f};
constexpr LinearColor kOrangeColor{1.0f, 0.45f, 0.05f, 1.0f};

double seconds(std::int64_t nanos) { return double(nanos) / double(kNanosPerSecond); }
std::int64_t nanos(double seconds) { return std::llround(seconds * double(kNanosPerSecond)); }

// The world of one run, as the host library serves it to the plugin. Rebuilt empty at the
// end, so that nothing of one run leaks into the next.
class HostWorld {
public:
    explicit HostWorld(const Scenario& scenario) {
        host::World& w = host::world();
        w.clear();
        server_ = std::make_shared<Actor>();
        w.server = server_;
        w.ball = std::make_shared<Actor>();
        w.ball->breakout = scenario.breakout;
        w.gameBalls = {w.ball};
        auto team = [](std::uint8_t number, LinearColor colour) {
            auto t = std::make_shared<Actor>();
            t->teamNum = number;
            t->primaryColor = colour;
            return t;
        };
        w.teams = std::vector<ActorPtr>{team(0, kBlueColor), team(1, kOrangeColor)};
        w.localPlayer = std::make_shared<Actor>();
        w.localPlayer->pri = std::make_shared<Actor>();
        w.car = std::make_shared<Actor>();
        w.camera = std::make_shared<Actor>();
        if (scenario.breakout) {
            for (Half half : {Half::Blue, Half::Orange}) {
                for (const TileCentre& c : tileCentres(half)) {
                    auto platform = std::make_shared<Actor>();
                    platform->location = {float(c.x), float(c.y), 0.0f};
                    platform->platformTeam = std::uint8_t(half);
                    platformHalves_.push_back(half);
                    w.platforms.push_back(std::move(platform));
                }
            }
        }
    }
    ~HostWorld() { host::world().clear(); }
    HostWorld(const HostWorld&) = delete;
    HostWorld& operator=(const HostWorld&) = delete;

    const ActorPtr& server() const { return server_; }

    // Copies the simulation into the actors the plugin reads.
    void sync(const MatchState& match, const CarTrack& car) {
        host::World& w = host::world();
        w.server = match.ended ? nullptr : server_;
        w.ball->location = match.ball.location.toHost();
        w.ball->velocity = match.ball.velocity.toHost();
        w.ball->lastTeamTouch = match.lastTouchTeam;
        w.localPlayer->teamNum = match.localTeam;
        w.localPlayer->pri->teamNum = match.localTeam;
        w.car->teamNum = match.localTeam;
        w.car->location = car.location().toHost();
        w.car->velocity = car.velocity().toHost();
        const Vec3 v = car.velocity();
        if (std::hypot(v.x, v.y) > 1.0) w.car->rotation.Yaw = lookAtRotation({}, {v.x, v.y, 0.0}).Yaw;
        for (std::size_t i = 0; i < w.platforms.size(); ++i) {
            w.platforms[i]->damageState = match.floor.state(platformHalves_[i], int(i % kTilesPerHalf));
        }
    }

    void placeCamera(const CameraPose& pose, host::Canvas& canvas) {
        Actor& camera = *host::world().camera;
        camera.location = pose.location.toHost();
        camera.rotation = pose.rotation;
        camera.fov = float(pose.fov);
        canvas.view = {camera.location, camera.rotation, camera.fov};
    }

    // The object whose function a hook reports, by the class the event name names.
    ActorPtr callerOf(std::string_view eventName) const {
        const host::World& w = host::world();
        if (eventName.find(".Ball_") != std::string_view::npos) return w.ball;
        if (eventName.find("PlayerReplicationInfo") != std::string_view::npos) return w.localPlayer->pri;
        if (eventName.find("GameMetrics") != std::string_view::npos) return w.localPlayer;
        if (eventName.find("GameEvent") != std::string_view::npos) return server_;
        return nullptr;
    }

private:
    ActorPtr server_;
    std::vector<Half> platformHalves_;
};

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

class Session : public HookSink {
public:
    Session(const Scenario& scenario, FrameSink& sink, Progress* progress)
        : scenario_(scenario),
          sink_(sink),
          progress_(progress),
          world_(scenario),
          match_(initialState(scenario), scenario.rules, scenario.breakout, *this),
          car_(carKeyframes(scenario)),
          canvas_(std::make_shared<host::Canvas>(scenario.canvas)),
          console_(std::make_shared<CVarManagerWrapper>()),
          game_(std::make_shared<GameWrapper>()) {
        camera_.set(scenario.camera);
        for (const ScenarioEvent& e : scenario.events) eventTimes_.push_back(nanos(e.t));
        console_->sink = [this](const std::string& line) { sink_.log(seconds(host::clockNanos()), line); };
        host::world().predictor = [this](const Actor&, float ahead) {
            const MatchState& s = match_.state();
            return predictor_.predict(s.ball, s.version, s.floor, ahead);
        };
        world_.sync(match_.state(), car_);
    }

    void play(LoadedPlugin& plugin) {
        sink_.beginRun({scenario_.name, scenario_.description, scenario_.fps, scenario_.duration, scenario_.canvas});
        if (progress_) progress_->begin(scenario_.name, scenario_.duration);
        plugin.start(console_, game_);
        // The game tells a plugin loaded mid-match which team its player joined.
        match_.joinTeam();

        for (int n = 0; n <= scenario_.lastFrame(); ++n) {
            const std::int64_t frameAt = std::int64_t(n) * kNanosPerSecond / scenario_.fps;
            noteFrame(n);
            advanceTo(frameAt);
            drawFrame(n, frameAt);
            if (progress_) progress_->update(seconds(frameAt));
            if (sink_.failed()) break;
        }

        plugin.release();
        if (progress_) progress_->end();
        sink_.endRun();
    }

    std::vector<std::string> hooks(const std::filesystem::path& pluginPath) {
        LoadedPlugin plugin(pluginPath);
        plugin.start(console_, game_);
        std::vector<std::string> names;
        for (const auto& registration : game_->hookRegistrations()) {
            if (std::find(names.begin(), names.end(), registration.eventName) == names.end()) {
                names.push_back(registration.eventName);
            }
        }
        plugin.release();
        return names;
    }

    void fire(std::string_view eventName, HookValue value) override {
        world_.sync(match_.state(), car_);
        sink_.hook(seconds(host::clockNanos()), eventName, value);
        // A real parameter block: the hooked functions read their first value from it.
        std::array<unsigned char, 16> params{};
        if (value.f) std::memcpy(params.data(), &*value.f, sizeof(float));
        if (value.i) std::memcpy(params.data(), &*value.i, sizeof(std::int32_t));
        callPlugin(PluginEntry::Hook, eventName,
                   [&] { game_->fireHook(std::string(eventName), world_.callerOf(eventName), params.data()); });
    }

private:
    static std::int64_t stepTime(std::int64_t step) { return step * kNanosPerSecond / kStepsPerSecond; }

    // Runs everything due up to `until` in time order: at one instant the world steps
    // first, then the rules' own round start, the scenario's events and the plugin's
    // timeouts, so that each sees the world as it is at that instant.
    void advanceTo(std::int64_t until) {
        for (;;) {
            const std::int64_t stepAt = stepTime(steps_ + 1);
            const auto& due = match_.state().roundStartDue;
            const std::int64_t roundAt = due ? nanos(*due) : kNever;
            const std::int64_t eventAt = nextEvent_ < eventTimes_.size() ? eventTimes_[nextEvent_] : kNever;
            const std::int64_t timeoutAt = game_->nextTimeoutDue();
            const std::int64_t next = std::min({stepAt, roundAt, eventAt, timeoutAt});
            if (next > until) break;
            host::setManualClock(next);
            if (next == stepAt) {
                ++steps_;
                car_.advanceTo(seconds(next), match_.state().ball.location);
                match_.step(seconds(next));
            } else if (next == roundAt) {
                match_.startRound();
            } else if (next == eventAt) {
                apply(scenario_.events[nextEvent_++]);
            } else {
                world_.sync(match_.state(), car_);
                callPlugin(PluginEntry::Timeout, [&] { game_->runDueTimeouts(); });
            }
        }
        host::setManualClock(until);
    }

    void apply(const ScenarioEvent& event) {
        const double now = event.t;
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
            event.action);
    }

    void drawFrame(int n, std::int64_t at) {
        const double t = seconds(at);
        car_.advanceTo(t, match_.state().ball.location);
        world_.sync(match_.state(), car_);
        world_.placeCamera(camera_.pose(car_.location(), match_.state().ball.location), *canvas_);
        canvas_->clear();
        callPlugin(PluginEntry::Drawable, [&] { game_->drawFrame(canvas_); });
        if (scenario_.capture.wants(n)) sink_.frame(n, t, *canvas_);
    }

    const Scenario& scenario_;
    FrameSink& sink_;
    Progress* progress_;
    HostWorld world_;
    Match match_;
    CarTrack car_;
    Camera camera_;
    BallPredictor predictor_;
    std::shared_ptr<host::Canvas> canvas_;
    std::shared_ptr<CVarManagerWrapper> console_;
    std::shared_ptr<GameWrapper> game_;
    std::vector<std::int64_t> eventTimes_;
    std::size_t nextEvent_ = 0;
    std::int64_t steps_ = 0;
};

}  // namespace

void runScenario(const Scenario& scenario, const std::filesystem::path& plugin, FrameSink& sink, Progress* progress) {
    // The plugin takes its time points when it is loaded: the clock must read 0 by then.
    host::useManualClock(0);
    LoadedPlugin library(plugin);
    runScenario(scenario, library, sink, progress);
}

void runScenario(const Scenario& scenario, LoadedPlugin& plugin, FrameSink& sink, Progress* progress) {
    host::useManualClock(0);
    Session session(scenario, sink, progress);
    session.play(plugin);
}

std::vector<std::string> pluginHooks(const Scenario& scenario, const std::filesystem::path& plugin, FrameSink* console) {
    host::useManualClock(0);
    FrameSink nowhere;
    Session session(scenario, console ? *console : nowhere, nullptr);
    return session.hooks(plugin);
}

}  // namespace sim
