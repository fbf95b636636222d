/*
 * Builds a set of half-spaces once from the canvas's camera, then cuts polygons, segments and
 * points by them in turn before the canvas projects what remains. The normals point into the view,
 * so a point is kept when none of its distances is negative. The planes stay as built while
 * projection reads the canvas itself, so a ViewClip must not outlive its canvas or a change of
 * that canvas's view.
 */
#include "view_clip.h"

#include <cmath>

namespace sim {

namespace {

constexpr double kPi = 3.14159265358979323846;

// How far outside the screen the side planes stand, in half screen widths and heights from
// its centre: far enough that no clipped edge shows, near enough for cairo's coordinates.
constexpr double kSideMargin = 4.0;

Vec3 toVec3(Vector v) { return {double(v.X), double(v.Y), double(v.Z)}; }

}  // namespace

std::vector<Vec3> clipPolygon(std::span<const Vec3> corners, const Plane& plane) {
    std::vector<Vec3> out;
    const std::size_t n = corners.size();
    out.reserve(n + 1);
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3 a = corners[i];
        const Vec3 b = corners[(i + 1) % n];
        const double da = plane.distance(a);
        const double db = plane.distance(b);
        if (da >= 0.0) out.push_back(a);
        // The two distances differ in sign here, so the divisor can't be zero. With da = 3 and db
        // = -1 the new corner lies 3 / 4 of the way from a to b.
        if ((da >= 0.0) != (db >= 0.0)) out.push_back(a + (b - a) * (da / (da - db)));
    }
    return out;
}

CameraAxes cameraAxes(Rotator r) {
    constexpr double kUnitsToRadians = kPi / 32768.0;
    const double p = r.Pitch * kUnitsToRadians, y = r.Yaw * kUnitsToRadians, w = r.Roll * kUnitsToRadians;
    const double sp = std::sin(p), cp = std::cos(p), sy = std::sin(y), cy = std::cos(y);
    const double sr = std::sin(w), cr = std::cos(w);
    return {{cp * cy, cp * sy, sp},
            {sr * sp * cy - cr * sy, sr * sp * sy + cr * cy, -sr * cp},
            {-(cr * sp * cy + sr * sy), cy * sr - cr * sp * sy, cr * cp}};
}

ViewClip::ViewClip(const host::Canvas& canvas)
    : canvas_(canvas), eye_(toVec3(canvas.view.location)), axes_(cameraAxes(canvas.view.rotation)) {
    const CameraAxes& a = axes_;
    planes_.push_back({a.forward, dot(a.forward, eye_) + kNearDistance});

    // The canvas maps right/depth = tan(fov / 2) to the screen's edge, and up/depth the same
    // per pixel.
    const double halfWidth = canvas.size.X / 2.0;
    // The field of view is in degrees; pi / 360 halves and converts it at once, so 90 gives tan(45
    // degrees) = 1.
    const double tanHalf = std::tan(double(canvas.view.fov) * kPi / 360.0);
    const double across = kSideMargin * tanHalf;
    // At 1920 by 1080 the vertical reach is 540 / 960 = 0.5625 of the horizontal one. A canvas of
    // no width would divide by zero, so it takes the horizontal reach.
    const double upDown = halfWidth > 0.0 ? kSideMargin * tanHalf * (canvas.size.Y / 2.0) / halfWidth : across;
    for (const auto& [side, reach] : {std::pair{a.right, across}, std::pair{a.right * -1.0, across},
                                      std::pair{a.up, upDown}, std::pair{a.up * -1.0, upDown}}) {
        // A point at depth d and offset s along side has distance d * reach - s, so it is kept
        // while s is at most reach times its depth.
        const Vec3 normal = a.forward * reach - side;
        planes_.push_back({normal, dot(normal, eye_)});
    }
}

std::vector<Vec3> ViewClip::clip(std::span<const Vec3> corners) const {
    std::vector<Vec3> polygon(corners.begin(), corners.end());
    for (const Plane& plane : planes_) {
        if (polygon.size() < 3) break;
        polygon = clipPolygon(polygon, plane);
    }
    if (polygon.size() < 3) polygon.clear();
    return polygon;
}

std::vector<Vector2F> ViewClip::project(std::span<const Vec3> corners) const {
    std::vector<Vector2F> screen;
    for (const Vec3& p : clip(corners)) screen.push_back(canvas_.project(p.toHost()));
    return screen;
}

std::optional<std::pair<Vector2F, Vector2F>> ViewClip::project(Vec3 a, Vec3 b) const {
    for (const Plane& plane : planes_) {
        const double da = plane.distance(a);
        const double db = plane.distance(b);
        if (da < 0.0 && db < 0.0) return std::nullopt;
        // Moves the endpoint onto the plane, so later planes measure the shortened segment.
        if (da < 0.0) a = a + (b - a) * (da / (da - db));
        if (db < 0.0) b = b + (a - b) * (db / (db - da));
    }
    return std::pair{canvas_.project(a.toHost()), canvas_.project(b.toHost())};
}

std::optional<Vector2F> ViewClip::project(Vec3 p) const {
    for (const Plane& plane : planes_) {
        if (plane.distance(p) < 0.0) return std::nullopt;
    }
    return canvas_.project(p.toHost());
}

}  // namespace sim
