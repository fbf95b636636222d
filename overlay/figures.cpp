#include "overlay/figures.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "arena/geometry.h"
#include "arena/trig.h"
#include "shot/numeric.h"

namespace {

constexpr float kFullTurn = 6.283185f;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// (1, 0, 0) turned about +Z by theta. Turned through a quaternion, as the game does it,
// rather than by cos and sin directly: the two differ in the last bits.
Vector unitCirclePoint(float theta) {
    const trig::SineCosine half = trig::sinCos(theta / 2.0f);
    return rotateVector({1.0f, 0.0f, 0.0f}, Quat{0.0f, 0.0f, half.sine, half.cosine});
}

}  // namespace

// --- Circle -------------------------------------------------------------------------------

namespace {

// The circle drawn from its unit points, `unitPointAt(i)` for i from 0 to steps - 1.
template <class UnitPointAt>
void drawCircleFrom(const WorldCircle& circle, UnitPointAt&& unitPointAt, CanvasWrapper& canvas,
                    const ViewFrustum& frustum) {
    const std::int32_t steps = circle.steps;
    const float fraction = circle.pieFraction;
    if (steps < 1 || !(fraction >= 0.0f && fraction <= 1.0f)) return;

    const float stepCount = static_cast<float>(steps);
    const bool whole = fraction == 1.0f;
    const bool partial = fraction != 0.0f && !whole;

    // A partial pie draws one side more than it has whole sides, and only a share of that
    // last one. The count never exceeds the points there are, even where the float product
    // of a huge step count rounds up.
    const std::int64_t counted = std::int64_t{truncToInt(stepCount * fraction)} + (partial ? 1 : 0);
    const std::int32_t sides = static_cast<std::int32_t>(std::min<std::int64_t>(counted, steps));
    const float delta = 1.0f / stepCount;
    const float covered = whole ? 1.0f : (fraction == 0.0f ? 0.0f : static_cast<float>(sides) * delta - delta);
    const float lastShare = whole ? 1.0f : (fraction - covered) / delta;

    // Points are made as the walk reaches them, so no list is kept; the first is kept to
    // close the circle.
    const auto pointAt = [&](std::int32_t i) { return rotateVector(unitPointAt(i), circle.orientation); };
    const Vector firstPoint = pointAt(0);
    Vector point = firstPoint;
    for (std::int32_t i = 0; i < sides; ++i) {
        const Vector nextPoint = (i + 1 < steps) ? pointAt(i + 1) : firstPoint;
        const Vector first = circle.location + point * circle.radius;
        Vector second = circle.location + nextPoint * circle.radius;
        if (i == sides - 1) second = first + (second - first) * lastShare;
        // A side is kept or dropped whole: the ring is fine enough that clipping would not
        // show, and the test is cheaper.
        if (isPointInView(frustum, first, 0.0f) && isPointInView(frustum, second, 0.0f)) {
            drawLineUnclipped({first, second, circle.thickness}, canvas);
        }
        point = nextPoint;
    }
}

}  // namespace

void drawWorldCircle(const WorldCircle& circle, CanvasWrapper& canvas, const ViewFrustum& frustum) {
    const float angleStep = kFullTurn / static_cast<float>(circle.steps);
    drawCircleFrom(
        circle, [angleStep](std::int32_t i) { return unitCirclePoint(angleStep * static_cast<float>(i)); }, canvas,
        frustum);
}

UnitCircle::UnitCircle(std::int32_t steps) {
    if (steps < 1) return;
    const float angleStep = kFullTurn / static_cast<float>(steps);
    points_.reserve(static_cast<std::size_t>(steps));
    for (std::int32_t i = 0; i < steps; ++i) points_.push_back(unitCirclePoint(angleStep * static_cast<float>(i)));
}

void drawWorldCircle(const WorldCircle& circle, const UnitCircle& unit, CanvasWrapper& canvas,
                     const ViewFrustum& frustum) {
    if (circle.steps != unit.steps()) {
        drawWorldCircle(circle, canvas, frustum);
        return;
    }
    drawCircleFrom(circle, [&unit](std::int32_t i) { return unit[i]; }, canvas, frustum);
}

