// The angle is reduced to r + q * pi/2 with |r| no more than pi/4, exactly enough for any
// float: the float's 24-bit mantissa times the bits of 2/pi that matter, in integers. sin r
// and cos r then come from their Taylor series in double, within 2^-50 of the exact value,
// which settles the float nearest it unless the value lies within 2^-47 of half way between
// two floats: for about one argument in ten million. Those are worked out again in
// double-double arithmetic (a value carried as the unevaluated sum of two doubles, some 106
// bits), good to about 2^-90, and a float's sine, cosine or tangent lies no nearer than that
// to half way between two floats, so every result is the correctly rounded one.
//
// Every step is an integer operation or a double +, -, * or /, each of which IEEE 754
// rounds one way only. The build keeps the compiler from fusing a product with a sum
// (-ffp-contract=off), which the exact products of the double-double arithmetic rely on.
#include "arena/trig.h"

#include <bit>
#include <cstdint>
#include <limits>

namespace {

// --- Double-double arithmetic --------------------------------------------------------------

// hi + lo, with |lo| no more than half an ulp of hi.
struct Wide {
    double hi;
    double lo;
};

Wide twoSum(double a, double b) {
    const double sum = a + b;
    const double bPart = sum - a;
    const double error = (a - (sum - bPart)) + (b - bPart);
    return {sum, error};
}

// a + b exactly, for |a| at least |b|.
Wide quickTwoSum(double a, double b) {
    const double sum = a + b;
    return {sum, b - (sum - a)};
}

// a split into a high and a low half of at most 26 significant bits each, whose products
// with one another are exact.
void split(double a, double& high, double& low) {
    const double scaled = 134217729.0 * a;  // 2^27 + 1
    high = scaled - (scaled - a);
    low = a - high;
}

// a * b exactly.
Wide twoProduct(double a, double b) {
    const double product = a * b;
    double aHigh, aLow, bHigh, bLow;
    split(a, aHigh, aLow);
    split(b, bHigh, bLow);
    const double error = ((aHigh * bHigh - product) + aHigh * bLow + aLow * bHigh) + aLow * bLow;
    return {product, error};
}

Wide add(Wide a, Wide b) {
    Wide sum = twoSum(a.hi, b.hi);
    const Wide lows = twoSum(a.lo, b.lo);
    sum.lo = sum.lo + lows.hi;
    sum = quickTwoSum(sum.hi, sum.lo);
    sum.lo = sum.lo + lows.lo;
    return quickTwoSum(sum.hi, sum.lo);
}

Wide multiply(Wide a, Wide b) {
    Wide product = twoProduct(a.hi, b.hi);
    product.lo = product.lo + (a.hi * b.lo + a.lo * b.hi);
    return quickTwoSum(product.hi, product.lo);
}

Wide negate(Wide a) { return {-a.hi, -a.lo}; }

Wide divide(Wide a, Wide b) {
    const double first = a.hi / b.hi;
    Wide rest = add(a, negate(multiply(b, Wide{first, 0.0})));
    const double second = rest.hi / b.hi;
    rest = add(rest, negate(multiply(b, Wide{second, 0.0})));
    const double third = rest.hi / b.hi;
    return add(quickTwoSum(first, second), Wide{third, 0.0});
}

// The float nearest hi + lo. Rounding hi alone is the same except when hi lies exactly half
// way between two floats: then lo says which side the value is on.
float nearestFloat(Wide v) {
    const float rounded = static_cast<float>(v.hi);
    const double away = v.hi - static_cast<double>(rounded);
    if (away == 0.0 || v.lo == 0.0 || rounded == 0.0f) return rounded;
    // The float next to `rounded` on the side of hi.
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(rounded);
    const bool outward = (away > 0.0) == (rounded > 0.0f);
    const float neighbour = std::bit_cast<float>(outward ? bits + 1u : bits - 1u);
    const bool halfWay = static_cast<double>(neighbour) - v.hi == away;
    return halfWay && (v.lo > 0.0) == (away > 0.0) ? neighbour : rounded;
}

// --- Series -------------------------------------------------------------------------------

// (-1)^k / (2k + 1)! and (-1)^k / (2k)!, k = 0 …, each the double nearest it and the double
// nearest what that leaves. The first term left out is below 2^-100 of the result for
// |r| <= pi/4.
constexpr Wide kSineTerms[] = {
    {0x1p+0, 0.0},
    {-0x1.5555555555555p-3, -0x1.5555555555555p-57},
    {0x1.1111111111111p-7, 0x1.1111111111111p-63},
    {-0x1.a01a01a01a01ap-13, -0x1.a01a01a01a01ap-73},
    {0x1.71de3a556c734p-19, -0x1.c154f8ddc6c00p-73},
    {-0x1.ae64567f544e4p-26, 0x1.c062e06d1f209p-80},
    {0x1.6124613a86d09p-33, 0x1.f28e0cc748ebep-87},
    {-0x1.ae7f3e733b81fp-41, -0x1.1d8656b0ee8cbp-97},
    {0x1.952c77030ad4ap-49, 0x1.ac981465ddc6cp-103},
    {-0x1.2f49b46814157p-57, -0x1.2650f61dbdcb4p-112},
    {0x1.71b8ef6dcf572p-66, -0x1.d043ae40c4647p-120},
    {-0x1.761b41316381ap-75, 0x1.3423c7d91404fp-130},
    {0x1.3f3ccdd165fa9p-84, -0x1.58ddadf344487p-139},
};
constexpr Wide kCosineTerms[] = {
    {0x1p+0, 0.0},
    {-0x1p-1, 0.0},
    {0x1.5555555555555p-5, 0x1.5555555555555p-59},
    {-0x1.6c16c16c16c17p-10, 0x1.f49f49f49f49fp-65},
    {0x1.a01a01a01a01ap-16, 0x1.a01a01a01a01ap-76},
    {-0x1.27e4fb7789f5cp-22, -0x1.cbbc05b4fa99ap-76},
    {0x1.1eed8eff8d898p-29, -0x1.2aec959e14c06p-83},
    {-0x1.93974a8c07c9dp-37, -0x1.05d6f8a2efd1fp-92},
    {0x1.ae7f3e733b81fp-45, 0x1.1d8656b0ee8cbp-101},
    {-0x1.6827863b97d97p-53, -0x1.eec01221a8b0bp-107},
    {0x1.e542ba4020225p-62, 0x1.ea72b4afe3c2fp-120},
    {-0x1.0ce396db7f853p-70, 0x1.aebcdbd20331cp-124},
    {0x1.f2cf01972f578p-80, -0x1.9ada5fcc1ab14p-135},
    {-0x1.88e85fc6a4e5ap-89, 0x1.71c37ebd16540p-143},
};

template <std::size_t N>
Wide series(const Wide (&terms)[N], Wide square) {
    Wide sum = terms[N - 1];
    for (std::size_t k = N - 1; k-- > 0;) sum = add(multiply(sum, square), terms[k]);
    return sum;
}

Wide sineOf(Wide r) { return multiply(r, series(kSineTerms, multiply(r, r))); }
Wide cosineOf(Wide r) { return series(kCosineTerms, multiply(r, r)); }

// The same series in double, to r^17 and r^18: within 2^-51 of sin r and cos r for a
// remainder rounded to double.
double quickSineOf(double r) {
    const double square = r * r;
    double sum = kSineTerms[8].hi;
    for (int k = 7; k > 0; --k) sum = sum * square + kSineTerms[k].hi;
    return r + r * (square * sum);
}

double quickCosineOf(double r) {
    const double square = r * r;
    double sum = kCosineTerms[9].hi;
    for (int k = 8; k > 0; --k) sum = sum * square + kCosineTerms[k].hi;
    return 1.0 + square * sum;
}

// The float nearest a value that `v` gives to within 2^-50 of itself, when all values within
// 2^-47 of v round to the same float; false when v is too near half way between two floats.
bool settles(double v, float& nearest) {
    const double margin = (v < 0.0 ? -v : v) * 0x1p-47;
    const float below = static_cast<float>(v - margin);
    const float above = static_cast<float>(v + margin);
    nearest = below;
    return std::bit_cast<std::uint32_t>(below) == std::bit_cast<std::uint32_t>(above);
}

// --- Reduction ----------------------------------------------------------------------------

// pi/2 as a double and the double nearest what that leaves.
constexpr Wide kHalfPi = {0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54};

// The bits of 2/pi after the binary point, 32 to a word, behind a word of zeros that stands
// for the bits before it.
constexpr std::uint32_t kTwoOverPi[] = {0x00000000, 0xA2F9836E, 0x4E441529, 0xFC2757D1, 0xF534DDC0, 0xDB629599,
                                        0x3C439041, 0xFE5163AB, 0xDEBBC561, 0xB7246E3A, 0x424DD2E0};

// 32 bits of kTwoOverPi from bit `first` on (bit 0 the top bit of the first word).
std::uint32_t twoOverPiBits(int first) {
    const auto word = static_cast<std::size_t>(first / 32);
    const std::uint64_t pair = (std::uint64_t{kTwoOverPi[word]} << 32) | kTwoOverPi[word + 1];
    return static_cast<std::uint32_t>((pair << (first % 32)) >> 32);
}

// Below this the angle is its own remainder.
constexpr float kReduceFrom = 0.78125f;

struct Reduced {
    Wide remainder;          // no more than pi/4 from zero
    std::uint32_t quarters;  // the angle is remainder + quarters * pi/2, modulo 2 pi
};

// A finite angle of at least kReduceFrom, as a remainder and a number of quarter turns.
Reduced reduce(float magnitude) {
    // magnitude = mantissa * 2^exponent, the mantissa a 24-bit integer.
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(magnitude);
    const int exponent = static_cast<int>(bits >> 23) - 150;
    const std::uint64_t mantissa = (bits & 0x7FFFFFu) | 0x800000u;

    // magnitude * 2/pi counts quarter turns. The bits of 2/pi worth 2^(2 - exponent) or more
    // only add whole turns; 160 bits from there on, times the mantissa, give the count modulo
    // 4 and its fraction to within 2^-133. product holds those 160 bits, lowest word first,
    // the binary point 158 bits up; the fraction is kept to 128 bits.
    const int first = 32 + exponent - 2;
    std::uint32_t product[5];
    std::uint64_t carry = 0;
    for (int k = 0; k < 5; ++k) {
        const std::uint64_t part = mantissa * twoOverPiBits(first + 32 * (4 - k)) + carry;
        product[k] = static_cast<std::uint32_t>(part);
        carry = part >> 32;
    }
    std::uint32_t quarters = product[4] >> 30;
    std::uint64_t high = (std::uint64_t{product[4] & 0x3FFFFFFFu} << 34) | (std::uint64_t{product[3]} << 2) |
                         (product[2] >> 30);
    std::uint64_t low = (std::uint64_t{product[2] & 0x3FFFFFFFu} << 34) | (std::uint64_t{product[1]} << 2) |
                        (product[0] >> 30);

    // A fraction of half a quarter or more counts the next quarter, less what is short of it.
    const bool below = (high >> 63) != 0;
    if (below) {
        ++quarters;
        low = ~low + 1;
        high = ~high + (low == 0 ? 1 : 0);
    }

    // The fraction is (high * 2^64 + low) * 2^-128; its top bit moved to the top of high. A
    // float is never within 2^-40 of a whole number of quarters, so high is not zero.
    const int shift = std::countl_zero(high);
    if (shift > 0) {
        high = (high << shift) | (low >> (64 - shift));
        low <<= shift;
    }
    const double top = static_cast<double>(high >> 11);                                 // 53 bits, exact
    const double next = static_cast<double>(((high & 0x7FFu) << 42) | (low >> 22));     // 53 bits, exact
    const double topScale = std::bit_cast<double>(std::uint64_t(1023 - 53 - shift) << 52);
    const double nextScale = std::bit_cast<double>(std::uint64_t(1023 - 106 - shift) << 52);
    const Wide fraction = quickTwoSum(top * topScale, next * nextScale);
    const Wide remainder = multiply(fraction, kHalfPi);
    return {below ? negate(remainder) : remainder, quarters};
}

bool isFinite(float angle) { return (std::bit_cast<std::uint32_t>(angle) & 0x7F800000u) != 0x7F800000u; }

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The angle as a remainder within about pi/4 and its quarter turns; a negative angle keeps
// its sign in the remainder, or is reduced by its magnitude and reported negative.
struct Split {
    Reduced reduced;
    bool negative;  // sin of the angle is minus that of the reduced one
};

Split splitAngle(float angle) {
    const float magnitude = angle < 0.0f ? -angle : angle;
    if (magnitude < kReduceFrom) return {{{angle, 0.0}, 0}, false};
    return {reduce(magnitude), angle < 0.0f};
}

// sin and cos of the split angle, before the sign.
struct WideSineCosine {
    Wide sine;
    Wide cosine;
};

WideSineCosine turn(Wide sine, Wide cosine, std::uint32_t quarters) {
    switch (quarters & 3u) {
        case 0: return {sine, cosine};
        case 1: return {cosine, negate(sine)};
        case 2: return {negate(sine), negate(cosine)};
        default: return {negate(cosine), sine};
    }
}

WideSineCosine wideSineCosine(float angle) {
    const Split split = splitAngle(angle);
    const Wide r = split.reduced.remainder;
    WideSineCosine result = turn(sineOf(r), cosineOf(r), split.reduced.quarters);
    if (split.negative) result.sine = negate(result.sine);
    return result;
}

// Below this the remainder is worked out in double alone.
constexpr float kQuickReduceBelow = 131072.0f;

// pi/2 in three parts, the first two of 33 bits, so that n times either is exact for n below
// 2^20; what they leave is below 2^-118.
constexpr double kHalfPiFirst = 0x1.921fb544p+0;
constexpr double kHalfPiSecond = 0x1.0b4611a6p-34;
constexpr double kHalfPiThird = 0x1.3198a2e037073p-69;

// The angle as a remainder rounded to double (within 2^-52 of itself) and its quarter turns.
struct QuickSplit {
    double remainder;
    std::uint32_t quarters;
    bool negative;  // sin of the angle is minus that of the reduced one
};

QuickSplit quickSplit(float angle) {
    const float magnitude = angle < 0.0f ? -angle : angle;
    if (magnitude < kReduceFrom) return {angle, 0, false};
    if (!(magnitude < kQuickReduceBelow)) {
        const Reduced reduced = reduce(magnitude);
        return {reduced.remainder.hi, reduced.quarters, angle < 0.0f};
    }
    // The nearest whole number of quarters: adding and taking away 1.5 * 2^52 rounds to an
    // integer. magnitude - n * kHalfPiFirst is exact, the two lying within a factor of two
    // of each other.
    const double x = magnitude;
    const double n = (x * 0x1.45f306dc9c883p-1 + 0x1.8p52) - 0x1.8p52;
    const double first = x - n * kHalfPiFirst;
    const double remainder = (first - n * kHalfPiSecond) - n * kHalfPiThird;
    return {remainder, static_cast<std::uint32_t>(static_cast<std::int32_t>(n)), angle < 0.0f};
}

// sin or cos of the split angle, before the sign: quarters 0 and 2 take the remainder's
// sine for the angle's sine, 1 and 3 its cosine.
double quickTurn(double sine, double cosine, std::uint32_t quarters, bool forSine) {
    switch (quarters & 3u) {
        case 0: return forSine ? sine : cosine;
        case 1: return forSine ? cosine : -sine;
        case 2: return forSine ? -sine : -cosine;
        default: return forSine ? -cosine : sine;
    }
}

}  // namespace

