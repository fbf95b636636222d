#include "overlay/clip_line.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "overlay/lanes.h"

namespace {

constexpr float kDegreesToRadians = 0.017453292f;

// A crossing is computed, so it may land a hair outside the very plane it lies on, or
// outside a neighbour at an edge; it passes the view test when it is within a unit.
constexpr float kCrossingTolerance = 1.0f;

// Corner numbers (a, b, c) of each plane, in plane order: top, bottom, left, right, near,
// far. The winding makes every normal point into the view.
constexpr int kPlaneCorners[6][3] = {{0, 1, 4}, {2, 3, 6}, {0, 4, 3}, {5, 1, 6}, {4, 5, 7}, {1, 0, 2}};

constexpr Vector kNoPoint{std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::quiet_NaN()};

Vector normalOf(const FrustumPlane& plane) { return {plane.X, plane.Y, plane.Z}; }

// The horizontal part of the plane's unit normal, given the normal's length.
double horizontalPart(const FrustumPlane& plane, float normalLength) {
    return std::sqrt(double(plane.X) * plane.X + double(plane.Y) * plane.Y) / double(normalLength);
}

// What the crossing search needs of a segment, worked out once per segment rather than
// once per plane and test.
struct SegmentShape {
    Vector span;       // end - start
    Vector direction;  // span normalised (NaN for a zero-length segment)
    float length;
};

SegmentShape shapeOf(const WorldLine& line) {
    const Vector span = line.end - line.start;
    // normalise(span), sharing the one length it needs.
    const float length = vectorLength(span);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Vector direction = length == 0.0f ? Vector{nan, nan, nan} : span / length;
    return {span, direction, length};
}

bool crossesAlong(Vector unitNormal, const SegmentShape& shape) {
    // A zero-length segment or a zero normal normalises to NaN, which crosses nothing.
    const float along = dotProduct(unitNormal, shape.direction);
    return std::fabs(along) > 0.0f;
}

bool crosses(const FrustumPlane& plane, const SegmentShape& shape) {
    return crossesAlong(normalise(normalOf(plane)), shape);
}

Vector intersection(const FrustumPlane& plane, const WorldLine& line, const SegmentShape& shape) {
    const Vector normal = normalOf(plane);
    const float along = dotProduct(normal, shape.direction);
    if (!(std::fabs(along) > 0.0f)) return kNoPoint;
    return line.start - shape.direction * (dotProduct(normal, line.start) + plane.W) / along;
}

float parameter(const WorldLine& line, const SegmentShape& shape, Vector point) {
    const float lengthSquared = shape.length * shape.length;
    if (lengthSquared == 0.0f) return std::numeric_limits<float>::quiet_NaN();
    return dotProduct(point - line.start, shape.span) / lengthSquared;
}

bool onSegment(const WorldLine& line, const SegmentShape& shape, Vector point) {
    // The start itself has no direction from the start; its NaN passes this test and the
    // parameter decides.
    const Vector towardStart = normalise(line.start - point);
    if (vectorLength(crossProduct(shape.direction, towardStart)) > 0.001f) return false;
    const float t = parameter(line, shape, point);
    return 0.0f <= t && t <= 1.0f;
}

// Writes the four corners of the rectangle about `centre`: top-left, top-right,
// bottom-right, bottom-left.
void writeFace(Vector centre, Vector up, Vector right, float halfWidth, float halfHeight, Vector* out) {
    out[0] = centre + up * halfHeight - right * halfWidth;
    out[1] = centre + up * halfHeight + right * halfWidth;
    out[2] = centre - up * halfHeight + right * halfWidth;
    out[3] = centre - up * halfHeight - right * halfWidth;
}

}  // namespace