// --- Cone ---------------------------------------------------------------------------------

void drawWorldCone(const WorldCone& cone, CanvasWrapper& canvas) {
    if (cone.segments < 1) return;
    const float directionLength = vectorLength(cone.direction);
    if (!(directionLength > 0.0f)) return;

    const Vector axis = cone.direction / directionLength;
    const Quat orientation = matrixToQuat(lookAtMatrix(cone.location, cone.location + axis, {0.0f, 0.0f, 1.0f}));
    const float angleStep = kFullTurn / static_cast<float>(cone.segments);
    const auto screenPointAt = [&](std::int32_t i) {
        const Vector base = unitCirclePoint(angleStep * static_cast<float>(i) + cone.rotation);
        return canvas.ProjectF(rotateVector(base * cone.radius, orientation) + cone.location);
    };

    // Every base point is projected once; the first is kept to close the base.
    const Vector2F apex = canvas.ProjectF(cone.location + axis * cone.height);
    const Vector2F firstPoint = screenPointAt(0);
    Vector2F point = firstPoint;
    for (std::int32_t i = 0; i < cone.segments; ++i) {
        const Vector2F nextPoint = (i + 1 < cone.segments) ? screenPointAt(i + 1) : firstPoint;
        drawScreenLine(point, nextPoint, cone.thickness, canvas);
        drawScreenLine(point, apex, cone.thickness, canvas);
        point = nextPoint;
    }
}

// --- Rotations ----------------------------------------------------------------------------

RotationMatrix lookAtMatrix(Vector from, Vector to, Vector up) {
    const Vector direction = normalise(to - from);
    Vector side = crossProduct(up, direction);
    const float sideLength = vectorLength(side);
    // Looking along `up` leaves the side undefined; no turn is as good as any.
    if (sideLength == 0.0f) return {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};
    side = side / sideLength;
    const Vector newUp = normalise(crossProduct(direction, side));
    return {{newUp, {-side.X, -side.Y, -side.Z}, direction}};
}

Quat matrixToQuat(const RotationMatrix& m) {
    const Quat none{kNaN, kNaN, kNaN, kNaN};
    for (const Vector& row : m.rows) {
        if (!isFiniteVector(row)) return none;
    }
    const float m00 = m.rows[0].X, m01 = m.rows[0].Y, m02 = m.rows[0].Z;
    const float m10 = m.rows[1].X, m11 = m.rows[1].Y, m12 = m.rows[1].Z;
    const float m20 = m.rows[2].X, m21 = m.rows[2].Y, m22 = m.rows[2].Z;
    const float trace = m00 + m11 + m22;
    // Finite entries can still overflow the trace; such a matrix is no rotation.
    if (!std::isfinite(trace)) return none;

    // Each case takes the root of the largest of the four terms, which keeps the division
    // well away from zero.
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f);
        const float g = 0.5f / s;
        return {(m12 - m21) * g, (m20 - m02) * g, (m01 - m10) * g, 0.25f / g};
    }
    if (m00 > m11 && m00 > m22) {
        const float s = 2.0f * std::sqrt(1.0f + m00 - m11 - m22);
        if (!(s > 0.0f)) return none;
        return {s / 4.0f, (m10 + m01) / s, (m20 + m02) / s, (m12 - m21) / s};
    }
    if (m11 > m22) {
        const float s = 2.0f * std::sqrt(1.0f + m11 - m00 - m22);
        if (!(s > 0.0f)) return none;
        return {(m10 + m01) / s, s / 4.0f, (m21 + m12) / s, (m20 - m02) / s};
    }
    const float s = 2.0f * std::sqrt(1.0f + m22 - m00 - m11);
    if (!(s > 0.0f)) return none;
    return {(m02 + m20) / s, (m21 + m12) / s, s / 4.0f, (m01 - m10) / s};
}