namespace trig {

SineCosine sinCos(float angle) {
    if (!isFinite(angle)) return {kNaN, kNaN};
    if (angle == 0.0f) return {angle, 1.0f};  // keeps the sign of zero, which the sums drop
    const QuickSplit split = quickSplit(angle);
    const double sineR = quickSineOf(split.remainder), cosineR = quickCosineOf(split.remainder);
    const double sine = quickTurn(sineR, cosineR, split.quarters, true);
    SineCosine result;
    if (settles(split.negative ? -sine : sine, result.sine) &&
        settles(quickTurn(sineR, cosineR, split.quarters, false), result.cosine)) {
        return result;
    }
    const WideSineCosine wide = wideSineCosine(angle);
    return {nearestFloat(wide.sine), nearestFloat(wide.cosine)};
}

// Each from the pair: the cosine's series costs a few nanoseconds more than the sine alone.
float sin(float angle) { return sinCos(angle).sine; }

float cos(float angle) { return sinCos(angle).cosine; }

float tan(float angle) {
    if (!isFinite(angle)) return kNaN;
    if (angle == 0.0f) return angle;  // keeps the sign of zero, which the sums drop
    const QuickSplit split = quickSplit(angle);
    const double sineR = quickSineOf(split.remainder), cosineR = quickCosineOf(split.remainder);
    const double sine = quickTurn(sineR, cosineR, split.quarters, true);
    const double cosine = quickTurn(sineR, cosineR, split.quarters, false);
    float result;
    if (settles((split.negative ? -sine : sine) / cosine, result)) return result;
    const WideSineCosine wide = wideSineCosine(angle);
    return nearestFloat(divide(wide.sine, wide.cosine));
}

}  // namespace trig
