// Where the frame's figures land on the screen, through the whole frame and a camera that is
// turned on every axis (yawed, pitched and rolled), so that no world axis maps onto a screen
// axis and a swapped or dropped coordinate shows on both screen coordinates. The expected
// points are worked out here from the figures' rules in world units and projected with the
// canvas's own camera.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "arena/hexagon.h"
#include "shot/time_points.h"
#include "tests/support/drawn_lines.h"
#include "tests/support/host_fixture.h"

namespace {

using testhost::drawnLines;
using testhost::DrawnLine;

constexpr double kPi = 3.14159265358979323846;
constexpr double kUnitsPerRadian = 32768.0 / kPi;

// Tile 30 of the blue half, well inside it.
const Vector kTile30{-1152.0f, -2123.322f, 0.0f};

// A rotation that looks from `from` at `at`, rolled by `roll`.
Rotator aim(Vector from, Vector at, int roll) {
    const double dx = double(at.X) - from.X, dy = double(at.Y) - from.Y, dz = double(at.Z) - from.Z;
    return {static_cast<int>(std::lround(std::atan2(dz, std::hypot(dx, dy)) * kUnitsPerRadian)),
            static_cast<int>(std::lround(std::atan2(dy, dx) * kUnitsPerRadian)), roll};
}

// The unit axes of a rotation in the game's convention: yaw turns +X towards +Y, pitch tilts
// forward up, roll turns the right axis down. A figure's local X runs along `forward` and its
// local Y along `right`.
struct Axes {
    double forward[3];
    double right[3];
};
Axes axesOf(Rotator r) {
    const double p = r.Pitch / kUnitsPerRadian, y = r.Yaw / kUnitsPerRadian, w = r.Roll / kUnitsPerRadian;
    return {{std::cos(p) * std::cos(y), std::cos(p) * std::sin(y), std::sin(p)},
            {std::sin(w) * std::sin(p) * std::cos(y) - std::cos(w) * std::sin(y),
             std::sin(w) * std::sin(p) * std::sin(y) + std::cos(w) * std::cos(y), -std::sin(w) * std::cos(p)}};
}

void expectAt(Vector2F drawn, Vector2F expected, float tolerance, const std::string& what) {
    EXPECT_NEAR(drawn.X, expected.X, tolerance) << what;
    EXPECT_NEAR(drawn.Y, expected.Y, tolerance) << what;
}

std::vector<DrawnLine> linesOfWidth(const std::vector<DrawnLine>& lines, float width) {
    std::vector<DrawnLine> result;
    for (const DrawnLine& l : lines) {
        if (l.withWidth && l.width == width) result.push_back(l);
    }
    return result;
}

class DrawingPositions : public testhost::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        testhost::setUpBreakoutMatch(1);
        load();
        plugin->refreshPlatforms();
        plugin->damageIndex = 3;  // no target tiles: only what a test sets up is drawn
        advance(2.0);
    }
    static void lookAt(Vector from, Vector at, int roll) { testhost::setCamera(from, aim(from, at, roll), 90.0f); }
    // The marker is the frame's last 30 lines: for each of its 15 base points, spread a 15th
    // of a turn apart on a flat circle of radius 15 about `top`, the side to the next base
    // point and the line down to the apex, 60 below `top`.
    static void expectCone(const host::Canvas& canvas, Vector top, const std::string& what) {
        const auto lines = drawnLines(canvas);
        ASSERT_GE(lines.size(), 30u) << what;
        const auto base = [&](int i) {
            const double a = 2.0 * kPi * (i % 15) / 15.0;
            return canvas.project({static_cast<float>(top.X + 15.0 * std::cos(a)),
                                   static_cast<float>(top.Y + 15.0 * std::sin(a)), top.Z});
        };
        const Vector2F apex = canvas.project({top.X, top.Y, top.Z - 60.0f});
        for (int i = 0; i < 15; ++i) {
            const DrawnLine& side = lines[lines.size() - 30 + 2 * static_cast<std::size_t>(i)];
            const DrawnLine& down = lines[lines.size() - 29 + 2 * static_cast<std::size_t>(i)];
            const std::string which = what + ", base point " + std::to_string(i);
            expectAt(side.start, base(i), 0.05f, which);
            expectAt(side.end, base(i + 1), 0.05f, which);
            expectAt(down.start, base(i), 0.05f, which);
            expectAt(down.end, apex, 0.05f, which);
        }
    }
    static void dropBallOver(Vector point, float height) {
        host::world().ball->location = {point.X, point.Y, height};
        host::world().ball->velocity = {0.0f, 0.0f, 0.0f};
    }
};

