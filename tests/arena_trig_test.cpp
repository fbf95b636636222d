// Sine, cosine and tangent of a float: the float nearest the exact value, checked against
// the C library's long double functions over the arguments the plugin passes (every rotator
// half-angle, the marker's bob over hours of frames, the circles' half-angles, fields of
// view), over floats spread across the whole range, at the arguments hardest to round and at
// a few values known exactly.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "arena/hexagon.h"
#include "arena/trig.h"
#include "shot/time_points.h"

namespace {

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Half a rotator unit in radians, the float rotatorToQuat multiplies a unit count by.
const float kHalfAnglePerUnit = std::bit_cast<float>(std::uint32_t{0x38490FDEu});

// The float nearest `exact`, or nothing when `exact` (which long double gives to about
// 2^-63 of itself) lies too near half way between two floats to tell which.
std::optional<float> nearestFloat(long double exact) {
    const float rounded = static_cast<float>(exact);
    if (static_cast<long double>(rounded) == exact || std::isinf(rounded)) return rounded;
    const float other = std::nextafter(rounded, exact > rounded ? std::numeric_limits<float>::infinity()
                                                                : -std::numeric_limits<float>::infinity());
    const long double halfWay = (static_cast<long double>(rounded) + other) / 2;
    if (std::fabs(exact - halfWay) <= std::fabs(exact) * 0x1p-58L) return std::nullopt;
    return rounded;
}

struct Function {
    const char* name;
    float (*computed)(float);
    long double (*exact)(long double);
};

const Function kFunctions[] = {
    {"sin", [](float a) { return trig::sin(a); }, [](long double a) { return sinl(a); }},
    {"cos", [](float a) { return trig::cos(a); }, [](long double a) { return cosl(a); }},
    {"tan", [](float a) { return trig::tan(a); }, [](long double a) { return tanl(a); }},
    {"sinCos.sine", [](float a) { return trig::sinCos(a).sine; }, [](long double a) { return sinl(a); }},
    {"sinCos.cosine", [](float a) { return trig::sinCos(a).cosine; }, [](long double a) { return cosl(a); }},
};

struct Sweep {
    std::string name;
    std::vector<float> angles;
};

// Every rotator component's half-angle, for unit counts of +-2^20 (the game's rotations lie
// within +-2^16, wound a few times over).
Sweep rotatorHalfAngles() {
    Sweep sweep{"rotator half-angles", {}};
    for (int units = -(1 << 20); units <= (1 << 20); ++units) {
        sweep.angles.push_back(static_cast<float>(units) * kHalfAnglePerUnit);
    }
    return sweep;
}

// The marker's bob, sin(4 * age): a frame every 1/60 s for ten hours, and at nanosecond
// counts that are not a whole number of frames.
Sweep bobArguments() {
    Sweep sweep{"bob", {}};
    constexpr std::int64_t kFrame = 16666667;
    for (std::int64_t at = 0; at <= 36000 * 60 * kFrame; at += kFrame) {
        sweep.angles.push_back(veltrane::ageSeconds(0, at) * 4.0f);
    }
    for (std::int64_t at = 1; at < 1000000000000; at = at * 3 + 7) sweep.angles.push_back(veltrane::ageSeconds(0, at) * 4.0f);
    return sweep;
}

// Half the angles of the circles' and cones' points, (2 pi / steps) * i / 2.
Sweep circleHalfAngles() {
    Sweep sweep{"circle half-angles", {}};
    for (int steps = 1; steps <= 512; ++steps) {
        const float step = 6.283185f / static_cast<float>(steps);
        for (int i = 0; i < steps; ++i) sweep.angles.push_back(step * static_cast<float>(i) / 2.0f);
    }
    return sweep;
}

// Half a field of view in radians, 0.01 to 179.99 degrees in hundredths, and the neighbour
// probes' directions.
Sweep viewsAndProbes() {
    Sweep sweep{"fields of view and probe directions", {}};
    for (int hundredths = 1; hundredths < 18000; ++hundredths) {
        sweep.angles.push_back(static_cast<float>(hundredths) / 100.0f * 0.5f * 0.017453292f);
    }
    for (float angle : kNeighbourAngles) sweep.angles.push_back(angle);
    return sweep;
}

// Floats of either sign over the whole range, a bit pattern in every 1021, down to the
// subnormals and up to the largest.
Sweep wholeRange() {
    Sweep sweep{"whole range", {}};
    for (std::uint32_t pattern = 1; pattern < 0x7F800000u; pattern += 1021) {
        const float angle = std::bit_cast<float>(pattern);
        sweep.angles.push_back(angle);
        sweep.angles.push_back(-angle);
    }
    return sweep;
}

// Arguments whose sine, cosine or tangent lies within 2^-47 of half way between two floats,
// four of the smallest, of the moderate and of the largest for each of the three, with either
// sign: those a double result alone cannot round, found by trying every float.
Sweep hardestToRound() {
    static constexpr std::uint32_t kPatterns[] = {
        // sin
        0x39E89768u, 0x3A852018u, 0x3CA025C6u, 0x3EF3830Fu, 0x3F86B3D2u, 0x4376B478u, 0x45C6116Du, 0x47B6F08Fu,
        0x494977CBu, 0x5B895DB8u, 0x6D734599u, 0x7F58CAD9u,
        // cos
        0x397FFFFFu, 0x3AE8F6ABu, 0x3D58A0EAu, 0x3F22061Du, 0x3F8626A5u, 0x427B1B9Eu, 0x45DBA3CCu, 0x47D7C67Eu,
        0x4847462Bu, 0x5A8C921Bu, 0x6F611333u, 0x7F55CDD2u,
        // tan
        0x39B89BA2u, 0x3ACA1F9Au, 0x3D7F15C0u, 0x3F3C4790u, 0x4017205Bu, 0x43204C3Cu, 0x451E0885u, 0x47DDF93Bu,
        0x48235E85u, 0x594F900Cu, 0x670D6012u, 0x7EC751ADu};
    Sweep sweep{"hardest to round", {}};
    for (const std::uint32_t pattern : kPatterns) {
        sweep.angles.push_back(std::bit_cast<float>(pattern));
        sweep.angles.push_back(-std::bit_cast<float>(pattern));
    }
    return sweep;
}

class TrigSweep : public testing::TestWithParam<Sweep (*)()> {};

}  // namespace

