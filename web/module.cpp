// The live page's WebAssembly module: the plugin's own code linked in and driven through its
// exports record, the host stand-in, and the simulator's match session, played one display
// frame at a time. Each frame leaves two lists in the module's memory for the page to draw:
// the scene as painter calls (see sim/picture/command_painter.h) and the plugin's canvas
// calls as numbers, their texts apart. The page calls the functions below through cwrap.
#include <emscripten/emscripten.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/clock.h"
#include "host/plugin_sdk.h"
#include "host/world.h"
#include "sim/input/plugin_exports.h"
#include "sim/input/scenario.h"
#include "sim/match/physics.h"
#include "sim/match/session.h"
#include "shot/time_points.h"
#include "sim/output/trace.h"
#include "sim/picture/backdrop.h"
#include "sim/picture/command_painter.h"
#include "sim/picture/scene.h"
#include "sim/picture/view_clip.h"
#include "web/bench/frame_cost.h"

// The record the plugin's library exports, linked in here instead of looked up by name.
extern "C" HostSdk::Plugin::PluginDescription exports;

namespace {

using namespace sim;

constexpr const char* kPluginName = "plugin (linked into the page)";
constexpr double kPi = 3.14159265358979323846;

// Here the plugin's library is loaded once, with the page, not afresh for each match: what a
// fresh load does to the library's time points is done by hand, under the match's clock.
void startClock() {
    host::useManualClock(0);
    veltrane::resetTimePoints(host::clockNanos());
}

// What the page shows of a run: the plugin's console lines, as trace lines, taken by the
// page after each frame.
class LiveSink : public FrameSink {
public:
    void log(double t, const std::string& line) override { writer_.log(t, line); }
    std::string take() {
        std::string text = out_.str();
        out_.str({});
        return text;
    }

private:
    std::ostringstream out_;
    TraceWriter writer_{out_};
};

// The match being played, with everything it refers to.
struct Live {
    Scenario scenario;
    LiveSink sink;
    PluginExports plugin{exports, kPluginName};
    std::unique_ptr<Session> session;
    int frame = -1;