ViewFrustum buildViewFrustum(CanvasWrapper& canvas, Quat rotation, Vector location, float fovDegrees,
                             float nearDistance, float farDistance) {
    const int width = canvas.GetSize().X;
    const int height = canvas.GetSize().Y;
    // A canvas without area has no aspect; the all-zero planes keep everything out of view.
    if (width <= 0 || height <= 0) return ViewFrustum{};

    const Vector forward = normalise(rotateVector({1.0f, 0.0f, 0.0f}, rotation));
    const Vector right = normalise(rotateVector({0.0f, 1.0f, 0.0f}, rotation));
    const Vector up = normalise(rotateVector({0.0f, 0.0f, 1.0f}, rotation));

    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    // The field of view is the horizontal angle; the height follows from the aspect.
    const float spread = std::tan(fovDegrees * 0.5f * kDegreesToRadians);
    const auto halfWidth = [spread](float distance) { return (2.0f * spread * distance) * 0.5f; };
    const auto halfHeight = [spread, aspect](float distance) { return ((2.0f * spread * distance) / aspect) * 0.5f; };

    ViewFrustum frustum{};
    writeFace(location + forward * farDistance, up, right, halfWidth(farDistance), halfHeight(farDistance),
              &frustum.corners[0]);
    writeFace(location + forward * nearDistance, up, right, halfWidth(nearDistance), halfHeight(nearDistance),
              &frustum.corners[4]);
    for (int i = 0; i < 6; ++i) {
        const int* c = kPlaneCorners[i];
        frustum.planes[i] = planeFromPoints(frustum.corners[c[0]], frustum.corners[c[1]], frustum.corners[c[2]]);
        frustum.normalLengths[i] = vectorLength(normalOf(frustum.planes[i]));
        frustum.unitNormals[i] = normalise(normalOf(frustum.planes[i]));
        frustum.horizontalParts[i] = horizontalPart(frustum.planes[i], frustum.normalLengths[i]);
    }
    frustum.planeFactsKnown = true;
    return frustum;
}

FrustumPlane planeFromPoints(Vector a, Vector b, Vector c) {
    const Vector normal = normalise(crossProduct(a - b, c - b));
    return {normal.X, normal.Y, normal.Z, -dotProduct(normal, b)};
}

namespace {

Vector unitNormalOf(const ViewFrustum& frustum, std::size_t i) {
    return frustum.planeFactsKnown ? frustum.unitNormals[i] : normalise(normalOf(frustum.planes[i]));
}

float normalLengthOf(const ViewFrustum& frustum, std::size_t i) {
    const float known = frustum.normalLengths[i];
    return known >= 0.0f ? known : vectorLength(normalOf(frustum.planes[i]));
}

// The signed distance of the point from the plane, divided by the normal's length so that a
// normal not of unit length still gives a true distance. Most planes' normals measure exactly
// 1, and dividing by 1 changes nothing, so that division is skipped.
float distanceTo(const FrustumPlane& plane, float normalLength, Vector point) {
    const float along = dotProduct(normalOf(plane), point);
    return (normalLength == 1.0f ? along : along / normalLength) + plane.W;
}

// isPointInView over the planes of `planes` (bit i for plane i) only.
bool inViewOf(const ViewFrustum& frustum, Vector point, float tolerance, std::uint8_t planes) {
    for (std::size_t i = 0; i < frustum.planes.size(); ++i) {
        if (!(planes & (1u << i))) continue;
        const FrustumPlane& plane = frustum.planes[i];
        // The distance is divided by the normal's length, so a plane whose normal is not of
        // unit length still gives a true distance.
        const float normalLength = normalLengthOf(frustum, i);
        if (!(normalLength > 0.0f)) return false;
        const float distance = distanceTo(plane, normalLength, point) + tolerance;
        // Written so that a NaN distance (a NaN or infinite point) counts as outside.
        if (!(distance > 0.0f)) return false;
    }
    return true;
}

// The crossing search's view of a segment in any direction: the general formulas.
struct AnySegment {
    const WorldLine& line;
    SegmentShape shape;

    bool crosses(const ViewFrustum& frustum, std::size_t i) const { return crossesAlong(unitNormalOf(frustum, i), shape); }
    Vector crossing(const FrustumPlane& plane) const { return intersection(plane, line, shape); }
    bool holds(Vector point) const { return onSegment(line, shape, point); }
};

// A segment that runs along +X, as every hatch line of a tile does. Its direction is exactly
// (1, +0, +0), so the general formulas keep only the terms that are not multiplied by a zero
// of the direction; every answer is bit for bit theirs.
struct SegmentAlongX {
    const WorldLine& line;
    float length;  // the span's X, which its measured length equals

