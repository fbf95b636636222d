#include "fuzz/host_session.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "arena/tile_tables.h"
#include "host/clock.h"
#include "plugin/Veltrane.h"
#include "shot/time_points.h"
#include "world/breakout_match.h"
#include "world/recording_canvas.h"
#include "world/world.h"

using HostSdk::Plugin::PluginBase;

// The library's entry points, linked in from the plugin's core.
extern "C" std::shared_ptr<PluginBase>* getPlugin();
extern "C" void deleteMe();

namespace fuzzhost {

namespace {

constexpr std::int64_t kFrameNanos = 16666667;
constexpr std::size_t kTilesPerWorkingSet = 70;
constexpr std::size_t kStatusLinesAtMost = 9;
// One landing scan of 100 steps and the look just before the landing.
constexpr std::uint64_t kPredictionsPerFrameAtMost = 101;

// A broken promise to the host: report it the way a sanitizer would, so that libFuzzer
// keeps the input.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "host check failed: %s\n", what);
    std::abort();
}

host::ActorPtr actor() { return std::make_shared<host::Actor>(); }

host::World& world() { return host::world(); }

std::vector<host::ActorPtr> defaultPlatforms() { return host::makePlatforms(blueHalfTiles, orangeHalfTiles); }

// Applies a vector field: location X, Y, Z, then the second vector's X, Y, Z.
void setVectorField(host::Actor& a, std::uint8_t field, float value, Vector host::Actor::*second) {
    switch (field % 6) {
        case LocX: a.location.X = value; break;
        case LocY: a.location.Y = value; break;
        case LocZ: a.location.Z = value; break;
        case Field3: (a.*second).X = value; break;
        case Field4: (a.*second).Y = value; break;
        default: (a.*second).Z = value; break;
    }
}

bool finite(Vector2F p) { return std::isfinite(p.X) && std::isfinite(p.Y); }

// What any frame may put on the canvas, whatever the world held.
void checkCanvas(const host::Canvas& canvas) {
    std::size_t texts = 0;
    for (const host::CanvasOp& op : canvas.ops) {
        switch (op.kind) {
            case host::CanvasOp::Kind::Line:
            case host::CanvasOp::Kind::LineWidth:
                if (!finite(op.start) || !finite(op.end)) fail("a line with a non-finite end reached the canvas");
                break;
            case host::CanvasOp::Kind::Text: ++texts; break;
            default: break;
        }
    }
    if (texts > kStatusLinesAtMost) fail("the status panel drew more than nine lines");
}

}  // namespace

// The world is made before the session, so that it is still there when the session,
// kept in a static, releases the plugin at exit.
HostSession::HostSession() { world(); }

HostSession::~HostSession() {
    release();
    world().clear();
}

void HostSession::play(Reader& in, std::int64_t startNanos) {
    begin(startNanos);
    while (!in.done()) step(in);
    end(startNanos);
}

void HostSession::begin(std::int64_t startNanos) {
    startClock(startNanos);
    frames_ = 0;
    rebuilds_ = 0;
    if (!slot_ || slot_->get() != pristineObject_) loadAfresh(startNanos);  // the first input only
}

// Lets go of what the input made (its world, the plugin's copies of it), so that an input
// that frees all it allocates is one that leaks nothing. An input that released or
// re-created the plugin gets a real load here, so that it, and not the next input, pays
// for it: the fuzzer checks for leaks whenever an input allocates more than it frees.
void HostSession::end(std::int64_t startNanos) {
    if (slot_ && slot_->get() == pristineObject_) {
        *game_ = *pristineGame_;  // the registrations, and no pending timeouts
        // A copy, moved in, so that the buffers this input grew are let go as well.
        *plugin() = Veltrane(*pristinePlugin_);
        console_->lines.clear();
        console_->lines.shrink_to_fit();
        world().clear();
        return;
    }
    loadAfresh(startNanos);
}

void HostSession::startClock(std::int64_t startNanos) {
    world().clear();
    host::useManualClock(startNanos);
    veltrane::resetTimePoints(startNanos);
}

// A real getPlugin and onLoad in an empty world, the clock at the start, and a copy of the
// state they leave for the inputs that follow.
void HostSession::loadAfresh(std::int64_t startNanos) {
    release();
    startClock(startNanos);
    console_ = std::make_shared<CVarManagerWrapper>();
    game_ = std::make_shared<GameWrapper>();
    create();
    console_->lines.clear();
    pristineObject_ = plugin();
    pristinePlugin_ = std::make_unique<Veltrane>(*plugin());
    pristineGame_ = *game_;
}

