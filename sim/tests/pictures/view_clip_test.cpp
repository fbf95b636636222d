// Clipping world polygons to the camera's view and projecting them through the canvas.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sim/picture/view_clip.h"
#include "support/case_name.h"

namespace {

using sim::Vec3;

// The canvas is fixed at 1280 x 720, which is why the tests below use 640 and 360 as the screen's
// centre. With the default field of view of 90 degrees the focal length is 640 / tan(45) = 640
// pixels.
host::Canvas canvasLookingFrom(Vector location, Rotator rotation, float fov = 90.0f) {
    host::Canvas canvas({1280, 720});
    canvas.view = {location, rotation, fov};
    return canvas;
}

// Shoelace sum over x and y, so z is ignored and the result is the true area only for polygons
// parallel to the ground. The absolute value makes the winding irrelevant, and an empty polygon
// gives 0 because the loop never runs.
double polygonArea(const std::vector<Vec3>& p) {
    double twice = 0.0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const Vec3& a = p[i];
        const Vec3& b = p[(i + 1) % p.size()];
        twice += a.x * b.y - b.x * a.y;
    }
    return std::fabs(twice) / 2.0;
}

struct Pose {
    const char* name;
    Rotator rotation;
};

// GoogleTest finds this overload by argument type and shows the pose's name in failure messages
// rather than its raw bytes.
void PrintTo(const Pose& p, std::ostream* os) { *os << p.name; }

class CameraAxesOfRotation : public testing::TestWithParam<Pose> {};

// The backdrop clips with its own copy of the camera's axes; a copy that turned differently
// from the canvas would cut things at the wrong place.
TEST_P(CameraAxesOfRotation, ProjectAsTheCanvasDoes) {
    const host::Canvas canvas = canvasLookingFrom({100, -200, 300}, GetParam().rotation, 100.0f);
    const sim::CameraAxes axes = sim::cameraAxes(GetParam().rotation);
    // Half the screen's width over the tangent of half the 100 degree field of view, about 537
    // pixels.
    const double focal = 640.0 / std::tan(50.0 * 3.14159265358979323846 / 180.0);
    for (const Vec3 offset : {Vec3{900, 40, -30}, Vec3{-500, 700, 200}, Vec3{300, -600, -800}, Vec3{50, 50, 900}}) {
        // With the level pose, {-500, 700, 200} has depth -500 and becomes {1500, 700, 200}. No
        // offset is longer than about 1044, so a shifted point is still more than 900 ahead and
        // the divisions by depth below stay well conditioned.
        const Vec3 eye{100, -200, 300};
        // Put the point in front of the camera whichever way it looks.
        const Vec3 d = sim::dot(offset, axes.forward) > 100.0 ? offset : offset + axes.forward * 2000.0;
        const double depth = sim::dot(d, axes.forward);
        const Vector2F expected = canvas.project((eye + d).toHost());
        EXPECT_NEAR(640.0 + sim::dot(d, axes.right) / depth * focal, expected.X, 0.01);
        // Subtracted because screen Y grows downwards while the camera's up axis points up.
        EXPECT_NEAR(360.0 - sim::dot(d, axes.up) / depth * focal, expected.Y, 0.01);
    }
}

// Angles are pitch, yaw and roll with 65536 to a full turn, so 16384 is 90 degrees. In
// StraightDown the view is parallel to the world's vertical, where axes built from a world up
// vector would degenerate.
INSTANTIATE_TEST_SUITE_P(Rotations, CameraAxesOfRotation,
                         testing::Values(Pose{"Level", {0, 0, 0}}, Pose{"Yawed", {0, 12000, 0}},
                                         Pose{"LookingDown", {-9000, -20000, 0}}, Pose{"Rolled", {3000, 5000, 7000}},
                                         Pose{"StraightDown", {-16384, 16384, 0}}),
                         simtest::CaseName{});

TEST(ViewClip, PolygonWhollyInViewProjectsCornerByCorner) {
    // Pitched 45 degrees down and facing +y from a height of 1000, the camera looks at (0, 1000,
    // 0), the middle of the square.
    const host::Canvas canvas = canvasLookingFrom({0, 0, 1000}, {-8192, 16384, 0});
    const sim::ViewClip view(canvas);
    const std::vector<Vec3> square{{-200, 800, 0}, {200, 800, 0}, {200, 1200, 0}, {-200, 1200, 0}};
    const std::vector<Vector2F> screen = view.project(square);
    ASSERT_EQ(screen.size(), square.size());
    // Compared exactly: corners that need no cut must keep their order and their coordinates.
    for (std::size_t i = 0; i < square.size(); ++i) EXPECT_EQ(screen[i], canvas.project(square[i].toHost()));
}

