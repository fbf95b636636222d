/*
 * Copies the ball, the car and the platforms out of the host's world into plain values, skipping
 * null actors, so that a scene holds no pointer into that world.
 */
#include "scene.h"

namespace sim {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr LinearColor kNoTeamColour{0.55f, 0.57f, 0.6f, 1.0f};

Vec3 toVec3(Vector v) { return {double(v.X), double(v.Y), double(v.Z)}; }

// Falls back to grey when the team list is missing, too short for the index, or holds a null
// entry.
LinearColor teamColour(const host::World& world, std::uint8_t team) {
    if (!world.teams || team >= world.teams->size() || !(*world.teams)[team]) return kNoTeamColour;
    return (*world.teams)[team]->primaryColor;
}

}  // namespace

Scene sceneFromWorld(const host::World& world) {
    Scene scene;
    for (const host::ActorPtr& platform : world.platforms) {
        if (!platform) continue;
        scene.tiles.push_back({platform->location.X, platform->location.Y,
                               platform->platformTeam == 1 ? Half::Orange : Half::Blue, platform->damageState});
    }
    if (world.ball) scene.ball = toVec3(world.ball->location);
    if (world.car) {
        // A yaw of 32768 host units is half a turn, so 16384 becomes pi / 2.
        scene.car = SceneCar{toVec3(world.car->location), world.car->rotation.Yaw * kPi / 32768.0,
                             teamColour(world, world.car->teamNum)};
    }
    return scene;
}

}  // namespace sim