bool HostSession::spendFrame() { return ++frames_ <= kFramesPerInput; }
bool HostSession::spendRebuild() { return ++rebuilds_ <= kRebuildsPerInput; }

Veltrane* HostSession::plugin() const {
    // getPlugin makes nothing but Veltrane objects.
    return slot_ ? static_cast<Veltrane*>(slot_->get()) : nullptr;
}

void HostSession::create() {
    slot_ = getPlugin();
    if (!slot_ || !*slot_) fail("getPlugin gave no plugin");
    (*slot_)->cvarManagerRef = console_;
    (*slot_)->gameWrapperRef = game_;
    (*slot_)->onLoad();
    checkPlugin();
}

void HostSession::release() {
    if (!slot_) return;
    (*slot_)->onUnload();
    // The host cuts the plugin off before it lets go of it: the callables it holds know
    // only the object's address.
    game_->dropCallbacks();
    deleteMe();
    if (*slot_) fail("deleteMe left the plugin in place");
    slot_ = nullptr;
    pristineObject_ = nullptr;
}

void HostSession::step(Reader& in) {
    host::World& w = world();
    switch (static_cast<Op>(in.u8() % static_cast<std::uint8_t>(Op::Count))) {
        case Op::SetupMatch: setUpMatch(in.u8()); break;
        case Op::SetBall: {
            const std::uint8_t field = in.u8();
            const float value = in.f32();
            if (w.ball) setVectorField(*w.ball, field, value, &host::Actor::velocity);
            break;
        }
        case Op::SetCar: {
            const std::uint8_t field = in.u8();
            const float value = in.f32();
            if (w.car) setVectorField(*w.car, field, value, &host::Actor::velocity);
            break;
        }
        case Op::SetCamera: {
            const std::uint8_t field = in.u8() % FieldCount;
            if (field >= Field3 && field <= Field5) {
                const std::int32_t value = in.i32();
                if (!w.camera) break;
                if (field == Field3) w.camera->rotation.Pitch = value;
                if (field == Field4) w.camera->rotation.Yaw = value;
                if (field == Field5) w.camera->rotation.Roll = value;
                break;
            }
            const float value = in.f32();
            if (!w.camera) break;
            if (field == Field6) {
                w.camera->fov = value;
            } else {
                setVectorField(*w.camera, field, value, &host::Actor::velocity);
            }
            break;
        }
        case Op::SetPlatform: {
            const std::uint16_t index = in.u16();
            const std::uint8_t field = in.u8() % 5;
            if (field < 3) {
                const float value = in.f32();
                if (w.platforms.empty()) break;
                if (const auto& p = w.platforms[index % w.platforms.size()]) setVectorField(*p, field, value, &host::Actor::velocity);
                break;
            }
            const std::uint8_t value = in.u8();
            if (w.platforms.empty()) break;
            if (const auto& p = w.platforms[index % w.platforms.size()]) {
                if (field == 3) p->damageState = value;
                if (field == 4) p->platformTeam = value;
            }
            break;
        }
        case Op::DamageTiles: {
            const std::size_t half = in.u8() & 1u;
            const std::size_t first = in.u8() % kTilesPerWorkingSet;
            const std::size_t count = in.u8() % (kTilesPerWorkingSet + 1);
            const std::uint8_t state = in.u8();
            if (w.platforms.empty()) break;
            for (std::size_t i = 0; i < count; ++i) {
                const std::size_t at = (half * kTilesPerWorkingSet + first + i) % w.platforms.size();
                if (w.platforms[at]) w.platforms[at]->damageState = state;
            }
            break;
        }
        case Op::SetPresence: setPresence(in); break;
        case Op::SetTeams: {
            const std::uint8_t which = in.u8() % 4;
            const std::uint8_t value = in.u8();
            if (which == 0 && w.localPlayer) w.localPlayer->teamNum = value;
            if (which == 1 && w.localPlayer && w.localPlayer->pri) w.localPlayer->pri->teamNum = value;
            if (which == 2 && w.ball) w.ball->lastTeamTouch = value;
            if (which == 3 && !w.gameBalls.empty() && w.gameBalls[0]) w.gameBalls[0]->lastTeamTouch = value;
            break;
        }
        case Op::SetColour: {
            const std::uint8_t team = in.u8();
            const std::uint8_t channel = in.u8() % 4;
            const float value = in.f32();
            if (!w.teams || w.teams->empty()) break;
            const auto& t = (*w.teams)[team % w.teams->size()];
            if (!t) break;
            float* channels[] = {&t->primaryColor.R, &t->primaryColor.G, &t->primaryColor.B, &t->primaryColor.A};
            *channels[channel] = value;
            break;
        }
        case Op::FireHook: fireHook(in); break;
        case Op::RunTimeouts:
            game_->runDueTimeouts();
            checkPlugin();
            break;
        case Op::Clock: moveClock(in); break;
        case Op::DrawFrame: drawFrame(in); break;
        case Op::Lifecycle: lifecycle(in); break;
        case Op::SetPredictor: setPredictor(in); break;
        case Op::Count: break;
    }
}

