// The ring and cone figures and the rotations that put them in place.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "overlay/figures.h"
#include "overlay/quat.h"
#include "overlay/view.h"
#include "tests/support/special_values.h"
#include "world/recording_canvas.h"

namespace {

using testhost::describe;
using testhost::kInf;
using testhost::kNaN;
using testhost::kNoTurn;

using Kind = host::CanvasOp::Kind;

// The point at angle theta on a circle about `centre`, turned by the orientation that maps
// local (x, y, 0) to world (x, y, 0) + centre, or, with `aboutY`, to (0, y, -x) + centre.
Vector circlePoint(Vector centre, float radius, double theta, bool aboutY = false) {
    // The product is taken in double and narrowed to float once, so the expected point carries a
    // single rounding. Radius 100 at a quarter of pi gives x = y = 70.711.
    const float x = static_cast<float>(radius * std::cos(theta)), y = static_cast<float>(radius * std::sin(theta));
    return aboutY ? centre + Vector{0.0f, y, -x} : centre + Vector{x, y, 0.0f};
}

// A 1920 x 1080 canvas and its camera at the origin looking along +X (90 degrees), with the
// frustum of that camera.
class FigureCanvas : public testing::Test {
protected:
    void SetUp() override {
        frustum = buildViewFrustum(wrapper, kNoTurn, {0.0f, 0.0f, 0.0f}, 90.0f, 50.0f, 20000.0f);
        // Building the frustum asks the canvas for its size, and the canvas records each of those
        // calls as an op. Without this clear they would count as drawn lines and fail the kind
        // check in linesOfWidth.
        canvas->clear();
    }

    // Every op drawn must be a line of the kind the thickness selects.
    std::vector<host::CanvasOp> linesOfWidth(float thickness) const {
        // The ops are not filtered by kind, so anything other than the expected line call fails
        // here, a stray size query included.
        for (const host::CanvasOp& op : canvas->ops) {
            // A thickness of exactly 1 goes out as a plain Line, which carries no width. Other
            // values go out as LineWidth with the thickness passed on unchanged.
            EXPECT_EQ(op.kind, thickness == 1.0f ? Kind::Line : Kind::LineWidth);
            if (op.kind == Kind::LineWidth) {
                EXPECT_EQ(op.width, thickness);
            }
        }
        // Returned by value, so a test can keep the result after the canvas is cleared or drawn on
        // again.
        return canvas->ops;
    }

    void expectRuns(const host::CanvasOp& op, Vector start, Vector end, const std::string& what,
                    double tolerance = 1e-3) const {
        // World points go through the canvas's own camera, so the expectations stay in world units
        // while the comparison and its tolerance are in pixels. Start and end are checked
        // separately, so a side drawn backwards fails.
        const Vector2F s = canvas->project(start), e = canvas->project(end);
        EXPECT_NEAR(op.start.X, s.X, tolerance) << what << " start " << describe(start);
        EXPECT_NEAR(op.start.Y, s.Y, tolerance) << what << " start " << describe(start);
        EXPECT_NEAR(op.end.X, e.X, tolerance) << what << " end " << describe(end);
        EXPECT_NEAR(op.end.Y, e.Y, tolerance) << what << " end " << describe(end);
    }

