/*
 * Mirrors one simulated match in the world object behind host::world(). The constructor clears
 * that world and fills it with new actors, sync() copies the simulation's state into them, and
 * placeCamera() sets the camera actor and the canvas view together. Construction and destruction
 * both clear the same shared world, so two HostWorld lifetimes must not overlap.
 */
#include "host_world.h"

#include <cmath>
#include <memory>

#include "world/breakout_match.h"

namespace sim {

namespace {

using host::Actor;
using host::ActorPtr;

std::vector<Vector> tileCentresOn(Half half) {
    std::vector<Vector> centres;
    for (const TileCentre& c : tileCentres(half)) centres.push_back({float(c.x), float(c.y), 0.0f});
    return centres;
}

}  // namespace

HostWorld::HostWorld(const Scenario& scenario) {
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
    w.teams = std::vector<ActorPtr>{team(0, host::kBlueTeamColour), team(1, host::kOrangeTeamColour)};
    w.localPlayer = std::make_shared<Actor>();
    w.localPlayer->pri = std::make_shared<Actor>();
    w.car = std::make_shared<Actor>();
    w.camera = std::make_shared<Actor>();
    if (scenario.breakout) w.platforms = host::makePlatforms(tileCentresOn(Half::Blue), tileCentresOn(Half::Orange));
}

HostWorld::~HostWorld() { host::world().clear(); }

void HostWorld::sync(const MatchState& match, const CarTrack& car) {
    host::World& w = host::world();
    // The world loses its server when the match ends, but server_ keeps the actor alive for
    // callerOf().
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
    // At 1 unit per second or slower the heading means little, so the car keeps its last yaw.
    if (std::hypot(v.x, v.y) > 1.0) w.car->rotation.Yaw = lookAtRotation({}, {v.x, v.y, 0.0}).Yaw;
    for (std::size_t i = 0; i < w.platforms.size(); ++i) {
        // The modulo needs each half's 70 platforms to be contiguous and in tile table order:
        // platform 75 reads tile 5 of the half its platformTeam names.
        w.platforms[i]->damageState = match.floor.state(Half(w.platforms[i]->platformTeam), int(i % kTilesPerHalf));
    }
}

void HostWorld::placeCamera(const CameraPose& pose, host::Canvas& canvas) {
    Actor& camera = *host::world().camera;
    camera.location = pose.location.toHost();
    camera.rotation = pose.rotation;
    camera.fov = float(pose.fov);
    // Read back from the actor, so that both hold the same values after narrowing to float.
    canvas.view = {camera.location, camera.rotation, camera.fov};
}

// The first match wins, so a name with both ".Ball_" and "GameEvent" yields the ball; a name
// matching nothing yields null.
ActorPtr HostWorld::callerOf(std::string_view eventName) const {
    const host::World& w = host::world();
    if (eventName.find(".Ball_") != std::string_view::npos) return w.ball;
    if (eventName.find("PlayerReplicationInfo") != std::string_view::npos) return w.localPlayer->pri;
    if (eventName.find("GameMetrics") != std::string_view::npos) return w.localPlayer;
    if (eventName.find("GameEvent") != std::string_view::npos) return server_;
    return nullptr;
}

}  // namespace sim