void HostSession::setUpMatch(std::uint8_t team) { host::setUpBreakoutMatch(world(), team, freshPlatforms()); }

// The platforms of a match as they stand at its start. Every input sets up a match, and
// making 140 actors dominated a short input; so the session keeps a set and puts it back
// as new whenever nothing but the session holds it any more. A second match within one
// input, while the first one's platforms may still be held, gets new actors.
std::vector<host::ActorPtr> HostSession::freshPlatforms() {
    static const std::vector<host::ActorPtr> atStart = defaultPlatforms();
    const bool held = std::any_of(platformPool_.begin(), platformPool_.end(),
                                  [](const host::ActorPtr& p) { return p.use_count() > 1; });
    if (platformPool_.empty()) {
        platformPool_ = defaultPlatforms();
    } else if (held) {
        return defaultPlatforms();
    }
    for (std::size_t i = 0; i < platformPool_.size(); ++i) *platformPool_[i] = *atStart[i];
    return platformPool_;
}

void HostSession::setPresence(Reader& in) {
    host::World& w = world();
    const auto slot = static_cast<Presence>(in.u8() % static_cast<std::uint8_t>(Presence::Count));
    const std::uint8_t mode = in.u8();
    const std::uint8_t amount = in.u8();
    switch (slot) {
        case Presence::Server: w.server = (mode & 1) ? actor() : nullptr; break;
        case Presence::Ball:
            switch (mode % 4) {
                case 0: w.ball = nullptr; break;
                case 1: w.ball = host::makeBreakoutBall(); break;
                case 2: w.ball = actor(); break;
                default: w.ball = w.gameBalls.empty() ? nullptr : w.gameBalls[0]; break;
            }
            break;
        case Presence::GameBalls:
            switch (mode % 6) {
                case 0: w.gameBalls.clear(); break;
                case 1: w.gameBalls = {w.ball}; break;
                case 2: w.gameBalls = {nullptr}; break;
                case 3: w.gameBalls = {host::makeBreakoutBall()}; break;
                case 4: w.gameBalls = {w.ball, actor()}; break;
                default: w.gameBalls = {actor(), w.ball}; break;
            }
            break;
        case Presence::Teams: {
            auto team = [](std::uint8_t n) {
                auto t = actor();
                t->teamNum = n;
                t->primaryColor = {n == 0 ? 0.1f : 1.0f, 0.4f, n == 0 ? 1.0f : 0.05f, 1.0f};
                return t;
            };
            switch (mode % 7) {
                case 0: w.teams.reset(); break;
                case 1: w.teams = std::vector<host::ActorPtr>{}; break;
                case 2: w.teams = std::vector<host::ActorPtr>{team(0)}; break;
                case 3: w.teams = std::vector<host::ActorPtr>{team(0), team(1)}; break;
                case 4: w.teams = std::vector<host::ActorPtr>{nullptr, team(1)}; break;
                case 5: w.teams = std::vector<host::ActorPtr>{team(0), nullptr}; break;
                default: w.teams = std::vector<host::ActorPtr>{team(0), team(1), team(amount)}; break;
            }
            break;
        }
        case Presence::LocalPlayer:
            w.localPlayer = (mode % 3 == 0) ? nullptr : actor();
            if (w.localPlayer) {
                w.localPlayer->teamNum = amount;
                if (mode % 3 == 1) {
                    w.localPlayer->pri = actor();
                    w.localPlayer->pri->teamNum = amount;
                }
            }
            break;
        case Presence::Pri:
            if (!w.localPlayer) break;
            w.localPlayer->pri = (mode & 1) ? actor() : nullptr;
            if (w.localPlayer->pri) w.localPlayer->pri->teamNum = amount;
            break;
        case Presence::Car: w.car = (mode & 1) ? actor() : nullptr; break;
        case Presence::Camera:
            w.camera = (mode & 1) ? actor() : nullptr;
            if (w.camera) w.camera->fov = 90.0f;
            break;
        case Presence::Platforms:
            switch (mode % 6) {
                case 0: w.platforms.clear(); break;
                case 1: w.platforms = defaultPlatforms(); break;
                case 2: w.platforms.resize(std::min<std::size_t>(w.platforms.size(), amount)); break;
                case 3:
                    if (!w.platforms.empty()) w.platforms[amount % w.platforms.size()] = nullptr;
                    break;
                case 4: {
                    // A platform the tables do not know, stacked on a known one.
                    auto p = actor();
                    p->location = w.platforms.empty() || !w.platforms[amount % w.platforms.size()]
                                      ? Vector{}
                                      : w.platforms[amount % w.platforms.size()]->location;
                    p->damageState = amount;
                    w.platforms.push_back(p);
                    break;
                }
                default: std::reverse(w.platforms.begin(), w.platforms.end()); break;
            }
            break;
        case Presence::BallBreakout:
            if (w.ball) w.ball->breakout = mode & 1;
            break;
        case Presence::Count: break;
    }
}

