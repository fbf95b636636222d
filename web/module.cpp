// The live page's WebAssembly module: the plugin's own code linked in and driven through its
// exports record, the host stand-in, and the simulator's match session, played one display
// frame at a time. Each frame leaves two lists in the module's memory for the page to draw:
// the scene as painter calls (see sim/picture/command_painter.h) and the plugin's canvas
// calls as numbers, their texts apart. The page calls the functions below through cwrap.
#include <emscripten/emscripten.h>

#include <algorithm>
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
#include "shot/time_points.h"
#include "sim/door/plugin_exports.h"
#include "sim/input/input_file.h"
#include "sim/input/json_document.h"
#include "sim/match/physics.h"
#include "sim/match/scenario.h"
#include "sim/match/scenario_writer.h"
#include "sim/match/scene.h"
#include "sim/match/session.h"
#include "sim/output/terminal.h"
#include "sim/output/trace.h"
#include "sim/picture/backdrop.h"
#include "sim/picture/canvas_replay.h"
#include "sim/picture/command_painter.h"
#include "sim/picture/view_clip.h"
#include "web/bench/frame_cost.h"
#include "world/world.h"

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

// What the person did: an event of the session, in the order done. A camera event is the
// person's own view, or the scenario's camera taken back.
struct Action {
    ScenarioEvent event;
    bool ownView = false;
    bool inSession = false;  // already scheduled in the session
};

bool sameCamera(const CameraSetup& a, const CameraSetup& b) {
    return a.followBall == b.followBall && a.location.x == b.location.x && a.location.y == b.location.y &&
           a.location.z == b.location.z && a.rotation.Pitch == b.rotation.Pitch && a.rotation.Yaw == b.rotation.Yaw &&
           a.rotation.Roll == b.rotation.Roll && a.fov == b.fov && a.distance == b.distance && a.height == b.height;
}

// Where the match ends: the first frame drawn after the scenario's matchEnd, or its last.
int endFrame(const Scenario& scenario) {
    for (const ScenarioEvent& e : scenario.events) {
        if (!std::holds_alternative<MatchEndEvent>(e.action)) continue;
        const std::int64_t at = std::llround(e.t * double(kNanosPerSecond));
        int n = 0;
        while (frameTime(n, scenario.fps) < at) ++n;
        return std::min(n, scenario.lastFrame());
    }
    return scenario.lastFrame();
}

// The camera the scenario's own events have set by time `at`.
CameraSetup scriptedCamera(const Scenario& scenario, std::int64_t at) {
    CameraSetup setup = scenario.camera;
    for (const ScenarioEvent& e : scenario.events) {
        const auto* camera = std::get_if<CameraEvent>(&e.action);
        if (camera && std::llround(e.t * double(kNanosPerSecond)) <= at) setup = camera->camera;
    }
    return setup;
}

bool samePose(const std::optional<CameraPose>& a, const std::optional<CameraPose>& b) {
    if (!a || !b) return !a && !b;
    return a->location.x == b->location.x && a->location.y == b->location.y && a->location.z == b->location.z &&
           a->rotation.Pitch == b->rotation.Pitch && a->rotation.Yaw == b->rotation.Yaw && a->fov == b->fov;
}

CameraSetup fixedCamera(const CameraPose& pose) {
    CameraSetup setup;
    setup.location = pose.location;
    setup.rotation = pose.rotation;
    setup.fov = pose.fov;
    return setup;
}

// The match being played, with everything it refers to, and what the person did in it.
// Their actions take effect at the next frame, as events of that frame's time scheduled in
// the session: the same session, written as a scenario file, plays them the same way. An
// action the page has but the session not yet (after going back in time) is scheduled just
// before its frame is played.
struct Live {
    std::string source;
    Scenario scenario;
    std::vector<Action> actions;  // by time
    std::size_t nextAction = 0;   // the first not yet scheduled in the session
    std::size_t redoFrom = 0;     // the first of those after the frame gone back to
    LiveSink sink;
    PluginExports plugin{exports, kPluginName};
    std::unique_ptr<Session> session;
    int frame = -1;
    int reached = -1;                      // the furthest frame played
    std::optional<CameraSetup> ownView;    // the person's camera, while it is in use
    std::optional<CameraPose> drawnView;   // how the last frame was drawn
    Vector2 drawnSize;