TEST(ViewClip, PolygonReachingBehindTheCameraKeepsOnlyItsPartInFront) {
    // A strip at the camera's height running from far behind it to far ahead of it.
    const host::Canvas canvas = canvasLookingFrom({0, 0, 100}, {0, 16384, 0});
    const sim::ViewClip view(canvas);
    const std::vector<Vec3> strip{{-300, -5000, 100}, {300, -5000, 100}, {300, 5000, 100}, {-300, 5000, 100}};
    const std::vector<Vec3> kept = view.clip(strip);
    ASSERT_GE(kept.size(), 3u);
    double nearest = 1e9;
    for (const Vec3& p : kept) {
        EXPECT_GE(view.depth(p), sim::ViewClip::kNearDistance - 1e-9);
        nearest = std::min(nearest, view.depth(p));
    }
    // The loop alone would accept a clip that removed too much; the nearest corner must lie on the
    // near plane itself.
    EXPECT_NEAR(nearest, sim::ViewClip::kNearDistance, 1e-9);
    // Projected, it stays within a few screens of the view instead of flipping across it.
    for (const Vector2F& p : view.project(strip)) {
        EXPECT_TRUE(std::isfinite(p.X) && std::isfinite(p.Y));
        // Four half-widths from the centre, with a little room for rounding: x stays within about
        // 2566 pixels of 640.
        EXPECT_LT(std::fabs(p.X - 640.0f), 640.0f * 4.01f);
        EXPECT_LT(std::fabs(p.Y - 360.0f), 360.0f * 4.01f);
    }
}

TEST(ViewClip, WhatIsBehindTheCameraIsNotDrawn) {
    const host::Canvas canvas = canvasLookingFrom({0, 0, 100}, {0, 16384, 0});
    const sim::ViewClip view(canvas);
    const std::vector<Vec3> behind{{-300, -900, 0}, {300, -900, 0}, {300, -200, 0}};
    // The polygon overload reports nothing to draw as an empty list, the point and segment
    // overloads as an empty optional.
    EXPECT_TRUE(view.project(behind).empty());
    EXPECT_FALSE(view.project(Vec3{0, -500, 100}).has_value());
    EXPECT_FALSE(view.project(Vec3{0, -500, 0}, Vec3{0, -100, 0}).has_value());
}

TEST(ViewClip, SegmentFromBehindToAheadStartsAtTheNearPlane) {
    const host::Canvas canvas = canvasLookingFrom({0, 0, 100}, {0, 16384, 0});
    const sim::ViewClip view(canvas);
    const auto segment = view.project(Vec3{0, -1000, 100}, Vec3{0, 1000, 100});
    ASSERT_TRUE(segment.has_value());
    // Facing +y from y = 0, the camera sees a depth equal to y, so the cut end lies at y =
    // kNearDistance.
    EXPECT_EQ(segment->first, canvas.project({0.0f, float(sim::ViewClip::kNearDistance), 100.0f}));
    EXPECT_EQ(segment->second, canvas.project({0.0f, 1000.0f, 100.0f}));
}

struct HalfCut {
    const char* name;
    sim::Plane plane;
    double keptShare;  // of the square's area
};

void PrintTo(const HalfCut& c, std::ostream* os) { *os << c.name; }

class ClipPolygonToPlane : public testing::TestWithParam<HalfCut> {};

TEST_P(ClipPolygonToPlane, KeepsThePartOnThePlanesSide) {
    const std::vector<Vec3> square{{-100, -100, 0}, {100, -100, 0}, {100, 100, 0}, {-100, 100, 0}};
    const std::vector<Vec3> kept = sim::clipPolygon(square, GetParam().plane);
    // Cut corners are computed, so they may miss the plane by a rounding error. When nothing is
    // kept this loop is skipped and the area check below expects 0.
    for (const Vec3& p : kept) EXPECT_GE(GetParam().plane.distance(p), -1e-9);
    EXPECT_NEAR(polygonArea(kept), 40000.0 * GetParam().keptShare, 1e-6);
}

// Each plane is a normal and an offset along it, and the side the normal points to is kept.
// QuarterStrip keeps x from 50 to 100, which is 50 x 200 = 10000 of the square's 40000.
INSTANTIATE_TEST_SUITE_P(
    Planes, ClipPolygonToPlane,
    testing::Values(HalfCut{"UpperHalf", {{0, 1, 0}, 0.0}, 0.5}, HalfCut{"LowerHalf", {{0, -1, 0}, 0.0}, 0.5},
                    HalfCut{"QuarterStrip", {{1, 0, 0}, 50.0}, 0.25},
                    HalfCut{"DiagonalHalf", {{1, 1, 0}, 0.0}, 0.5}, HalfCut{"Everything", {{0, 1, 0}, -500.0}, 1.0},
                    HalfCut{"Nothing", {{0, 1, 0}, 500.0}, 0.0}),
    simtest::CaseName{});

}  // namespace
