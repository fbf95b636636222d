// What one frame of the overlay costs, through the host stand-in: an idle frame, two busy
// frames (a charged ball over a half full of damaged and broken tiles, with the landing tile
// and marker in view) and a frame outside the breakout mode. The overview busy frame looks
// down on the half from high up, so most tiles lie well inside the view; the edge-heavy one
// looks from low and close, so that most tiles it draws straddle an edge of the view and
// pay for clipping. Beside each busy frame, in the same run, its floor: its own canvas
// calls replayed with nothing else, the world points projected and the same lines and text
// emitted through the same canvas. The plugin can do no better than the floor, so each busy
// frame is judged as a multiple of it.
//
// Each frame also reports what it asked of the host (ball predictions, location reads) and
// how many heap allocations the plugin made, counted by the operator new of this program
// (the host's own copies of the text it is given are the host's, and counted apart). At the
// end the program prints the targets and whether they were met, and fails if not.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "arena/hexagon.h"
#include "arena/tile_tables.h"
#include "host/clock.h"
#include "host/plugin_sdk.h"
#include "shot/time_points.h"
#include "world/breakout_match.h"
#include "world/game_events.h"
#include "world/recording_canvas.h"
#include "world/world.h"

// ---------------------------------------------------------------------------------------
// Counting allocator: every operator new of the program and of the libraries it loads.
// ---------------------------------------------------------------------------------------

namespace {
std::uint64_t allocations = 0;
std::uint64_t hostTextAllocations = 0;  // made by the host while it copies a text drawn

// Out of line, so that the compiler does not pair this free with a new it cannot see.
[[gnu::noinline]] void release(void* p) noexcept { std::free(p); }
}  // namespace

void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    ++allocations;
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return ::operator new(size, tag); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

// ---------------------------------------------------------------------------------------
// The world points a frame projects. This program's definition of the canvas projection
// stands in front of the host library's (the plugin's calls bind to it) and forwards to
// it; frame and floor both pay for the forwarding alike.
// ---------------------------------------------------------------------------------------

namespace {
struct Projection {
    std::size_t beforeOp;  // how many canvas ops were there when the point was projected
    Vector point;
};
std::vector<Projection>* recordedProjections = nullptr;
host::Canvas* recordingCanvas = nullptr;

using ProjectFn = Vector2F (*)(CanvasWrapper*, Vector);
ProjectFn hostProject() {
    static const auto fn = reinterpret_cast<ProjectFn>(dlsym(RTLD_NEXT, "_ZN13CanvasWrapper8ProjectFE6Vector"));
    return fn;
}
}  // namespace

Vector2F CanvasWrapper::ProjectF(Vector location) {
    if (recordedProjections) recordedProjections->push_back({recordingCanvas->ops.size(), location});
    return hostProject()(this, location);
}

// The same for text: the host keeps a copy of every text drawn, and what that copy
// allocates is the host's, not the plugin's.
namespace {
using DrawStringFn = void (*)(CanvasWrapper*, const std::string&, float, float);
DrawStringFn hostDrawString() {
    static const auto fn = reinterpret_cast<DrawStringFn>(
        dlsym(RTLD_NEXT, "_ZN13CanvasWrapper10DrawStringERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEff"));
    return fn;
}
}  // namespace

void CanvasWrapper::DrawString(const std::string& text, float xScale, float yScale) {
    const std::uint64_t before = allocations;
    hostDrawString()(this, text, xScale, yScale);
    hostTextAllocations += allocations - before;
}

using HostSdk::Plugin::PluginBase;
extern "C" std::shared_ptr<PluginBase>* getPlugin();
extern "C" void deleteMe();

namespace {

constexpr std::int64_t kFrameNanos = 16666667;
using namespace host::events;

// Where the camera looks from in a busy frame.
enum class View {
    Overview,   // high above the orange half, looking down across the blue half
    EdgeHeavy,  // low over the blue half and close to its tiles: most of them straddle an edge
};

// An orange player's breakout match: the working set is the blue half.
void setUpMatch() {
    host::World& w = host::world();
    w.clear();
    host::setUpBreakoutMatch(w, 1, host::makePlatforms(blueHalfTiles, orangeHalfTiles));
    w.ball->location = {0.0f, 0.0f, 93.0f};  // at rest on the kick-off spot
    w.car->location = {300.0f, -900.0f, 17.0f};
    w.car->velocity = {0.0f, -800.0f, 0.0f};
}

// The plugin as the host holds it, loaded into the world above.
class Host {
public:
    Host() {
        host::useManualClock(std::int64_t{1000} * 1000000000);
        veltrane::resetTimePoints(host::clockNanos());
        setUpMatch();
        canvas = makeCanvas();
        console = std::make_shared<CVarManagerWrapper>();
        game = std::make_shared<GameWrapper>();
        slot = getPlugin();
        (*slot)->cvarManagerRef = console;
        (*slot)->gameWrapperRef = game;
        (*slot)->onLoad();
        fire(kTeamChanged);
    }
    ~Host() {
        (*slot)->onUnload();
        game->dropCallbacks();
        deleteMe();
        host::world().clear();
    }

