#include "overlay/clip_line.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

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

// Only the first valid crossings in plane order are ever used: one when an end is inside,
// two when both are outside.
int crossingsWanted(Ends ends) { return (ends.startIn || ends.endIn) ? 1 : 2; }

}  // namespace

bool takeCrossing(Vector crossing, int wanted, int& found, Vector (&crossings)[2]) {
    if (found == 1 && vectorLength(crossing - crossings[0]) <= kCrossingTolerance) return false;
    crossings[found] = crossing;
    return ++found == wanted;
}

Ends testEnds(const WorldLine& line, const ViewFrustum& frustum, std::uint8_t tested) {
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

bool clipAcross(const WorldLine& line, const ViewFrustum& frustum, std::uint8_t tested, Ends ends, WorldLine& clipped) {
    const int wanted = crossingsWanted(ends);
    Vector crossings[2];
    const std::optional<SegmentAlongX> alongX = SegmentAlongX::of(line);
    const int found = alongX ? findCrossings(*alongX, frustum, tested, wanted, crossings)
                             : findCrossings(AnySegment{line, shapeOf(line)}, frustum, tested, wanted, crossings);
    clipped = line;
    return cutToCrossings(clipped, ends, found, crossings);
}

std::optional<WorldLine> clipToView(const WorldLine& line, const ViewFrustum& frustum) {
    return clipToView(line, frustum, kTestEveryPlane);
}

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

void drawWorldLine(const WorldLine& line, CanvasWrapper& canvas, const ViewFrustum& frustum) {
    drawWorldLine(line, canvas, frustum, kTestEveryPlane);
}

void drawClippedLine(const WorldLine& line, CanvasWrapper& canvas, const ViewFrustum& frustum, ViewSight sight) {
    if (const std::optional<WorldLine> clipped = clipToView(line, frustum, sight)) drawLineUnclipped(*clipped, canvas);
}

bool crossesPlane(const FrustumPlane& plane, const WorldLine& line) { return crosses(plane, shapeOf(line)); }

Vector planeIntersection(const FrustumPlane& plane, const WorldLine& line) {
    return intersection(plane, line, shapeOf(line));
}

bool isOnSegment(const WorldLine& line, Vector point) { return onSegment(line, shapeOf(line), point); }

float segmentParameter(const WorldLine& line, Vector point) { return parameter(line, shapeOf(line), point); }