    static std::optional<SegmentAlongX> of(const WorldLine& line) {
        const Vector span = line.end - line.start;
        // A +0 span in Y and Z also means both ends are finite there.
        const bool flat = span.Y == 0.0f && !std::signbit(span.Y) && span.Z == 0.0f && !std::signbit(span.Z);
        // The measured length is sqrt(X * X + 0 + 0), and the square root of a float's rounded
        // square is the float itself wherever the square neither overflows nor leaves the
        // normal range: so the length is X, and X / length is exactly 1.
        if (!flat || !(span.X >= kExactSquareLow && span.X <= kExactSquareHigh)) return std::nullopt;
        return SegmentAlongX{line, span.X};
    }

    bool crosses(const ViewFrustum& frustum, std::size_t i) const {
        const Vector u = unitNormalOf(frustum, i);
        // u · (1, 0, 0), its zero products kept: a NaN in Y or Z still makes the answer NaN.
        return std::fabs(u.X + u.Y * 0.0f + u.Z * 0.0f) > 0.0f;
    }

    Vector crossing(const FrustumPlane& plane) const {
        const float along = plane.X + plane.Y * 0.0f + plane.Z * 0.0f;
        if (!(std::fabs(along) > 0.0f)) return kNoPoint;
        const float s = dotProduct(normalOf(plane), line.start) + plane.W;
        // (0 * s) / along, without a division: a zero signed by the two signs, NaN for an
        // infinite or NaN s.
        const float zero = std::isfinite(s) ? (std::signbit(s) != std::signbit(along) ? -0.0f : 0.0f)
                                            : std::numeric_limits<float>::quiet_NaN();
        return {line.start.X - s / along, line.start.Y - zero, line.start.Z - zero};
    }

    // On the line it always is: the offset from the start is a zero in Y and Z (or NaN),
    // whose product with the direction measures no farther off than 0.001. Between the ends
    // is the parameter's test, its zero terms kept.
    bool holds(Vector point) const {
        const float lengthSquared = length * length;
        if (lengthSquared == 0.0f) return false;
        const Vector offset = point - line.start;
        const float t = (offset.X * length + offset.Y * 0.0f + offset.Z * 0.0f) / lengthSquared;
        return 0.0f <= t && t <= 1.0f;
    }
};

// Counts a valid crossing among the first ones found, unless it repeats the first; true once
// `wanted` are found. A crossing at an edge of the view lies on two planes within the
// tolerance and is found twice; counted once, so that the second crossing is the real exit.
bool takeCrossing(Vector crossing, int wanted, int& found, Vector (&crossings)[2]) {
    if (found == 1 && vectorLength(crossing - crossings[0]) <= kCrossingTolerance) return false;
    crossings[found] = crossing;
    return ++found == wanted;
}

// The first `wanted` crossings in plane order that lie on the segment and in view within
// the crossing tolerance, over the planes in `tested` only (a plane the segment lies well
// inside is crossed, if at all, off the segment). Returns how many were found.
template <class Shape>
int findCrossings(const Shape& segment, const ViewFrustum& frustum, std::uint8_t tested, int wanted,
                  Vector (&crossings)[2]) {
    int found = 0;
    for (std::size_t i = 0; i < frustum.planes.size(); ++i) {
        if (!(tested & (1u << i))) continue;
        if (!segment.crosses(frustum, i)) continue;
        const Vector crossing = segment.crossing(frustum.planes[i]);
        if (!inViewOf(frustum, crossing, kCrossingTolerance, tested) || !segment.holds(crossing)) continue;
        if (takeCrossing(crossing, wanted, found, crossings)) break;
    }
    return found;
}

}  // namespace

bool isPointInView(const ViewFrustum& frustum, Vector point, float tolerance) {
    return inViewOf(frustum, point, tolerance, kTestEveryPlane.planes);
}

std::optional<WorldLine> clipToView(const WorldLine& line, const ViewFrustum& frustum) {
    return clipToView(line, frustum, kTestEveryPlane);
}

