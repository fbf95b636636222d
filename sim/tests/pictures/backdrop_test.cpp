// The arena under the overlay: tile shading by damage, the two halves meeting at the centre
// line, the ball's outline through the projection, and what the camera cannot see.
#include <gtest/gtest.h>

#include "pixels.h"
#include "sim/match/arena.h"
#include "sim/picture/backdrop.h"
#include "sim/picture/cairo_painter.h"
#include "sim/picture/command_painter.h"
#include "sim/picture/view_clip.h"

namespace {

using pictest::meanAround;
using pictest::Pixel;
using pictest::pixelAt;
using sim::Half;
using sim::Scene;
using sim::SceneTile;
using sim::Vec3;

constexpr Rotator kStraightDown{-16384, 16384, 0};

host::Canvas camera(Vector location, Rotator rotation) {
    host::Canvas canvas({600, 400});
    canvas.view = {location, rotation, 90.0f};
    return canvas;
}

sim::SurfaceHandle render(const host::Canvas& canvas, const Scene& scene) {
    sim::SurfaceHandle s = pictest::blankSurface(canvas.size.X, canvas.size.Y);
    const sim::ContextHandle cr{cairo_create(s.get())};
    sim::CairoPainter painter(cr.get());
    sim::paintBackdrop(painter, canvas, scene);
    EXPECT_EQ(cairo_status(cr.get()), CAIRO_STATUS_SUCCESS);
    return s;
}

SceneTile tile(Half half, int index, std::uint8_t state) {
    const sim::TileCentre c = sim::tileCentres(half)[std::size_t(index)];
    return {c.x, c.y, half, state};
}

Pixel at(cairo_surface_t* s, const host::Canvas& canvas, Vec3 world, int half = 0) {
    const Vector2F p = canvas.project(world.toHost());
    return meanAround(s, int(p.X), int(p.Y), half);
}

TEST(Backdrop, TilesDarkenWithDamageAndABrokenTileIsAHole) {
    // Three neighbours of one row: intact, damaged, broken.
    const Scene scene{{tile(Half::Orange, 29, sim::Intact), tile(Half::Orange, 30, sim::Damaged),
                       tile(Half::Orange, 31, sim::Broken)},
                      std::nullopt,
                      std::nullopt};
    const host::Canvas canvas = camera({0, 1458, 2500}, kStraightDown);
    const auto s = render(canvas, scene);
    const int intact = at(s.get(), canvas, {768, 1458, 0}, 12).brightness();
    const int damaged = at(s.get(), canvas, {0, 1458, 0}, 12).brightness();
    const int broken = at(s.get(), canvas, {-768, 1458, 0}, 12).brightness();
    EXPECT_GT(intact, damaged + 20);
    EXPECT_GT(damaged, broken + 40);
    EXPECT_LT(broken, 3 * 15);
}

TEST(Backdrop, CentreRowsShowOnlyTheirOwnHalf) {
    // The centre rows of both halves overlap across the line; each shows on its side only,
    // whichever is painted last.
    const SceneTile blue = tile(Half::Blue, 63, sim::Broken);
    const SceneTile orange = tile(Half::Orange, 6, sim::Intact);
    ASSERT_EQ(blue.x, 0.0);
    ASSERT_EQ(orange.x, 0.0);
    const host::Canvas canvas = camera({0, 0, 2500}, kStraightDown);
    for (const Scene& scene : {Scene{{blue, orange}, std::nullopt, std::nullopt},
                               Scene{{orange, blue}, std::nullopt, std::nullopt}}) {
        const auto s = render(canvas, scene);
        EXPECT_LT(at(s.get(), canvas, {0, -200, 0}, 3).brightness(), 3 * 15);
        EXPECT_GT(at(s.get(), canvas, {0, 200, 0}, 3).brightness(), 3 * 40);
    }
}

TEST(Backdrop, WhatIsBehindTheCameraLeavesNoTrace) {
    // Low over the floor, looking along +Y: the ball and the car are behind the camera.
    const host::Canvas canvas = camera({0, 0, 300}, {-1000, 16384, 0});
    const Scene empty{{tile(Half::Orange, 30, sim::Intact), tile(Half::Blue, 30, sim::Broken)}, std::nullopt,
                      std::nullopt};
    Scene behind = empty;
    behind.ball = Vec3{0, -900, 400};
    behind.car = sim::SceneCar{{100, -600, 17}, 0.5, {1, 0.45f, 0.05f, 1}};
    const auto a = render(canvas, empty);
    const auto b = render(canvas, behind);
    EXPECT_TRUE(pictest::samePixels(a.get(), b.get()));
}

TEST(Backdrop, BallOutlineIsTheSphereThroughTheProjection) {
    // Off the middle of a wide view a sphere's outline is stretched away from the centre.
    const host::Canvas canvas = camera({0, -1500, 600}, {-2000, 16384, 0});
    const Vec3 ball{900, 0, 300};
    const Scene without{{}, std::nullopt, std::nullopt};
    const Scene with{{}, ball, std::nullopt};
    const auto a = render(canvas, without);
    const auto b = render(canvas, with);
    const sim::CameraAxes axes = sim::cameraAxes(canvas.view.rotation);
    // Across the line of sight the outline is the radius; along the screen's directions it
    // is a little more where the view stretches it, never less.
    for (const Vec3 side : {axes.right, axes.right * -1.0, axes.up, axes.up * -1.0}) {
        const Vec3 inside = ball + side * (sim::kBallRadius * 0.85);
        const Vec3 outside = ball + side * (sim::kBallRadius * 1.6);
        EXPECT_FALSE(at(b.get(), canvas, inside) == at(a.get(), canvas, inside));
        EXPECT_TRUE(at(b.get(), canvas, outside) == at(a.get(), canvas, outside));
    }
}

TEST(Backdrop, BallBelowTheFloorShowsOnlyThroughABrokenTile) {
    const host::Canvas canvas = camera({0, 1458, 2500}, kStraightDown);
    const Vec3 ball{0, 1458, -300};
    for (const std::uint8_t state : {std::uint8_t(sim::Intact), std::uint8_t(sim::Broken)}) {
        const Scene without{{tile(Half::Orange, 30, state)}, std::nullopt, std::nullopt};
        Scene with = without;
        with.ball = ball;
        const auto a = render(canvas, without);
        const auto b = render(canvas, with);
        EXPECT_EQ(pictest::samePixels(a.get(), b.get()), state == sim::Intact) << int(state);
        if (state == sim::Broken) {
            EXPECT_GT(at(b.get(), canvas, ball).brightness(), 3 * 100);
        }
    }
}

// The browser draws the scene from the recorded calls: played back through cairo they must
// give the picture that drawing straight through cairo gives, clip, gradients and all.
TEST(Backdrop, RecordedCallsPlayedBackDrawTheSamePicture) {
    Scene scene{{tile(Half::Orange, 29, sim::Intact), tile(Half::Orange, 30, sim::Damaged),
                 tile(Half::Orange, 31, sim::Broken), tile(Half::Blue, 63, sim::Broken)},
                Vec3{-768, 1458, -300},  // below the floor: drawn through the broken tile's clip
                sim::SceneCar{{300, 900, 17}, 0.5, {1, 0.45f, 0.05f, 1}}};
    const host::Canvas canvas = camera({0, 0, 1500}, {-6000, 16384, 0});
    for (const Vec3 ball : {Vec3{-768, 1458, -300}, Vec3{0, 1200, 400}}) {
        scene.ball = ball;
        sim::CommandPainter recorder;
        sim::paintBackdrop(recorder, canvas, scene);
        const auto direct = render(canvas, scene);
        sim::SurfaceHandle replayed = pictest::blankSurface(canvas.size.X, canvas.size.Y);
        const sim::ContextHandle cr{cairo_create(replayed.get())};
        sim::CairoPainter painter(cr.get());
        ASSERT_TRUE(sim::replayCommands(recorder.commands(), painter));
        cairo_surface_flush(replayed.get());
        EXPECT_TRUE(pictest::samePixels(direct.get(), replayed.get())) << ball.z;
    }
}

TEST(Backdrop, PlaybackStopsAtACallCutShortOrUnknown) {
    sim::CommandPainter recorder;
    recorder.moveTo(1, 2);
    recorder.setColour({0.1, 0.2, 0.3, 0.4});
    std::vector<double> commands = recorder.commands();
    sim::CommandPainter copy;
    EXPECT_TRUE(sim::replayCommands(commands, copy));
    EXPECT_EQ(copy.commands(), commands);
    for (const std::vector<double>& bad : {std::vector<double>(commands.begin(), commands.end() - 1),
                                           std::vector<double>{99.0}, std::vector<double>{double(int(sim::PaintCode::Gradient)), 0, 0, 0, 0, 0, 0, 9}}) {
        sim::CommandPainter rest;
        EXPECT_FALSE(sim::replayCommands(bad, rest));
    }
}

}  // namespace
