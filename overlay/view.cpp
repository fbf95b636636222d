#include "overlay/view.h"

#include <cmath>

#include "arena/trig.h"

namespace {

constexpr float kDegreesToRadians = 0.017453292f;

// Corner numbers (a, b, c) of each plane, in plane order: top, bottom, left, right, near,
// far. The winding makes every normal point into the view.
constexpr int kPlaneCorners[6][3] = {{0, 1, 4}, {2, 3, 6}, {0, 4, 3}, {5, 1, 6}, {4, 5, 7}, {1, 0, 2}};

// The horizontal part of the plane's unit normal, given the normal's length.
double horizontalPart(const FrustumPlane& plane, float normalLength) {
    return std::sqrt(double(plane.X) * plane.X + double(plane.Y) * plane.Y) / double(normalLength);
}

// Writes the four corners of the rectangle about `centre`: top-left, top-right,
// bottom-right, bottom-left.
void writeFace(Vector centre, Vector up, Vector right, float halfWidth, float halfHeight, Vector* out) {
    out[0] = centre + up * halfHeight - right * halfWidth;
    out[1] = centre + up * halfHeight + right * halfWidth;
    out[2] = centre - up * halfHeight + right * halfWidth;
    out[3] = centre - up * halfHeight - right * halfWidth;
}

}  // namespace

ViewFrustum buildViewFrustum(CanvasWrapper& canvas, Quat rotation, Vector location, float fovDegrees,
                             float nearDistance, float farDistance) {
    const int width = canvas.GetSize().X;
    const int height = canvas.GetSize().Y;
    // A canvas without area has no aspect; the all-zero planes keep everything out of view.
    if (width <= 0 || height <= 0) return ViewFrustum{};

    const Vector forward = normalise(rotateVector({1.0f, 0.0f, 0.0f}, rotation));
    const Vector right = normalise(rotateVector({0.0f, 1.0f, 0.0f}, rotation));
    const Vector up = normalise(rotateVector({0.0f, 0.0f, 1.0f}, rotation));

    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    // The field of view is the horizontal angle; the height follows from the aspect.
    const float spread = trig::tan(fovDegrees * 0.5f * kDegreesToRadians);
    const auto halfWidth = [spread](float distance) { return (2.0f * spread * distance) * 0.5f; };
    const auto halfHeight = [spread, aspect](float distance) { return ((2.0f * spread * distance) / aspect) * 0.5f; };

    ViewFrustum frustum{};
    writeFace(location + forward * farDistance, up, right, halfWidth(farDistance), halfHeight(farDistance),
              &frustum.corners[0]);
    writeFace(location + forward * nearDistance, up, right, halfWidth(nearDistance), halfHeight(nearDistance),
              &frustum.corners[4]);
    for (int i = 0; i < 6; ++i) {
        const int* c = kPlaneCorners[i];
        frustum.planes[i] = planeFromPoints(frustum.corners[c[0]], frustum.corners[c[1]], frustum.corners[c[2]]);
        frustum.normalLengths[i] = vectorLength(normalOf(frustum.planes[i]));
        frustum.unitNormals[i] = normalise(normalOf(frustum.planes[i]));
        frustum.horizontalParts[i] = horizontalPart(frustum.planes[i], frustum.normalLengths[i]);
    }
    frustum.planeFactsKnown = true;
    return frustum;
}

FrustumPlane planeFromPoints(Vector a, Vector b, Vector c) {
    const Vector normal = normalise(crossProduct(a - b, c - b));
    return {normal.X, normal.Y, normal.Z, -dotProduct(normal, b)};
}

bool isPointInView(const ViewFrustum& frustum, Vector point, float tolerance) {
    return inViewOf(frustum, point, tolerance, kTestEveryPlane.planes);
}

// For each plane, the distance of the disc's centre against the reach of the disc (its
// radius times the horizontal part of the unit normal), the slack of a crossing that passes
// the on-segment test (kOffSegment) and a margin far above the float error of the point
// test. Well inside by all of that, no point or crossing can fail the plane; beyond it by
// all of that and the crossing tolerance, none can pass. The proof is written out in
// docs/performance.md ("Why a tile's sight is safe").
ViewSight sightOfFlatDisc(const ViewFrustum& frustum, Vector centre, float radius) {
    constexpr double kOffSegment = 4.0;
    ViewSight sight{false, 0};
    for (std::size_t i = 0; i < frustum.planes.size(); ++i) {
        const FrustumPlane& plane = frustum.planes[i];
        const float normalLength = normalLengthOf(frustum, i);
        // No point is in view of a plane without a normal.
        if (!(normalLength > 0.0f)) return {true, 0};
        const double length = normalLength;
        const double x = double(plane.X) * centre.X, y = double(plane.Y) * centre.Y, z = double(plane.Z) * centre.Z;
        const double distance = (x + y + z) / length + double(plane.W);
        const double horizontal =
            frustum.planeFactsKnown ? frustum.horizontalParts[i] : horizontalPart(plane, normalLength);
        const double reach = radius * horizontal * (1.0 + 1e-6) + kOffSegment;
        const double magnitude = (std::fabs(x) + std::fabs(y) + std::fabs(z)) / length + std::fabs(double(plane.W)) + radius;
        const double margin = 1e-5 * magnitude + 0.01;
        if (distance > reach + margin) continue;  // well inside: never tested
        if (distance < -(reach + kCrossingTolerance + margin)) return {true, 0};
        sight.planes = static_cast<std::uint8_t>(sight.planes | (1u << i));  // NaN lands here too
    }
    return sight;
}