namespace {

// Where a segment's ends stand against the planes tested: both inside them, beyond one of
// them so far that no crossing could pass, or across the view's edge.
enum class EndsVerdict : std::uint8_t { Inside, Beyond, Across };
struct Ends {
    EndsVerdict verdict;
    bool startIn;
    bool endIn;
};

// Both ends against each plane, as isPointInView tests them. A segment whose ends both lie
// beyond one plane by more than the crossing tolerance has no crossing that could pass it
// either: a crossing on the segment is no farther out than the farther end, give or take
// the on-segment test's slack (0.001 of the length) and the float error of the test (a few
// ulps of the magnitudes, well under 1e-5 of them).
// The distance beyond which both ends must lie, for a segment whose L1 length is `spanL1`
// and whose farther end has the L1 magnitude `fartherL1`, against a plane with `absW`. Written
// once for a float and for four lanes of them, so that both give the same bits.
template <class F>
F beyondLimitOf(F spanL1, F fartherL1, float absW) {
    return -(kCrossingTolerance + 0.001f * spanL1 + 1e-5f * (absW + fartherL1) + 0.01f);
}

inline Ends testEnds(const WorldLine& line, const ViewFrustum& frustum, std::uint8_t tested) {
    const auto beyondLimit = [&line](const FrustumPlane& plane) {
        const Vector span = line.end - line.start;
        const float spanL1 = std::fabs(span.X) + std::fabs(span.Y) + std::fabs(span.Z);
        const float startL1 = std::fabs(line.start.X) + std::fabs(line.start.Y) + std::fabs(line.start.Z);
        const float endL1 = std::fabs(line.end.X) + std::fabs(line.end.Y) + std::fabs(line.end.Z);
        return beyondLimitOf(spanL1, std::max(startL1, endL1), std::fabs(plane.W));
    };
    bool startIn = true;
    bool endIn = true;
    for (std::size_t i = 0; i < frustum.planes.size(); ++i) {
        if (!(tested & (1u << i))) continue;
        const FrustumPlane& plane = frustum.planes[i];
        const float normalLength = normalLengthOf(frustum, i);
        // Nothing is in view of a plane without a normal, not even a crossing.
        if (!(normalLength > 0.0f)) return {EndsVerdict::Beyond, false, false};
        const float startDistance = distanceTo(plane, normalLength, line.start);
        const float endDistance = distanceTo(plane, normalLength, line.end);
        startIn = startIn && startDistance > 0.0f;
        endIn = endIn && endDistance > 0.0f;
        if (startDistance < -kCrossingTolerance && endDistance < -kCrossingTolerance) {
            const float beyond = beyondLimit(plane);
            if (startDistance < beyond && endDistance < beyond) return {EndsVerdict::Beyond, false, false};
        }
    }
    return {startIn && endIn ? EndsVerdict::Inside : EndsVerdict::Across, startIn, endIn};
}

// Only the first valid crossings in plane order are ever used: one when an end is inside,
// two when both are outside.
int crossingsWanted(Ends ends) { return (ends.startIn || ends.endIn) ? 1 : 2; }

// Cuts `clipped`, which holds a segment across the view's edge, to its part in view, given
// the first crossings found; false when nothing of it is in view. Only the ends that move
// are written.
bool cutToCrossings(WorldLine& clipped, Ends ends, int found, const Vector (&crossings)[2]) {
    // No crossing, or a single one with both ends outside: the segment misses the view or
    // only grazes it.
    if (found < crossingsWanted(ends)) return false;
    if (ends.startIn) {
        clipped.end = crossings[0];
    } else if (ends.endIn) {
        clipped.start = crossings[0];
    } else {
        // Each end takes the nearer crossing; the second one wins a tie.
        const Vector a = crossings[0];
        const Vector b = crossings[1];
        const Vector start = clipped.start;
        const Vector end = clipped.end;
        clipped.start = vectorLength(a - start) < vectorLength(b - start) ? a : b;
        clipped.end = vectorLength(a - end) < vectorLength(b - end) ? a : b;
    }
    return true;
}

// The part in view of a segment across the view's edge, from its crossings with the planes
// tested, written into `clipped`; false when nothing of it is in view. The search stops as
// soon as it has the crossings it will use.
bool clipAcross(const WorldLine& line, const ViewFrustum& frustum, std::uint8_t tested, Ends ends, WorldLine& clipped) {
    const int wanted = crossingsWanted(ends);
    Vector crossings[2];
    const std::optional<SegmentAlongX> alongX = SegmentAlongX::of(line);
    const int found = alongX ? findCrossings(*alongX, frustum, tested, wanted, crossings)
                             : findCrossings(AnySegment{line, shapeOf(line)}, frustum, tested, wanted, crossings);
    clipped = line;
    return cutToCrossings(clipped, ends, found, crossings);
}

// A tested plane as the clipping of four segments at a time reads it, worked out once for a
// figure's segments rather than once for every four of them.
struct PlaneLanes {
    Lanes x, y, z, w;  // the plane's coefficients, in every lane
    float normalLength;
    float absW;
    // SegmentAlongX::crossing's `along`, and whether the plane has a crossing with a segment
    // along X at all (SegmentAlongX::crosses, and `along` not zero).
    float alongX;
    bool crossedAlongX;
};

// The planes of `tested`, in plane order, each with a normal.
struct TestedPlanes {
    std::array<PlaneLanes, 6> planes;
    std::size_t count = 0;
};

TestedPlanes testedPlanesOf(const ViewFrustum& frustum, std::uint8_t tested) {
    TestedPlanes out;
    for (std::size_t i = 0; i < frustum.planes.size(); ++i) {
        if (!(tested & (1u << i))) continue;
        const FrustumPlane& plane = frustum.planes[i];
        const Vector u = unitNormalOf(frustum, i);
        const float along = plane.X + plane.Y * 0.0f + plane.Z * 0.0f;
        out.planes[out.count++] = {everyLane(plane.X),
                                   everyLane(plane.Y),
                                   everyLane(plane.Z),
                                   everyLane(plane.W),
                                   normalLengthOf(frustum, i),
                                   std::fabs(plane.W),
                                   along,
                                   std::fabs(u.X + u.Y * 0.0f + u.Z * 0.0f) > 0.0f && std::fabs(along) > 0.0f};
    }
    return out;
}

// distanceTo, lane by lane.
Lanes distanceTo(const PlaneLanes& plane, Lanes x, Lanes y, Lanes z) {
    const Lanes along = plane.x * x + plane.y * y + plane.z * z;
    return (plane.normalLength == 1.0f ? along : along / plane.normalLength) + plane.w;
}

// Up to four segments, their ends lane by lane (a missing segment repeats the last one).
struct SegmentLanes {
    Lanes startX, startY, startZ, endX, endY, endZ;
};

SegmentLanes segmentLanes(std::span<const Segment> segments) {
    const std::size_t count = segments.size();
    // Put together in registers: lanes written one by one into memory and read back whole
    // would wait for every write to settle.
    const Segment& a = segments[0];
    const Segment& b = segments[count > 1 ? 1 : count - 1];
    const Segment& c = segments[count > 2 ? 2 : count - 1];
    const Segment& d = segments[count > 3 ? 3 : count - 1];
    return {Lanes{a.start.X, b.start.X, c.start.X, d.start.X}, Lanes{a.start.Y, b.start.Y, c.start.Y, d.start.Y},
            Lanes{a.start.Z, b.start.Z, c.start.Z, d.start.Z}, Lanes{a.end.X, b.end.X, c.end.X, d.end.X},
            Lanes{a.end.Y, b.end.Y, c.end.Y, d.end.Y},         Lanes{a.end.Z, b.end.Z, c.end.Z, d.end.Z}};
}

// clipWorldLines for up to four segments that all run along +X (SegmentAlongX), four at once:
// testEnds for each, then for those across an edge every tested plane's crossing, its view
// test and its on-segment test, which findCrossings works out plane by plane. The crossings
// are then taken in plane order exactly as findCrossings takes them. Every tested plane has
// a normal. False, with nothing kept, when a segment does not run along +X.
bool clipFourAlongX(std::span<const Segment> segments, float thickness, const TestedPlanes& tested,
                    std::vector<WorldLine>& visible) {
    const std::size_t count = segments.size();
    const SegmentLanes s = segmentLanes(segments);
    const Lanes spanX = s.endX - s.startX;
    const Lanes spanY = s.endY - s.startY;
    const Lanes spanZ = s.endZ - s.startZ;
    // SegmentAlongX::of: +0 spans in Y and Z (all bits clear), X within the exact range.
    const LaneMask alongX =
        (bitsOf(spanY) == 0) & (bitsOf(spanZ) == 0) & (spanX >= kExactSquareLow) & (spanX <= kExactSquareHigh);
    if (laneBits(alongX) != 0xFu) return false;

    // testEnds.
    const Lanes spanL1 = absOf(spanX) + absOf(spanY) + absOf(spanZ);
    const Lanes startL1 = absOf(s.startX) + absOf(s.startY) + absOf(s.startZ);
    const Lanes endL1 = absOf(s.endX) + absOf(s.endY) + absOf(s.endZ);
    const Lanes farther = pick(startL1 < endL1, endL1, startL1);  // std::max(startL1, endL1)
    LaneMask startIn{-1, -1, -1, -1};
    LaneMask endIn = startIn;
    LaneMask beyond{};
    for (std::size_t i = 0; i < tested.count; ++i) {
        const PlaneLanes& plane = tested.planes[i];
        const Lanes startDistance = distanceTo(plane, s.startX, s.startY, s.startZ);
        const Lanes endDistance = distanceTo(plane, s.endX, s.endY, s.endZ);
        startIn &= startDistance > 0.0f;
        endIn &= endDistance > 0.0f;
        const Lanes limit = beyondLimitOf(spanL1, farther, plane.absW);
        beyond |= (startDistance < -kCrossingTolerance) & (endDistance < -kCrossingTolerance) &
                  (startDistance < limit) & (endDistance < limit);
    }
    const unsigned present = (1u << count) - 1u;
    const unsigned beyondBits = laneBits(beyond);
    const unsigned startInBits = laneBits(startIn);
    const unsigned endInBits = laneBits(endIn);
    const unsigned acrossBits = present & ~beyondBits & ~(startInBits & endInBits);
    const unsigned bothOutBits = acrossBits & ~startInBits & ~endInBits;

    // findCrossings' tests of each tested plane's crossing, for the segments across an edge,
    // and the first crossing in plane order to pass them. Once every segment with an end in
    // view has its crossing, and none has both ends out, later planes change nothing.
    Lanes crossX[6], crossY[6], crossZ[6];
    unsigned valid[6] = {};
    Lanes firstX = s.startX, firstY = s.startY, firstZ = s.startZ;
    LaneMask found{};
    if (acrossBits != 0) {
        const Lanes lengthSquared = spanX * spanX;
        for (std::size_t i = 0; i < tested.count; ++i) {
            const PlaneLanes& plane = tested.planes[i];
            // SegmentAlongX::crossing; a plane it does not cross, or crosses at no point, has
            // no crossing in view.
            if (!plane.crossedAlongX) continue;
            const float along = plane.alongX;
            const Lanes sDistance = plane.x * s.startX + plane.y * s.startY + plane.z * s.startZ + plane.w;
            const LaneMask finite = (sDistance - sDistance) == 0.0f;
            const LaneMask signs = (bitsOf(sDistance) ^ std::bit_cast<std::int32_t>(along)) &
                                   std::numeric_limits<std::int32_t>::min();
            const Lanes zero = lanesOf((signs & finite) | (std::bit_cast<std::int32_t>(kNoPoint.X) & ~finite));
            const Lanes x = s.startX - sDistance / along;
            const Lanes y = s.startY - zero;
            const Lanes z = s.startZ - zero;
            // inViewOf with the crossing tolerance.
            LaneMask inView = alongX;
            for (std::size_t j = 0; j < tested.count; ++j) {
                inView &= distanceTo(tested.planes[j], x, y, z) + kCrossingTolerance > 0.0f;
            }
            // SegmentAlongX::holds.
            const Lanes t = ((x - s.startX) * spanX + (y - s.startY) * 0.0f + (z - s.startZ) * 0.0f) / lengthSquared;
            const LaneMask passes = inView & (lengthSquared != 0.0f) & (0.0f <= t) & (t <= 1.0f);
            const LaneMask first = passes & ~found;
            firstX = pick(first, x, firstX);
            firstY = pick(first, y, firstY);
            firstZ = pick(first, z, firstZ);
            found |= passes;
            valid[i] = laneBits(passes);
            crossX[i] = x;
            crossY[i] = y;
            crossZ[i] = z;
            if (bothOutBits == 0 && (laneBits(found) & acrossBits) == acrossBits) break;
        }
    }

    // A segment with one end in view keeps that end and takes the first crossing for the
    // other; one in view throughout is kept as it is.
    const LaneMask across = ~beyond & ~(startIn & endIn);
    const LaneMask moveStart = across & ~startIn;
    const LaneMask moveEnd = across & startIn;
    const unsigned keptBits = present & laneBits(~beyond & (~across | found));
    const Lanes keptStart[3] = {pick(moveStart, firstX, s.startX), pick(moveStart, firstY, s.startY),
                                pick(moveStart, firstZ, s.startZ)};
    const Lanes keptEnd[3] = {pick(moveEnd, firstX, s.endX), pick(moveEnd, firstY, s.endY), pick(moveEnd, firstZ, s.endZ)};

    for (std::size_t k = 0; k < count; ++k) {
        const unsigned lane = 1u << k;
        if (bothOutBits & lane) {
            // Both ends outside: the first two crossings, the second not within the tolerance
            // of the first, each end taking the nearer.
            const Segment& segment = segments[k];
            Vector crossings[2];
            int taken = 0;
            for (std::size_t i = 0; i < tested.count; ++i) {
                if (!(valid[i] & lane)) continue;
                if (takeCrossing({crossX[i][k], crossY[i][k], crossZ[i][k]}, 2, taken, crossings)) break;
            }
            WorldLine& kept = visible.emplace_back();
            kept.start = segment.start;
            kept.end = segment.end;
            kept.thickness = thickness;
            if (!cutToCrossings(kept, {EndsVerdict::Across, false, false}, taken, crossings)) visible.pop_back();
            continue;
        }
        if (!(keptBits & lane)) continue;
        visible.push_back({{keptStart[0][k], keptStart[1][k], keptStart[2][k]},
                           {keptEnd[0][k], keptEnd[1][k], keptEnd[2][k]},
                           thickness});
    }
    return true;
}

}  // namespace