    Live(std::string text, Scenario s, std::vector<Action> done = {})
        : source(std::move(text)), scenario(std::move(s)), actions(std::move(done)) {
        startClock();
        session = std::make_unique<Session>(scenario, sink);
        // A car's keyframes shape its path before them: known from the start, as a scenario's.
        for (Action& a : actions) {
            a.inSession = std::holds_alternative<CarEvent>(a.event.action);
            if (a.inSession) session->schedule(a.event);
        }
        session->begin(plugin);
    }
    ~Live() {
        session->end();
        session.reset();
    }

    std::int64_t timeOf(int n) const { return frameTime(n, scenario.fps); }

    bool carsComeLater(double t) const {
        return std::any_of(scenario.events.begin(), scenario.events.end(), [&](const ScenarioEvent& e) {
            return e.t > t && std::holds_alternative<CarEvent>(e.action);
        });
    }

    // Schedules an action now and notes the camera it gives.
    void schedule(Action& a) {
        if (!a.inSession) session->schedule(a.event);
        a.inSession = true;
        if (const auto* camera = std::get_if<CameraEvent>(&a.event.action)) {
            ownView = a.ownView ? std::optional<CameraSetup>(camera->camera) : std::nullopt;
        }
    }
};

std::unique_ptr<Live> live;

void playTo(int n);

// The session played afresh from its start to frame n, with every action the page has:
// those after frame n are done when their frames come.
void replayTo(int n, bool back) {
    std::vector<Action> actions = std::move(live->actions);
    const int reached = live->reached;
    const std::size_t redoFrom = live->redoFrom;
    std::string source = std::move(live->source);
    Scenario scenario = live->scenario;
    const Vector2 size = live->session->canvas().size;
    // One plugin, one host world: the match played is released before the next begins.
    live.reset();
    live = std::make_unique<Live>(std::move(source), std::move(scenario), std::move(actions));
    // The plugin draws on the page's canvas from the first frame again, as a file saved from
    // the session has it draw.
    live->session->canvas().size = size;
    // Going back, the actions the page has that come after frame n are done again if the
    // person does not act first.
    const std::int64_t at = live->timeOf(n + 1);
    live->redoFrom = redoFrom;
    for (std::size_t i = 0; back && i < live->actions.size(); ++i) {
        if (std::llround(live->actions[i].event.t * double(kNanosPerSecond)) >= at) {
            live->redoFrom = std::min(redoFrom, i);
            break;
        }
    }
    playTo(n);
    live->reached = std::max(reached, n);
}

// Does `actions` at the next frame, as from now the session's only future: the actions
// after this frame that going back left are dropped. False once the match has ended.
bool act(std::initializer_list<EventAction> actions, bool ownCamera = false) {
    Live& l = *live;
    if (l.session->match().ended) return false;
    const double t = double(l.timeOf(l.frame + 1)) / double(kNanosPerSecond);
    // Dropping a car's keyframe the session already has takes a fresh play; so does a car
    // sent off before the scenario's own keyframes, which shape its path before them.
    bool afresh = false;
    for (std::size_t i = l.redoFrom; i < l.actions.size(); ++i) afresh = afresh || l.actions[i].inSession;
    if (l.redoFrom < l.actions.size()) {
        l.actions.resize(l.redoFrom);
        l.nextAction = std::min(l.nextAction, l.redoFrom);
        l.reached = l.frame;
    }
    const std::size_t first = l.actions.size();
    for (const EventAction& action : actions) {
        l.actions.push_back({ScenarioEvent{t, action, 0}, ownCamera, false});
        afresh = afresh || (std::holds_alternative<CarEvent>(action) && l.carsComeLater(t));
    }
    l.redoFrom = l.actions.size();
    if (afresh) {
        replayTo(l.frame, false);
        return true;
    }
    for (std::size_t i = first; i < l.actions.size(); ++i) l.schedule(l.actions[i]);
    l.nextAction = l.actions.size();
    return true;
}
bool act(const EventAction& action, bool ownCamera = false) { return act({action}, ownCamera); }

