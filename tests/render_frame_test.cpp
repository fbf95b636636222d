// The frame as the host draws it: giving up on missing objects, the ball location rule,
// the ring, the broken tiles in the team colour, and what bad host values must not do.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "tests/support/drawn_lines.h"
#include "tests/support/host_fixture.h"

namespace {

using testhost::Colour;
using testhost::countColourOps;
using testhost::countLines;
using testhost::drawnLines;

// The ring and the landing marker share this colour, so the tests tell them apart by line width: 3
// for the ring, 2 for the marker.
const Colour kRing{208, 0, 0, 130};
// Orange (1.0, 0.45, 0.05) as channels: 255, trunc(114.75), trunc(12.75).
const Colour kOrangeFill{255, 114, 12, 20};
const Colour kOrangeEdge{255, 114, 12, 150};

// Gives each test a complete breakout scene in which a frame draws the panel, ring and marker but
// no tiles. A test then changes one thing and counts the lines or colour changes that result.
class RenderFrame : public testhost::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        testhost::setUpBreakoutMatch(1);
        host::world().ball->location = {500.0f, -1500.0f, 400.0f};
        // Straight down from high above the blue half: every tile of it is in view.
        testhost::setCamera({0.0f, -2300.0f, 9000.0f}, {-16384, 0, 0}, 90.0f);
        load();
        // This has to follow load(), which resets the plugin's variables.
        plugin->damageIndex = 3;  // no target tiles, so only what a test sets up is drawn
        advance(2.0);
    }
};

struct Missing {
    // googletest finds this friend by argument-dependent lookup and prints the case by name; a
    // std::function has no readable form of its own.
    friend void PrintTo(const Missing& c, std::ostream* os) { *os << c.name; }
    const char* name;
    // Runs inside the test body, after SetUp has built the scene and loaded the plugin, so the
    // object disappears from a running game.
    std::function<void()> remove;
};

// RenderFrame already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class MissingObject : public RenderFrame, public ::testing::WithParamInterface<Missing> {};

TEST_P(MissingObject, FrameDrawsNothingAndKeepsTheBallLocation) {
    GetParam().remove();
    const auto canvas = drawFrame();
    EXPECT_TRUE(canvas->ops.empty());
    // No frame has been drawn before this one, and a complete frame would have stored (500, -1500,
    // 400). Zero therefore shows that the frame gave up before updating the location.
    EXPECT_EQ(plugin->ballLocation, (Vector{0, 0, 0}));
}