std::optional<WorldLine> clipToView(const WorldLine& line, const ViewFrustum& frustum, ViewSight sight) {
    if (sight.outside) return std::nullopt;
    const std::uint8_t tested = sight.planes;
    if (tested == 0) return line;  // well inside every plane
    const Ends ends = testEnds(line, frustum, tested);
    switch (ends.verdict) {
        case EndsVerdict::Inside: return line;
        case EndsVerdict::Beyond: return std::nullopt;
        case EndsVerdict::Across: break;
    }
    WorldLine clipped;
    if (!clipAcross(line, frustum, tested, ends, clipped)) return std::nullopt;
    return clipped;
}

void clipWorldLines(std::span<const Segment> segments, float thickness, const ViewFrustum& frustum, ViewSight sight,
                    std::vector<WorldLine>& visible) {
    visible.clear();
    if (sight.outside) return;
    const std::uint8_t tested = sight.planes;
    // Each line is written field by field into its place in the buffer: a line put together
    // first and then copied whole would be read back before its parts have settled.
    const auto keep = [&visible, thickness](const Segment& segment) -> WorldLine& {
        WorldLine& kept = visible.emplace_back();
        kept.start = segment.start;
        kept.end = segment.end;
        kept.thickness = thickness;
        return kept;
    };
    if (tested == 0) {  // well inside every plane
        for (const Segment& segment : segments) keep(segment);
        return;
    }
    // A plane without a normal leaves nothing in view.
    for (std::size_t i = 0; i < frustum.planes.size(); ++i) {
        if ((tested & (1u << i)) && !(normalLengthOf(frustum, i) > 0.0f)) return;
    }
    // Four at a time where all four run along +X, as a tile's hatching does; one by one
    // otherwise.
    const TestedPlanes planes = testedPlanesOf(frustum, tested);
    for (std::size_t next = 0; next < segments.size(); next += kLaneCount) {
        const std::span<const Segment> four = segments.subspan(next, std::min(kLaneCount, segments.size() - next));
        if (clipFourAlongX(four, thickness, planes, visible)) continue;
        for (const Segment& segment : four) {
            const WorldLine line{segment.start, segment.end, thickness};
            const Ends ends = testEnds(line, frustum, tested);
            if (ends.verdict == EndsVerdict::Inside) {
                keep(segment);
            } else if (ends.verdict == EndsVerdict::Across) {
                if (!clipAcross(line, frustum, tested, ends, visible.emplace_back())) visible.pop_back();
            }
        }
    }
}

