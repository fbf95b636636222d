// Clipping a tile's lines to the view four at a time, in vector lanes. The promise is the
// one-line path's answer (clipToView in clip_line.h) for every line, bit for bit: each lane
// does one line's single-precision arithmetic operation for operation, and whatever is not
// done lane by lane is handed to the one-line path's own steps.
#pragma once

#include <span>
#include <vector>

#include "arena/hexagon.h"
#include "overlay/clip_line.h"
#include "overlay/view.h"

// clipToView for each of a figure's segments (all within the disc that gave `sight`), as
// lines `thickness` wide: the parts in view, in order, in `visible` (cleared first). Four
// segments that all run along +X, as a tile's hatching does, are clipped together.
void clipWorldLines(std::span<const Segment> segments, float thickness, const ViewFrustum& frustum, ViewSight sight,
                    std::vector<WorldLine>& visible);
