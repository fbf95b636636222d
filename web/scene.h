// The scene under the plugin's overlay, recorded for the page's canvas.
#pragma once

#include "host/canvas.h"
#include "sim/picture/command_painter.h"

namespace web {

// Records the arena, the ball and the car as the host's world holds them, seen through
// `canvas`'s camera, as the simulator's pictures draw them.
void recordScene(sim::CommandPainter& painter, const host::Canvas& canvas);

}  // namespace web
