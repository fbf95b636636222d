// The world under a captured frame, as plain values: what the backdrop draws.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "arena.h"
#include "host/types.h"
#include "vec3.h"
#include "world/world.h"

namespace sim {

struct SceneTile {
    double x = 0.0;
    double y = 0.0;
    Half half = Half::Blue;
    std::uint8_t state = Intact;  // 2 and above is broken
};

struct SceneCar {
    Vec3 location;
    double yaw = 0.0;  // radians, turning +X towards +Y
    LinearColor colour;
};

struct Scene {
    std::vector<SceneTile> tiles;  // none outside the breakout mode
    std::optional<Vec3> ball;
    std::optional<SceneCar> car;
};

// The host's world as the plugin saw it for the frame just drawn.
Scene sceneFromWorld(const host::World& world);

}  // namespace sim
