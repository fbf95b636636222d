// The ring and the cone of the overlay: figures built from a centre, an orientation and a
// size, turned into place and drawn as screen lines. The caller sets the colour first.
#pragma once

#include <cstdint>
#include <vector>

#include "host/canvas.h"
#include "host/types.h"
#include "overlay/clip_line.h"
#include "overlay/quat.h"

// A circle (or a pie slice of one) in the plane that `orientation` turns the local XY plane
// into. `steps` points make the full circle; `pieFraction` of the turn is drawn, 1.0 the
// closed circle. `thickness` exactly 1.0 draws plain lines.
struct WorldCircle {
    Vector location;
    Quat orientation;
    float radius;
    float thickness;
    float pieFraction;
    std::int32_t steps;
};

// A cone of `segments` base points about `location`, its apex `height` along `direction`
// (any non-zero length). `rotation` (radians) turns every base point about the axis.
struct WorldCone {
    Vector location;
    Vector direction;
    float radius;
    float height;
    float rotation;
    float thickness;
    std::int32_t segments;
};

// Row r is where the rotation takes the r-th unit axis (X, Y, Z).
struct RotationMatrix {
    Vector rows[3];
};

// Draws the sides of the circle whose two ends are both in view; a side that leaves the
// view is skipped whole, not clipped. Draws nothing when `steps` is below 1 or
// `pieFraction` is outside 0 to 1 (or NaN).
void drawWorldCircle(const WorldCircle& circle, CanvasWrapper& canvas, const ViewFrustum& frustum);

// The points of a circle of `steps` sides before it is sized and turned into place: (1, 0, 0)
// turned about +Z by each step. Made once for a circle drawn every frame.
class UnitCircle {
public:
    explicit UnitCircle(std::int32_t steps);
    std::int32_t steps() const { return static_cast<std::int32_t>(points_.size()); }
    Vector operator[](std::int32_t i) const { return points_[static_cast<std::size_t>(i)]; }

private:
    std::vector<Vector> points_;
};

// drawWorldCircle for a circle whose `steps` are the unit circle's: the same drawing, without
// working its points out again. A circle of any other step count is drawn as drawWorldCircle
// draws it.
void drawWorldCircle(const WorldCircle& circle, const UnitCircle& unit, CanvasWrapper& canvas,
                     const ViewFrustum& frustum);

// Draws the base polygon and a line from every base point to the apex, 2·segments lines,
// without testing the view: the caller tests the location first. Draws nothing when
// `segments` is below 1 or the direction has no length; a line whose screen end is not
// finite (a NaN figure, a point in the camera's plane) is skipped.
void drawWorldCone(const WorldCone& cone, CanvasWrapper& canvas);

// The rotation that looks from `from` towards `to`: rows are up', -side and the view
// direction. A direction parallel to `up` gives the identity; `to` equal to `from` gives NaN.
RotationMatrix lookAtMatrix(Vector from, Vector to, Vector up);

// The unit quaternion that turns X, Y and Z onto the matrix's rows. A matrix with a
// non-finite entry gives NaN.
Quat matrixToQuat(const RotationMatrix& m);