    void fire(const char* name, std::int32_t argument = 0) {
        unsigned char params[8] = {};
        std::memcpy(params, &argument, sizeof argument);
        game->fireHook(name, host::world().ball, params);
    }
    void fireFloat(const char* name, float argument) {
        std::int32_t bits = 0;
        std::memcpy(&bits, &argument, sizeof bits);
        fire(name, bits);
    }

    // A charged ball coming down over the blue half, much of whose floor is damaged or
    // broken; the tile it lands on is whole, so that it is drawn.
    void makeBusy(View view = View::Overview) {
        host::World& w = host::world();
        if (view == View::EdgeHeavy) {
            w.camera->location = {0.0f, -600.0f, 300.0f};
            w.camera->rotation = {-4000, -16384, 0};
            w.camera->fov = 70.0f;
            canvas->view = {w.camera->location, w.camera->rotation, w.camera->fov};
        }
        w.ball->location = {600.0f, -2000.0f, 900.0f};
        w.ball->velocity = {200.0f, -300.0f, -400.0f};
        const Vector landing = landingPoint();
        for (std::size_t i = 0; i < static_cast<std::size_t>(kTilesPerHalf); ++i) {
            const auto& p = w.platforms[i];
            p->damageState = i % 6 == 0 ? 2 : (i % 6 == 1 ? 0 : 1);
            if (isInsideHexagon(landing, buildHexagon(p->location))) p->damageState = 0;
        }
        fire(kAppliedDamage);
        fireFloat(kDamageIndexForForce, 3000.0f);
        fire(kSetDamageIndex, 1);
        fire(kCarTouch);
    }

    void frame() {
        host::advanceManualClock(kFrameNanos);
        game->runDueTimeouts();
        canvas->clear();
        game->drawFrame(canvas);
    }

    std::shared_ptr<CVarManagerWrapper> console;
    std::shared_ptr<GameWrapper> game;
    std::shared_ptr<PluginBase>* slot = nullptr;
    std::shared_ptr<host::Canvas> canvas;

private:
    static std::shared_ptr<host::Canvas> makeCanvas() {
        auto c = std::make_shared<host::Canvas>(Vector2{1920, 1080});
        const auto& camera = host::world().camera;
        c->view = {camera->location, camera->rotation, camera->fov};
        return c;
    }
    static Vector landingPoint() {
        const host::Actor& ball = *host::world().ball;
        for (float t = 0.0f; t < 5.0f; t += 0.05f) {
            const PredictionInfo p = host::freeFlightPrediction(ball, t);
            if (p.Location.Z <= 106.0f) return p.Location;
        }
        return ball.location;
    }
};

// What a benchmark measured, for the verdicts at the end.
struct Figures {
    double nsPerFrame = 0.0;
    double predictions = 0.0;
    double locations = 0.0;
    double allocations = 0.0;
    double lines = 0.0;
    double floorNsPerFrame = 0.0;  // taking turns: the floor's time beside the frame's
};
std::map<std::string, Figures> figures;

// Runs frames under the benchmark's loop and reports per-frame counts of host calls and
// allocations besides the time.
template <class Frame>
void measureFrames(benchmark::State& state, const std::string& name, Frame&& frame) {
    host::CallCounts& calls = host::world().calls;
    frame();  // a first frame warms the buffers the later ones reuse
    const host::CallCounts before = calls;
    const std::uint64_t allocationsBefore = allocations - hostTextAllocations;
    for (auto _ : state) frame();
    const double n = static_cast<double>(state.iterations());
    Figures& f = figures[name];
    f.predictions = static_cast<double>(calls.predict - before.predict) / n;
    f.locations = static_cast<double>(calls.location - before.location) / n;
    f.allocations = static_cast<double>(allocations - hostTextAllocations - allocationsBefore) / n;
    state.counters["predict/frame"] = f.predictions;
    state.counters["location/frame"] = f.locations;
    state.counters["alloc/frame"] = f.allocations;
}

std::size_t drawnLines(const host::Canvas& canvas) {
    std::size_t lines = 0;
    for (const auto& op : canvas.ops) {
        lines += op.kind == host::CanvasOp::Kind::Line || op.kind == host::CanvasOp::Kind::LineWidth;
    }
    return lines;
}

void BM_IdleFrame(benchmark::State& state) {
    Host h;
    measureFrames(state, "idle", [&] { h.frame(); });
    state.counters["lines"] = static_cast<double>(drawnLines(*h.canvas));
}

const char* nameOf(View view) { return view == View::Overview ? "overview" : "edge-heavy"; }

void BM_BusyFrame(benchmark::State& state, View view) {
    Host h;
    h.makeBusy(view);
    const std::string name = std::string("busy ") + nameOf(view);
    measureFrames(state, name, [&] { h.frame(); });
    figures[name].lines = static_cast<double>(drawnLines(*h.canvas));
    state.counters["lines"] = figures[name].lines;
}

void BM_OutsideBreakout(benchmark::State& state) {
    Host h;
    h.makeBusy();
    host::world().ball->breakout = false;
    measureFrames(state, "outside", [&] { h.frame(); });
}

// The floor under the busy frame: its canvas calls, recorded once, replayed with nothing
// else. The same points are projected in the same order, and the same colours, positions,
// text and lines reach the same canvas.
class Floor {
public:
    // Records the next frame of `h`.
    explicit Floor(Host& h) : canvas_(h.canvas), wrapper_(h.canvas) {
        recordedProjections = &projections_;
        recordingCanvas = h.canvas.get();
        h.frame();
        recordedProjections = nullptr;
        ops_ = h.canvas->ops;
    }

