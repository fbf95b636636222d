// Setting a whole tile against the view at once: the drawing must be exactly what testing
// every point and crossing of every line would give, for tiles well inside, wholly outside
// and straddling an edge, under many cameras.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "arena/hexagon.h"
#include "arena/tile_tables.h"
#include "overlay/clip_four.h"
#include "overlay/clip_line.h"
#include "overlay/quat.h"
#include "overlay/view.h"
#include "tests/support/special_values.h"
#include "world/recording_canvas.h"

namespace {

using testhost::describe;
using testhost::kNaN;

// The clipping rule written out plainly from the point and line tests: both ends in view,
// the line as it is; otherwise the crossings with the planes, in plane order, that are in
// view within the 1.0 tolerance and on the segment, a crossing within the tolerance of one
// already listed counting once; one end in: that end to the first crossing; both out: the
// first two crossings, each end taking the nearer (the second on a tie).
std::optional<WorldLine> referenceClip(const WorldLine& line, const ViewFrustum& frustum) {
    const bool startIn = isPointInView(frustum, line.start, 0.0f);
    const bool endIn = isPointInView(frustum, line.end, 0.0f);
    if (startIn && endIn) return line;
    std::vector<Vector> listed;
    for (const FrustumPlane& plane : frustum.planes) {
        if (!crossesPlane(plane, line)) continue;
        const Vector p = planeIntersection(plane, line);
        if (!isPointInView(frustum, p, 1.0f) || !isOnSegment(line, p)) continue;
        if (!listed.empty() && vectorLength(p - listed.front()) <= 1.0f) continue;
        listed.push_back(p);
    }
    WorldLine out = line;
    if (startIn || endIn) {
        if (listed.empty()) return std::nullopt;
        (startIn ? out.end : out.start) = listed[0];
        return out;
    }
    if (listed.size() < 2) return std::nullopt;
    const Vector a = listed[0], b = listed[1];
    out.start = vectorLength(a - line.start) < vectorLength(b - line.start) ? a : b;
    out.end = vectorLength(a - line.end) < vectorLength(b - line.end) ? a : b;
    return out;
}

bool sameBits(const std::optional<WorldLine>& a, const std::optional<WorldLine>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || std::memcmp(&*a, &*b, sizeof(WorldLine)) == 0;
}

bool sameLines(const std::vector<WorldLine>& a, const std::vector<WorldLine>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!sameBits(a[i], b[i])) return false;
    }
    return true;
}

std::string describeLine(const WorldLine& line) { return describe(line.start) + " - " + describe(line.end); }

// Every line a tile can draw: its outline and its hatching at a middling, a far and a very close
// count.
std::vector<Segment> tileLines(Vector centre) {
    std::vector<Segment> lines;
    for (const Segment& side : buildHexagon(centre)) lines.push_back(side);
    for (const std::int32_t count : {50, 7, 150}) {
        for (const Segment& s : hexagonFillLines(centre, count)) lines.push_back(s);
    }
    return lines;
}

// Clipping trusts that a segment along X measures exactly its X. Scaling by a power of four
// scales a square and its root exactly, so every float of the trusted range behaves as one
// of [1, 4) does: each of those is checked.
TEST(SegmentAlongX, MeasuresExactlyItsLengthInX) {
    std::int64_t wrong = 0;
    for (std::uint32_t bits = std::bit_cast<std::uint32_t>(1.0f); bits < std::bit_cast<std::uint32_t>(4.0f); ++bits) {
        const float x = std::bit_cast<float>(bits);
        wrong += vectorLength({x, 0.0f, 0.0f}) != x;
    }
    EXPECT_EQ(wrong, 0);
    for (const float x : {kExactSquareLow, kExactSquareHigh, 3.3e-18f, 7.7e17f, 886.82f}) {
        EXPECT_EQ(vectorLength({x, 0.0f, 0.0f}), x) << x;
    }
}

TEST(TileReach, EveryPointOfATileLiesWithinIt) {
    for (const auto* table : {&orangeHalfTiles, &blueHalfTiles}) {
        for (const Vector& c : *table) {
            const Vector centre{c.X, c.Y, 0.0f};
            for (std::int32_t count = 1; count <= 60; ++count) {
                std::vector<Segment> lines = hexagonFillLines(centre, count);
                for (const Segment& side : buildHexagon(centre)) lines.push_back(side);
                for (const Segment& s : lines) {
                    for (const Vector p : {s.start, s.end}) {
                        EXPECT_EQ(p.Z, 0.0f);
                        EXPECT_LE(vectorLength(p - centre), kTileReach) << describe(p) << " of " << describe(centre);
                    }
                }
            }
        }
    }
}