void drawWorldLine(const WorldLine& line, CanvasWrapper& canvas, const ViewFrustum& frustum) {
    drawWorldLine(line, canvas, frustum, kTestEveryPlane);
}

void drawClippedLine(const WorldLine& line, CanvasWrapper& canvas, const ViewFrustum& frustum, ViewSight sight) {
    if (const std::optional<WorldLine> clipped = clipToView(line, frustum, sight)) drawLineUnclipped(*clipped, canvas);
}

// Why the sight is safe. With the plane's normal n, its measured length L and its W, a
// point's distance D(p) = n·p / L + W differs from the centre's D(c) by n·(p - c) / L, which
// for a point of the disc (p - c horizontal, at most `radius` long) is at most radius times
// the horizontal part of n over L: the reach. A crossing that passes the on-segment test
// lies within 0.001 of the segment's length off it (under one unit for a tile) and between
// its ends, so its D is within reach + kOffSegment of D(c). The float test of a point errs
// by a few ulps of the magnitudes it adds (n·p / L and W); the margin is more than ten
// times that. Hence, for a plane with D(c) > reach + kOffSegment + margin, every point and
// every crossing passes (and a crossing with that plane lies off the segment); for one
// with D(c) < -(reach + kOffSegment + tolerance + margin) none passes, even with the
// crossing tolerance, so nothing is drawn.
ViewSight sightOfFlatDisc(const ViewFrustum& frustum, Vector centre, float radius) {
    constexpr double kOffSegment = 4.0;
    ViewSight sight{false, 0};
    for (std::size_t i = 0; i < frustum.planes.size(); ++i) {
        const FrustumPlane& plane = frustum.planes[i];
        const float known = frustum.normalLengths[i];
        const float normalLength = known >= 0.0f ? known : vectorLength(normalOf(plane));
        // No point is in view of a plane without a normal.
        if (!(normalLength > 0.0f)) return {true, 0};
        const double length = normalLength;
        const double x = double(plane.X) * centre.X, y = double(plane.Y) * centre.Y, z = double(plane.Z) * centre.Z;
        const double distance = (x + y + z) / length + double(plane.W);
        const double horizontal =
            frustum.planeFactsKnown ? frustum.horizontalParts[i] : horizontalPart(plane, normalLength);
        const double reach = radius * horizontal * (1.0 + 1e-6) + kOffSegment;
        const double magnitude = (std::fabs(x) + std::fabs(y) + std::fabs(z)) / length + std::fabs(double(plane.W)) + radius;
        const double margin = 1e-5 * magnitude + 0.01;
        if (distance > reach + margin) continue;  // well inside: never tested
        if (distance < -(reach + kCrossingTolerance + margin)) return {true, 0};
        sight.planes = static_cast<std::uint8_t>(sight.planes | (1u << i));  // NaN lands here too
    }
    return sight;
}

bool crossesPlane(const FrustumPlane& plane, const WorldLine& line) { return crosses(plane, shapeOf(line)); }

Vector planeIntersection(const FrustumPlane& plane, const WorldLine& line) {
    return intersection(plane, line, shapeOf(line));
}

bool isOnSegment(const WorldLine& line, Vector point) { return onSegment(line, shapeOf(line), point); }

float segmentParameter(const WorldLine& line, Vector point) { return parameter(line, shapeOf(line), point); }
