// Four floats worked on at once, one per lane, and the masks their comparisons give (every
// bit set where true). Each lane's arithmetic is single-precision arithmetic done as on one
// float alone, operation for operation, so a lane's answer is bit for bit the answer of the
// same formula worked one value at a time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

using Lanes = float __attribute__((vector_size(16)));
using LaneMask = std::int32_t __attribute__((vector_size(16)));
inline constexpr std::size_t kLaneCount = 4;

// The value in every lane, its sign and bits kept (adding it to zero lanes would turn -0
// into +0).
inline Lanes everyLane(float v) { return Lanes{v, v, v, v}; }

inline LaneMask bitsOf(Lanes v) { return std::bit_cast<LaneMask>(v); }
inline Lanes lanesOf(LaneMask m) { return std::bit_cast<Lanes>(m); }

// Bit k set where lane k of the mask is true: one instruction where the processor gathers
// the lanes' sign bits itself.
inline unsigned laneBits(LaneMask mask) {
#if defined(__SSE__)
    return static_cast<unsigned>(__builtin_ia32_movmskps(lanesOf(mask)));
#else
    return (static_cast<unsigned>(mask[0]) & 1u) | (static_cast<unsigned>(mask[1]) & 2u) |
           (static_cast<unsigned>(mask[2]) & 4u) | (static_cast<unsigned>(mask[3]) & 8u);
#endif
}

inline Lanes absOf(Lanes v) { return lanesOf(bitsOf(v) & 0x7FFFFFFF); }

// Lane by lane, `whenTrue` where the mask is true and `whenFalse` elsewhere.
inline Lanes pick(LaneMask mask, Lanes whenTrue, Lanes whenFalse) {
    return lanesOf((bitsOf(whenTrue) & mask) | (bitsOf(whenFalse) & ~mask));
}
