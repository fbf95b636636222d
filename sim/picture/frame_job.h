// One captured frame's picture, as a worker draws it: everything it needs is copied out of
// the simulation when the frame is captured, so that drawing never reads the live world.
#pragma once

#include <filesystem>

#include "animation.h"
#include "frame_pool.h"
#include "sim/match/scene.h"
#include "world/recording_canvas.h"

namespace sim {

struct FrameJob {
    int n = 0;
    host::Canvas canvas;  // size, camera and the plugin's calls
    Scene scene;
    std::filesystem::path file;
    bool thumbnail = false;           // make a copy for the contact sheet
    bool animationFrame = false;      // make a copy for the animation, of animationSize
    PictureSize animationSize;
};

// Draws the arena and the overlay, writes the PNG and makes the copies asked for.
FrameResult drawFrameJob(const FrameJob& job);

}  // namespace sim
