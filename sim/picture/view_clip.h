// World geometry through a canvas's camera. Polygons and segments are clipped in world space
// to what the camera can see, then projected with the canvas's own projection, so that the
// backdrop lines up with what the plugin drew through the same canvas. Clipping first keeps
// points behind the camera, which a pinhole projection mirrors onto the screen, out of the
// picture, and keeps points far off to the side from reaching cairo's fixed-point range.
#pragma once

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "sim/match/vec3.h"
#include "world/recording_canvas.h"

namespace sim {

inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The half-space of points p with dot(normal, p) >= offset.
struct Plane {
    Vec3 normal;
    double offset = 0.0;

    double distance(Vec3 p) const { return dot(normal, p) - offset; }
};

// The part of a planar polygon inside the half-space; fewer than three corners when
// nothing of it is.
std::vector<Vec3> clipPolygon(std::span<const Vec3> corners, const Plane& plane);

struct CameraAxes {
    Vec3 forward;
    Vec3 right;
    Vec3 up;
};

// The unit axes of a camera rotation, as the host's canvas turns its camera.
CameraAxes cameraAxes(Rotator rotation);

class ViewClip {
public:
    // Nothing nearer to the camera than this is drawn.
    static constexpr double kNearDistance = 10.0;

    explicit ViewClip(const host::Canvas& canvas);

    // Distance in front of the camera along its view axis; negative behind it.
    double depth(Vec3 p) const { return dot(axes_.forward, p - eye_); }

    // The part of a planar polygon in view, in world space.
    std::vector<Vec3> clip(std::span<const Vec3> corners) const;
    // The same part projected to the screen; empty when nothing of it is in view.
    std::vector<Vector2F> project(std::span<const Vec3> corners) const;
    // The part of a segment in view, projected.
    std::optional<std::pair<Vector2F, Vector2F>> project(Vec3 a, Vec3 b) const;
    // A point in view, projected.
    std::optional<Vector2F> project(Vec3 p) const;

    const CameraAxes& axes() const { return axes_; }
    Vec3 eye() const { return eye_; }

private:
    const host::Canvas& canvas_;
    Vec3 eye_;
    CameraAxes axes_;
    // The near plane, then four side planes a few screen widths outside the view.
    std::vector<Plane> planes_;
};

}  // namespace sim