// The marker glides along the straight line from the shown point to the new landing point,
// the share of the way being the elapsed time over the time to landing; its cone's apex is
// 60 below the bobbing height. The shown point is off in both X and Y, so that the glide
// moves the apex across the screen in both directions.
TEST_F(DrawingPositions, LandingMarkerGlidesAlongBothAxes) {
    const Vector shown{kTile30.X + 700.0f, kTile30.Y - 500.0f, 0.0f};
    plugin->shownLandingPoint = shown;
    lookAt({kTile30.X - 1900.0f, kTile30.Y - 2300.0f, 1400.0f}, {kTile30.X + 300.0f, kTile30.Y - 200.0f, 0.0f}, 2500);
    dropBallOver(kTile30, 600.0f);  // lands in 1.25 s
    struct Case {
        double elapsed;
        float share;
    };
    for (const Case c : {Case{0.25, 0.2f}, Case{0.5, 0.4f}, Case{1.0, 0.8f}}) {
        veltrane::landingMarkTime = 2 * testhost::kSecond - static_cast<std::int64_t>(c.elapsed * 1e9);
        const auto canvas = drawFrame();
        const float bob = std::sin(2.0f * 4.0f) * 25.0f + 60.0f;
        const Vector apex{c.share * kTile30.X + (1.0f - c.share) * shown.X,
                          c.share * kTile30.Y + (1.0f - c.share) * shown.Y, bob - 60.0f};
        expectCone(*canvas, {apex.X, apex.Y, bob}, "elapsed " + std::to_string(c.elapsed));
        EXPECT_EQ(plugin->shownLandingPoint, shown) << "still gliding";
    }
}

// The ring lies in the plane of the camera's forward and right axes once the pitch is lowered
// by 16000 (so it nearly faces the camera, tipped a little), 102.24 about the ball's centre,
// its 25 corners a 25th of a turn apart from the lowered forward axis towards the right one.
TEST_F(DrawingPositions, BallRingHasItsRadiusAndTilt) {
    const Vector ball{kTile30.X, kTile30.Y, 600.0f};
    dropBallOver(kTile30, ball.Z);
    const Rotator camera = aim({ball.X + 520.0f, ball.Y - 480.0f, 850.0f}, ball, -3000);
    testhost::setCamera({ball.X + 520.0f, ball.Y - 480.0f, 850.0f}, camera, 90.0f);
    const auto canvas = drawFrame();
    const auto ring = linesOfWidth(drawnLines(*canvas), 3.0f);
    ASSERT_EQ(ring.size(), 25u);

    const Axes axes = axesOf({camera.Pitch - 16000, camera.Yaw, camera.Roll});
    const auto corner = [&](int i) {
        const double a = 2.0 * kPi * i / 25.0;
        Vector p;
        p.X = static_cast<float>(ball.X + 102.24 * (std::cos(a) * axes.forward[0] + std::sin(a) * axes.right[0]));
        p.Y = static_cast<float>(ball.Y + 102.24 * (std::cos(a) * axes.forward[1] + std::sin(a) * axes.right[1]));
        p.Z = static_cast<float>(ball.Z + 102.24 * (std::cos(a) * axes.forward[2] + std::sin(a) * axes.right[2]));
        return canvas->project(p);
    };
    for (int i = 0; i < 25; ++i) {
        expectAt(ring[static_cast<std::size_t>(i)].start, corner(i), 0.02f, "corner " + std::to_string(i));
        expectAt(ring[static_cast<std::size_t>(i)].end, corner((i + 1) % 25), 0.02f, "corner " + std::to_string(i + 1));
    }
}

