#include "host/canvas.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "world/recording_canvas.h"

namespace host {

namespace {
constexpr double kPi = 3.14159265358979323846;

// Compared a word at a time: every projection asks, and a call of memcmp for a few bytes
// costs more than the projection itself where the compiler does not expand it (WebAssembly).
template <class T>
bool sameBits(const T& a, const T& b) {
    static_assert(sizeof(T) % sizeof(std::uint32_t) == 0 && std::is_trivially_copyable_v<T>);
    constexpr std::size_t kWords = sizeof(T) / sizeof(std::uint32_t);
    std::uint32_t x[kWords], y[kWords];
    std::memcpy(x, &a, sizeof(T));
    std::memcpy(y, &b, sizeof(T));
    std::uint32_t differ = 0;
    for (std::size_t i = 0; i < kWords; ++i) differ |= x[i] ^ y[i];
    return differ == 0;
}

double dot(const double a[3], double x, double y, double z) { return a[0] * x + a[1] * y + a[2] * z; }
}  // namespace

// Unit axes of the view's rotation: yaw turns +X towards +Y, pitch tilts forward up
// towards +Z, roll turns the right axis down towards -Z.
const Canvas::Basis& Canvas::basis() const {
    if (basisValid_ && sameBits(view, basisView_) && sameBits(size, basisSize_)) return basis_;
    constexpr double kUnitsToRadians = kPi / 32768.0;
    const Rotator r = view.rotation;
    const double p = r.Pitch * kUnitsToRadians, y = r.Yaw * kUnitsToRadians, w = r.Roll * kUnitsToRadians;
    const double sp = std::sin(p), cp = std::cos(p), sy = std::sin(y), cy = std::cos(y);
    const double sr = std::sin(w), cr = std::cos(w);
    basis_ = Basis{{cp * cy, cp * sy, sp},
                   {sr * sp * cy - cr * sy, sr * sp * sy + cr * cy, -sr * cp},
                   {-(cr * sp * cy + sr * sy), cy * sr - cr * sp * sy, cr * cp},
                   size.X / 2.0,
                   size.Y / 2.0,
                   0.0};
    basis_.focal = basis_.halfWidth / std::tan(double(view.fov) * kPi / 360.0);
    basisView_ = view;
    basisSize_ = size;
    basisValid_ = true;
    return basis_;
}

const std::string& OpText::noText() {
    static const std::string none;
    return none;
}

Vector2F Canvas::project(Vector point) const {
    const Basis& b = basis();
    const double dx = double(point.X) - view.location.X;
    const double dy = double(point.Y) - view.location.Y;
    const double dz = double(point.Z) - view.location.Z;
    const double depth = dot(b.forward, dx, dy, dz);
    const double sx = b.halfWidth + dot(b.right, dx, dy, dz) / depth * b.focal;
    const double sy = b.halfHeight - dot(b.up, dx, dy, dz) / depth * b.focal;
    return {static_cast<float>(sx), static_cast<float>(sy)};
}

}  // namespace host

using host::CanvasOp;

// Each op is built in place at the end of the canvas's list: recording a line or a colour
// costs what appending a few values costs.
void CanvasWrapper::SetColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha) {
    if (!canvas_) return;
    CanvasOp& op = canvas_->ops.emplace_back();
    op.kind = CanvasOp::Kind::Color;
    op.r = red;
    op.g = green;
    op.b = blue;
    op.a = alpha;
}

void CanvasWrapper::SetPosition(Vector2 position) {
    if (!canvas_) return;
    CanvasOp& op = canvas_->ops.emplace_back();
    op.kind = CanvasOp::Kind::Position;
    op.position = position;
}

void CanvasWrapper::DrawString(const std::string& text, float xScale, float yScale) {
    if (!canvas_) return;
    CanvasOp& op = canvas_->ops.emplace_back();
    op.kind = CanvasOp::Kind::Text;
    op.text = text;
    op.scaleX = xScale;
    op.scaleY = yScale;
}

void CanvasWrapper::DrawLine(Vector2F start, Vector2F end) { DrawLine(start, end, 1.0f, false); }

void CanvasWrapper::DrawLine(Vector2F start, Vector2F end, float width) { DrawLine(start, end, width, true); }

void CanvasWrapper::DrawLine(Vector2F start, Vector2F end, float width, bool withWidth) {
    if (!canvas_) return;
    CanvasOp& op = canvas_->ops.emplace_back();
    op.kind = withWidth ? CanvasOp::Kind::LineWidth : CanvasOp::Kind::Line;
    op.start = start;
    op.end = end;
    op.width = withWidth ? width : 0.0f;
}

Vector2 CanvasWrapper::GetSize() {
    if (!canvas_) return {};
    canvas_->ops.emplace_back().kind = CanvasOp::Kind::Size;
    return canvas_->size;
}

Vector2F CanvasWrapper::ProjectF(Vector location) {
    if (!canvas_) return {};
    ++canvas_->projections;
    return canvas_->project(location);
}
