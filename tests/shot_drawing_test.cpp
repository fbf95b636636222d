// The shot model in the frame: target tiles and their outline, the landing tile and its
// verdict, the landing marker, and how often a frame asks the host to predict the ball.
#include <gtest/gtest.h>

#include <cmath>

#include "shot/time_points.h"
#include "tests/support/drawn_lines.h"
#include "tests/support/host_fixture.h"

namespace {

using testhost::Colour;
using testhost::countLines;
using testhost::drawnLines;

const Colour kGreenFill{0, 208, 0, 45};
const Colour kGreenEdge{0, 208, 0, 130};
const Colour kRedFill{208, 0, 0, 45};
const Colour kRedEdge{208, 0, 0, 130};

// Tile 30 of the blue half, well inside it.
const Vector kTile30{-1152.0f, -2123.322f, 0.0f};

class ShotDrawing : public testhost::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        testhost::setUpBreakoutMatch(1);
        testhost::setCamera({0.0f, -2300.0f, 9000.0f}, {-16384, 0, 0}, 90.0f);
        load();
        plugin->refreshPlatforms();  // as a team change or a damage event would
        advance(2.0);
    }
    // The ball dropped from rest above a point: it comes down there.
    void dropBallOver(Vector point, float height) {
        host::world().ball->location = {point.X, point.Y, height};
        host::world().ball->velocity = {0.0f, 0.0f, 0.0f};
    }
    // The apex of the landing marker: the end of the frame's last line.
    static Vector2F markerApex(const host::Canvas& canvas) { return drawnLines(canvas).back().end; }
    static float pulseAt(double seconds) {
        return std::sin(static_cast<float>(seconds) * 4.0f) * 25.0f + 60.0f;
    }
};

TEST_F(ShotDrawing, OutlineRunsOnlyTowardsTilesThatAreNotCandidates) {
    for (auto& t : plugin->tiles) t.state = Damaged;
    plugin->damageIndex = 2;
    dropBallOver({3000.0f, -3000.0f, 0.0f}, 93.0f);  // off the half: no landing tile in the way
    auto lines = drawnLines(*drawFrame());
    EXPECT_GT(countLines(lines, kGreenFill, 2.0f), 0);
    EXPECT_EQ(countLines(lines, kGreenEdge, 3.0f), 0) << "every tile is a candidate: no inner sides, no border";

    plugin->tiles[30].state = Broken;  // the hole is no candidate: its six neighbours face it
    lines = drawnLines(*drawFrame());
    EXPECT_EQ(countLines(lines, kGreenEdge, 3.0f), 6);
}

// Tile 30 of each half: the blue half (-Y, platforms of team 0) and the orange half.
const Vector kBlueTile = kTile30;
const Vector kOrangeTile{1152.0f, 2123.322f, 0.0f};

struct VerdictCase {
    friend void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    std::uint8_t touch;
    float fromY;       // where the ball is now, relative to the landing tile's Y
    Vector landsOn;    // centre of the landing tile
    float dropHeight;  // 600: hard landing (vz -767 0.07 s before landing); 150: soft (vz -214)
    Colour fill;
    Colour edge;
};

class LandingVerdict : public ShotDrawing, public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(LandingVerdict, LandingTileColourSaysWhetherItWillBeDamaged) {
    const VerdictCase& c = GetParam();
    plugin->damageIndex = 3;  // no target tiles
    host::world().ball->lastTeamTouch = c.touch;
    // Thrown across Y so that it comes down on the tile's centre after the scan's landing time
    // (1.25 s from 600, 0.40 s from 150), starting from wherever `fromY` puts it.
    const float landingTime = c.dropHeight > 300.0f ? 1.25f : 0.40f;
    host::world().ball->location = {c.landsOn.X, c.landsOn.Y + c.fromY, c.dropHeight};
    host::world().ball->velocity = {0.0f, -c.fromY / landingTime, 0.0f};
    const auto lines = drawnLines(*drawFrame());
    EXPECT_GT(countLines(lines, c.fill, 2.5f), 0);
    EXPECT_EQ(countLines(lines, c.edge, 3.5f), 6);
    // The ring and the marker follow in the outline's colour.
    EXPECT_EQ(countLines(lines, c.edge, 3.0f), 25);
}