// Plays frames on to n, each drawn by the plugin as the simulator draws it, and the actions
// of their times that the session does not have yet.
void playTo(int n) {
    while (live->frame < n) {
        Live& l = *live;
        const int k = l.frame + 1;
        const std::int64_t at = l.timeOf(k);
        for (; l.nextAction < l.actions.size() && std::llround(l.actions[l.nextAction].event.t * double(kNanosPerSecond)) <= at;
             ++l.nextAction) {
            l.schedule(l.actions[l.nextAction]);
        }
        l.redoFrom = std::max(l.redoFrom, l.nextAction);  // done again: no longer after the frame
        l.session->advanceTo(at);
        // The person's camera stays theirs through the scenario's own camera events.
        if (l.ownView && !sameCamera(l.session->cameraSetup(), *l.ownView)) {
            act(CameraEvent{*l.ownView}, true);
            continue;  // the frame again, with the camera
        }
        live->session->drawFrame(k);
        live->drawnView = std::nullopt;
        live->drawnSize = live->session->canvas().size;
        live->frame = k;
        live->reached = std::max(live->reached, k);
    }
}

CommandPainter scenePainter;

// The scene's commands up to where its moving part (the ball, its shadow, the car) would
// begin: the walls, the floor, the tiles and the centre line, which change only with the
// camera, the canvas and the tiles' states. Found by painting the scene without the ball and
// the car, whose commands end where the steady vignette over everything begins.
class StillPart final : public Painter {
public:
    std::size_t length = 0;
    void save() override { p_.save(); }
    void restore() override { p_.restore(); }
    void setColour(const Rgba& c) override { p_.setColour(c); }
    void setGradient(const RadialGradient& g) override { p_.setGradient(g); }
    void setLineWidth(double w) override { p_.setLineWidth(w); }
    void setLineCap(LineCap c) override { p_.setLineCap(c); }
    void setLineJoin(LineJoin j) override { p_.setLineJoin(j); }
    void moveTo(double x, double y) override { p_.moveTo(x, y); }
    void lineTo(double x, double y) override { p_.lineTo(x, y); }
    void closePath() override { p_.closePath(); }
    void newPath() override { p_.newPath(); }
    void fill() override { p_.fill(); }
    void fillPreserve() override { p_.fillPreserve(); }
    void stroke() override { p_.stroke(); }
    void clip() override { p_.clip(); }
    void paint() override { p_.paint(); }
    void paintSteadyGradient(const RadialGradient& g, int width, int height) override {
        if (length == 0) length = p_.commands().size();
        p_.paintSteadyGradient(g, width, height);
    }
    const std::vector<double>& commands() const { return p_.commands(); }
    void clear() {
        p_.clear();
        length = 0;
    }

private:
    CommandPainter p_;
};
StillPart stillPainter;
std::vector<double> stillCommands;  // the still part of the last frame painted
std::size_t stillLength = 0;
bool stillChanged = true;

// What the still part is painted from: the canvas's size and view, and the tiles.
struct StillKey {
    Vector2 size;
    Vector location;
    Rotator rotation;
    float fov = 0.0f;
    std::vector<std::uint8_t> tiles;
    bool operator==(const StillKey&) const = default;
};
StillKey stillKey;

// Paints the frame's scene, and notes how much of it is the still part and whether that
// changed since the last frame painted: the page keeps the still part as a picture.
void paintScene(const host::Canvas& canvas, Scene scene) {
    scenePainter.clear();
    paintBackdrop(scenePainter, canvas, scene);
    StillKey key{canvas.size, canvas.view.location, canvas.view.rotation, canvas.view.fov, {}};
    for (const SceneTile& tile : scene.tiles) key.tiles.push_back(tile.state);
    if (key == stillKey && stillLength > 0) {
        stillChanged = false;
        return;
    }
    stillKey = std::move(key);
    scene.ball.reset();
    scene.car.reset();
    stillPainter.clear();
    paintBackdrop(stillPainter, canvas, scene);
    const std::vector<double>& all = scenePainter.commands();
    std::size_t length = stillPainter.length;
    // The part is the full scene's own beginning, or there is none.
    if (length > all.size() || !std::equal(all.begin(), all.begin() + std::ptrdiff_t(length),
                                           stillPainter.commands().begin())) {
        length = 0;
    }
    stillChanged = length != stillLength || !std::equal(all.begin(), all.begin() + std::ptrdiff_t(length),
                                                        stillCommands.begin(), stillCommands.end());
    if (stillChanged) stillCommands.assign(all.begin(), all.begin() + std::ptrdiff_t(length));
    stillLength = length;
}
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

