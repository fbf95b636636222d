/*
 * Records a plugin's draw calls as a list of operations and projects world points to pixels. Each
 * drawing call appends one op to the shared canvas, and a text op carries neither colour nor
 * position, so those come from the ops before it and call order matters. Projection reads the
 * canvas's view and size and adds to a counter instead of the list. A wrapper with no canvas
 * ignores draws and answers queries with zeros.
 */
#include "canvas.h"

#include <cmath>

namespace host {

namespace {
struct Axes {
    double forward[3], right[3], up[3];
};

// Unit axes of a rotation: yaw turns +X towards +Y, pitch tilts forward up towards +Z,
// roll turns the right axis down towards -Z.
Axes axesOf(Rotator r) {
    // A half turn is 32768 units, so a yaw of 16384 becomes pi/2 and forward points along +Y.
    constexpr double kUnitsToRadians = 3.14159265358979323846 / 32768.0;
    const double p = r.Pitch * kUnitsToRadians, y = r.Yaw * kUnitsToRadians, w = r.Roll * kUnitsToRadians;
    const double sp = std::sin(p), cp = std::cos(p), sy = std::sin(y), cy = std::cos(y);
    const double sr = std::sin(w), cr = std::cos(w);
    return Axes{{cp * cy, cp * sy, sp},
                {sr * sp * cy - cr * sy, sr * sp * sy + cr * cy, -sr * cp},
                {-(cr * sp * cy + sr * sy), cy * sr - cr * sp * sy, cr * cp}};
}

double dot(const double a[3], double x, double y, double z) { return a[0] * x + a[1] * y + a[2] * z; }
}  // namespace

// The result carries no sign of depth: a point behind the camera still gets coordinates, mirrored
// through the centre.
Vector2F Canvas::project(Vector point) const {
    const Axes axes = axesOf(view.rotation);
    const double dx = double(point.X) - view.location.X;
    const double dy = double(point.Y) - view.location.Y;
    const double dz = double(point.Z) - view.location.Z;
    const double depth = dot(axes.forward, dx, dy, dz);
    const double halfWidth = size.X / 2.0;
    // Dividing by 360 halves the horizontal field of view and converts degrees to radians. At 90
    // degrees and 1920 pixels wide, focal is 960, so a point as far right as it is deep lands at x
    // = 1920.
    const double focal = halfWidth / std::tan(double(view.fov) * 3.14159265358979323846 / 360.0);
    const double sx = halfWidth + dot(axes.right, dx, dy, dz) / depth * focal;
    // Subtracted because screen Y grows downwards.
    const double sy = size.Y / 2.0 - dot(axes.up, dx, dy, dz) / depth * focal;
    return {static_cast<float>(sx), static_cast<float>(sy)};
}

}  // namespace host

using host::CanvasOp;

namespace {
CanvasOp makeOp(CanvasOp::Kind kind) {
    CanvasOp op;
    op.kind = kind;
    return op;
}
}  // namespace

void CanvasWrapper::SetColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha) {
    if (!canvas_) return;
    CanvasOp op = makeOp(CanvasOp::Kind::Color);
    op.r = red;
    op.g = green;
    op.b = blue;
    op.a = alpha;
    canvas_->ops.push_back(std::move(op));
}

void CanvasWrapper::SetPosition(Vector2 position) {
    if (!canvas_) return;
    CanvasOp op = makeOp(CanvasOp::Kind::Position);
    op.position = position;
    canvas_->ops.push_back(std::move(op));
}

void CanvasWrapper::DrawString(const std::string& text, float xScale, float yScale) {
    if (!canvas_) return;
    CanvasOp op = makeOp(CanvasOp::Kind::Text);
    op.text = text;
    op.scaleX = xScale;
    op.scaleY = yScale;
    canvas_->ops.push_back(std::move(op));
}

void CanvasWrapper::DrawLine(Vector2F start, Vector2F end) { DrawLine(start, end, 1.0f, false); }

void CanvasWrapper::DrawLine(Vector2F start, Vector2F end, float width) { DrawLine(start, end, width, true); }

void CanvasWrapper::DrawLine(Vector2F start, Vector2F end, float width, bool withWidth) {
    if (!canvas_) return;
    CanvasOp op = makeOp(withWidth ? CanvasOp::Kind::LineWidth : CanvasOp::Kind::Line);
    op.start = start;
    op.end = end;
    // The 1.0f from the overload without a width is dropped here; a Line op records 0.
    op.width = withWidth ? width : 0.0f;
    canvas_->ops.push_back(std::move(op));
}

Vector2 CanvasWrapper::GetSize() {
    if (!canvas_) return {};
    // Size queries are recorded too, in order with the drawing.
    canvas_->ops.push_back(makeOp(CanvasOp::Kind::Size));
    return canvas_->size;
}

Vector2F CanvasWrapper::ProjectF(Vector location) {
    if (!canvas_) return {};
    ++canvas_->projections;
    return canvas_->project(location);
}