// Cameras all over the arena: high and looking down, low and close to the floor, turned
// every way, with wide and narrow views and several canvas shapes.
struct Camera {
    Vector location;
    Rotator rotation;
    float fov;
    Vector2 size;
};

std::vector<Camera> cameras(int n) {
    std::mt19937 rng(20261213);
    std::uniform_real_distribution<float> x(-5000.0f, 5000.0f), y(-5000.0f, 5000.0f), lowZ(20.0f, 600.0f),
        highZ(600.0f, 9000.0f), fov(40.0f, 120.0f);
    std::uniform_int_distribution<int> pitch(-16384, 4000), yaw(-32768, 32767), roll(-3000, 3000);
    const Vector2 sizes[] = {{1920, 1080}, {1280, 1024}, {800, 1200}};
    std::vector<Camera> out;
    for (int i = 0; i < n; ++i) {
        out.push_back({{x(rng), y(rng), i % 2 ? lowZ(rng) : highZ(rng)},
                       {pitch(rng), yaw(rng), i % 3 ? 0 : roll(rng)},
                       fov(rng),
                       sizes[i % 3]});
    }
    return out;
}

// The view of a camera, between 50 and 20000 units.
ViewFrustum frustumOf(const Camera& camera) {
    CanvasWrapper wrapper(std::make_shared<host::Canvas>(camera.size));
    return buildViewFrustum(wrapper, rotatorToQuat(camera.rotation), camera.location, camera.fov, 50.0f, 20000.0f);
}

TEST(TileSight, DrawsExactlyWhatTestingEveryLineDraws) {
    int inside = 0, outside = 0, straddling = 0;
    std::vector<WorldLine> visible;
    for (const Camera& camera : cameras(120)) {
        const ViewFrustum frustum = frustumOf(camera);
        for (const auto* table : {&orangeHalfTiles, &blueHalfTiles}) {
            for (const Vector& c : *table) {
                const Vector centre{c.X, c.Y, 0.0f};
                const ViewSight sight = sightOfFlatDisc(frustum, centre, kTileReach);
                if (sight.outside) {
                    ++outside;
                } else if (sight.planes == 0) {
                    ++inside;
                } else {
                    ++straddling;
                }
                const std::vector<Segment> lines = tileLines(centre);
                std::vector<WorldLine> expected;
                for (const Segment& s : lines) {
                    const WorldLine line{s.start, s.end, 2.0f};
                    const auto reference = referenceClip(line, frustum);
                    ASSERT_TRUE(sameBits(clipToView(line, frustum, sight), reference))
                        << describeLine(line) << " camera " << describe(camera.location);
                    ASSERT_TRUE(sameBits(clipToView(line, frustum), reference)) << describeLine(line);
                    if (reference) expected.push_back(*reference);
                }
                // The whole figure at once, outline and hatching mixed: the same lines, in the
                // same order.
                clipWorldLines(lines, 2.0f, frustum, sight, visible);
                ASSERT_TRUE(sameLines(visible, expected)) << describe(centre) << " camera " << describe(camera.location);
                // The hatching alone, as the tile steps clip it, at counts that leave 3 and 2
                // lines over after the fours.
                std::vector<WorldLine> expectedHatch;
                for (const std::int32_t count : {7, 50}) {
                    const std::vector<Segment> hatch = hexagonFillLines(centre, count);
                    expectedHatch.clear();
                    for (const Segment& s : hatch) {
                        if (const auto reference = referenceClip({s.start, s.end, 2.0f}, frustum)) {
                            expectedHatch.push_back(*reference);
                        }
                    }
                    clipWorldLines(hatch, 2.0f, frustum, sight, visible);
                    ASSERT_TRUE(sameLines(visible, expectedHatch)) << describe(centre) << " count " << count;
                }
            }
        }
    }
    // Each kind of tile was met often, so each path was compared.
    EXPECT_GT(inside, 500);
    EXPECT_GT(outside, 500);
    EXPECT_GT(straddling, 500);
}

