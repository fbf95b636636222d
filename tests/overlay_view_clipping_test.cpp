// Camera model and segment clipping: rotator quaternions, the view frustum of a camera,
// the in-view test and the lines that reach the canvas.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "overlay/clip_line.h"
#include "overlay/quat.h"
#include "overlay/view.h"
#include "tests/support/special_values.h"
#include "world/recording_canvas.h"

namespace {

// Names a test after its case. Googletest accepts only letters, digits and underscores here and
// needs the names within a suite to differ, so case names have no spaces.
const auto kCaseName = [](const auto& testCase) { return std::string(testCase.param.name); };

using testhost::describe;
using testhost::kInf;
using testhost::kNaN;
using testhost::kNoTurn;

using Kind = host::CanvasOp::Kind;

// A 1920 x 1080 canvas whose camera sits at the origin looking along +X with a 90 degree
// field of view, and the frustum of that same camera, near 50 and far 20000.
class WorldExample : public testing::Test {
protected:
    void SetUp() override {
        frustum = buildViewFrustum(wrapper, kNoTurn, {0.0f, 0.0f, 0.0f}, 90.0f, 50.0f, 20000.0f);
        // Drops the size queries recorded while the frustum was built, since several tests expect
        // the list of ops to be empty after a line that must not show.
        canvas->clear();
    }

    // Every line drawn, of either kind.
    std::vector<host::CanvasOp> lines() const {
        std::vector<host::CanvasOp> out;
        for (const host::CanvasOp& op : canvas->ops) {
            // Other kinds of op, such as size queries, are left out, so the count is of lines
            // alone.
            if (op.kind == Kind::Line || op.kind == Kind::LineWidth) out.push_back(op);
        }
        return out;
    }

    // The one line drawn runs between the screen points of these world points. The top and
    // bottom planes carry a float offset of about 0.001 units, and so do their crossings (a
    // crossing on two planes at once, about 0.003).
    void expectSingleLine(Vector start, Vector end, float thickness, double within = 2e-3) const {
        const std::vector<host::CanvasOp> drawn = lines();
        // A fatal failure returns from this helper only and the calling test carries on. It is
        // needed because the next line reads the first element.
        ASSERT_EQ(drawn.size(), 1u) << describe(start) << " - " << describe(end);
        const host::CanvasOp& op = drawn[0];
        if (thickness == 1.0f) {
            EXPECT_EQ(op.kind, Kind::Line);
        } else {
            EXPECT_EQ(op.kind, Kind::LineWidth);
            EXPECT_EQ(op.width, thickness);
        }
        // The start is matched with the start and the end with the end, so clipping must keep the
        // direction of the line as well as its extent.
        const Vector2F s = canvas->project(start), e = canvas->project(end);
        EXPECT_NEAR(op.start.X, s.X, within) << "start " << describe(start);
        EXPECT_NEAR(op.start.Y, s.Y, within) << "start " << describe(start);
        EXPECT_NEAR(op.end.X, e.X, within) << "end " << describe(end);
        EXPECT_NEAR(op.end.Y, e.Y, within) << "end " << describe(end);
    }

