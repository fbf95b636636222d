// The figures about the ball that the render callback draws each frame: the ring round the
// ball and the bobbing marker over its landing point; and the rule for which ball locations
// are worth keeping.
#pragma once

#include "host/canvas.h"
#include "overlay/frame.h"

// The ball on the line X = 0 or Y = 0 (as at kick-off), or below the floor, is not a
// position worth keeping.
bool acceptableBallLocation(Vector location);

// A ring of the ball's radius about the ball, turned to face the camera, in the current colour.
void drawBallRing(CanvasWrapper& canvas, const FrameView& frame);

// An upside-down cone bobbing over the landing point, gliding there from `shownLandingPoint`
// while the ball is in the air; adopts the new point (and restarts the glide clock) once the
// glide has run its course. Nothing is drawn when the marker is out of view.
void drawLandingMarker(CanvasWrapper& canvas, FrameView& frame, Vector& shownLandingPoint);