TEST(TileSight, LongSegmentsAcrossTheViewClipAsEveryPlaneSays) {
    // Segments of any length and direction against the same cameras: the whole-segment
    // rejection before the crossings changes nothing.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coordinate(-8000.0f, 8000.0f);
    for (const Camera& camera : cameras(40)) {
        const ViewFrustum frustum = frustumOf(camera);
        for (int i = 0; i < 2000; ++i) {
            const WorldLine line{{coordinate(rng), coordinate(rng), coordinate(rng) * 0.2f},
                                 {coordinate(rng), coordinate(rng), coordinate(rng) * 0.2f},
                                 3.0f};
            ASSERT_TRUE(sameBits(clipToView(line, frustum), referenceClip(line, frustum))) << describeLine(line);
        }
    }
}

TEST(TileSight, SegmentsAlongXClipAsEveryPlaneSays) {
    // The hatching's direction, at any height and place, with ends on zeros of either sign
    // and lengths from a unit to across the arena: the crossing search made for it answers
    // bit for bit as the general one.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> coordinate(-8000.0f, 8000.0f), length(1.0f, 9000.0f);
    const float places[] = {0.0f, -0.0f, 93.0f, -250.5f};
    int drawn = 0;
    std::vector<Segment> segments;
    std::vector<WorldLine> expected, visible;
    for (const Camera& camera : cameras(40)) {
        const ViewFrustum frustum = frustumOf(camera);
        for (int i = 0; i < 2000; ++i) {
            const float y = i % 3 == 0 ? places[i % 4] : coordinate(rng);
            const float z = i % 2 == 0 ? places[(i / 2) % 4] : coordinate(rng) * 0.1f;
            const float x = coordinate(rng);
            const WorldLine line{{x, y, z}, {x + length(rng), y, z}, 2.0f};
            const auto reference = referenceClip(line, frustum);
            drawn += reference.has_value();
            ASSERT_TRUE(sameBits(clipToView(line, frustum), reference)) << describeLine(line);
            segments.push_back({line.start, line.end});
            if (reference) expected.push_back(*reference);
        }
        // All of them clipped together, four at a time: the same lines in the same order.
        clipWorldLines(segments, 2.0f, frustum, kTestEveryPlane, visible);
        ASSERT_TRUE(sameLines(visible, expected)) << "camera " << describe(camera.location);
        segments.clear();
        expected.clear();
    }
    EXPECT_GT(drawn, 1000);
}

TEST(TileSight, SegmentJustOutsideAPlaneIsDrawnWithinTheCrossingTolerance) {
    // Upright segments beside the left plane of a camera at the origin looking along +X:
    // a unit outside, the crossings with the top and bottom planes still pass the tolerance
    // and the segment is drawn between them; farther out, nothing is.
    auto canvas = std::make_shared<host::Canvas>(Vector2{1920, 1080});
    CanvasWrapper wrapper(canvas);
    const ViewFrustum frustum = buildViewFrustum(wrapper, Quat{0, 0, 0, 1}, {0, 0, 0}, 90, 50, 20000);
    for (const float out : {0.3f, 0.6f, 1.2f, 1.5f}) {
        const WorldLine line{{1000.0f, -1000.0f - out, 5000.0f}, {1000.0f, -1000.0f - out, -5000.0f}, 2.0f};
        const auto reference = referenceClip(line, frustum);
        EXPECT_EQ(reference.has_value(), out * 0.70710678f < 1.0f) << out;
        EXPECT_TRUE(sameBits(clipToView(line, frustum), reference)) << out;
    }
}

TEST(TileSight, HatchLinesJustOutsideAPlaneAreDrawnWithinTheCrossingTolerance) {
    // A camera at the origin looking along +Y: lines along X above the view run parallel to
    // its top plane. Less than a unit outside it, the crossings with the side planes pass the
    // tolerance and each line is drawn between them; farther out, nothing is. Clipped
    // together, four at a time and one over, as one by one.
    auto canvas = std::make_shared<host::Canvas>(Vector2{1920, 1080});
    CanvasWrapper wrapper(canvas);
    const ViewFrustum frustum = buildViewFrustum(wrapper, rotatorToQuat({0, 16384, 0}), {0, 0, 0}, 90, 50, 20000);
    const float slope = 1080.0f / 1920.0f;
    const float outs[] = {0.3f, 0.6f, 0.9f, 1.2f, 1.5f};
    std::vector<Segment> lines;
    std::vector<WorldLine> expected, visible;
    for (const float out : outs) {
        // The top plane's distance falls by cos(atan(slope)) for each unit of height.
        const float z = 1000.0f * slope + out * std::sqrt(1.0f + slope * slope);
        const WorldLine line{{-3000.0f, 1000.0f, z}, {3000.0f, 1000.0f, z}, 2.0f};
        const auto reference = referenceClip(line, frustum);
        ASSERT_EQ(reference.has_value(), out < 1.0f) << out;
        if (reference) {
            EXPECT_NEAR(reference->start.X, -1000.0f, 0.1f);
            EXPECT_NEAR(reference->end.X, 1000.0f, 0.1f);
            expected.push_back(*reference);
        }
        lines.push_back({line.start, line.end});
    }
    clipWorldLines(lines, 2.0f, frustum, kTestEveryPlane, visible);
    EXPECT_TRUE(sameLines(visible, expected));
}