// A landing damages the tile when it is hard and the platform belongs to the team that did
// not touch last. Where the ball is before it lands does not change that.
INSTANTIATE_TEST_SUITE_P(
    Touches, LandingVerdict,
    ::testing::Values(
        VerdictCase{"OrangeHardOnBlue", 1, 0.0f, kBlueTile, 600.0f, kGreenFill, kGreenEdge},
        VerdictCase{"OrangeSoftOnBlue", 1, 0.0f, kBlueTile, 150.0f, kRedFill, kRedEdge},
        VerdictCase{"BlueOnItsOwnHalf", 0, 0.0f, kBlueTile, 600.0f, kRedFill, kRedEdge},
        VerdictCase{"NoTeamKeepsTheDefaultRed", 7, 0.0f, kBlueTile, 600.0f, kRedEdge, kRedEdge},
        VerdictCase{"OrangeFromOverOrangeOntoBlue", 1, 2500.0f, kBlueTile, 600.0f, kGreenFill, kGreenEdge},
        VerdictCase{"BlueFromOverOrangeOntoItsOwnHalf", 0, 2500.0f, kBlueTile, 600.0f, kRedFill, kRedEdge},
        VerdictCase{"BlueFromOverBlueOntoOrange", 0, -2500.0f, kOrangeTile, 600.0f, kGreenFill, kGreenEdge},
        VerdictCase{"OrangeFromOverBlueOntoItsOwnHalf", 1, -2500.0f, kOrangeTile, 600.0f, kRedFill, kRedEdge},
        VerdictCase{"BlueSoftOnOrange", 0, -2500.0f, kOrangeTile, 150.0f, kRedFill, kRedEdge},
        // Judged 0.07 s before the landing: from 165 the scan lands at 0.45 s, and the ball falls
        // at 247 at 0.38 s (260 at 0.40 s); from 180 it lands at 0.50 s and falls at 279.5.
        VerdictCase{"SoftJustSeventyMillisecondsBefore", 1, 0.0f, kBlueTile, 165.0f, kRedFill, kRedEdge},
        VerdictCase{"HardSeventyMillisecondsBefore", 1, 0.0f, kBlueTile, 180.0f, kGreenFill, kGreenEdge}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ShotDrawing, BlueTouchOnTheOrangeHalfIsGreenWhenHard) {
    host::world().localPlayer->pri->teamNum = 0;
    fire("Function Engine.PlayerReplicationInfo.OnTeamChanged");
    testhost::setCamera({0.0f, 2300.0f, 9000.0f}, {-16384, 0, 0}, 90.0f);
    plugin->damageIndex = 3;
    host::world().ball->lastTeamTouch = 0;
    dropBallOver({1152.0f, 2123.322f, 0.0f}, 600.0f);
    const auto lines = drawnLines(*drawFrame());
    EXPECT_EQ(countLines(lines, kGreenEdge, 3.5f), 6);
}

TEST_F(ShotDrawing, BrokenOrMissingLandingPlatformSkipsTheLandingTile) {
    plugin->damageIndex = 3;
    host::world().ball->lastTeamTouch = 1;
    dropBallOver(kTile30, 600.0f);
    host::world().platforms[30]->damageState = 2;
    auto lines = drawnLines(*drawFrame());
    EXPECT_EQ(countLines(lines, kGreenEdge, 3.5f) + countLines(lines, kRedEdge, 3.5f), 0);
    EXPECT_EQ(countLines(lines, kRedEdge, 2.0f), 30) << "the marker is still drawn";

    dropBallOver({0.0f, -6000.0f, 0.0f}, 600.0f);  // beyond the back wall: on no platform
    lines = drawnLines(*drawFrame());
    EXPECT_EQ(countLines(lines, kRedEdge, 3.5f), 0);
}

// A ball standing on the line X = 0 or Y = 0 skips the landing tile, wherever it lands; a
// ball just off the line does not.
TEST_F(ShotDrawing, BallOnACentreLineSkipsTheLandingTile) {
    struct Case {
        const char* name;
        Vector from;  // thrown from here at 600 to come down on tile 30 after 1.25 s
        int edges;
    };
    plugin->damageIndex = 3;
    host::world().ball->lastTeamTouch = 1;
    for (const Case& c : {Case{"OnX0", {0.0f, kTile30.Y, 600.0f}, 0}, Case{"OnY0", {kTile30.X, 0.0f, 600.0f}, 0},
                          Case{"JustOffX0", {std::nextafter(0.0f, 1.0f), kTile30.Y, 600.0f}, 6},
                          Case{"JustOffY0", {kTile30.X, std::nextafter(0.0f, -1.0f), 600.0f}, 6}}) {
        host::world().ball->location = c.from;
        host::world().ball->velocity = {(kTile30.X - c.from.X) / 1.25f, (kTile30.Y - c.from.Y) / 1.25f, 0.0f};
        const auto lines = drawnLines(*drawFrame());
        EXPECT_EQ(countLines(lines, kGreenEdge, 3.5f), c.edges) << c.name;
        // The marker follows in the colour left by the step: the verdict, or red when skipped.
        EXPECT_EQ(countLines(lines, c.edges > 0 ? kGreenEdge : kRedEdge, 2.0f), 30) << c.name << ": the marker is still drawn";
    }
}

TEST_F(ShotDrawing, MarkerJumpsToANewLandingPointOnceTheGlideHasRunItsCourse) {
    dropBallOver(kTile30, 600.0f);
    const auto canvas = drawFrame();
    // Two seconds since load is more than the 1.25 s to landing: the point is adopted.
    EXPECT_EQ(plugin->shownLandingPoint, (Vector{kTile30.X, kTile30.Y, 0.0f}));
    EXPECT_EQ(veltrane::landingMarkTime, 2 * testhost::kSecond);
    const Vector2F apex = markerApex(*canvas);
    const Vector2F expected = canvas->project({kTile30.X, kTile30.Y, pulseAt(2.0) - 60.0f});
    EXPECT_NEAR(apex.X, expected.X, 0.01f);
    EXPECT_NEAR(apex.Y, expected.Y, 0.01f);
}

TEST_F(ShotDrawing, MarkerStaysAtTheShownPointForANearbyLanding) {
    // The distance is measured in 3D from the shown point on the floor to the landing point,
    // the ball's centre 92.2 above it (a drop from 600 lands at 1.25 s): 20 units aside is
    // 94.3 away, within 100. Half a second into the wait, a glide would have moved it.
    plugin->shownLandingPoint = {kTile30.X + 20.0f, kTile30.Y, 0.0f};
    veltrane::landingMarkTime = 2 * testhost::kSecond - testhost::kSecond / 2;
    dropBallOver(kTile30, 600.0f);
    const auto canvas = drawFrame();
    EXPECT_EQ(plugin->shownLandingPoint, (Vector{kTile30.X + 20.0f, kTile30.Y, 0.0f}));
    // Looking straight down with yaw 0, world X runs along screen Y: both are checked.
    const Vector2F expected = canvas->project({kTile30.X + 20.0f, kTile30.Y, pulseAt(2.0) - 60.0f});
    EXPECT_NEAR(markerApex(*canvas).X, expected.X, 0.01f);
    EXPECT_NEAR(markerApex(*canvas).Y, expected.Y, 0.01f);
}

TEST_F(ShotDrawing, MarkerGlidesTowardsAFarLandingWhileTheBallIsInTheAir) {
    const Vector shown{kTile30.X + 1000.0f, kTile30.Y, 0.0f};
    plugin->shownLandingPoint = shown;
    veltrane::landingMarkTime = 2 * testhost::kSecond - testhost::kSecond / 2;  // 0.5 s into the glide
    dropBallOver(kTile30, 600.0f);  // lands in 1.25 s
    const auto canvas = drawFrame();
    EXPECT_EQ(plugin->shownLandingPoint, shown);
    const float r = 0.4f;  // 0.5 / 1.25
    const Vector2F expected =
        canvas->project({r * kTile30.X + (1.0f - r) * shown.X, kTile30.Y, pulseAt(2.0) - 60.0f});
    EXPECT_NEAR(markerApex(*canvas).X, expected.X, 0.05f);
    EXPECT_NEAR(markerApex(*canvas).Y, expected.Y, 0.05f);
}

TEST_F(ShotDrawing, GlideWithNoTimeLeftAndNoneElapsedStandsAtTheNewPoint) {
    plugin->shownLandingPoint = {kTile30.X + 1000.0f, kTile30.Y, 0.0f};
    veltrane::landingMarkTime = 2 * testhost::kSecond;  // no time elapsed
    dropBallOver(kTile30, 93.0f);                        // on the floor: time to landing 0
    const auto canvas = drawFrame();
    const Vector2F apex = markerApex(*canvas);
    ASSERT_TRUE(std::isfinite(apex.X) && std::isfinite(apex.Y));
    const Vector2F expected = canvas->project({kTile30.X, kTile30.Y, pulseAt(2.0) - 60.0f});
    EXPECT_NEAR(apex.X, expected.X, 0.01f);
    EXPECT_NEAR(apex.Y, expected.Y, 0.01f);
}

TEST_F(ShotDrawing, MarkerOutOfViewDrawsNoCone) {
    dropBallOver(kTile30, 600.0f);
    testhost::setCamera({0.0f, -2300.0f, 9000.0f}, {16384, 0, 0}, 90.0f);  // looking straight up
    const auto lines = drawnLines(*drawFrame());
    EXPECT_EQ(countLines(lines, kGreenEdge, 2.0f) + countLines(lines, kRedEdge, 2.0f), 0);
}

TEST_F(ShotDrawing, AFrameScansForTheLandingAtMostOnce) {
    struct Case {
        Vector location;
        Vector velocity;
        std::uint64_t atMost;
    };
    host::world().ball->lastTeamTouch = 1;
    for (const Case& c : {Case{{kTile30.X, kTile30.Y, 600.0f}, {0, 0, 0}, 27},      // 26 steps, then 0.07 s before
                          Case{{kTile30.X, kTile30.Y, 600.0f}, {0, 0, 5000}, 101},  // never down within 5 s
                          Case{{kTile30.X, kTile30.Y, 93.0f}, {0, 0, 0}, 2}}) {     // already down
        host::world().ball->location = c.location;
        host::world().ball->velocity = c.velocity;
        const std::uint64_t before = host::world().calls.predict;
        drawFrame();
        EXPECT_LE(host::world().calls.predict - before, c.atMost);
        EXPECT_GT(host::world().calls.predict - before, 0u);
    }
}

TEST_F(ShotDrawing, PredictLandingTimeStepsInTwentiethsOfASecond) {
    dropBallOver(kTile30, 600.0f);
    EXPECT_FLOAT_EQ(plugin->predictLandingTime(), 1.25f);
    dropBallOver(kTile30, 107.0f);
    EXPECT_EQ(plugin->predictLandingTime(), 0.0f);
    host::world().ball->velocity = {0.0f, 0.0f, 5000.0f};
    dropBallOver(kTile30, 600.0f);
    host::world().ball->velocity = {0.0f, 0.0f, 5000.0f};
    EXPECT_EQ(plugin->predictLandingTime(), 0.0f);
    host::world().ball->breakout = false;
    EXPECT_EQ(plugin->predictLandingTime(), 0.0f);
}

}  // namespace
