#include "overlay/clip_four.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>

#include "overlay/lanes.h"

namespace {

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

// clipWorldLines for up to four segments that all run along +X (SegmentAlongX, in
// clip_line.cpp), four at once: testEnds for each, then for those across an edge every
// tested plane's crossing, its view test and its on-segment test, which findCrossings works
// out plane by plane. The crossings are then taken in plane order exactly as findCrossings
// takes them. Every tested plane has a normal. False, with nothing kept, when a segment does
// not run along +X.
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