// The plugin's canvas calls as numbers, with the rules by which the simulator's pictures
// draw them applied (sim/picture/canvas_replay.h), so that the page draws each as it comes:
// colour 0 r g b a; position 1 x y; text 2 index sx sy (the index into the texts); line
// 3 x1 y1 x2 y2 w. A call that draws nothing is left out.
void encodeOverlay(const host::Canvas& canvas) {
    using Kind = host::CanvasOp::Kind;
    overlay.clear();
    nlohmann::json texts = nlohmann::json::array();
    const auto line = [&](const host::CanvasOp& op, double width) {
        if (const auto l = drawnLine(op.start, op.end, width, canvas.size.X, canvas.size.Y)) {
            overlay.insert(overlay.end(), {3, l->x1, l->y1, l->x2, l->y2, l->width});
        }
    };
    for (const host::CanvasOp& op : canvas.ops) {
        switch (op.kind) {
            case Kind::Color: overlay.insert(overlay.end(), {0, double(op.r), double(op.g), double(op.b), double(op.a)}); break;
            case Kind::Position: overlay.insert(overlay.end(), {1, double(op.position.X), double(op.position.Y)}); break;
            case Kind::Text:
                if (!drawnText(op.text.str(), op.scaleX, op.scaleY)) break;
                overlay.insert(overlay.end(), {2, double(texts.size()), op.scaleX, op.scaleY});
                texts.push_back(op.text.str());
                break;
            case Kind::Line: line(op, 1.0); break;
            case Kind::LineWidth: line(op, op.width); break;
            case Kind::Size: break;
        }
    }
    overlayTexts = texts.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

extern "C" {

// The refusal of a scenario file of `bytes` bytes that is too large to read, or the empty
// string: the page asks before it reads a file.
EMSCRIPTEN_KEEPALIVE const char* vt_too_large(const char* origin, double bytes) {
    if (!(bytes > double(kMostScenarioBytes))) return handOver("");
    return handOver(printable(tooLargeMessage(origin, static_cast<unsigned long long>(bytes), kMostScenarioBytes)));
}

// The refusal of a scenario read from a stream that goes on past the most a scenario file
// may have, before its end is known.
EMSCRIPTEN_KEEPALIVE const char* vt_stream_too_large(const char* origin) {
    return handOver(printable(streamTooLargeMessage(origin, kMostScenarioBytes)));
}

// The most bytes a scenario file may have.
EMSCRIPTEN_KEEPALIVE double vt_most_bytes() { return double(kMostScenarioBytes); }

// Checks the scenario (`length` bytes at `bytes`, in the module's memory) and starts playing
// it, after releasing the one played before. The empty string, or the simulator's message for
// a scenario it would refuse; the match in play is kept then.
EMSCRIPTEN_KEEPALIVE const char* vt_load(const char* bytes, int length, const char* origin) {
    try {
        if (length < 0 || std::size_t(length) > kMostScenarioBytes) {
            return handOver(printable(tooLargeMessage(origin, std::max(length, 0), kMostScenarioBytes)));
        }
        std::string source(bytes, std::size_t(length));
        Scenario scenario = checkedScenario(source, origin);
        live.reset();
        live = std::make_unique<Live>(std::move(source), std::move(scenario));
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

// Plays on to frame n (at n / fps; every frame between drawn by the plugin, as the simulator
// draws them) and paints it: through the scenario's camera, or, with `own` set, from
// (x, y, z) turned by pitch and yaw (65536 to a turn) with a horizontal field of view of
// `fov` degrees. A camera of the person's that is new is an action of the next frame; frame
// n again (n no later than the frame drawn last) is drawn again, through that camera.
EMSCRIPTEN_KEEPALIVE void vt_frame(int n, int own, double x, double y, double z, int pitch, int yaw, double fov) {
    if (!live) return;
    std::optional<CameraPose> view;
    if (own) view = CameraPose{{x, y, z}, Rotator{pitch, yaw, 0}, fov};
    if (n > live->frame) {
        if (view && !(live->ownView && sameCamera(*live->ownView, fixedCamera(*view)))) {
            act(CameraEvent{fixedCamera(*view)}, true);
        }
        playTo(n);
    } else if (!samePose(view.value_or(live->session->scenarioView()), live->drawnView.value_or(live->session->scenarioView())) ||
               !(live->session->canvas().size == live->drawnSize)) {
        // Only a new view or size has the plugin draw the frame again.
        live->session->drawFrame(live->frame, view);
    }
    live->drawnView = view;
    live->drawnSize = live->session->canvas().size;
    Session& s = *live->session;
    paintScene(s.canvas(), sceneFromWorld(host::world()));
    encodeOverlay(s.canvas());
}

// Going back in time: the session from its start again, no frame played yet, with every
// action the page has (those after the frame gone back to are done again when their frames
// come, unless the person acts first). vt_play_to then plays on, a part at a time.
EMSCRIPTEN_KEEPALIVE void vt_restart() {
    if (live) replayTo(-1, true);
}

// Going on past the end of the match: the scenario's matchEnd events dropped, as if its end
// came later, and the session from its start again without them (vt_play_to plays on to the
// frame shown). 1, or 0 when the scenario has no matchEnd and plays on as it is.
EMSCRIPTEN_KEEPALIVE int vt_go_on() {
    if (!live) return 0;
    std::vector<ScenarioEvent>& events = live->scenario.events;
    const auto isEnd = [](const ScenarioEvent& e) { return std::holds_alternative<MatchEndEvent>(e.action); };
    if (std::none_of(events.begin(), events.end(), isEnd)) return 0;
    std::erase_if(events, isEnd);
    nlohmann::json doc = readJsonDocument(live->source);
    if (doc.contains("events")) {
        nlohmann::json kept = nlohmann::json::array();
        for (const nlohmann::json& e : doc["events"]) {
            if (!e.contains("matchEnd")) kept.push_back(e);
        }
        doc["events"] = kept;
    }
    live->source = doc.dump();
    replayTo(-1, true);
    return 1;
}

// The view the frame shown was drawn through, taken since the frame was played (on a paused
// match), made the person's camera from that frame's own time: the session is started again
// with it, so that the frame is drawn once, through it, as a file saved from the session
// draws it (a frame drawn again is not the frame played: the plugin keeps what it drew).
// The frame for vt_play_to to play on to, or -1 when the session already shows that view.
EMSCRIPTEN_KEEPALIVE int vt_keep_view() {
    if (!live || !live->drawnView || live->frame < 0) return -1;
    Live& l = *live;
    const CameraSetup view = fixedCamera(*l.drawnView);
    if (sameCamera(view, l.session->cameraSetup())) return -1;
    const double t = double(l.timeOf(l.frame)) / double(kNanosPerSecond);
    // An action of the frame shown, as from now the session's only future.
    if (l.redoFrom < l.actions.size()) l.actions.resize(l.redoFrom);
    const auto at = std::upper_bound(l.actions.begin(), l.actions.end(), t,
                                     [](double when, const Action& a) { return when < a.event.t; });
    l.actions.insert(at, Action{ScenarioEvent{t, CameraEvent{view}, 0}, true, false});
    l.redoFrom = l.actions.size();
    const int n = l.frame;
    replayTo(-1, false);
    return n;
}

// Plays on to frame n without painting it.
EMSCRIPTEN_KEEPALIVE void vt_play_to(int n) {
    if (live) playTo(n);
}

// The scenario's camera taken back from the person's, at the next frame: 1, or 0 when the
// person's camera was not in use or the match has ended.
EMSCRIPTEN_KEEPALIVE int vt_scenario_camera() {
    if (!live || !live->ownView) return 0;
    return act(CameraEvent{scriptedCamera(live->scenario, live->timeOf(live->frame + 1))}, false);
}

// The session as a scenario file that plays it again, up to the frame drawn last, at the
// canvas the plugin draws on now; or the message of what keeps it from being written
// (beginning "error: ").
EMSCRIPTEN_KEEPALIVE const char* vt_save() {
    if (!live) return handOver("error: no match is being played");
    try {
        Live& l = *live;
        const int fps = l.scenario.fps;
        std::vector<ScenarioEvent> done;
        for (const Action& a : l.actions) done.push_back(a.event);
        // Frame 0 alone is a match shorter than a frame: half of one.
        const double duration = l.frame > 0 ? double(l.frame) / double(fps) : 0.5 / double(fps);
        return handOver(writeScenario(l.source, l.scenario, duration, l.session->canvas().size, done));
    } catch (const std::exception& e) {
        return handOver(std::string("error: ") + e.what());
    }
}

// Canvas calls given as the trace writes them (["color",r,g,b,a], ["pos",x,y],
// ["text",s,sx,sy], ["line",x1,y1,x2,y2] with a width after them or none), put in place of
// the plugin's last ones as the page gets those: for the page's checks of how it draws calls
// the plugin may make. 0 when they cannot be read.
EMSCRIPTEN_KEEPALIVE int vt_overlay_of(const char* calls) {
    if (!live) return 0;
    const nlohmann::json list = nlohmann::json::parse(calls, nullptr, false);
    if (!list.is_array()) return 0;
    host::Canvas canvas(live->session->canvas().size);
    using Kind = host::CanvasOp::Kind;
    for (const nlohmann::json& c : list) {
        if (!c.is_array() || c.empty() || !c[0].is_string()) return 0;
        const std::string kind = c[0].get<std::string>();
        const auto number = [&](std::size_t i) { return i < c.size() && c[i].is_number() ? c[i].get<double>() : 0.0; };
        host::CanvasOp op;
        if (kind == "color") {
            op.kind = Kind::Color;
            op.r = std::uint8_t(number(1)), op.g = std::uint8_t(number(2)), op.b = std::uint8_t(number(3)), op.a = std::uint8_t(number(4));
        } else if (kind == "pos") {
            op.kind = Kind::Position;
            op.position = {int(number(1)), int(number(2))};
        } else if (kind == "text" && c.size() == 4 && c[1].is_string()) {
            op.kind = Kind::Text;
            op.text = c[1].get<std::string>();
            op.scaleX = float(number(2)), op.scaleY = float(number(3));
        } else if (kind == "line") {
            op.kind = c.size() == 6 ? Kind::LineWidth : Kind::Line;
            op.start = {float(number(1)), float(number(2))};
            op.end = {float(number(3)), float(number(4))};
            op.width = float(number(5));
        } else {
            return 0;
        }
        canvas.ops.push_back(std::move(op));
    }
    encodeOverlay(canvas);
    return 1;
}

EMSCRIPTEN_KEEPALIVE const double* vt_scene() { return scenePainter.commands().data(); }
EMSCRIPTEN_KEEPALIVE int vt_scene_length() { return int(scenePainter.commands().size()); }
// How many of the scene's numbers are its still part, and whether that changed since the
// frame painted before.
EMSCRIPTEN_KEEPALIVE int vt_scene_still_length() { return int(stillLength); }
EMSCRIPTEN_KEEPALIVE int vt_scene_still_changed() { return stillChanged ? 1 : 0; }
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
    // As the simulator shows a name on a terminal: its control characters escaped.
    j["shownName"] = terminalSafe(live->scenario.name);
    j["fps"] = live->scenario.fps;
    j["frame"] = live->frame;
    j["lastFrame"] = live->scenario.lastFrame();
    j["endFrame"] = endFrame(live->scenario);
    j["reached"] = live->reached;
    j["ended"] = m.ended;
    j["ownCamera"] = live->ownView.has_value();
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

// The person's actions, done at the next frame: 1, or 0 when the match has ended (or
// there is no match).

// A player's kick: the ball sent to land near (x, y) on the floor, absorbing `force`.
EMSCRIPTEN_KEEPALIVE int vt_kick(double x, double y, double force) {
    if (!live) return 0;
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
    return act(touch);
}

// The car put down at (x, y), at rest. Between two keyframes with places a scenario's car
// drives a curve that bends towards the second from the first on, so the move is framed by
// keyframes without a place (a chase at no speed, which stays put): the car's path up to the
// move is the one it had, and after it the car waits there for the scenario's next keyframe,
// whether or not a saved session still holds that one.
EMSCRIPTEN_KEEPALIVE int vt_car(double x, double y) {
    if (!live) return 0;
    CarEvent stay;
    stay.car.chaseSpeed = 0.0;
    CarEvent put;
    put.car.location = Vec3{x, y, 17.0};
    return act({stay, put, stay});
}

// A tile set to a state by hand, which in the game happens only through damage: the game's
// damage event follows, so that the plugin reads the floor again.
EMSCRIPTEN_KEEPALIVE int vt_tile(int half, int index, int state) {
    if (!live || (half != 0 && half != 1) || index < 0 || index >= kTilesPerHalf) return 0;
    return act({TileEvent{Half(half), index, std::uint8_t(std::clamp(state, 0, 2))}, HookEvent{hooks::kAppliedDamage, {}}});
}

EMSCRIPTEN_KEEPALIVE int vt_team(int team) {
    if (!live || (team != 0 && team != 1)) return 0;
    return act(TeamEvent{std::uint8_t(team)});
}

}  // extern "C"
