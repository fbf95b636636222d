#include "overlay/quat.h"

#include <bit>
#include <cstdint>

#include "arena/trig.h"

namespace {

// Half a rotator unit in radians: pi / 65536 to seven figures, 4.7936912e-5 (three units in
// the last place above pi / 65536 rounded to float). The game uses this exact float, so it is
// spelled by its bits rather than by a decimal that might round elsewhere.
constexpr float kHalfAnglePerUnit = std::bit_cast<float>(std::uint32_t{0x38490FDEu});

Quat multiply(Quat a, Quat b) {
    return {a.W * b.X + a.X * b.W + a.Y * b.Z - a.Z * b.Y,
            a.W * b.Y - a.X * b.Z + a.Y * b.W + a.Z * b.X,
            a.W * b.Z + a.X * b.Y - a.Y * b.X + a.Z * b.W,
            a.W * b.W - a.X * b.X - a.Y * b.Y - a.Z * b.Z};
}

}  // namespace

Quat rotatorToQuat(Rotator rotation) {
    const float hp = static_cast<float>(rotation.Pitch) * kHalfAnglePerUnit;
    const float hy = static_cast<float>(rotation.Yaw) * kHalfAnglePerUnit;
    const float hr = static_cast<float>(rotation.Roll) * kHalfAnglePerUnit;
    const auto [sP, cP] = trig::sinCos(hp);
    const auto [sY, cY] = trig::sinCos(hy);
    const auto [sR, cR] = trig::sinCos(hr);
    return {cR * sP * sY - sR * cP * cY,
            -cR * sP * cY - sR * cP * sY,
            cR * cP * sY - sR * sP * cY,
            cR * cP * cY + sR * sP * sY};
}

Vector rotateVector(Vector v, Quat q) {
    const Quat turned = multiply(multiply(q, Quat{v.X, v.Y, v.Z, 0.0f}), Quat{-q.X, -q.Y, -q.Z, q.W});
    return {turned.X, turned.Y, turned.Z};
}
