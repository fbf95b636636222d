/*
 * Builds the world, clock and plugin that a test runs against, and takes them down again. The
 * world and the clock are shared by the whole process, so both are reset around each test. Events
 * and frames reach the plugin through the GameWrapper, and time moves only when a test advances
 * it.
 */
#include "support/host_fixture.h"

#include <cmath>
#include <cstring>

#include "arena/tile_tables.h"
#include "shot/time_points.h"
#include "world/breakout_match.h"

namespace testhost {

void setUpBreakoutMatch(std::uint8_t team) {
    host::setUpBreakoutMatch(host::world(), team, host::makePlatforms(blueHalfTiles, orangeHalfTiles));
}

void setCamera(Vector location, Rotator rotation, float fov) {
    host::World& w = host::world();
    // An existing camera actor is changed in place, so holders of its pointer see the new view.
    if (!w.camera) w.camera = std::make_shared<host::Actor>();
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

// The clock and the time points both restart at 0, so no time from an earlier test carries over.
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
    // Callbacks go before the plugin they lead to is destroyed.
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
    // The value's bytes fill the first four of the block; the rest stay zero.
    std::memcpy(params, &value, sizeof value);
    game->fireHook(eventName, host::world().ball, params);
}

void HostTest::fireInt(const std::string& eventName, std::int32_t value) {
    unsigned char params[16] = {};
    std::memcpy(params, &value, sizeof value);
    game->fireHook(eventName, host::world().ball, params);
}

void HostTest::advance(double seconds) {
    // Rounded rather than truncated, so that 0.2 s is exactly 200000000 ns; tests of strict time
    // limits depend on it.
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