TEST(TileSight, HatchLineEndingOnAPlaneKeepsItsWholeLength) {
    // Planes set by hand: X at most 1000, everything else far away. A line along X ending
    // exactly on the plane crosses it exactly at its end, and is drawn whole; one ending a
    // unit beyond is cut there.
    ViewFrustum frustum{};
    for (FrustumPlane& plane : frustum.planes) plane = {0.0f, 0.0f, 1.0f, 1e6f};
    frustum.planes[3] = {-1.0f, 0.0f, 0.0f, 1000.0f};
    std::vector<Segment> lines;
    for (const float y : {0.0f, 10.0f, -20.0f, 30.0f, 40.0f}) lines.push_back({{-500.0f, y, 0.0f}, {1000.0f, y, 0.0f}});
    lines.push_back({{-500.0f, 50.0f, 0.0f}, {1001.0f, 50.0f, 0.0f}});
    std::vector<WorldLine> visible;
    clipWorldLines(lines, 2.0f, frustum, kTestEveryPlane, visible);
    ASSERT_EQ(visible.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(sameBits(visible[i], referenceClip({lines[i].start, lines[i].end, 2.0f}, frustum))) << i;
        EXPECT_EQ(visible[i].start.X, -500.0f) << i;
        EXPECT_EQ(visible[i].end.X, 1000.0f) << i;
    }
}

TEST(TileSight, CrossingsOnAPlaneOfNegativeZerosKeepTheirSigns) {
    // A plane through the origin whose other coefficients are -0, and lines along X starting
    // on it at -0: the crossing is a zero whose sign comes from those -0s, and lines clipped
    // four at a time must carry the same bits as lines clipped one by one.
    ViewFrustum frustum{};
    for (FrustumPlane& plane : frustum.planes) plane = {0.0f, 0.0f, 1.0f, 1e6f};
    frustum.planes[2] = {1.0f, -0.0f, -0.0f, -0.0f};
    std::vector<Segment> lines;
    for (const float y : {0.0f, -0.0f, 0.0f, 7.0f, 0.0f}) lines.push_back({{-0.0f, y, 0.0f}, {10.0f, y, 0.0f}});
    std::vector<WorldLine> visible;
    clipWorldLines(lines, 2.0f, frustum, kTestEveryPlane, visible);
    ASSERT_EQ(visible.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(sameBits(visible[i], referenceClip({lines[i].start, lines[i].end, 2.0f}, frustum)))
            << describeLine(visible[i]);
    }
}

TEST(TileSight, DoubtKeepsEveryPlaneInTheTest) {
    auto canvas = std::make_shared<host::Canvas>(Vector2{1920, 1080});
    CanvasWrapper wrapper(canvas);
    const ViewFrustum frustum = buildViewFrustum(wrapper, rotatorToQuat({-16384, 0, 0}), {0, 0, 3000}, 90, 50, 20000);
    // Straight below the camera: well inside every plane.
    EXPECT_EQ(sightOfFlatDisc(frustum, {0, 0, 0}, kTileReach).planes, 0);
    EXPECT_FALSE(sightOfFlatDisc(frustum, {0, 0, 0}, kTileReach).outside);
    // Far beyond the side of the view: outside.
    EXPECT_TRUE(sightOfFlatDisc(frustum, {0, 20000, 0}, kTileReach).outside);
    // A NaN centre decides nothing.
    const ViewSight unknown = sightOfFlatDisc(frustum, {kNaN, 0, 0}, kTileReach);
    EXPECT_FALSE(unknown.outside);
    EXPECT_EQ(unknown.planes, 0x3F);
    // A frustum without planes shows nothing, not even to lines tested one by one.
    EXPECT_TRUE(sightOfFlatDisc(ViewFrustum{}, {0, 0, 0}, kTileReach).outside);
    std::vector<WorldLine> visible;
    clipWorldLines(hexagonFillLines({0, 0, 0}, 9), 2.0f, ViewFrustum{}, kTestEveryPlane, visible);
    EXPECT_TRUE(visible.empty());
}

}  // namespace
