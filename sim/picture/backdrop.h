// The arena as a player would see it through the frame's camera, under the overlay: the box
// of walls, the floor of hexagonal tiles shaded by their damage, the centre line, the car,
// and the ball with its shadow.
#pragma once

#include "painter.h"
#include "sim/match/physics.h"
#include "sim/match/scene.h"
#include "world/recording_canvas.h"

namespace sim {

// Sizes of the things drawn, in game units (the ball's radius is the physics' own).
inline constexpr double kTileHalfWidth = 384.0;       // centre to a flat side
inline constexpr double kTileSideHalfHeight = 221.7;  // centre to the corners of a flat side, along Y
inline constexpr double kTileCornerDistance = 443.41; // centre to the corners on the Y axis

// Paints the whole surface: the scene through `canvas`'s camera and projection.
void paintBackdrop(Painter& painter, const host::Canvas& canvas, const Scene& scene);

}  // namespace sim
