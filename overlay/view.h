// The camera's view volume: its six planes, the test of a point against them, and the sight
// of a whole flat figure (a tile) against the view, worked out once for the figure with a
// margin proven to agree with testing each of its points and crossings. Clipping a line to
// this view lives in clip_line.h, clipping a tile's lines four at a time in clip_four.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "arena/geometry.h"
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

// A crossing is computed, so it may land a hair outside the very plane it lies on, or
// outside a neighbour at an edge; it passes the view test when it is within a unit.
inline constexpr float kCrossingTolerance = 1.0f;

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

// --- The point test's steps, shared with clipping --------------------------------------

inline Vector normalOf(const FrustumPlane& plane) { return {plane.X, plane.Y, plane.Z}; }

inline Vector unitNormalOf(const ViewFrustum& frustum, std::size_t i) {
    return frustum.planeFactsKnown ? frustum.unitNormals[i] : normalise(normalOf(frustum.planes[i]));
}

inline float normalLengthOf(const ViewFrustum& frustum, std::size_t i) {
    const float known = frustum.normalLengths[i];
    return known >= 0.0f ? known : vectorLength(normalOf(frustum.planes[i]));
}

// The signed distance of the point from the plane, divided by the normal's length so that a
// normal not of unit length still gives a true distance. Most planes' normals measure exactly
// 1, and dividing by 1 changes nothing, so that division is skipped.
inline float distanceTo(const FrustumPlane& plane, float normalLength, Vector point) {
    const float along = dotProduct(normalOf(plane), point);
    return (normalLength == 1.0f ? along : along / normalLength) + plane.W;
}

// isPointInView over the planes of `planes` (bit i for plane i) only.
inline bool inViewOf(const ViewFrustum& frustum, Vector point, float tolerance, std::uint8_t planes) {
    for (std::size_t i = 0; i < frustum.planes.size(); ++i) {
        if (!(planes & (1u << i))) continue;
        const FrustumPlane& plane = frustum.planes[i];
        // The distance is divided by the normal's length, so a plane whose normal is not of
        // unit length still gives a true distance.
        const float normalLength = normalLengthOf(frustum, i);
        if (!(normalLength > 0.0f)) return false;
        const float distance = distanceTo(plane, normalLength, point) + tolerance;
        // Written so that a NaN distance (a NaN or infinite point) counts as outside.
        if (!(distance > 0.0f)) return false;
    }
    return true;
}