TEST_P(TrigSweep, IsTheNearestFloatToTheExactValue) {
    const Sweep sweep = GetParam()();
    ASSERT_GE(sweep.angles.size(), 72u);
    for (const Function& function : kFunctions) {
        std::size_t wrong = 0;
        std::size_t undecided = 0;
        std::string first;
        for (const float angle : sweep.angles) {
            const std::optional<float> expected = nearestFloat(function.exact(angle));
            if (!expected) {
                ++undecided;
                continue;
            }
            const float computed = function.computed(angle);
            if (bits(computed) != bits(*expected)) {
                if (wrong++ == 0) {
                    first = std::string(function.name) + "(" + std::to_string(angle) + ") bits " +
                            std::to_string(bits(computed)) + ", nearest " + std::to_string(bits(*expected));
                }
            }
        }
        EXPECT_EQ(wrong, 0u) << sweep.name << ": " << first;
        // Long double can tell nearly every case; a sweep it could not judge would prove nothing.
        EXPECT_LE(undecided, sweep.angles.size() / 100000) << sweep.name << ", " << function.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Arguments, TrigSweep,
                         testing::Values(&rotatorHalfAngles, &bobArguments, &circleHalfAngles, &viewsAndProbes,
                                         &wholeRange, &hardestToRound));

TEST(Trig, GivesKnownValuesExactly) {
    struct Case {
        float angle;
        float sine;
        float cosine;
        float tangent;
    };
    // A quarter turn of half-angle, 32768 rotator units, is 0x1.921fbcp+0: 1.2850e-7 past
    // pi/2, so its cosine is -1.2850e-7 and its sine the float below 1 by less than half of
    // 2^-24, which is 1.
    const auto units = [](int count) { return static_cast<float>(count) * kHalfAnglePerUnit; };
    const Case cases[] = {
        {0.0f, 0.0f, 1.0f, 0.0f},
        {-0.0f, -0.0f, 1.0f, -0.0f},
        {0x1p-149f, 0x1p-149f, 1.0f, 0x1p-149f},
        {units(16384), 0x1.6a09ecp-1f, 0x1.6a09e2p-1f, 0x1.000006p+0f},
        {units(32768), 1.0f, -0x1.aeef4cp-22f, -0x1.30284cp+21f},
        {units(-32768), -1.0f, -0x1.aeef4cp-22f, 0x1.30284cp+21f},
        {units(65536), -0x1.aeef4cp-21f, -1.0f, 0x1.aeef4cp-21f},
        {units(-65536), 0x1.aeef4cp-21f, -1.0f, -0x1.aeef4cp-21f},
        {units(98304), -1.0f, 0x1.033378p-20f, -0x1.f9ad4cp+19f},
        {units(131072), 0x1.aeef4cp-20f, 1.0f, 0x1.aeef4cp-20f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        EXPECT_EQ(bits(trig::sin(c.angle)), bits(c.sine));
        EXPECT_EQ(bits(trig::cos(c.angle)), bits(c.cosine));
        EXPECT_EQ(bits(trig::tan(c.angle)), bits(c.tangent));
        EXPECT_EQ(bits(trig::sinCos(c.angle).sine), bits(c.sine));
        EXPECT_EQ(bits(trig::sinCos(c.angle).cosine), bits(c.cosine));
    }

    for (const float special : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_TRUE(std::isnan(trig::sin(special)));
        EXPECT_TRUE(std::isnan(trig::cos(special)));
        EXPECT_TRUE(std::isnan(trig::tan(special)));
        EXPECT_TRUE(std::isnan(trig::sinCos(special).sine));
        EXPECT_TRUE(std::isnan(trig::sinCos(special).cosine));
    }
}