    // Declared before the wrapper, whose initialiser uses it.
    std::shared_ptr<host::Canvas> canvas = std::make_shared<host::Canvas>(Vector2{1920, 1080});
    CanvasWrapper wrapper{canvas};
    ViewFrustum frustum{};
};

// --- Rotations --------------------------------------------------------------------------

struct RotatorCase {
    friend void PrintTo(const RotatorCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    Rotator rotation;
    Quat expected;
};

class RotatorToQuat : public testing::TestWithParam<RotatorCase> {};

TEST_P(RotatorToQuat, GivesTheHalfAngleQuaternion) {
    const Quat q = rotatorToQuat(GetParam().rotation);
    EXPECT_NEAR(q.X, GetParam().expected.X, 1e-5);
    EXPECT_NEAR(q.Y, GetParam().expected.Y, 1e-5);
    EXPECT_NEAR(q.Z, GetParam().expected.Z, 1e-5);
    EXPECT_NEAR(q.W, GetParam().expected.W, 1e-5);
}

INSTANTIATE_TEST_SUITE_P(QuarterAndEighthTurns, RotatorToQuat,
                         testing::Values(RotatorCase{"QuarterYaw", {0, 16384, 0}, {0.0f, 0.0f, 0.70711f, 0.70711f}},
                                         RotatorCase{"EighthPitch", {8192, 0, 0}, {0.0f, -0.38268f, 0.0f, 0.92388f}},
                                         RotatorCase{"QuarterRoll", {0, 0, 16384}, {-0.70711f, 0.0f, 0.0f, 0.70711f}}),
                         kCaseName);

TEST(RotateVector, TurnsAxesTheWayTheRotatorNames) {
    // Yaw takes forward to +Y, pitch tilts it up, roll takes right down to -Z.
    const struct {
        Rotator rotation;
        Vector axis;
        Vector expected;
    } cases[] = {
        {{0, 16384, 0}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
        {{8192, 0, 0}, {1.0f, 0.0f, 0.0f}, {0.70711f, 0.0f, 0.70711f}},
        {{0, 0, 16384}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, -1.0f}},
        {{0, 0, 0}, {2.0f, -3.0f, 4.0f}, {2.0f, -3.0f, 4.0f}},
    };
    for (const auto& c : cases) {
        // Runs both functions together, so a sign flipped in each of them could cancel out here;
        // the RotatorToQuat cases above pin the signs of the first one on its own. The last case
        // shows that a zero rotator leaves a vector of any length as it was.
        const Vector turned = rotateVector(c.axis, rotatorToQuat(c.rotation));
        EXPECT_NEAR(turned.X, c.expected.X, 1e-5) << describe(c.axis);
        EXPECT_NEAR(turned.Y, c.expected.Y, 1e-5) << describe(c.axis);
        EXPECT_NEAR(turned.Z, c.expected.Z, 1e-5) << describe(c.axis);
    }
}

// The function does not normalise: (0, 0, 0, 2) has squared length 4 and turns (1, 2, 3) into (4,
// 8, 12). Callers that want a pure rotation must pass a unit quaternion. Exact comparison is fine
// because small whole numbers are exact in float.
TEST(RotateVector, ScalesByTheSquaredLengthOfAQuaternionThatIsNotUnit) {
    const Vector turned = rotateVector({1.0f, 2.0f, 3.0f}, Quat{0.0f, 0.0f, 0.0f, 2.0f});
    EXPECT_EQ(turned, (Vector{4.0f, 8.0f, 12.0f}));
}

// --- The frustum --------------------------------------------------------------------------

TEST_F(WorldExample, FrustumHasTheCornersAndPlanesOfTheCamera) {
    // The far rectangle comes first and the near one second, each clockwise from the top left as
    // the camera sees it. At 90 degrees half the width equals the distance, and half the height is
    // that times 1080 / 1920: 20000 gives 11250 and 50 gives 28.125.
    const Vector corners[8] = {{20000, -20000, 11250}, {20000, 20000, 11250}, {20000, 20000, -11250},
                               {20000, -20000, -11250}, {50, -50, 28.125f},     {50, 50, 28.125f},
                               {50, 50, -28.125f},      {50, -50, -28.125f}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(frustum.corners[i].X, corners[i].X, 1e-4) << "corner " << i;
        EXPECT_NEAR(frustum.corners[i].Y, corners[i].Y, 1e-4) << "corner " << i;
        EXPECT_NEAR(frustum.corners[i].Z, corners[i].Z, 1e-4) << "corner " << i;
    }
    // The order is top, bottom, left, right, near, far, with unit normals that point into the
    // view, so a positive X·x + Y·y + Z·z + W means inside. For the near plane that is x - 50, for
    // the far plane 20000 - x. The clipping tests pick planes by these positions.
    const FrustumPlane planes[6] = {{0.49026f, 0, -0.87158f, 0}, {0.49026f, 0, 0.87158f, 0},
                                    {0.70711f, 0.70711f, 0, 0},  {0.70711f, -0.70711f, 0, 0},
                                    {1, 0, 0, -50},              {-1, 0, 0, 20000}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(frustum.planes[i].X, planes[i].X, 1e-4) << "plane " << i;
        EXPECT_NEAR(frustum.planes[i].Y, planes[i].Y, 1e-4) << "plane " << i;
        EXPECT_NEAR(frustum.planes[i].Z, planes[i].Z, 1e-4) << "plane " << i;
        // The offset gets a wider margin than the normals because it is computed from coordinates
        // in the thousands, where float rounding is larger.
        EXPECT_NEAR(frustum.planes[i].W, planes[i].W, 1e-3) << "plane " << i;
    }
}

TEST(ViewFrustum, ReadsTheCanvasSizeOncePerComponent) {
    auto canvas = std::make_shared<host::Canvas>(Vector2{1280, 720});
    CanvasWrapper wrapper{canvas};
    buildViewFrustum(wrapper, kNoTurn, {}, 90.0f, 50.0f, 20000.0f);
    // One call for the width and one for the height. The canvas is a host object, so the test
    // fixes how often it is asked for its size.
    ASSERT_EQ(canvas->ops.size(), 2u);
    EXPECT_EQ(canvas->ops[0].kind, Kind::Size);
    EXPECT_EQ(canvas->ops[1].kind, Kind::Size);
}

// The frustum's rectangles must be what the host's camera sees: whatever the pose, the
// near and far corners land on the corners of the canvas.
struct CameraCase {
    friend void PrintTo(const CameraCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    Vector location;
    Rotator rotation;
    float fov;
    Vector2 size;
};

class TurnedCamera : public testing::TestWithParam<CameraCase> {};

TEST_P(TurnedCamera, CornersProjectOntoTheCanvasCorners) {
    const CameraCase& c = GetParam();
    auto canvas = std::make_shared<host::Canvas>(c.size);
    // The host camera gets the same location, rotation and field of view as the call below. The
    // two are set separately, and the corners only line up while they agree.
    canvas->view = {c.location, c.rotation, c.fov};
    CanvasWrapper wrapper{canvas};
    const ViewFrustum frustum =
        buildViewFrustum(wrapper, rotatorToQuat(c.rotation), c.location, c.fov, 50.0f, 20000.0f);
    const float w = static_cast<float>(c.size.X), h = static_cast<float>(c.size.Y);
    const Vector2F screen[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};  // top-left, clockwise
    for (int i = 0; i < 8; ++i) {
        // A near corner and its far partner lie on one ray from the camera, so corners i and i + 4
        // must land on the same pixel; i % 4 picks it for both.
        const Vector2F p = canvas->project(frustum.corners[i]);
        EXPECT_NEAR(p.X, screen[i % 4].X, 0.05) << "corner " << i;
        EXPECT_NEAR(p.Y, screen[i % 4].Y, 0.05) << "corner " << i;
    }
    // The camera's own line of sight is inside, the point behind it is not.
    const Vector ahead = rotateVector({1000.0f, 0.0f, 0.0f}, rotatorToQuat(c.rotation)) + c.location;
    const Vector behind = rotateVector({-1000.0f, 0.0f, 0.0f}, rotatorToQuat(c.rotation)) + c.location;
    EXPECT_TRUE(isPointInView(frustum, ahead, 0.0f));
    EXPECT_FALSE(isPointInView(frustum, behind, 0.0f));
}

// The canvases are 16:9, 5:4 and 4:3, so the height of the view has to follow the canvas and
// cannot be fixed. The last pose adds roll, without which the up and right directions would not be
// fully tried.
INSTANTIATE_TEST_SUITE_P(
    Poses, TurnedCamera,
    testing::Values(CameraCase{"AtTheOrigin", {0, 0, 0}, {0, 0, 0}, 90.0f, {1920, 1080}},
                    CameraCase{"PitchedDownYawedAQuarter", {100, -2500, 300}, {-2000, 16384, 0}, 110.0f, {1920, 1080}},
                    CameraCase{"PitchedDownYawedBack", {-300, 4000, 800}, {-4500, -20000, 0}, 75.0f, {1280, 1024}},
                    CameraCase{"TurnedOnEveryAxis", {0, 0, 200}, {1000, 8000, 3000}, 90.0f, {800, 600}}),
    kCaseName);

struct SizeCase {
    friend void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    Vector2 size;
};

// A width or height of zero or below leaves no usable view. The result has to be a frustum that
// keeps everything out, not one that lets points through or turns them inside out.
class EmptyCanvas : public testing::TestWithParam<SizeCase> {};

TEST_P(EmptyCanvas, LeavesNothingInViewAndDrawsNothing) {
    auto canvas = std::make_shared<host::Canvas>(GetParam().size);
    CanvasWrapper wrapper{canvas};
    const ViewFrustum frustum = buildViewFrustum(wrapper, kNoTurn, {}, 90.0f, 50.0f, 20000.0f);
    canvas->clear();
    EXPECT_FALSE(isPointInView(frustum, {1000.0f, 0.0f, 0.0f}, 0.0f));
    // With a tolerance this large a mere distance check would let the point in, so the refusal
    // must come from the planes being unusable.
    EXPECT_FALSE(isPointInView(frustum, {1000.0f, 0.0f, 0.0f}, 1e30f));
    drawWorldLine({{1000.0f, 0.0f, 0.0f}, {2000.0f, 100.0f, 50.0f}, 3.0f}, wrapper, frustum);
    // The first line would lie wholly inside a normal view, and this one has both ends outside and
    // crosses it, so both ways a line can come to be drawn are closed.
    drawWorldLine({{1000.0f, -5000.0f, 0.0f}, {1000.0f, 5000.0f, 0.0f}, 3.0f}, wrapper, frustum);
    EXPECT_TRUE(canvas->ops.empty());
    EXPECT_EQ(canvas->projections, 0u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, EmptyCanvas,
                         testing::Values(SizeCase{"NoHeight", {1920, 0}}, SizeCase{"NoWidth", {0, 1080}},
                                         SizeCase{"NoArea", {0, 0}}, SizeCase{"NegativeWidth", {-4, 1080}},
                                         SizeCase{"NegativeHeight", {1920, -4}}),
                         kCaseName);

// --- In view ------------------------------------------------------------------------------

TEST_F(WorldExample, PointOnAPlaneIsOutsideUntilToleranceLetsItIn) {
    // One point on each plane whose distance comes out exactly zero.
    const Vector onPlane[] = {{50.0f, 0.0f, 0.0f}, {1000.0f, -1000.0f, 0.0f}, {1000.0f, 1000.0f, 0.0f},
                              {20000.0f, 0.0f, 0.0f}};
    for (const Vector p : onPlane) {
        EXPECT_FALSE(isPointInView(frustum, p, 0.0f)) << describe(p);
        EXPECT_TRUE(isPointInView(frustum, p, 1.0f)) << describe(p);
    }
    // Tolerance is a distance: half a unit outside passes with 1.0, a unit and a half does not.
    EXPECT_TRUE(isPointInView(frustum, {49.5f, 0.0f, 0.0f}, 1.0f));
    EXPECT_FALSE(isPointInView(frustum, {48.5f, 0.0f, 0.0f}, 1.0f));
}

TEST_F(WorldExample, NonFinitePointIsNeverInView) {
    for (const float bad : {kNaN, kInf, -kInf}) {
        for (int axis = 0; axis < 3; ++axis) {
            // Starts from a point that is in view and spoils one coordinate at a time, so the bad
            // value alone has to cause the refusal.
            Vector p{1000.0f, 0.0f, 0.0f};
            (axis == 0 ? p.X : axis == 1 ? p.Y : p.Z) = bad;
            EXPECT_FALSE(isPointInView(frustum, p, 0.0f)) << describe(p);
            EXPECT_FALSE(isPointInView(frustum, p, 1.0f)) << describe(p);
        }
    }
}

TEST(InView, PlaneWithoutANormalKeepsEverythingOut) {
    ViewFrustum frustum{};
    // All six planes are the same, with normal +Z and a large offset, which puts the test point
    // about a million units inside each. The first check confirms that, so the later refusals come
    // from the single plane changed after it.
    for (FrustumPlane& plane : frustum.planes) plane = {0.0f, 0.0f, 1.0f, 1e6f};
    EXPECT_TRUE(isPointInView(frustum, {1.0f, 2.0f, 3.0f}, 0.0f));
    // With a zero normal the plain sum would still be 1e6 and look far inside. There is no
    // distance without a normal, so the plane has to refuse the point.
    frustum.planes[3] = {0.0f, 0.0f, 0.0f, 1e6f};
    EXPECT_FALSE(isPointInView(frustum, {1.0f, 2.0f, 3.0f}, 0.0f));
    frustum.planes[3] = {kNaN, 0.0f, 1.0f, 1e6f};
    EXPECT_FALSE(isPointInView(frustum, {1.0f, 2.0f, 3.0f}, 0.0f));
}

// --- Clipping -----------------------------------------------------------------------------

struct ClipCase {
    friend void PrintTo(const ClipCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    Vector start, end;
    Vector drawnStart, drawnEnd;
    double within = 2e-3;  // pixels
};

const ClipCase kClipCases[] = {
    {"WhollyInside", {1000, 0, 0}, {2000, 100, 50}, {1000, 0, 0}, {2000, 100, 50}},
    {"EndBehindCutAtNear", {1000, 0, 0}, {-1000, 0, 0}, {1000, 0, 0}, {50, 0, 0}},
    {"StartBehindCutAtNear", {-1000, 0, 0}, {1000, 0, 0}, {50, 0, 0}, {1000, 0, 0}},
    {"AcrossLeftToRight", {1000, -5000, 0}, {1000, 5000, 0}, {1000, -1000, 0}, {1000, 1000, 0}},
    {"AcrossRightToLeft", {1000, 5000, 0}, {1000, -5000, 0}, {1000, 1000, 0}, {1000, -1000, 0}},
    {"AcrossTopToBottom", {1000, 0, 5000}, {1000, 0, -5000}, {1000, 0, 562.5f}, {1000, 0, -562.5f}},
    {"EndPastRight", {1000, 0, 0}, {1000, 3000, 0}, {1000, 0, 0}, {1000, 1000, 0}},
    {"StartPastFar", {30000, 0, 0}, {1000, 0, 0}, {20000, 0, 0}, {1000, 0, 0}},
    // Entering through the top-left edge, the entry lies on two planes at once; the exit
    // still ends the line. Five units off the edge, the same line enters through one plane.
    {"EntersThroughAnEdge", {1000, -1300, 675}, {1000, 1300, -300}, {1000, -1000, 562.5f}, {1000, 1000, -187.5f}, 4e-3},
    {"EntersBesideAnEdge", {1000, -1300, 670}, {1000, 1300, -305}, {1000, -1000, 557.5f}, {1000, 1000, -192.5f}},
    {"LeavesThroughAnEdge", {1000, 1300, -300}, {1000, -1300, 675}, {1000, 1000, -187.5f}, {1000, -1000, 562.5f}, 4e-3},
};

// Each clip case runs with each thickness, so the choice of line call is checked on cut lines as
// well as whole ones.
class ClippedLine : public WorldExample, public testing::WithParamInterface<std::tuple<ClipCase, float>> {};

TEST_P(ClippedLine, DrawsThePartInViewWithTheWidthRule) {
    const auto& [c, thickness] = GetParam();
    drawWorldLine({c.start, c.end, thickness}, wrapper, frustum);
    expectSingleLine(c.drawnStart, c.drawnEnd, thickness, c.within);
    // Clipping happens in world space and only the two final ends are projected, however many
    // planes were crossed. The original ends may lie behind the camera, where a screen point would
    // be of no use.
    EXPECT_EQ(canvas->projections, 2u);
}

// 0.5 is there to show that the rule is "equal to 1" and not "at most 1": thin lines carry their
// width just as wide ones do.
INSTANTIATE_TEST_SUITE_P(Cases, ClippedLine,
                         testing::Combine(testing::ValuesIn(kClipCases), testing::Values(1.0f, 3.0f, 0.5f)),
                         [](const auto& testInfo) {
                             // The suffix is needed for unique test names, since the same clip
                             // case appears once for each thickness.
                             const float thickness = std::get<1>(testInfo.param);
                             return std::string(std::get<0>(testInfo.param).name) +
                                    (thickness == 1.0f ? "Plain" : thickness > 1.0f ? "Wide" : "Thin");
                         });

// A line of which nothing may be drawn, so there are no expected ends to hold.
struct MissCase {
    friend void PrintTo(const MissCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    Vector start, end;
};

// A point on a plane counts as outside, so a line lying in the near plane shows nothing although
// it runs past the corner at (50, -50, 0). Where an end is NaN or infinite the whole line is
// dropped, even when its other end is in view; it is not shortened to the good part.
const MissCase kMissCases[] = {
    {"BehindTheCamera", {-100, 0, 0}, {-50, 0, 0}},
    {"WhollyLeftOfTheView", {1000, -3000, 0}, {2000, -4000, 0}},
    {"GrazesTheNearLeftEdge", {50, -60, 0}, {50, -40, 0}},
    {"ZeroLengthOutside", {-100, 0, 0}, {-100, 0, 0}},
    {"ZeroLengthOnThePlane", {50, 0, 0}, {50, 0, 0}},
    {"NaNEndFromInside", {1000, 0, 0}, {kNaN, 0, 0}},
    {"NaNStartToInside", {1000, kNaN, 0}, {1000, 0, 0}},
    {"InfiniteEndFromInside", {1000, 0, 0}, {kInf, 0, 0}},
    {"InfiniteEndsAcross", {1000, -kInf, 0}, {1000, kInf, 0}},
    {"NaNBothEnds", {kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN}},
};

class MissedLine : public WorldExample, public testing::WithParamInterface<MissCase> {};

TEST_P(MissedLine, DrawsNothingAndProjectsNothing) {
    // Thickness plays no part in whether a line is visible, so one width is enough here.
    drawWorldLine({GetParam().start, GetParam().end, 3.0f}, wrapper, frustum);
    EXPECT_TRUE(canvas->ops.empty());
    // The decision to drop a line has to come before any projection, so a line out of view costs
    // no host calls.
    EXPECT_EQ(canvas->projections, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, MissedLine, testing::ValuesIn(kMissCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(WorldExample, LineThroughAnEdgeOnlyGrazesTheView) {
    // The line runs through the near-left edge from outside to outside: its left and near
    // crossings are a hair apart, one point of contact, which draws nothing.
    const WorldLine line{{-12.9547081f, 93.3965149f, -9.44543266f}, {172.077301f, -328.064331f, 67.8501129f}, 3.0f};
    // Planes 2 and 4 are the left and the near plane in the order that buildViewFrustum gives
    // them.
    const Vector a = planeIntersection(frustum.planes[2], line);
    const Vector b = planeIntersection(frustum.planes[4], line);
    // These four checks hold the setup in place: two different crossings, less than a unit apart,
    // on a line with both ends outside. If a change to the frustum moved them, the test would fail
    // here and not pass for another reason.
    ASSERT_NE(a, b);
    ASSERT_LT(vectorLength(a - b), 1.0f);
    ASSERT_FALSE(isPointInView(frustum, line.start, 0.0f));
    ASSERT_FALSE(isPointInView(frustum, line.end, 0.0f));

    drawWorldLine(line, wrapper, frustum);
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(canvas->projections, 0u);
}

TEST_F(WorldExample, LineWhollyInsideCostsTwoProjections) {
    // The ends run from y = -500 to 490 and are mirrored at the far side, well within the view at
    // x = 1000 and at 3000, so no line is cut. Two projections for each of 100 lines make 200.
    for (int i = 0; i < 100; ++i) {
        const float y = static_cast<float>(i) * 10.0f - 500.0f;
        drawWorldLine({{1000.0f, y, 0.0f}, {3000.0f, -y, 100.0f}, 2.0f}, wrapper, frustum);
    }
    EXPECT_EQ(lines().size(), 100u);
    EXPECT_EQ(canvas->projections, 200u);
}

// --- Line pieces --------------------------------------------------------------------------

TEST(LinePieces, SegmentWithoutDirectionCrossesAndContainsNothing) {
    const FrustumPlane plane{1.0f, 0.0f, 0.0f, -50.0f};
    const WorldLine dot{{10.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 0.0f}, 1.0f};
    EXPECT_FALSE(crossesPlane(plane, dot));
    EXPECT_TRUE(std::isnan(planeIntersection(plane, dot).X));
    EXPECT_TRUE(std::isnan(segmentParameter(dot, {10.0f, 0.0f, 0.0f})));
    EXPECT_FALSE(isOnSegment(dot, {10.0f, 0.0f, 0.0f}));
}

// The line keeps x = 100 throughout and the plane is x = 50, so its direction has no part along
// the normal and the division has no answer. A plane without a normal ends up the same way with
// any line.
TEST(LinePieces, LineParallelToAPlaneHasNoCrossing) {
    const WorldLine along{{100.0f, -10.0f, 0.0f}, {100.0f, 10.0f, 5.0f}, 1.0f};
    const FrustumPlane near{1.0f, 0.0f, 0.0f, -50.0f};
    EXPECT_FALSE(crossesPlane(near, along));
    EXPECT_TRUE(std::isnan(planeIntersection(near, along).Y));
    const FrustumPlane noNormal{0.0f, 0.0f, 0.0f, -50.0f};
    EXPECT_FALSE(crossesPlane(noNormal, along));
}

TEST(LinePieces, CrossingLiesOnTheInfiniteLineEvenBeyondTheEnds) {
    const FrustumPlane plane{0.0f, 2.0f, 0.0f, -20.0f};  // y = 10, normal not of unit length
    const WorldLine line{{0.0f, 0.0f, 0.0f}, {4.0f, 4.0f, 0.0f}, 1.0f};
    // True means only that the line is not parallel to the plane. Whether the crossing falls
    // between the ends is a separate question for isOnSegment.
    ASSERT_TRUE(crossesPlane(plane, line));
    const Vector p = planeIntersection(plane, line);
    EXPECT_NEAR(p.X, 10.0f, 1e-4);
    EXPECT_NEAR(p.Y, 10.0f, 1e-4);
    EXPECT_FALSE(isOnSegment(line, p));
    // The parameter is 0 at the start and 1 at the end, so the crossing at 10 on a line that
    // reaches 4 gives 10 / 4 = 2.5, past the end.
    EXPECT_NEAR(segmentParameter(line, p), 2.5f, 1e-5);
}

// Both ends belong to the segment. A point 0.001 off the line is still accepted and one 0.01 off
// is not, which leaves room for the rounding in a computed crossing. NaN is never on the segment.
TEST(LinePieces, OnSegmentMeansOnTheLineAndBetweenTheEnds) {
    const WorldLine line{{0.0f, 0.0f, 0.0f}, {4.0f, 0.0f, 0.0f}, 1.0f};
    const struct {
        Vector point;
        bool on;
    } cases[] = {
        {{0.0f, 0.0f, 0.0f}, true},   {{4.0f, 0.0f, 0.0f}, true},   {{1.0f, 0.0f, 0.0f}, true},
        {{-0.5f, 0.0f, 0.0f}, false}, {{4.5f, 0.0f, 0.0f}, false},  {{2.0f, 0.01f, 0.0f}, false},
        {{2.0f, 0.0f, 0.001f}, true}, {{kNaN, 0.0f, 0.0f}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(isOnSegment(line, c.point), c.on) << describe(c.point);
}

}  // namespace

namespace {

TEST(InView, LengthsMeasuredAtBuildGiveTheSameAnswersAsMeasuringEachTime) {
    auto canvas = std::make_shared<host::Canvas>(Vector2{1920, 1080});
    CanvasWrapper wrapper{canvas};
    const ViewFrustum built = buildViewFrustum(wrapper, rotatorToQuat({-3000, 5000, 700}), {100.0f, -200.0f, 300.0f},
                                               100.0f, 50.0f, 20000.0f);
    ViewFrustum measured = built;
    // A negative value has to be read as "not measured yet". If -1 were used as a real length, the
    // distances would change sign and the answers below would differ.
    measured.normalLengths.fill(-1.0f);
    // The steps are whole numbers that float holds exactly, so the loop does reach 4000: 33 by 33
    // positions at four heights and two tolerances.
    for (float x = -4000.0f; x <= 4000.0f; x += 250.0f) {
        for (float y = -4000.0f; y <= 4000.0f; y += 250.0f) {
            for (float z : {-500.0f, 0.0f, 300.0f, 2000.0f}) {
                for (float tolerance : {0.0f, 1.0f}) {
                    // Only the equality of the two answers is checked; which points are in view is
                    // left to the tests above.
                    ASSERT_EQ(isPointInView(built, {x, y, z}, tolerance), isPointInView(measured, {x, y, z}, tolerance))
                        << x << ", " << y << ", " << z;
                }
            }
        }
    }
    // Corners lie on their planes: the answers there depend on the last bit of the distance.
    for (const Vector& corner : built.corners) {
        EXPECT_EQ(isPointInView(built, corner, 0.0f), isPointInView(measured, corner, 0.0f));
    }
}

}  // namespace