    // Must stay above the wrapper, which is constructed from it; members are initialised in the
    // order they are declared.
    std::shared_ptr<host::Canvas> canvas = std::make_shared<host::Canvas>(Vector2{1920, 1080});
    CanvasWrapper wrapper{canvas};
    ViewFrustum frustum{};
};

// --- Circle -------------------------------------------------------------------------------

TEST_F(FigureCanvas, CircleDrawsTheClosedPolygonFromLocalX) {
    const Vector centre{1000.0f, 0.0f, 0.0f};
    // After the centre and the orientation come radius 100, thickness 3, the fraction of the
    // circle to draw (1 is all of it) and the number of steps, 8.
    drawWorldCircle({centre, kNoTurn, 100.0f, 3.0f, 1.0f, 8}, wrapper, frustum);
    const auto drawn = linesOfWidth(3.0f);
    ASSERT_EQ(drawn.size(), 8u);
    // Written out as literals so that the starting point and the sense of travel do not rest on
    // circlePoint alone: 1000 + 100 · cos 45° = 1070.711, and the first side heads for +Y.
    expectRuns(drawn[0], {1100.0f, 0.0f, 0.0f}, {1070.711f, 70.711f, 0.0f}, "side 0");
    for (int i = 0; i < 8; ++i) {
        const double step = std::numbers::pi / 4.0;
        // The modulo brings side 7 back to angle 0, so the polygon has to close on its first point
        // and not on one computed at a full turn.
        expectRuns(drawn[i], circlePoint(centre, 100.0f, step * i), circlePoint(centre, 100.0f, step * ((i + 1) % 8)),
                   "side " + std::to_string(i));
    }
}

TEST_F(FigureCanvas, CircleOrientationTurnsItsPlane) {
    // A quarter turn about +Y stands the circle up: local +X goes to world -Z.
    const Vector centre{1000.0f, 0.0f, 0.0f};
    // The quaternion is in X, Y, Z, W order and holds the sine and cosine of half the angle: for
    // 90° both are 0.7071068.
    drawWorldCircle({centre, {0.0f, 0.7071068f, 0.0f, 0.7071068f}, 100.0f, 3.0f, 1.0f, 8}, wrapper, frustum);
    const auto drawn = linesOfWidth(3.0f);
    ASSERT_EQ(drawn.size(), 8u);
    expectRuns(drawn[0], {1000.0f, 0.0f, -100.0f}, circlePoint(centre, 100.0f, std::numbers::pi / 4.0, true), "side 0");
    for (int i = 0; i < 8; ++i) {
        const double step = std::numbers::pi / 4.0;
        expectRuns(drawn[i], circlePoint(centre, 100.0f, step * i, true),
                   circlePoint(centre, 100.0f, step * ((i + 1) % 8), true), "side " + std::to_string(i));
    }
}

TEST_F(FigureCanvas, CircleSkipsSidesWithAnEndOutOfView) {
    // Its near half pokes through the near plane at x = 50; those sides go whole.
    drawWorldCircle({{60.0f, 0.0f, 0.0f}, kNoTurn, 30.0f, 3.0f, 1.0f, 4}, wrapper, frustum);
    const auto drawn = linesOfWidth(3.0f);
    // The four corners are (90, 0), (60, 30), (30, 0) and (60, -30) in x and y. Only (30, 0) lies
    // before the near plane, and it is an end of sides 1 and 2, so sides 0 and 3 remain. Nothing
    // is cut at x = 50, unlike what drawWorldLine does with a line.
    ASSERT_EQ(drawn.size(), 2u);
    // The tolerance is ten times the default because the circle is so near: at x = 60 one unit
    // spans 960 / 60 = 16 pixels, against about one pixel at x = 1000, and rounding grows with it.
    expectRuns(drawn[0], {90.0f, 0.0f, 0.0f}, {60.0f, 30.0f, 0.0f}, "first far side", 1e-2);
    expectRuns(drawn[1], {60.0f, -30.0f, 0.0f}, {90.0f, 0.0f, 0.0f}, "second far side", 1e-2);
}

// One pie on eight steps. The fraction times 8 gives the whole sides, and what is left over is the
// share of one more side: 0.53 · 8 = 4.24 makes four whole sides and 0.24 of a fifth. When the
// product is whole but short of 8, that further side is still drawn with no length, so 0.5 gives
// five lines and 0.25 gives three.
struct PieCase {
    friend void PrintTo(const PieCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    float fraction;
    int sides;
    double lastShare;  // of the last side drawn
};

class PieSlice : public FigureCanvas, public testing::WithParamInterface<PieCase> {};

TEST_P(PieSlice, DrawsWholeSidesAndAShareOfTheLast) {
    const PieCase& c = GetParam();
    const Vector centre{1000.0f, 0.0f, 0.0f};
    // Thickness 1 here, so the pies also cover the plain line form.
    drawWorldCircle({centre, kNoTurn, 100.0f, 1.0f, c.fraction, 8}, wrapper, frustum);
    const auto drawn = linesOfWidth(1.0f);
    ASSERT_EQ(drawn.size(), static_cast<std::size_t>(c.sides));
    const double step = std::numbers::pi / 4.0;
    for (int i = 0; i < c.sides; ++i) {
        const Vector first = circlePoint(centre, 100.0f, step * i);
        Vector second = circlePoint(centre, 100.0f, step * ((i + 1) % 8));
        // The short side ends on the straight chord between two polygon corners, not on the arc,
        // so the end is a linear blend. A share of 0 makes both ends the same point.
        if (i == c.sides - 1) second = first + (second - first) * static_cast<float>(c.lastShare);
        expectRuns(drawn[i], first, second, "side " + std::to_string(i));
    }
}

INSTANTIATE_TEST_SUITE_P(EightSteps, PieSlice,
                         testing::Values(PieCase{"Whole", 1.0f, 8, 1.0}, PieCase{"Half", 0.5f, 5, 0.0},
                                         PieCase{"JustOverHalf", 0.53f, 5, 0.24}, PieCase{"Quarter", 0.25f, 3, 0.0},
                                         PieCase{"None", 0.0f, 0, 0.0}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// The limits are exact. The smallest negative float and the next float above 1 are already
// refused, while PieSlice shows that 1 itself draws the whole circle. NaN fails too, so the range
// check must be one that NaN cannot slip through.
TEST_F(FigureCanvas, CircleWithoutStepsOrWithAFractionOutOfRangeDrawsNothing) {
    const struct {
        float fraction;
        std::int32_t steps;
    } cases[] = {{1.0f, 0}, {1.0f, -3}, {1.0f, std::numeric_limits<std::int32_t>::min()},
                 {-0.1f, 8}, {1.5f, 8}, {kNaN, 8}, {kInf, 8},
                 // Just outside 0 to 1.
                 {-std::numeric_limits<float>::denorm_min(), 8}, {std::nextafter(1.0f, 2.0f), 8}};
    for (const auto& c : cases) {
        drawWorldCircle({{1000.0f, 0.0f, 0.0f}, kNoTurn, 100.0f, 3.0f, c.fraction, c.steps}, wrapper, frustum);
        EXPECT_TRUE(canvas->ops.empty()) << "fraction " << c.fraction << " steps " << c.steps;
        // A bad circle has to be turned down before any of its points are projected, not merely
        // before its lines are drawn.
        EXPECT_EQ(canvas->projections, 0u);
        // Keeps the output of one failing case from being blamed on the cases after it.
        canvas->clear();
    }
}

// One step is the least that draws: a single side from the first point back to itself.
TEST_F(FigureCanvas, CircleOfOneStepDrawsOneSide) {
    // With a single step the next corner is (0 + 1) % 1 = 0, so the side ends where it starts, at
    // 1000 + 100 along +X.
    drawWorldCircle({{1000.0f, 0.0f, 0.0f}, kNoTurn, 100.0f, 3.0f, 1.0f, 1}, wrapper, frustum);
    const auto drawn = linesOfWidth(3.0f);
    ASSERT_EQ(drawn.size(), 1u);
    expectRuns(drawn[0], {1100.0f, 0.0f, 0.0f}, {1100.0f, 0.0f, 0.0f}, "the one side");
}

// A NaN centre, an infinite radius and a NaN in the orientation each spoil the corner points. No
// projection may happen either, which is stricter than the cone's rule further down, where
// projecting is allowed and only drawing is not.
TEST_F(FigureCanvas, CircleOfNonFiniteValuesDrawsNothing) {
    const WorldCircle circles[] = {
        {{kNaN, 0.0f, 0.0f}, kNoTurn, 100.0f, 3.0f, 1.0f, 8},
        {{1000.0f, 0.0f, 0.0f}, kNoTurn, kInf, 3.0f, 1.0f, 8},
        {{1000.0f, 0.0f, 0.0f}, {kNaN, 0.0f, 0.0f, 1.0f}, 100.0f, 3.0f, 1.0f, 8},
    };
    for (const WorldCircle& circle : circles) drawWorldCircle(circle, wrapper, frustum);
    EXPECT_TRUE(canvas->ops.empty());
    EXPECT_EQ(canvas->projections, 0u);
}

TEST_F(FigureCanvas, CircleFromItsUnitPointsDrawsBitForBitTheSame) {
    // Whole, partial and empty pies, turned and not, part in view; and a unit circle of the
    // wrong step count, which draws the circle as if it had none.
    const UnitCircle unit(25);
    const Quat turned = rotatorToQuat({-14000, 3000, 0});
    // The circle at (800, -790, 40) straddles the left edge of the view, y = -x, so the choice of
    // skipped sides is compared as well. A fraction of 0.37 on 25 steps is 9.25, which brings in a
    // shortened last side.
    const WorldCircle circles[] = {
        {{1000.0f, 0.0f, 0.0f}, kNoTurn, 102.24f, 3.0f, 1.0f, 25},
        {{800.0f, -790.0f, 40.0f}, turned, 102.24f, 3.0f, 1.0f, 25},
        {{1000.0f, 50.0f, -20.0f}, turned, 300.0f, 1.0f, 0.37f, 25},
        {{1000.0f, 0.0f, 0.0f}, turned, 102.24f, 3.0f, 0.0f, 25},
        {{1000.0f, 0.0f, 0.0f}, turned, 102.24f, 3.0f, 1.0f, 24},
    };
    for (const WorldCircle& circle : circles) {
        canvas->clear();
        drawWorldCircle(circle, wrapper, frustum);
        // A copy, because the clear on the next line empties the canvas before the second overload
        // draws.
        const std::vector<host::CanvasOp> plain = canvas->ops;
        canvas->clear();
        drawWorldCircle(circle, unit, wrapper, frustum);
        // Fatal, since the loop below uses the same index for both lists.
        ASSERT_EQ(canvas->ops.size(), plain.size()) << describe(circle.location);
        for (std::size_t i = 0; i < plain.size(); ++i) {
            const host::CanvasOp& a = plain[i];
            const host::CanvasOp& b = canvas->ops[i];
            // memcmp is stricter than ==: it tells 0 from -0 and shows a difference in the last
            // bit. The points from UnitCircle must therefore go through the same arithmetic, in
            // the same order, as those worked out on the spot.
            EXPECT_TRUE(a.kind == b.kind && std::memcmp(&a.start, &b.start, sizeof a.start) == 0 &&
                        std::memcmp(&a.end, &b.end, sizeof a.end) == 0 && a.width == b.width)
                << describe(circle.location) << " line " << i;
        }
    }
    // A count of zero must be accepted by the constructor and reported back as zero.
    EXPECT_EQ(UnitCircle(0).steps(), 0);
}

// --- Cone ---------------------------------------------------------------------------------

struct ConeCase {
    friend void PrintTo(const ConeCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    WorldCone cone;
    Vector camera;
    std::vector<Vector> base;  // in drawing order
    Vector apex;
};

class ConeFigure : public FigureCanvas, public testing::WithParamInterface<ConeCase> {};

TEST_P(ConeFigure, DrawsEachBaseSideThenItsLineToTheApex) {
    const ConeCase& c = GetParam();
    // drawWorldCone takes no frustum, so only the canvas's camera matters. The cone along X has
    // its base at x = 0 and would lie in the plane of a camera at the origin, so that case steps
    // back to x = -500.
    canvas->view.location = c.camera;
    drawWorldCone(c.cone, wrapper);
    const auto drawn = linesOfWidth(c.cone.thickness);
    const std::size_t n = c.base.size();
    ASSERT_EQ(drawn.size(), 2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        expectRuns(drawn[2 * i], c.base[i], c.base[(i + 1) % n], "base side " + std::to_string(i));
        expectRuns(drawn[2 * i + 1], c.base[i], c.apex, "apex side " + std::to_string(i));
    }
    // Each base point and the apex are projected once and shared between lines: a hexagon makes 12
    // lines from 7 projections. The count is read after the expectRuns calls, so it holds only
    // while canvas->project does not add to it.
    EXPECT_EQ(canvas->projections, n + 1);
}

const float kS60 = 12.990381f;  // 15 · sin 60°
// The base of a cone of radius 15 about (100, 200, 300) pointing down, from local +X.
const std::vector<Vector> kHexagonBase = {{115, 200, 300},          {107.5f, 200 + kS60, 300},
                                          {92.5f, 200 + kS60, 300}, {85, 200, 300},
                                          {92.5f, 200 - kS60, 300}, {107.5f, 200 - kS60, 300}};

// A cone pointing straight down starts its base at world +X, which is the identity lookAtMatrix
// gives for a direction along up. Along +X the base starts at +Z, since local X leans towards up,
// and goes on to -Y. A rotation of half pi moves the start on by one of four corners, to (100,
// 215, 300).
INSTANTIATE_TEST_SUITE_P(
    Cones, ConeFigure,
    testing::Values(
        ConeCase{"UpsideDownHexagon",
                 {{100, 200, 300}, {0, 0, -1}, 15, 60, 0, 2.0f, 6},
                 {0, 0, 0},
                 kHexagonBase,
                 {100, 200, 240}},
        // The direction's length does not matter, and a plain line width takes the plain form.
        ConeCase{"LongDirectionPlainLines",
                 {{100, 200, 300}, {0, 0, -7}, 15, 60, 0, 1.0f, 6},
                 {0, 0, 0},
                 kHexagonBase,
                 {100, 200, 240}},
        ConeCase{"RotationTurnsTheBase",
                 {{100, 200, 300}, {0, 0, -1}, 15, 60, std::numbers::pi_v<float> / 2.0f, 2.0f, 4},
                 {0, 0, 0},
                 {{100, 215, 300}, {85, 200, 300}, {100, 185, 300}, {115, 200, 300}},
                 {100, 200, 240}},
        ConeCase{"AlongX",
                 {{0, 0, 0}, {1, 0, 0}, 10, 50, 0, 2.0f, 4},
                 {-500, 0, 0},
                 {{0, 0, 10}, {0, -10, 0}, {0, 0, -10}, {0, 10, 0}},
                 {50, 0, 0}},
        ConeCase{"SingleSegment", {{100, 200, 300}, {0, 0, -1}, 15, 60, 0, 2.0f, 1}, {0, 0, 0}, {{115, 200, 300}},
                 {100, 200, 240}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A segment count of zero or below, a direction of no length and a NaN direction are all refused
// before anything is projected.
TEST_F(FigureCanvas, ConeWithoutSegmentsOrDirectionDrawsNothing) {
    const WorldCone cones[] = {
        {{100, 200, 300}, {0, 0, -1}, 15, 60, 0, 2.0f, 0},
        {{100, 200, 300}, {0, 0, -1}, 15, 60, 0, 2.0f, -15},
        {{100, 200, 300}, {0, 0, 0}, 15, 60, 0, 2.0f, 15},
        {{100, 200, 300}, {kNaN, 0, -1}, 15, 60, 0, 2.0f, 15},
    };
    for (const WorldCone& cone : cones) drawWorldCone(cone, wrapper);
    EXPECT_TRUE(canvas->ops.empty());
    EXPECT_EQ(canvas->projections, 0u);
}

TEST_F(FigureCanvas, ConeLinesWithANonFiniteScreenEndNeverReachTheCanvas) {
    const WorldCone cones[] = {
        {{kNaN, 200, 300}, {0, 0, -1}, 15, 60, 0, 2.0f, 15},
        {{100, 200, 300}, {0, 0, -1}, kInf, 60, 0, 2.0f, 15},
        {{100, 200, 300}, {0, 0, -1}, 15, 60, kNaN, 2.0f, 15},
        // Its base lies in the camera's own plane, where the projection has no answer.
        {{0, 0, 0}, {1, 0, 0}, 10, 50, 0, 2.0f, 4},
    };
    // Each line has at least one end on the base, so a base without usable screen points takes out
    // the apex lines too, even where the apex itself is finite.
    for (const WorldCone& cone : cones) drawWorldCone(cone, wrapper);
    EXPECT_TRUE(canvas->ops.empty());
    // Shows that these cones get as far as projection and are stopped by the check on the screen
    // points, not by the early checks of the test above.
    EXPECT_GT(canvas->projections, 0u);
}

// --- Rotations ----------------------------------------------------------------------------

TEST(LookAt, DirectionAlongUpGivesTheIdentity) {
    // Looking straight down gives the identity too, so rows[2] is then +Z and not the direction. A
    // caller that needs the direction must not read it from the matrix in this case.
    for (const Vector to : {Vector{0, 0, 5}, Vector{0, 0, -5}}) {
        const RotationMatrix m = lookAtMatrix({0, 0, 0}, to, {0, 0, 1});
        EXPECT_EQ(m.rows[0], (Vector{1, 0, 0}));
        EXPECT_EQ(m.rows[1], (Vector{0, 1, 0}));
        EXPECT_EQ(m.rows[2], (Vector{0, 0, 1}));
    }
}

TEST(LookAt, GivesAProperRotationWhoseLastRowIsTheDirection) {
    const Vector up{0, 0, 1};
    // The last direction is only about 3° off straight down, so the identity meant for directions
    // along up must not take in its near neighbours.
    for (const Vector direction : {Vector{1, 0, 0}, Vector{1, 1, 0}, Vector{-3, 2, 1}, Vector{0.2f, -0.1f, -4}}) {
        const Vector from{10, -20, 30};
        // A start away from the origin shows that only the difference between the two points
        // counts.
        const RotationMatrix m = lookAtMatrix(from, from + direction, up);
        const Vector d = direction / vectorLength(direction);
        EXPECT_NEAR(vectorLength(m.rows[2] - d), 0.0f, 1e-6) << describe(direction);
        for (int r = 0; r < 3; ++r) EXPECT_NEAR(vectorLength(m.rows[r]), 1.0f, 1e-6) << describe(direction);
        EXPECT_NEAR(dotProduct(m.rows[0], m.rows[1]), 0.0f, 1e-6) << describe(direction);
        EXPECT_NEAR(dotProduct(m.rows[0], m.rows[2]), 0.0f, 1e-6) << describe(direction);
        // Right-handed (rows[0] × rows[1] = rows[2]), and the local X leans towards `up`.
        EXPECT_NEAR(vectorLength(crossProduct(m.rows[0], m.rows[1]) - m.rows[2]), 0.0f, 1e-6) << describe(direction);
        // A right-handed frame with a fixed last row can still spin about it. This check rules out
        // the half-turned frame, which would start a cone's base on the opposite side.
        EXPECT_GT(dotProduct(m.rows[0], up), 0.0f) << describe(direction);
    }
}

// No direction at all is kept apart from a direction along up: the result is NaN, not the
// identity, and matrixToQuat passes it on, so the missing direction stays visible to whatever uses
// the rotation.
TEST(LookAt, SamePointHasNoDirection) {
    const RotationMatrix m = lookAtMatrix({1, 2, 3}, {1, 2, 3}, {0, 0, 1});
    EXPECT_TRUE(std::isnan(m.rows[2].X));
    EXPECT_TRUE(std::isnan(matrixToQuat(m).W));
}

// The rotation is pitch, yaw and roll with 65536 units to a turn, so 31000 is about 170°. Near a
// half turn the trace is negative and the axis of the turn has the largest diagonal entry.
struct MatrixCase {
    friend void PrintTo(const MatrixCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    Rotator rotation;
    int branch;  // 0: positive trace, 1: X diagonal largest, 2: Y largest, 3: Z largest
};

// Sorts a matrix by its diagonal: a half turn about Z has the diagonal (-1, -1, 1), so the trace
// is -1 and the answer is 3. The trace is tested first, and ties among the diagonal entries fall
// to the later branches.
int branchOf(const RotationMatrix& m) {
    if (m.rows[0].X + m.rows[1].Y + m.rows[2].Z > 0.0f) return 0;
    if (m.rows[0].X > m.rows[1].Y && m.rows[0].X > m.rows[2].Z) return 1;
    if (m.rows[1].Y > m.rows[2].Z) return 2;
    return 3;
}

class MatrixRoundTrip : public testing::TestWithParam<MatrixCase> {};

TEST_P(MatrixRoundTrip, QuaternionTurnsTheAxesOntoTheRows) {
    const Quat original = rotatorToQuat(GetParam().rotation);
    const Vector axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    RotationMatrix m{};
    // Row r is the image of axis r under the original turn, the layout matrixToQuat has to read; a
    // transposed reading would give the opposite turn.
    for (int r = 0; r < 3; ++r) m.rows[r] = rotateVector(axes[r], original);
    // Stops a case whose rotation has drifted to another branch, which would otherwise pass while
    // leaving its own branch untried.
    ASSERT_EQ(branchOf(m), GetParam().branch);

    const Quat q = matrixToQuat(m);
    // rotateVector scales by the squared length of the quaternion, so a result that is not of unit
    // length would stretch what it turns.
    EXPECT_NEAR(q.X * q.X + q.Y * q.Y + q.Z * q.Z + q.W * q.W, 1.0f, 1e-5);
    for (int r = 0; r < 3; ++r) {
        // Compared through what it does to the axes and not component by component, because q and
        // -q are the same rotation and either is a right answer.
        const Vector turned = rotateVector(axes[r], q);
        EXPECT_NEAR(vectorLength(turned - m.rows[r]), 0.0f, 1e-5) << "row " << r;
    }
}

// Half turns about each axis, nudged off the diagonal so that the off-diagonal terms (and
// their signs) matter.
INSTANTIATE_TEST_SUITE_P(Branches, MatrixRoundTrip,
                         testing::Values(MatrixCase{"SmallTurn", {1200, -3000, 700}, 0},
                                         MatrixCase{"NearlyHalfTurnAboutX", {900, 1500, 31000}, 1},
                                         MatrixCase{"NearlyHalfTurnAboutY", {-31000, 1200, -800}, 2},
                                         MatrixCase{"NearlyHalfTurnAboutZ", {1100, 31500, -900}, 3}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(MatrixToQuat, NonFiniteMatrixGivesNaN) {
    const float big = std::numeric_limits<float>::max();
    // The three matrices put the trouble on the diagonal, off the diagonal with a sound trace of
    // 3, and in the sum alone: every entry of the last one is finite, but adding its diagonal
    // gives infinity.
    const RotationMatrix matrices[] = {
        {{{kNaN, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        {{{1, 0, 0}, {0, 1, kInf}, {0, 0, 1}}},
        {{{big, 0, 0}, {0, big, 0}, {0, 0, big}}},  // the trace overflows
    };
    for (const RotationMatrix& m : matrices) {
        const Quat q = matrixToQuat(m);
        // All four components must be NaN, so a caller can find the failure by looking at any one
        // of them.
        EXPECT_TRUE(std::isnan(q.X) && std::isnan(q.Y) && std::isnan(q.Z) && std::isnan(q.W));
    }
}

}  // namespace