    void replay() {
        canvas_->clear();
        std::size_t next = 0;
        float sum = 0.0f;
        for (std::size_t i = 0; i <= ops_.size(); ++i) {
            for (; next < projections_.size() && projections_[next].beforeOp == i; ++next) {
                sum += wrapper_.ProjectF(projections_[next].point).X;
            }
            if (i == ops_.size()) break;
            const host::CanvasOp& op = ops_[i];
            switch (op.kind) {
                case host::CanvasOp::Kind::Color: wrapper_.SetColor(op.r, op.g, op.b, op.a); break;
                case host::CanvasOp::Kind::Position: wrapper_.SetPosition(op.position); break;
                case host::CanvasOp::Kind::Text: wrapper_.DrawString(op.text, op.scaleX, op.scaleY); break;
                case host::CanvasOp::Kind::Line: wrapper_.DrawLine(op.start, op.end); break;
                case host::CanvasOp::Kind::LineWidth: wrapper_.DrawLine(op.start, op.end, op.width); break;
                case host::CanvasOp::Kind::Size: benchmark::DoNotOptimize(wrapper_.GetSize()); break;
            }
        }
        benchmark::DoNotOptimize(sum);
    }

    std::size_t projections() const { return projections_.size(); }

private:
    std::shared_ptr<host::Canvas> canvas_;
    CanvasWrapper wrapper_;
    std::vector<Projection> projections_;
    std::vector<host::CanvasOp> ops_;
};

void BM_BusyFloor(benchmark::State& state, View view) {
    Host h;
    h.makeBusy(view);
    h.frame();
    Floor floor(h);
    measureFrames(state, std::string("floor ") + nameOf(view), [&] { floor.replay(); });
    state.counters["lines"] = static_cast<double>(drawnLines(*h.canvas));
    state.counters["projections"] = static_cast<double>(floor.projections());
}

std::int64_t threadCpuNanos() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// The ratio the target is about, measured so that a busy machine does not tilt it: busy
// frame and floor take turns, each timed on this thread's CPU clock, and the ratio is
// that of the two sums.
void BM_BusyOverFloor(benchmark::State& state, View view) {
    Host h;
    h.makeBusy(view);
    h.frame();
    Floor floor(h);
    std::int64_t busyNanos = 0, floorNanos = 0;
    for (auto _ : state) {
        const std::int64_t t0 = threadCpuNanos();
        h.frame();
        const std::int64_t t1 = threadCpuNanos();
        floor.replay();
        const std::int64_t t2 = threadCpuNanos();
        busyNanos += t1 - t0;
        floorNanos += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    Figures& f = figures[std::string("turns ") + nameOf(view)];
    f.nsPerFrame = static_cast<double>(busyNanos) / n;
    f.floorNsPerFrame = static_cast<double>(floorNanos) / n;
    state.counters["busy ns"] = f.nsPerFrame;
    state.counters["floor ns"] = f.floorNsPerFrame;
    state.counters["busy/floor"] = static_cast<double>(busyNanos) / static_cast<double>(floorNanos);
}

// Location reads of one platform refresh, per platform.
void BM_PlatformRefresh(benchmark::State& state) {
    Host h;
    h.makeBusy();
    host::CallCounts& calls = host::world().calls;
    const std::uint64_t before = calls.location;
    for (auto _ : state) h.fire(kAppliedDamage);
    const double perPlatform = static_cast<double>(calls.location - before) /
                               static_cast<double>(state.iterations()) /
                               static_cast<double>(host::world().platforms.size());
    figures["refresh"].locations = perPlatform;
    state.counters["location/platform"] = perPlatform;
}

// A team change: the working set rebuilt (tile records, neighbour table, neighbourhoods)
// and the platforms read again. Not per frame, but a hitch at every team change and goal.
void BM_TeamChange(benchmark::State& state) {
    Host h;
    h.makeBusy();
    for (auto _ : state) h.fire(kTeamChanged);
}

// A long match: ten minutes at 60 frames a second, the ball flying, touches, damage,
// charge changes, goals and round starts. Allocations per frame over the first and the
// last minute must be the same: nothing the plugin keeps grows with the match.
void BM_LongMatchAllocations(benchmark::State& state) {
    constexpr int kFramesPerMinute = 3600;
    constexpr int kMinutes = 10;
    for (auto _ : state) {
        Host h;
        h.makeBusy();
        host::World& w = host::world();
        std::uint64_t firstMinute = 0, lastMinute = 0;
        for (int f = 0; f < kFramesPerMinute * kMinutes; ++f) {
            // The ball bounces about the blue half; events come at fixed beats.
            const float t = static_cast<float>(f % 240) / 60.0f;
            w.ball->location = {600.0f + 300.0f * std::sin(static_cast<float>(f) * 0.01f), -2000.0f,
                                120.0f + 900.0f * std::fabs(std::sin(t))};
            w.ball->velocity = {100.0f, -200.0f, 900.0f * std::cos(t)};
            if (f % 90 == 0) {
                h.fireFloat(kDamageIndexForForce, static_cast<float>(f % 13000));
                h.fire(kCarTouch);
            }
            if (f % 300 == 0) {
                w.platforms[static_cast<std::size_t>(f / 300) % kTilesPerHalf]->damageState ^= 1;
                h.fire(kAppliedDamage);
                h.fire(kSetDamageIndex, (f / 300) % 3);
            }
            if (f % 1800 == 0) {
                h.fire(kGoalScored);
                h.fire(kStartRound);
            }
            const std::uint64_t before = allocations - hostTextAllocations;
            h.frame();
            const std::uint64_t made = allocations - hostTextAllocations - before;
            if (f < kFramesPerMinute) firstMinute += made;
            if (f >= kFramesPerMinute * (kMinutes - 1)) lastMinute += made;
        }
        figures["long first minute"].allocations = static_cast<double>(firstMinute) / kFramesPerMinute;
        figures["long last minute"].allocations = static_cast<double>(lastMinute) / kFramesPerMinute;
        state.counters["alloc/frame first min"] = figures["long first minute"].allocations;
        state.counters["alloc/frame last min"] = figures["long last minute"].allocations;
    }
}

BENCHMARK(BM_IdleFrame);
BENCHMARK_CAPTURE(BM_BusyFrame, overview, View::Overview);
BENCHMARK_CAPTURE(BM_BusyFloor, overview, View::Overview);
BENCHMARK_CAPTURE(BM_BusyOverFloor, overview, View::Overview);
BENCHMARK_CAPTURE(BM_BusyFrame, edge_heavy, View::EdgeHeavy);
BENCHMARK_CAPTURE(BM_BusyFloor, edge_heavy, View::EdgeHeavy);
BENCHMARK_CAPTURE(BM_BusyOverFloor, edge_heavy, View::EdgeHeavy);
BENCHMARK(BM_OutsideBreakout);
BENCHMARK(BM_PlatformRefresh);
BENCHMARK(BM_TeamChange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LongMatchAllocations)->Iterations(1)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per frame for the verdicts.
class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = run.benchmark_name();
            const double ns = run.GetAdjustedCPUTime() * (run.time_unit == benchmark::kMillisecond ? 1e6 : 1.0);
            if (name == "BM_IdleFrame") figures["idle"].nsPerFrame = ns;
            if (name == "BM_BusyFrame/overview") figures["busy overview"].nsPerFrame = ns;
            if (name == "BM_BusyFloor/overview") figures["floor overview"].nsPerFrame = ns;
            if (name == "BM_BusyFrame/edge_heavy") figures["busy edge-heavy"].nsPerFrame = ns;
            if (name == "BM_BusyFloor/edge_heavy") figures["floor edge-heavy"].nsPerFrame = ns;
            if (name == "BM_OutsideBreakout") figures["outside"].nsPerFrame = ns;
        }
    }
};

