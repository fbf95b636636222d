#include "support/host_fixture.h"

#include <cmath>
#include <cstring>

#include "arena/tile_tables.h"
#include "plugin/time_points.h"

namespace testhost {

namespace {
host::ActorPtr actor() { return std::make_shared<host::Actor>(); }
}  // namespace

void setUpBreakoutMatch(std::uint8_t team) {
    host::World& w = host::world();
    w.server = actor();
    w.ball = actor();
    w.ball->breakout = true;
    w.ball->location = {500.0f, -1500.0f, 93.0f};
    w.ball->lastTeamTouch = team;
    w.gameBalls = {w.ball};
    auto blue = actor();
    blue->teamNum = 0;
    blue->primaryColor = {0.1f, 0.3f, 1.0f, 1.0f};
    auto orange = actor();
    orange->teamNum = 1;
    orange->primaryColor = {1.0f, 0.45f, 0.05f, 1.0f};
    w.teams = std::vector<host::ActorPtr>{blue, orange};
    w.localPlayer = actor();
    w.localPlayer->teamNum = team;
    w.localPlayer->pri = actor();
    w.localPlayer->pri->teamNum = team;
    w.car = actor();
    w.car->location = {0.0f, 0.0f, 17.0f};
    w.camera = actor();
    w.platforms.clear();
    for (const Vector& c : blueHalfTiles) {
        auto p = actor();
        p->location = {c.X, c.Y, 0.0f};
        p->platformTeam = 0;
        w.platforms.push_back(p);
    }
    for (const Vector& c : orangeHalfTiles) {
        auto p = actor();
        p->location = {c.X, c.Y, 0.0f};
        p->platformTeam = 1;
        w.platforms.push_back(p);
    }
    // A camera high above the centre line looking down the blue half.
    setCamera({0.0f, 2000.0f, 3000.0f}, {-12000, -16384, 0}, 90.0f);
}

void setCamera(Vector location, Rotator rotation, float fov) {
    host::World& w = host::world();
    if (!w.camera) w.camera = actor();
    w.camera->location = location;
    w.camera->rotation = rotation;
    w.camera->fov = fov;
}

std::vector<host::CanvasOp> opsOfKind(const host::Canvas& canvas, host::CanvasOp::Kind kind) {
    std::vector<host::CanvasOp> result;
    for (const auto& op : canvas.ops) {
        if (op.kind == kind) result.push_back(op);
    }
    return result;
}

std::vector<std::string> texts(const host::Canvas& canvas) {
    std::vector<std::string> result;
    for (const auto& op : canvas.ops) {
        if (op.kind == host::CanvasOp::Kind::Text) result.push_back(op.text);
    }
    return result;
}

void HostTest::SetUp() {
    host::world().clear();
    host::useManualClock(0);
    veltrane::resetTimePoints(0);
    console = std::make_shared<CVarManagerWrapper>();
    game = std::make_shared<GameWrapper>();
    plugin = std::make_unique<Veltrane>();
    plugin->cvarManagerRef = console;
    plugin->gameWrapperRef = game;
}

void HostTest::TearDown() {
    game->dropCallbacks();
    plugin.reset();
    host::world().clear();
    host::useSteadyClock();
}

void HostTest::load(bool keepLog) {
    plugin->onLoad();
    if (!keepLog) console->lines.clear();
}

void HostTest::fire(const std::string& eventName) {
    unsigned char params[16] = {};
    game->fireHook(eventName, host::world().ball, params);
}

void HostTest::fireFloat(const std::string& eventName, float value) {
    unsigned char params[16] = {};
    std::memcpy(params, &value, sizeof value);
    game->fireHook(eventName, host::world().ball, params);
}

void HostTest::fireInt(const std::string& eventName, std::int32_t value) {
    unsigned char params[16] = {};
    std::memcpy(params, &value, sizeof value);
    game->fireHook(eventName, host::world().ball, params);
}

void HostTest::advance(double seconds) {
    host::advanceManualClock(static_cast<std::int64_t>(std::llround(seconds * 1e9)));
    game->runDueTimeouts();
}

std::shared_ptr<host::Canvas> HostTest::drawFrame(Vector2 size) {
    auto canvas = std::make_shared<host::Canvas>(size);
    if (const auto& camera = host::world().camera) {
        canvas->view = {camera->location, camera->rotation, camera->fov};
    }
    game->drawFrame(canvas);
    return canvas;
}

}  // namespace testhost