// The frame sees from 50 to 20000 units ahead of the camera: the marker is drawn only when
// its point lies beyond the near plane, and a tile's hatching only up to the far plane.
TEST_F(DrawingPositions, MarkerIsDrawnOnlyBeyondTheNearPlane) {
    plugin->shownLandingPoint = {kTile30.X, kTile30.Y, 0.0f};  // the landing is within 100: it stays here
    dropBallOver(kTile30, 600.0f);
    const float bob = std::sin(2.0f * 4.0f) * 25.0f + 60.0f;
    struct Case {
        float depth;
        std::size_t lines;
    };
    for (const Case c : {Case{45.0f, 0}, Case{55.0f, 30}}) {
        testhost::setCamera({kTile30.X - c.depth, kTile30.Y, bob}, {0, 0, 0}, 90.0f);
        EXPECT_EQ(linesOfWidth(drawnLines(*drawFrame()), 2.0f).size(), c.lines) << "marker " << c.depth << " ahead";
    }
}

TEST_F(DrawingPositions, TileIsHatchedOnlyUpToTheFarPlane) {
    plugin->tiles[30].state = Broken;
    host::world().ball->location = {3000.0f, 3000.0f, 93.0f};  // over the other half
    const auto hatchLines = [&](float depth) {
        // Along a slanting line of sight that runs 3 units across for every 4 along and 2 up.
        const float reach = depth / std::sqrt(29.0f);
        lookAt({kTile30.X - 4.0f * reach, kTile30.Y - 3.0f * reach, 2.0f * reach}, kTile30, 0);
        int n = 0;
        for (const DrawnLine& l : drawnLines(*drawFrame())) n += l.colour == testhost::Colour{255, 114, 12, 20};
        return n;
    };
    const int near = hatchLines(5000.0f);
    ASSERT_GT(near, 0);
    EXPECT_EQ(hatchLines(19000.0f), near) << "the whole tile, at most 19450 away, is in view";
    EXPECT_EQ(hatchLines(21000.0f), 0) << "the whole tile, at least 20550 away, is beyond the far plane";
}

// A broken tile is hatched once per neighbour with 100000 / (whole units from the car) lines,
// each the tile's hatch line at its place on the floor. The car stands straight above the
// tile so that the distance is its height.
struct DensityCase {
    friend void PrintTo(const DensityCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    float carHeight;
    std::int32_t lines;
};

class BrokenTileHatching : public DrawingPositions, public ::testing::WithParamInterface<DensityCase> {};

TEST_P(BrokenTileHatching, DensityAndPlaceFollowTheCarsDistance) {
    const DensityCase& c = GetParam();
    plugin->tiles[30].state = Broken;
    host::world().ball->location = {3000.0f, 3000.0f, 93.0f};  // far away, over the other half
    host::world().car->location = {kTile30.X, kTile30.Y, c.carHeight};
    lookAt({kTile30.X + 1500.0f, kTile30.Y - 1800.0f, 1700.0f}, kTile30, 1800);
    const auto canvas = drawFrame();
    std::vector<DrawnLine> hatch;
    for (const DrawnLine& l : drawnLines(*canvas)) {
        if (l.colour == testhost::Colour{255, 114, 12, 20}) hatch.push_back(l);
    }
    ASSERT_EQ(hatch.size(), 6u * static_cast<std::size_t>(c.lines));
    const std::vector<Segment> floor = hexagonFillLines(kTile30, c.lines);
    for (std::size_t i = 0; i < hatch.size(); ++i) {
        const Segment& line = floor[i % floor.size()];
        expectAt(hatch[i].start, canvas->project(line.start), 0.01f, "line " + std::to_string(i) + " start");
        expectAt(hatch[i].end, canvas->project(line.end), 0.01f, "line " + std::to_string(i) + " end");
    }
}

INSTANTIATE_TEST_SUITE_P(Distances, BrokenTileHatching,
                         ::testing::Values(DensityCase{"CloseIsCappedAt50", 1500.0f, 50},
                                           DensityCase{"Exactly2000", 2000.0f, 50}, DensityCase{"Over2000", 2001.0f, 49},
                                           DensityCase{"Exactly5000", 5000.0f, 20}, DensityCase{"Over5000", 5001.0f, 19}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
