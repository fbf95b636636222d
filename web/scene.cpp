/*
 * Turns the host's current world into a simulator scene and paints it into the caller's painter.
 */
#include "scene.h"

#include "host/world.h"
#include "sim/picture/backdrop.h"
#include "sim/picture/scene.h"

namespace web {

void recordScene(sim::CommandPainter& painter, const host::Canvas& canvas) {
    // Must come before painting, so a reused painter starts empty.
    painter.clear();
    sim::paintBackdrop(painter, canvas, sim::sceneFromWorld(host::world()));
}

}  // namespace web
