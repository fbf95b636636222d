// The angle is reduced to r + q * pi/2 with |r| no more than about pi/4, exactly enough for
// any float: the float's 24-bit mantissa times the bits of 2/pi that matter, in integers.
// sin r and cos r then come from their Taylor series in double-double arithmetic (a value
// carried as the unevaluated sum of two doubles, some 106 bits), good to about 2^-90 of the
// result, and are rounded once to float. A float's sine or cosine lies no closer than that
// to a point half way between two floats, so the rounding is the correct one.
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

}  // namespace

namespace trig {

SineCosine sinCos(float angle) {
    if (!isFinite(angle)) return {kNaN, kNaN};
    if (angle == 0.0f) return {angle, 1.0f};  // keeps the sign of zero, which the sums drop
    const WideSineCosine wide = wideSineCosine(angle);
    return {nearestFloat(wide.sine), nearestFloat(wide.cosine)};
}

float sin(float angle) {
    if (!isFinite(angle)) return kNaN;
    if (angle == 0.0f) return angle;  // keeps the sign of zero, which the sums drop
    const Split split = splitAngle(angle);
    const Wide r = split.reduced.remainder;
    const bool odd = (split.reduced.quarters & 1u) != 0;
    Wide sine = odd ? cosineOf(r) : sineOf(r);
    if (((split.reduced.quarters & 2u) != 0) != split.negative) sine = negate(sine);
    return nearestFloat(sine);
}

float cos(float angle) {
    if (!isFinite(angle)) return kNaN;
    const Split split = splitAngle(angle);
    const Wide r = split.reduced.remainder;
    const std::uint32_t quarters = split.reduced.quarters & 3u;
    const Wide cosine = quarters % 2 == 0 ? cosineOf(r) : sineOf(r);
    return nearestFloat(quarters == 1 || quarters == 2 ? negate(cosine) : cosine);
}

float tan(float angle) {
    if (!isFinite(angle)) return kNaN;
    if (angle == 0.0f) return angle;  // keeps the sign of zero, which the sums drop
    const WideSineCosine wide = wideSineCosine(angle);
    return nearestFloat(divide(wide.sine, wide.cosine));
}

}  // namespace trig