// Writes a busy frame's canvas calls, one a line with floats in hex, so that two builds of
// the plugin (one of them changed for speed) can be shown to draw the same frame.
bool dumpBusyFrame(View view, const char* path) {
    Host h;
    h.makeBusy(view);
    for (int i = 0; i < 3; ++i) h.frame();
    std::FILE* out = std::fopen(path, "w");
    if (!out) {
        std::perror(path);
        return false;
    }
    for (const host::CanvasOp& op : h.canvas->ops) {
        std::fprintf(out, "%d %u %u %u %u %d %d %a %a %a %a %a %a %a %s\n", static_cast<int>(op.kind), op.r, op.g, op.b,
                     op.a, op.position.X, op.position.Y, op.scaleX, op.scaleY, op.start.X, op.start.Y, op.end.X,
                     op.end.Y, op.width, op.text.c_str());
    }
    return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    // --dump-busy-frame=PATH and --dump-edge-frame=PATH write the overview and edge-heavy
    // busy frames' canvas calls instead of measuring.
    const std::pair<std::string, View> dumps[] = {{"--dump-busy-frame=", View::Overview},
                                                  {"--dump-edge-frame=", View::EdgeHeavy}};
    bool dumped = false;
    for (int i = 1; i < argc; ++i) {
        for (const auto& [flag, view] : dumps) {
            if (std::string(argv[i]).rfind(flag, 0) != 0) continue;
            if (!dumpBusyFrame(view, argv[i] + flag.size())) return 1;
            dumped = true;
        }
    }
    if (dumped) return 0;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const Figures& busy = figures["busy overview"];
    const Figures& edge = figures["busy edge-heavy"];
    if (busy.nsPerFrame == 0.0 || edge.nsPerFrame == 0.0) return 0;  // a filtered run: no verdicts

    bool met = true;
    const auto verdict = [&met](const std::string& what, double value, bool ok, const char* target) {
        std::printf("  %-52s %10.2f   %s (target %s)\n", what.c_str(), value, ok ? "met" : "MISSED", target);
        met = met && ok;
    };
    std::printf("\nFrame figures (CPU time per frame, this run):\n");
    std::printf("  idle %.0f ns, outside breakout %.0f ns\n", figures["idle"].nsPerFrame, figures["outside"].nsPerFrame);
    for (const char* view : {"overview", "edge-heavy"}) {
        const Figures& frame = figures[std::string("busy ") + view];
        const Figures& turns = figures[std::string("turns ") + view];
        std::printf("  %s: busy %.0f ns, floor %.0f ns, %.0f lines; taking turns: busy %.0f ns, floor %.0f ns\n", view,
                    frame.nsPerFrame, figures[std::string("floor ") + view].nsPerFrame, frame.lines, turns.nsPerFrame,
                    turns.floorNsPerFrame);
    }
    for (const char* view : {"overview", "edge-heavy"}) {
        const Figures& turns = figures[std::string("turns ") + view];
        const double ratio = turns.floorNsPerFrame > 0.0 ? turns.nsPerFrame / turns.floorNsPerFrame : 0.0;
        verdict(std::string("busy frame / floor (taking turns), ") + view, ratio, ratio > 0.0 && ratio <= 1.4, "<= 1.4");
    }
    for (const char* view : {"overview", "edge-heavy"}) {
        const double made = figures[std::string("busy ") + view].allocations;
        verdict(std::string("plugin allocations per busy frame, ") + view, made, made == 0.0, "0");
    }
    double mostPredictions = 0.0;
    for (const char* name : {"idle", "busy overview", "busy edge-heavy", "outside"}) {
        mostPredictions = std::max(mostPredictions, figures[name].predictions);
    }
    verdict("prediction calls per frame (most of any)", mostPredictions, mostPredictions <= 101.0, "<= 101");
    verdict("location reads per platform per refresh", figures["refresh"].locations,
            figures["refresh"].locations == 1.0, "1");
    const double first = figures["long first minute"].allocations, last = figures["long last minute"].allocations;
    verdict("plugin allocations per frame, last minute of 10", last, last <= first, "<= first minute");
    std::printf("  plugin allocations per frame: idle %.1f, outside %.1f; first minute of a long match %.1f\n",
                figures["idle"].allocations, figures["outside"].allocations, first);
    return met ? 0 : 1;
}
