// Clipping one world segment to the camera's view. The host projects single points and its
// projection means nothing behind the camera, so every 3D segment is cut to the part inside
// the six planes of the view before any end is projected. The answer is exact to the rule:
// the segment as it is when both ends are in view, otherwise its ends moved to its first
// crossings with the planes that lie in view and on the segment; nothing when it misses or
// only grazes the view. Clipping a tile's lines four at a time, with the same bits, lives
// beside this in clip_four.h.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "host/canvas.h"
#include "host/types.h"
#include "overlay/view.h"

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

// clipToView for a segment within the disc that gave `sight`: the same answer, testing only
// the planes the disc meets.
std::optional<WorldLine> clipToView(const WorldLine& line, const ViewFrustum& frustum, ViewSight sight);

// Draws the part of the segment that clipToView keeps, if any.
void drawClippedLine(const WorldLine& line, CanvasWrapper& canvas, const ViewFrustum& frustum, ViewSight sight);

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

// --- The one-line path's steps, which clip_four.cpp takes too ---------------------------
// The four-at-a-time clipping must give the bits of this path, so it calls these steps
// where it does not repeat them lane by lane.

// The crossing of a line that crosses nothing: NaN throughout.
inline constexpr Vector kNoPoint{std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(),
                                 std::numeric_limits<float>::quiet_NaN()};

// Where a segment's ends stand against the planes tested: both inside them, beyond one of
// them so far that no crossing could pass, or across the view's edge.
enum class EndsVerdict : std::uint8_t { Inside, Beyond, Across };
struct Ends {
    EndsVerdict verdict;
    bool startIn;
    bool endIn;
};

// A segment whose ends both lie beyond one plane by more than the crossing tolerance has no
// crossing that could pass it either: a crossing on the segment is no farther out than the
// farther end, give or take the on-segment test's slack (0.001 of the length) and the float
// error of the test (a few ulps of the magnitudes, well under 1e-5 of them).
// The distance beyond which both ends must lie, for a segment whose L1 length is `spanL1`
// and whose farther end has the L1 magnitude `fartherL1`, against a plane with `absW`. Written
// once for a float and for four lanes of them, so that both give the same bits.
template <class F>
F beyondLimitOf(F spanL1, F fartherL1, float absW) {
    return -(kCrossingTolerance + 0.001f * spanL1 + 1e-5f * (absW + fartherL1) + 0.01f);
}

// Both ends against each plane of `tested`, as isPointInView tests them.
Ends testEnds(const WorldLine& line, const ViewFrustum& frustum, std::uint8_t tested);

// Counts a valid crossing among the first ones found, unless it repeats the first; true once
// `wanted` are found. A crossing at an edge of the view lies on two planes within the
// tolerance and is found twice; counted once, so that the second crossing is the real exit.
bool takeCrossing(Vector crossing, int wanted, int& found, Vector (&crossings)[2]);

// Cuts `clipped`, which holds a segment across the view's edge, to its part in view, given
// the first crossings found; false when nothing of it is in view. Only the ends that move
// are written.
bool cutToCrossings(WorldLine& clipped, Ends ends, int found, const Vector (&crossings)[2]);

// The part in view of a segment across the view's edge, from its crossings with the planes
// tested, written into `clipped`; false when nothing of it is in view. The search stops as
// soon as it has the crossings it will use.
bool clipAcross(const WorldLine& line, const ViewFrustum& frustum, std::uint8_t tested, Ends ends, WorldLine& clipped);