    explicit Live(Scenario s) : scenario(std::move(s)) {
        startClock();
        session = std::make_unique<Session>(scenario, sink);
        session->begin(plugin);
    }
    ~Live() {
        session->end();
        session.reset();
    }
};

std::unique_ptr<Live> live;
CommandPainter scenePainter;
std::vector<double> overlay;
std::string overlayTexts;
std::string text;  // the last string handed to the page

const char* handOver(std::string s) {
    text = std::move(s);
    return text.c_str();
}

// The game functions the plugin hooks when it is loaded, learnt once, before any match is
// played: learning them loads the one plugin object, which a match in play holds.
const std::vector<std::string>& registeredHooks(const Scenario& scenario) {
    static std::vector<std::string> hooks;
    static bool known = false;
    if (!known) {
        live.reset();
        startClock();
        FrameSink nowhere;
        Session probe(scenario, nowhere);
        PluginExports plugin(exports, kPluginName);
        hooks = probe.hooks(plugin);
        known = true;
    }
    return hooks;
}

// Reads and checks a scenario as the simulator does: the file's own checks, then the hook
// events against the functions the plugin hooks when loaded.
Scenario checkedScenario(const std::string& source, const std::string& origin) {
    Scenario scenario = parseScenario(source, origin);
    checkHookNames(scenario, registeredHooks(scenario));
    return scenario;
}

// The plugin's canvas calls as numbers: colour 0 r g b a; position 1 x y; text 2 index sx sy
// (the index into the texts); line 3 x1 y1 x2 y2; line with a width 4 x1 y1 x2 y2 w.
void encodeOverlay(const host::Canvas& canvas) {
    using Kind = host::CanvasOp::Kind;
    overlay.clear();
    nlohmann::json texts = nlohmann::json::array();
    for (const host::CanvasOp& op : canvas.ops) {
        switch (op.kind) {
            case Kind::Color: overlay.insert(overlay.end(), {0, double(op.r), double(op.g), double(op.b), double(op.a)}); break;
            case Kind::Position: overlay.insert(overlay.end(), {1, double(op.position.X), double(op.position.Y)}); break;
            case Kind::Text:
                overlay.insert(overlay.end(), {2, double(texts.size()), op.scaleX, op.scaleY});
                texts.push_back(op.text.str());
                break;
            case Kind::Line: overlay.insert(overlay.end(), {3, op.start.X, op.start.Y, op.end.X, op.end.Y}); break;
            case Kind::LineWidth:
                overlay.insert(overlay.end(), {4, op.start.X, op.start.Y, op.end.X, op.end.Y, op.width});
                break;
            case Kind::Size: break;
        }
    }
    overlayTexts = texts.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

extern "C" {

// Checks the scenario and starts playing it, after releasing the one played before. The
// empty string, or the simulator's message for a scenario it would refuse.
EMSCRIPTEN_KEEPALIVE const char* vt_load(const char* source, const char* origin) {
    try {
        Scenario scenario = checkedScenario(source, origin);
        live.reset();
        live = std::make_unique<Live>(std::move(scenario));
        return handOver("");
    } catch (const std::exception& e) {
        return handOver(e.what());
    }
}

// What the plugin's frames of the scenario cost here: "frames seconds", or the message of a
// scenario that cannot be played (beginning "error: ").
EMSCRIPTEN_KEEPALIVE const char* vt_frame_cost(const char* source, const char* origin) {
    try {
        const Scenario scenario = checkedScenario(source, origin);
        live.reset();
        const web::FrameCost cost = web::frameCost(scenario);
        char line[64];
        std::snprintf(line, sizeof line, "%d %.9f", cost.frames, cost.seconds);
        return handOver(line);
    } catch (const std::exception& e) {
        return handOver(std::string("error: ") + e.what());
    }
}

// The whole scenario played as veltrane-sim --trace plays it: the trace's lines, or the
// message of a scenario that cannot be played (beginning "error: ").
EMSCRIPTEN_KEEPALIVE const char* vt_trace(const char* source, const char* origin) {
    try {
        const Scenario scenario = checkedScenario(source, origin);
        live.reset();
        std::ostringstream out;
        TraceWriter writer(out);
        startClock();
        PluginExports plugin(exports, kPluginName);
        Session(scenario, writer).play(plugin);
        return handOver(out.str());
    } catch (const std::exception& e) {
        return handOver(std::string("error: ") + e.what());
    }
}

EMSCRIPTEN_KEEPALIVE void vt_resize(int width, int height) {
    if (live) live->session->canvas().size = {std::max(width, 1), std::max(height, 1)};
}

// Plays on to frame n (at n / fps, never backwards) and draws it: through the scenario's
// camera, or, with `own` set, from (x, y, z) turned by pitch and yaw (65536 to a turn) with
// a horizontal field of view of `fov` degrees.
EMSCRIPTEN_KEEPALIVE void vt_frame(int n, int own, double x, double y, double z, int pitch, int yaw, double fov) {
    if (!live) return;
    Session& s = *live->session;
    const std::int64_t at = frameTime(n, live->scenario.fps);
    if (at >= s.now()) s.advanceTo(at);
    live->frame = n;
    std::optional<CameraPose> view;
    if (own) view = CameraPose{{x, y, z}, Rotator{pitch, yaw, 0}, fov};
    s.drawFrame(n, view);
    scenePainter.clear();
    paintBackdrop(scenePainter, s.canvas(), sceneFromWorld(host::world()));
    encodeOverlay(s.canvas());
}

EMSCRIPTEN_KEEPALIVE const double* vt_scene() { return scenePainter.commands().data(); }
EMSCRIPTEN_KEEPALIVE int vt_scene_length() { return int(scenePainter.commands().size()); }
EMSCRIPTEN_KEEPALIVE const double* vt_overlay() { return overlay.data(); }
EMSCRIPTEN_KEEPALIVE int vt_overlay_length() { return int(overlay.size()); }
EMSCRIPTEN_KEEPALIVE const char* vt_overlay_texts() { return overlayTexts.c_str(); }

// The frame just drawn as the trace writes a captured frame, for the page's checks.
EMSCRIPTEN_KEEPALIVE const char* vt_frame_trace() {
    if (!live) return "";
    std::ostringstream out;
    TraceWriter writer(out);
    writer.frame(live->frame, double(live->session->now()) / double(kNanosPerSecond), live->session->canvas());
    return handOver(out.str());
}

// The console lines since the last call, as trace lines.
EMSCRIPTEN_KEEPALIVE const char* vt_events() { return handOver(live ? live->sink.take() : std::string()); }

// The match as the page's panel shows it, as a JSON object.
EMSCRIPTEN_KEEPALIVE const char* vt_state() {
    if (!live) return "{}";
    const Session& s = *live->session;
    const MatchState& m = s.match();
    const CameraPose& v = s.scenarioView();
    nlohmann::json j;
    j["scenario"] = live->scenario.name;
    j["fps"] = live->scenario.fps;
    j["frame"] = live->frame;
    j["t"] = double(s.now()) / double(kNanosPerSecond);
    j["breakout"] = live->scenario.breakout;
    j["canvas"] = {live->scenario.canvas.X, live->scenario.canvas.Y};
    j["ball"] = {m.ball.location.x, m.ball.location.y, m.ball.location.z};
    j["team"] = m.localTeam;
    j["charge"] = m.charge;
    j["damageIndex"] = m.damageIndex;
    j["view"] = {{"location", {v.location.x, v.location.y, v.location.z}},
                 {"pitch", v.rotation.Pitch},
                 {"yaw", v.rotation.Yaw},
                 {"fov", v.fov}};
    nlohmann::json tiles = nlohmann::json::array();
    for (Half half : {Half::Blue, Half::Orange}) {
        for (int i = 0; i < kTilesPerHalf; ++i) tiles.push_back(m.floor.state(half, i));
    }
    j["tiles"] = tiles;
    return handOver(j.dump());
}

// The point of the floor under a point of the canvas, through the camera of the frame just
// drawn, and the tile there: {"x":..,"y":..,"half":h,"index":i} (half and index -1 off the
// tiles), or {} when the floor is not under it.
EMSCRIPTEN_KEEPALIVE const char* vt_pick(double sx, double sy) {
    if (!live) return "{}";
    const host::Canvas& canvas = live->session->canvas();
    const ViewClip clip(canvas);
    const CameraAxes& axes = clip.axes();
    const Vec3 eye = clip.eye();
    const double halfWidth = canvas.size.X / 2.0, halfHeight = canvas.size.Y / 2.0;
    const double focal = halfWidth / std::tan(double(canvas.view.fov) * kPi / 360.0);
    const Vec3 ray = axes.forward * focal + axes.right * (sx - halfWidth) + axes.up * (halfHeight - sy);
    if (ray.z >= 0.0 || eye.z <= 0.0) return "{}";
    const double k = -eye.z / ray.z;
    const double x = eye.x + ray.x * k, y = eye.y + ray.y * k;
    if (std::fabs(x) > kSideWallX || std::fabs(y) > kBackWallY) return "{}";
    int half = -1, index = -1;
    if (live->scenario.breakout) {
        const Half h = halfAt(y);
        if (const auto i = tileAt(h, x, y)) {
            half = int(h);
            index = *i;
        }
    }
    nlohmann::json j{{"x", x}, {"y", y}, {"half", half}, {"index", index}};
    return handOver(j.dump());
}

// Where a point of the world shows on the canvas of the frame just drawn: [x, y], or [] when
// it is behind the camera.
EMSCRIPTEN_KEEPALIVE const char* vt_project(double x, double y, double z) {
    if (!live) return "[]";
    const host::Canvas& canvas = live->session->canvas();
    if (ViewClip(canvas).depth({x, y, z}) <= 0.0) return "[]";
    const Vector2F p = canvas.project(Vector{float(x), float(y), float(z)});
    return handOver(nlohmann::json{p.X, p.Y}.dump());
}

// A player's kick: the ball sent to land near (x, y) on the floor, absorbing `force`.
EMSCRIPTEN_KEEPALIVE void vt_kick(double x, double y, double force) {
    if (!live) return;
    const Vec3 from = live->session->match().ball.location;
    const double dx = x - from.x, dy = y - from.y;
    const double distance = std::hypot(dx, dy);
    // Longer kicks fly longer; the vertical speed brings the ball down at the point after
    // that time (drag and the walls aside).
    const double flight = std::clamp(distance / 2000.0, 0.5, 2.0);
    const double rise = (kBallRadius - from.z) / flight - 0.5 * kGravity * flight;
    TouchEvent touch;
    touch.velocity = {dx / flight, dy / flight, rise};
    if (force > 0.0) touch.force = force;
    live->session->act(touch);
}

EMSCRIPTEN_KEEPALIVE void vt_car(double x, double y) {
    if (!live) return;
    CarEvent car;
    car.car.location = Vec3{x, y, 17.0};
    live->session->act(car);
}

EMSCRIPTEN_KEEPALIVE void vt_tile(int half, int index, int state) {
    if (!live || (half != 0 && half != 1) || index < 0 || index >= kTilesPerHalf) return;
    live->session->act(TileEvent{Half(half), index, std::uint8_t(std::clamp(state, 0, 2))});
}

EMSCRIPTEN_KEEPALIVE void vt_team(int team) {
    if (live && (team == 0 || team == 1)) live->session->act(TeamEvent{std::uint8_t(team)});
}

}  // extern "C"
