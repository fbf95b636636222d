// The camera's view volume and the clipping of world segments to it. The host projects
// single points and its projection means nothing behind the camera, so every 3D segment
// is cut to the part inside the six planes of the view before any end is projected.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "arena/hexagon.h"
#include "host/canvas.h"
#include "host/types.h"
#include "overlay/quat.h"

// (X, Y, Z) is the unit normal, pointing into the view; W = -(normal · P) for a point P on
// the plane, so normal · p + W is the signed distance of p, positive inside.
struct FrustumPlane {
    float X, Y, Z, W;
};

// Corners: far top-left, far top-right, far bottom-right, far bottom-left, then the same
// four on the near plane. Planes: top, bottom, left, right, near, far. Only the planes are
// read once the frustum is built.
struct ViewFrustum {
    std::array<Vector, 8> corners;
    std::array<FrustumPlane, 6> planes;
    // The length of each plane's normal, measured once when the frustum is built, so that
    // the thousands of point tests of a frame need not measure it again. Negative when not
    // known (a frustum put together by hand): each test then measures it itself.
    std::array<float, 6> normalLengths{-1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
    // Worked out once with the lengths, and only read when `planeFactsKnown`: each plane's
    // normal divided by its length, for the crossing tests of clipping, and the horizontal
    // part of that unit normal, for setting a flat figure against the plane.
    std::array<Vector, 6> unitNormals{};
    std::array<double, 6> horizontalParts{};
    bool planeFactsKnown = false;
};

// Between these bounds the square root of a float's rounded square is the float itself, so a
// segment along X this long measures its X exactly.
inline constexpr float kExactSquareLow = 1e-18f;
inline constexpr float kExactSquareHigh = 1e18f;

// A segment to draw, `thickness` its width in pixels (exactly 1.0 draws a plain line).
struct WorldLine {
    Vector start;
    Vector end;
    float thickness;
};

// The view of a camera at `location` turned by `rotation`, `fovDegrees` wide across the
// canvas, between `nearDistance` and `farDistance`. Reads the canvas size (twice) for the
// aspect. A canvas without area (width or height zero or negative) gives a frustum whose
// planes are all zero, and nothing is in view of such planes.
ViewFrustum buildViewFrustum(CanvasWrapper& canvas, Quat rotation, Vector location, float fovDegrees,
                             float nearDistance, float farDistance);

// The plane through a, b and c, its normal along (a - b) × (c - b). Points on one line give
// a plane that is NaN throughout.
FrustumPlane planeFromPoints(Vector a, Vector b, Vector c);

// True when the point lies strictly inside every plane by more than -tolerance. NaN and
// infinite points are never in view, and neither is anything against a plane without a
// normal (zero or NaN).
bool isPointInView(const ViewFrustum& frustum, Vector point, float tolerance);

// True when both screen ends are finite, so that the line may reach the canvas.
inline bool isFiniteScreenLine(Vector2F start, Vector2F end) {
    return std::isfinite(start.X) && std::isfinite(start.Y) && std::isfinite(end.X) && std::isfinite(end.Y);
}

// Draws a screen line with the width rule of every overlay line: thickness exactly 1.0
// takes the host's plain line, anything else the line with width. A line with a non-finite
// end is not drawn.
inline void drawScreenLine(Vector2F start, Vector2F end, float thickness, CanvasWrapper& canvas) {
    if (!isFiniteScreenLine(start, end)) return;
    if (thickness == 1.0f) {
        canvas.DrawLine(start, end);
    } else {
        canvas.DrawLine(start, end, thickness);
    }
}

// Projects both ends and draws the line between them, skipping it when either screen point
// is not finite. No clipping: the caller vouches that both ends are in view.
inline void drawLineUnclipped(const WorldLine& line, CanvasWrapper& canvas) {
    const Vector2F start = canvas.ProjectF(line.start);
    const Vector2F end = canvas.ProjectF(line.end);
    drawScreenLine(start, end, line.thickness, canvas);
}

// The part of the segment that lies in view; nothing for a segment wholly outside, one that
// only grazes the view, one of zero length and one with a NaN or infinite end.
std::optional<WorldLine> clipToView(const WorldLine& line, const ViewFrustum& frustum);

// How a flat figure (a tile) meets the view, worked out once for the figure rather than for
// each of its points: wholly beyond one plane, or inside the planes not in `planes` (bit i
// for plane i) by so safe a margin that no point of the figure, nor any crossing of one of
// its segments, can fail their test. Only the planes left in `planes` need testing: none
// at all for a figure well inside the view.
struct ViewSight {
    bool outside = false;
    std::uint8_t planes = 0x3F;
};
inline constexpr ViewSight kTestEveryPlane{};

// The sight of everything within `radius` of `centre` in the horizontal plane through it,
// segments no longer than a few thousand units. Any doubt (a non-finite distance) keeps the
// plane in the test, so the answer is always safe to use.
ViewSight sightOfFlatDisc(const ViewFrustum& frustum, Vector centre, float radius);

// clipToView for a segment within the disc that gave `sight`: the same answer, testing only
// the planes the disc meets.
std::optional<WorldLine> clipToView(const WorldLine& line, const ViewFrustum& frustum, ViewSight sight);

// Draws the part of the segment that clipToView keeps, if any.
void drawClippedLine(const WorldLine& line, CanvasWrapper& canvas, const ViewFrustum& frustum, ViewSight sight);

// clipToView for each of a figure's segments (all within the disc that gave `sight`), as
// lines `thickness` wide: the parts in view, in order, in `visible` (cleared first).
void clipWorldLines(std::span<const Segment> segments, float thickness, const ViewFrustum& frustum, ViewSight sight,
                    std::vector<WorldLine>& visible);

// drawWorldLine for a segment within the disc that gave `sight`: the same drawing. A segment
// of a figure well inside the view is drawn as it is, without any test.
inline void drawWorldLine(const WorldLine& line, CanvasWrapper& canvas, const ViewFrustum& frustum, ViewSight sight) {
    if (sight.planes == 0 && !sight.outside) {
        drawLineUnclipped(line, canvas);
    } else {
        drawClippedLine(line, canvas, frustum, sight);
    }
}

// Draws the part of the segment that lies in view. A segment wholly outside, one that only
// grazes the view, one of zero length and one with a NaN or infinite end draws nothing.
void drawWorldLine(const WorldLine& line, CanvasWrapper& canvas, const ViewFrustum& frustum);

// True when the line has a direction that is not parallel to the plane. A segment of zero
// length, a NaN direction and a plane without a normal cross nothing.
bool crossesPlane(const FrustumPlane& plane, const WorldLine& line);

// Where the infinite line through the segment's ends meets the plane. A line that does not
// cross the plane (see crossesPlane) has no such point: the answer is NaN throughout.
Vector planeIntersection(const FrustumPlane& plane, const WorldLine& line);

// True when the point lies on the line (within 0.001 of the direction) and between its ends,
// both included. A segment of zero length has no points.
bool isOnSegment(const WorldLine& line, Vector point);

// Position of the point along the segment: 0 at start, 1 at end. NaN for a segment of zero
// length.
float segmentParameter(const WorldLine& line, Vector point);