void HostSession::fireHook(Reader& in) {
    const std::uint8_t hook = in.u8() % kHookCount;
    const std::uint8_t callerMode = in.u8() % 3;
    const auto blockMode = static_cast<Block>(in.u8() % BlockCount);

    const bool readsArgument = hook == HookForce || hook == HookSetDamageIndex;
    std::size_t size = 0;
    std::vector<std::uint8_t> content;
    switch (blockMode) {
        case NoBlock: break;
        case FloatBlock: {
            const float value = in.f32();
            content.resize(sizeof value);
            std::memcpy(content.data(), &value, sizeof value);
            break;
        }
        case IntBlock: {
            const std::int32_t value = in.i32();
            content.resize(sizeof value);
            std::memcpy(content.data(), &value, sizeof value);
            break;
        }
        default: content = in.bytes(in.u8() % 17); break;
    }
    size = content.size();
    if (readsArgument && blockMode != NoBlock && size < 4) size = 4;
    // A block of exactly the bytes given, on the heap, so that a read past it is caught;
    // new[] of zero bytes still gives an address that must not be read.
    std::unique_ptr<std::uint8_t[]> block;
    if (blockMode != NoBlock) {
        block.reset(new std::uint8_t[size]);
        std::memset(block.get(), 0, size);
        if (!content.empty()) std::memcpy(block.get(), content.data(), content.size());
    }

    // A goal rebuilds only when it is the local team's; counted all the same. A round
    // start rebuilds later, in its timeout, and is counted here too.
    const bool rebuilds = hook == HookTeamChanged || hook == HookJoinTeam || hook == HookGoal ||
                          hook == HookRoundStart;
    if (rebuilds && !spendRebuild()) return;

    host::ActorPtr caller;
    if (callerMode == 1) caller = world().ball;
    if (callerMode == 2) caller = actor();

    const std::size_t linesBefore = console_->lines.size();
    const int fired = game_->fireHook(hookName(hook), caller, block.get());
    if (!slot_) {
        if (fired != 0) fail("a hook reached a released plugin");
        if (console_->lines.size() != linesBefore) fail("a released plugin wrote to the console");
    } else if (fired != (hook == HookUnregistered ? 0 : 1)) {
        fail("a hook is not registered exactly once");
    } else if (hook == HookAppliedDamage && plugin()->platforms.size() != world().platforms.size()) {
        // A damage refresh takes the host's list as it is, not added to the last one.
        fail("the platform refresh kept platforms the host no longer has");
    }
    checkPlugin();
}

void HostSession::moveClock(Reader& in) {
    switch (static_cast<ClockMode>(in.u8() % static_cast<std::uint8_t>(ClockMode::Count))) {
        case ClockMode::Still: host::advanceManualClock(0); break;
        case ClockMode::Millis: host::advanceManualClock(std::int64_t{in.u16()} * 1000000); break;
        case ClockMode::Frames: host::advanceManualClock(std::int64_t{in.u8()} * kFrameNanos); break;
        case ClockMode::Backwards: host::advanceManualClock(-std::int64_t{in.u32()} * 1000); break;
        // Anywhere in half the clock's range: far jumps both ways, while this host's own
        // clock sums (its advances, a timeout's due time) stay clear of overflow.
        case ClockMode::Absolute: host::setManualClock(in.i64() / 2); break;
        case ClockMode::Count: break;
    }
}