// Each case takes away one thing, so each check is tested alone. Cutting the teams to one removes
// index 1, the team whose colour an orange player's tiles use. The names become part of the test
// names, so they must be unique and contain no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    EachObject, MissingObject,
    ::testing::Values(Missing{"GameState", [] { host::world().server = nullptr; }},
                      Missing{"Ball", [] { host::world().ball = nullptr; }},
                      Missing{"NotBreakout", [] { host::world().ball->breakout = false; }},
                      Missing{"GameBalls", [] { host::world().gameBalls.clear(); }},
                      Missing{"Car", [] { host::world().car = nullptr; }},
                      Missing{"Camera", [] { host::world().camera = nullptr; }},
                      Missing{"Teams", [] { host::world().teams.reset(); }},
                      Missing{"OwnTeam", [] { host::world().teams->resize(1); }}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(RenderFrame, BallLocationIsKeptOnlyOffTheCentreLinesAndAboveTheFloor) {
    struct Case {
        Vector ball;
        Vector kept;
    };
    const float nan = std::nanf("");
    const Vector first{500.0f, -1500.0f, 400.0f};
    // The cases share one plugin and depend on their order. The first stores a location, the next
    // four must leave it alone, and the last replaces it. Height 0 still counts as valid while -1
    // does not, and a NaN height, which fails every ordered comparison, must be turned down too.
    for (const Case& c : {Case{first, first}, Case{{0.0f, -1500.0f, 400.0f}, first}, Case{{500.0f, 0.0f, 400.0f}, first},
                          Case{{500.0f, -1500.0f, -1.0f}, first}, Case{{500.0f, -1500.0f, nan}, first},
                          Case{{700.0f, 800.0f, 0.0f}, {700.0f, 800.0f, 0.0f}}}) {
        host::world().ball->location = c.ball;
        drawFrame();
        EXPECT_EQ(plugin->ballLocation, c.kept) << c.ball.X << ", " << c.ball.Y << ", " << c.ball.Z;
    }
}

TEST_F(RenderFrame, RingOfTwentyFiveSidesSurroundsTheBall) {
    const auto lines = drawnLines(*drawFrame());
    EXPECT_EQ(countLines(lines, kRing, 3.0f), 25);
    // And a landing marker of fifteen base sides and fifteen to the apex.
    EXPECT_EQ(countLines(lines, kRing, 2.0f), 30);
}

TEST_F(RenderFrame, IsolatedBrokenTileIsHatchedOncePerNeighbourAndFullyOutlined) {
    plugin->tiles[30].state = Broken;
    const auto canvas = drawFrame();
    // Tile 30 has a neighbour across all six sides, and the fill colour is set once for each.
    EXPECT_EQ(countColourOps(*canvas, kOrangeFill), 6);
    EXPECT_EQ(countLines(drawnLines(*canvas), kOrangeEdge, 3.0f), 6);
    const int fillLines = countLines(drawnLines(*canvas), kOrangeFill, 2.0f);
    // Zero is also divisible by six, so the hatching must first be shown to exist.
    EXPECT_GT(fillLines, 0);
    EXPECT_EQ(fillLines % 6, 0);
}

TEST_F(RenderFrame, AdjacentBrokenTilesReadAsOneRegion) {
    plugin->tiles[30].state = Broken;
    plugin->tiles[31].state = Broken;
    const auto canvas = drawFrame();
    EXPECT_EQ(countColourOps(*canvas, kOrangeFill), 12);
    // Two tiles have 6 + 6 = 12 sides. The one they share is left out of both outlines, which
    // gives 10, while the hatching still counts 2 x 6 = 12.
    EXPECT_EQ(countLines(drawnLines(*canvas), kOrangeEdge, 3.0f), 10);
}

TEST_F(RenderFrame, BrokenTileAtTheCornerDrawsOnlyTowardsTheGrid) {
    // A side with no neighbour gets neither hatching nor an edge, so three neighbours give three
    // of each.
    plugin->tiles[0].state = Broken;  // back row, first tile: neighbours across sides 1, 2 and 3 only
    const auto canvas = drawFrame();
    EXPECT_EQ(countColourOps(*canvas, kOrangeFill), 3);
    EXPECT_EQ(countLines(drawnLines(*canvas), kOrangeEdge, 3.0f), 3);
}

TEST_F(RenderFrame, BlueTeamShadesInItsOwnColour) {
    plugin->isBlueTeam = true;
    // The reset must come after the team flag, which decides the half of the floor, and before the
    // tile is marked, because it sets up the tiles again. The camera then moves to the other half.
    plugin->resetVariables();
    plugin->tiles[30].state = Broken;
    testhost::setCamera({0.0f, 2300.0f, 9000.0f}, {-16384, 0, 0}, 90.0f);
    const auto canvas = drawFrame();
    EXPECT_EQ(countColourOps(*canvas, Colour{25, 76, 255, 150}), 6);
}

// Converting a float to an integer type that cannot hold it is undefined in C++, so NaN and huge
// channels need a defined result. For 1.5 the product is 382.5, cut to 382, and 382 - 256 = 126.
// For -0.5 it is -127, and 256 - 127 = 129.
TEST_F(RenderFrame, TeamColourChannelsKeepTheLowEightBitsAndNeverOverflow) {
    (*host::world().teams)[1]->primaryColor = {1.5f, -0.5f, std::nanf(""), 1.0f};
    plugin->tiles[30].state = Broken;
    const auto canvas = drawFrame();
    // 382 -> 126; -127 -> 129; NaN -> 0.
    EXPECT_EQ(countColourOps(*canvas, Colour{126, 129, 0, 150}), 6);
    (*host::world().teams)[1]->primaryColor = {1e30f, -1e30f, 0.0f, 1.0f};
    // The ends of the 32-bit range give these values: the low eight bits of the largest int are
    // 255 and those of the smallest are 0.
    EXPECT_EQ(countColourOps(*drawFrame(), Colour{255, 0, 0, 150}), 6);
}

TEST_F(RenderFrame, TileZeroAmongTheCandidatesDoesNotEndTheFrame) {
    for (auto& t : plugin->tiles) t.state = Damaged;
    plugin->damageIndex = 2;
    // Index 0 is a real tile and must not be taken for "no target". This assertion makes sure that
    // it is the first candidate; the green lines, ring and marker after it show that the frame ran
    // on.
    ASSERT_EQ(plugin->selectTargetTiles().front(), 0);
    const auto lines = drawnLines(*drawFrame());
    EXPECT_GT(countLines(lines, Colour{0, 208, 0, 45}, 2.0f), 0);
    EXPECT_EQ(countLines(lines, kRing, 3.0f), 25);
    EXPECT_EQ(countLines(lines, kRing, 2.0f), 30);
}

TEST_F(RenderFrame, ZeroHeightCanvasDrawsThePanelButNoWorldLines) {
    // The broken tile adds hatching and edges to the ring and marker, so there are several kinds
    // of line that must not appear.
    plugin->tiles[30].state = Broken;
    const auto canvas = drawFrame({1920, 0});
    EXPECT_FALSE(testhost::texts(*canvas).empty());
    EXPECT_TRUE(drawnLines(*canvas).empty());
}

TEST_F(RenderFrame, NonFiniteHostValuesNeverReachTheCanvas) {
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    plugin->tiles[30].state = Broken;
    // 1e38 is finite, but its square exceeds the float range, so it checks for infinities that
    // arise during the calculation and not only in the input.
    for (const Vector& v : {Vector{nan, nan, nan}, Vector{inf, -inf, inf}, Vector{1e38f, -1e38f, 1e38f}}) {
        host::world().ball->location = v;
        host::world().ball->velocity = v;
        host::world().car->location = v;
        host::world().car->velocity = v;
        const auto canvas = drawFrame();
        for (const auto& line : drawnLines(*canvas)) {
            ASSERT_TRUE(std::isfinite(line.start.X) && std::isfinite(line.start.Y) && std::isfinite(line.end.X) &&
                        std::isfinite(line.end.Y));
        }
    }
    // The ball and car still hold the 1e38 values from the last round. With an unusable camera the
    // demand is stricter: no line at all, not merely finite ones.
    host::world().camera->location = {nan, 0.0f, inf};
    EXPECT_TRUE(drawnLines(*drawFrame()).empty());
}

}  // namespace
