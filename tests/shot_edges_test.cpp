// The shot model where its rules change: the heights that start and stop the landing scan
// and its five-second horizon, the speed of a hard landing, the marker's 100-unit radius and
// the end of its glide, and the hatch density's distances. Each table puts a case on the
// value itself and on the nearest values either side, so that a `<` built for a `<=` (or a
// constant nudged) changes an answer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "overlay/tile_drawing.h"
#include "shot/landing.h"

namespace {

float below(float v) { return std::nextafter(v, -std::numeric_limits<float>::infinity()); }
float above(float v) { return std::nextafter(v, std::numeric_limits<float>::infinity()); }

const auto caseName = [](const auto& testCase) { return std::string(testCase.param.name); };

// --- Landing scan ------------------------------------------------------------------------------

// A prediction that stays at `high` until `downAt` seconds and is at `low` from then on.
struct StepDown {
    float downAt;
    float high;
    float low;
    int* calls;
    PredictionInfo operator()(float t) const {
        ++*calls;
        PredictionInfo p;
        p.Time = t;
        p.Location = {t, 2.0f * t, t >= downAt ? low : high};
        return p;
    }
};

struct ScanCase {
    friend void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    float ballZ;
    float downAt;      // when the prediction falls to `low`
    float low;         // the predicted height from then on
    bool lands;        // whether the scan finds a landing
    float landingTime; // if it does
};

class LandingScanEdge : public ::testing::TestWithParam<ScanCase> {};

TEST_P(LandingScanEdge, StopsAtOrBelow106AndScansOnlyABallAbove107) {
    const ScanCase& c = GetParam();
    int calls = 0;
    const LandingScan scan = scanLanding({10.0f, 20.0f, c.ballZ}, StepDown{c.downAt, 500.0f, c.low, &calls});
    if (c.ballZ <= 107.0f) {
        EXPECT_EQ(calls, 0) << "a ball at 107 or below is not scanned";
        EXPECT_FALSE(scan.predictedAtTime);
        EXPECT_EQ(scan.time, 0.0f);
        return;
    }
    ASSERT_TRUE(scan.predictedAtTime);
    if (c.lands) {
        EXPECT_FLOAT_EQ(scan.time, c.landingTime);
        EXPECT_FLOAT_EQ(scan.atTime.Time, c.landingTime) << "the landing point is the prediction at the landing time";
        EXPECT_EQ(scan.atTime.Location.Z, c.low);
    } else {
        EXPECT_EQ(scan.time, 0.0f);
        EXPECT_EQ(scan.atTime.Time, 0.0f) << "a ball that does not come down lands where it is predicted at 0";
        EXPECT_EQ(calls, 100) << "every twentieth of a second below 5 s is tried, no more";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Heights, LandingScanEdge,
    ::testing::Values(
        ScanCase{"BallAt107IsNotScanned", 107.0f, 0.5f, 106.0f, false, 0.0f},
        ScanCase{"BallJustAbove107IsScanned", above(107.0f), 0.5f, 106.0f, true, 0.5f},
        ScanCase{"PredictionAt106Lands", 600.0f, 0.5f, 106.0f, true, 0.5f},
        ScanCase{"PredictionJustBelow106Lands", 600.0f, 0.5f, below(106.0f), true, 0.5f},
        ScanCase{"PredictionJustAbove106NeverLands", 600.0f, 0.5f, above(106.0f), false, 0.0f},
        ScanCase{"LowAlreadyAtTimeZeroLandsAtZero", 600.0f, 0.0f, 106.0f, true, 0.0f},
        ScanCase{"LastStepBeforeFiveSecondsLands", 600.0f, 4.94f, 0.0f, true, 4.95f},
        ScanCase{"DownOnlyAtFiveSecondsIsNotFound", 600.0f, 4.999f, 0.0f, false, 0.0f}),
    caseName);

// --- Landing verdict ---------------------------------------------------------------------------

struct VerdictEdge {
    friend void PrintTo(const VerdictEdge& c, std::ostream* os) { *os << c.name; }
    const char* name;
    std::uint8_t lastTouch;
    std::uint8_t platformTeam;
    float vz;
    bool known;
    bool damages;
};

class LandingVerdictEdge : public ::testing::TestWithParam<VerdictEdge> {};

TEST_P(LandingVerdictEdge, HardAtMinus250OrFasterOnTheOtherTeamsPlatform) {
    const VerdictEdge& c = GetParam();
    const LandingVerdict v = landingVerdict(c.lastTouch, c.platformTeam, c.vz);
    EXPECT_EQ(v.known, c.known);
    EXPECT_EQ(v.damages, c.damages);
}

INSTANTIATE_TEST_SUITE_P(
    Speeds, LandingVerdictEdge,
    ::testing::Values(VerdictEdge{"OrangeOnBlueAtExactly250", 1, 0, -250.0f, true, true},
                      VerdictEdge{"OrangeOnBlueJustSlower", 1, 0, above(-250.0f), true, false},
                      VerdictEdge{"OrangeOnBlueJustFaster", 1, 0, below(-250.0f), true, true},
                      VerdictEdge{"BlueOnOrangeAtExactly250", 0, 1, -250.0f, true, true},
                      VerdictEdge{"BlueOnOrangeJustSlower", 0, 1, above(-250.0f), true, false},
                      VerdictEdge{"BlueOnItsOwnHalf", 0, 0, -900.0f, true, false},
                      VerdictEdge{"OrangeOnItsOwnHalf", 1, 1, -900.0f, true, false},
                      VerdictEdge{"RisingBall", 1, 0, 250.0f, true, false},
                      VerdictEdge{"NaNSpeed", 1, 0, std::numeric_limits<float>::quiet_NaN(), true, false},
                      VerdictEdge{"NoTeamTouchedLast", 2, 0, -900.0f, false, false}),
    caseName);

// --- Landing marker ----------------------------------------------------------------------------

struct GlideCase {
    friend void PrintTo(const GlideCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    float landingX;  // the landing point is (landingX, 0, 0); the shown point is the origin
    double elapsed;
    float landingTime;
    float x;  // where the marker stands
    bool adopt;
};

class MarkerGlideEdge : public ::testing::TestWithParam<GlideCase> {};

TEST_P(MarkerGlideEdge, StaysWithin100AndGlidesUntilTheLandingTime) {
    const GlideCase& c = GetParam();
    const MarkerGlide g = glideMarker({0.0f, 0.0f, 0.0f}, {c.landingX, 0.0f, 0.0f}, c.elapsed, c.landingTime);
    EXPECT_FLOAT_EQ(g.x, c.x);
    EXPECT_EQ(g.y, 0.0f);
    EXPECT_EQ(g.adoptLanding, c.adopt);
}

INSTANTIATE_TEST_SUITE_P(
    Distances, MarkerGlideEdge,
    ::testing::Values(
        GlideCase{"JustWithin100Stays", below(100.0f), 0.5, 1.0f, 0.0f, false},
        GlideCase{"JustWithin100StaysAfterTheLanding", below(100.0f), 2.0, 1.0f, 0.0f, false},
        // At exactly 100 the marker neither stays nor glides: it stands on the new point.
        GlideCase{"Exactly100StandsOnTheNewPoint", 100.0f, 0.5, 1.0f, 100.0f, false},
        GlideCase{"Exactly100IsNotAdopted", 100.0f, 2.0, 1.0f, 100.0f, false},
        GlideCase{"JustBeyond100Glides", 101.0f, 0.5, 1.0f, 50.5f, false},
        GlideCase{"GlideEndsOnTheNewPointWhenTheTimesAreEqual", 400.0f, 1.0, 1.0f, 400.0f, false},
        GlideCase{"AdoptedOnceTheElapsedTimeExceedsTheLandingTime", 400.0f, std::nextafter(1.0, 2.0), 1.0f, 400.0f,
                  true},
        GlideCase{"NoTimeLeftAndNoneElapsedStandsOnTheNewPoint", 400.0f, 0.0, 0.0f, 400.0f, false}),
    caseName);

// --- Hatch density -----------------------------------------------------------------------------

struct DensityCase {
    friend void PrintTo(const DensityCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    float distance;  // from the car to the tile's centre
    std::int32_t lines;
};

class HatchDensity : public ::testing::TestWithParam<DensityCase> {};

// 100000 over the whole units of the distance, at most 50: the car stands straight above the
// tile so that the distance is exactly its height.
TEST_P(HatchDensity, FallsWithTheWholeUnitsOfDistance) {
    const DensityCase& c = GetParam();
    const Vector centre{-1152.0f, -2123.322f, 0.0f};
    EXPECT_EQ(fillCount({centre.X, centre.Y, c.distance}, centre, 50), c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Distances, HatchDensity,
    ::testing::Values(DensityCase{"OnTheTile", 0.0f, 50}, DensityCase{"WithinAUnit", 0.5f, 50},
                      DensityCase{"OneUnit", 1.0f, 50}, DensityCase{"JustInsideTheCap", 1999.0f, 50},
                      DensityCase{"AtTheCap", 2000.0f, 50}, DensityCase{"JustBeyondTheCap", 2001.0f, 49},
                      DensityCase{"JustUnder5000", 4999.0f, 20}, DensityCase{"Exactly5000", 5000.0f, 20},
                      DensityCase{"FractionBeyond5000IsCut", 5000.9f, 20}, DensityCase{"Over5000", 5001.0f, 19},
                      DensityCase{"JustShortOfEleven", 9091.0f, 10}, DensityCase{"Far", 200000.0f, 0}),
    caseName);

// --- Kept hatching -------------------------------------------------------------------------------

TEST(KeptHatching, GivesWhatMakingTheLinesAfreshGives) {
    // Frame after frame, each tile asks for its lines; the kept ones must be what a fresh
    // making gives, whatever changed since the tile last asked.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Ask {
        const char* name;
        std::size_t position;
        Vector centre;
        std::int32_t count;
    };
    const Ask asks[] = {
        {"first ask", 3, {-1152.0f, -2123.322f, 0.0f}, 50},
        {"the same again", 3, {-1152.0f, -2123.322f, 0.0f}, 50},
        {"another tile", 7, {1152.0f, 2123.322f, 0.0f}, 20},
        {"back to the first", 3, {-1152.0f, -2123.322f, 0.0f}, 50},
        {"fewer lines", 3, {-1152.0f, -2123.322f, 0.0f}, 49},
        {"more lines", 3, {-1152.0f, -2123.322f, 0.0f}, 120},
        {"moved", 3, {-1100.0f, -2123.322f, 0.0f}, 120},
        {"zero of the other sign", 0, {0.0f, 0.0f, 0.0f}, 9},
        {"zero of the other sign, turned", 0, {-0.0f, 0.0f, 0.0f}, 9},
        {"no centre", 3, {nan, 0.0f, 0.0f}, 5},
        {"a centre again", 3, {-1152.0f, -2123.322f, 0.0f}, 5},
        {"no lines", 7, {1152.0f, 2123.322f, 0.0f}, 0},
        {"too many to keep", 7, {1152.0f, 2123.322f, 0.0f}, 300},
        {"few again", 7, {1152.0f, 2123.322f, 0.0f}, 20},
    };
    KeptHatching kept;
    std::vector<Segment> spare;
    for (const Ask& ask : asks) {
        const std::vector<Segment>& lines = kept.of(ask.position, ask.centre, ask.count, spare);
        const std::vector<Segment> fresh = hexagonFillLines(ask.centre, ask.count);
        ASSERT_EQ(lines.size(), fresh.size()) << ask.name;
        for (std::size_t i = 0; i < fresh.size(); ++i) {
            ASSERT_EQ(std::memcmp(&lines[i], &fresh[i], sizeof(Segment)), 0) << ask.name << ", line " << i;
        }
    }
}

}  // namespace