void HostSession::drawFrame(Reader& in) {
    const auto mode = static_cast<CanvasMode>(in.u8() % static_cast<std::uint8_t>(CanvasMode::Count));
    Vector2 size{1920, 1080};
    if (mode == CanvasMode::Zero) size = {0, 0};
    if (mode == CanvasMode::Raw) size = {in.i16(), in.i16()};
    if (mode == CanvasMode::Thin) size = {in.u8() % 3, in.u8() % 3};
    if (!spendFrame()) return;

    auto canvas = std::make_shared<host::Canvas>(size);
    if (const auto& camera = world().camera) canvas->view = {camera->location, camera->rotation, camera->fov};
    const std::uint64_t predictionsBefore = world().calls.predict;
    game_->drawFrame(canvas);
    if (world().calls.predict - predictionsBefore > kPredictionsPerFrameAtMost) {
        fail("a frame asked for more than one landing scan");
    }
    if (!slot_ && !canvas->ops.empty()) fail("a released plugin drew");
    checkCanvas(*canvas);
    checkPlugin();
}

void HostSession::lifecycle(Reader& in) {
    const auto mode = static_cast<Lifecycle>(in.u8() % static_cast<std::uint8_t>(Lifecycle::Count));
    if (mode != Lifecycle::Release && !spendRebuild()) return;
    switch (mode) {
        case Lifecycle::Recreate:
            release();
            create();
            break;
        case Lifecycle::Release: release(); break;
        case Lifecycle::GetAgain:
            if (!slot_) {
                create();
            } else {
                PluginBase* before = slot_->get();
                if (getPlugin() != slot_ || slot_->get() != before) fail("a second getPlugin made a second plugin");
            }
            break;
        case Lifecycle::ReloadSameRefs:
            // A host that starts afresh with a new console and game access.
            release();
            console_ = std::make_shared<CVarManagerWrapper>();
            game_ = std::make_shared<GameWrapper>();
            create();
            break;
        case Lifecycle::Count: break;
    }
}

void HostSession::setPredictor(Reader& in) {
    host::World& w = world();
    const auto mode = static_cast<Predictor>(in.u8() % static_cast<std::uint8_t>(Predictor::Count));
    switch (mode) {
        case Predictor::FreeFlight: w.predictor = host::freeFlightPrediction; break;
        case Predictor::NeverLands:
            w.predictor = [](const host::Actor& ball, float seconds) {
                PredictionInfo p;
                p.Time = seconds;
                p.Location = {ball.location.X, ball.location.Y, 1000.0f};
                return p;
            };
            break;
        case Predictor::Constant: {
            const Vector location{in.f32(), in.f32(), in.f32()};
            const float vz = in.f32();
            w.predictor = [location, vz](const host::Actor&, float seconds) {
                PredictionInfo p;
                p.Time = seconds;
                p.Location = location;
                p.Velocity = {0.0f, 0.0f, vz};
                return p;
            };
            break;
        }
        case Predictor::DropsAtOnce:
            w.predictor = [](const host::Actor& ball, float seconds) {
                PredictionInfo p;
                p.Time = seconds;
                p.Location = {ball.location.X, ball.location.Y, ball.location.Z - seconds * 20000.0f};
                p.Velocity = {0.0f, 0.0f, -20000.0f};
                return p;
            };
            break;
        case Predictor::Count: break;
    }
}

// What the plugin keeps must stay within the sizes of one half of the arena, whatever the
// hooks were told: nothing grows over a long match.
void HostSession::checkPlugin() const {
    const Veltrane* p = plugin();
    if (!p) return;
    if (p->tiles.size() > kTilesPerWorkingSet || p->tileCentres.size() > kTilesPerWorkingSet) {
        fail("the working set outgrew a half");
    }
    for (std::size_t i = 0; i < p->tiles.size(); ++i) {
        if (p->tiles[i].index != static_cast<std::int32_t>(i)) fail("a tile record left its position");
    }
    if (p->perimeterIndices.size() > kTilesPerWorkingSet) fail("the outline outgrew a half");
    if (p->maxFillLines != 50) fail("the fill line bound changed");
}

}  // namespace fuzzhost
