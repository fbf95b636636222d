// The status panel: a column of text at the left edge of the screen with the ball's charge
// state and the figures of the charge model, which runs step by step between the lines.
#pragma once

#include <cstdint>
#include <string>

#include "host/canvas.h"
#include "overlay/frame.h"

// What the panel reads of the ball's charge, and what it keeps from frame to frame: the
// time since the last hit it measured, the car-to-ball distance it last sampled, and a text
// buffer reused for every line so that a frame allocates nothing.
struct StatusPanelState {
    std::int32_t damageIndex;
    float lastForce;
    float& secondsSinceHit;
    float& sampledBallDistance;
    std::string& line;
};

// Draws up to nine lines from (0, 775) down, 25 pixels apart, at scale 2. Sets the frame's
// time point.
void drawStatusPanel(CanvasWrapper& canvas, const FrameView& frame, StatusPanelState state);
