// The byte format of a fuzz input: a sequence of host actions, each an opcode byte followed
// by its operands. The reader never fails: past the end it yields zeros, so any byte string
// is a valid session. The writer spells the same format, for hand-made seeds and for seeds
// converted from scenarios.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include "world/game_events.h"

namespace fuzzhost {

enum class Op : std::uint8_t {
    SetupMatch,    // team: a full breakout match, every wrapper filled
    SetBall,       // field, value
    SetCar,        // field, value
    SetCamera,     // field, value (rotation fields take a raw int32)
    SetPlatform,   // index u16, field, value
    DamageTiles,   // half, first, count, state: many platforms at once
    SetPresence,   // slot, mode: empty or fill one wrapper or array
    SetTeams,      // which, u8: team numbers 0-255 and the ball's last touch
    SetColour,     // team, channel, value
    FireHook,      // hook, caller, block
    RunTimeouts,
    Clock,         // mode, amount
    DrawFrame,     // canvas mode, size
    Lifecycle,     // mode: release, re-create, second getPlugin
    SetPredictor,  // mode, value
    Count
};

// The nine breakout events in their fixed order, then one name nobody registers.
inline constexpr std::size_t kHookCount = std::size(host::events::kBreakoutEvents) + 1;
constexpr const char* hookName(std::size_t hook) {
    return hook + 1 < kHookCount ? host::events::kBreakoutEvents[hook] : "Function TAGame.Ball_TA.Unregistered";
}
enum Hook : std::uint8_t {
    HookForce, HookCarTouch, HookAppliedDamage, HookMatchEnd, HookSetDamageIndex,
    HookTeamChanged, HookJoinTeam, HookGoal, HookRoundStart, HookUnregistered
};

// Vector fields: location X, Y, Z, then velocity X, Y, Z. The camera has rotation pitch,
// yaw, roll and fov in place of the velocity; a platform has damage state and half after
// its location.
enum Field : std::uint8_t { LocX, LocY, LocZ, Field3, Field4, Field5, Field6, FieldCount };

// Parameter blocks a hook gets. The two hooks that read an argument always get at least
// the four bytes of it, as the game's frame of those functions has; the others may get
// no block, an empty one or a few bytes, which they must not read.
enum Block : std::uint8_t { NoBlock, FloatBlock, IntBlock, BytesBlock, BlockCount };

enum class Presence : std::uint8_t {
    Server, Ball, GameBalls, Teams, LocalPlayer, Pri, Car, Camera, Platforms, BallBreakout, Count
};

enum class ClockMode : std::uint8_t { Still, Millis, Frames, Backwards, Absolute, Count };
enum class CanvasMode : std::uint8_t { FullHd, Zero, Raw, Thin, Count };
enum class Lifecycle : std::uint8_t { Recreate, Release, GetAgain, ReloadSameRefs, Count };
enum class Predictor : std::uint8_t { FreeFlight, NeverLands, Constant, DropsAtOnce, Count };

// Floats worth meeting: NaN, infinities, the edges of the float range, zero of both signs,
// denormals, and the game's own thresholds.
inline const float kSpecialFloats[] = {
    std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
    std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
    1e38f, -1e38f, std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(),
    0.0f, -0.0f, std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
    std::numeric_limits<float>::min(), 1.0f, -1.0f, 0.5f,
    106.0f, 107.0f, 102.24f, 5100.0f, -5100.0f, 4600.0f, -4600.0f, 2050.0f,
    2500.0f, 11000.0f, -250.0f, -250.9f, 2147483648.0f, -2147483904.0f, 6000.0f, 16.6667f,
};
inline constexpr std::size_t kSpecialFloatCount = sizeof(kSpecialFloats) / sizeof(kSpecialFloats[0]);

// A float is a tag byte and its payload: 0 a special value, 1 raw bits, 2 whole game
// units (int16), 3 sixteenths of a unit (int16).
enum FloatTag : std::uint8_t { SpecialFloat, RawFloat, WholeFloat, FineFloat, FloatTagCount };

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool done() const { return pos_ >= size_; }

    std::uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint16_t u16() { return static_cast<std::uint16_t>(u8() | (u8() << 8)); }
    std::uint32_t u32() { return u16() | (std::uint32_t{u16()} << 16); }
    std::uint64_t u64() { return u32() | (std::uint64_t{u32()} << 32); }
    std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    std::int64_t i64() { return static_cast<std::int64_t>(u64()); }

    float f32() {
        switch (u8() % FloatTagCount) {
            case SpecialFloat: return kSpecialFloats[u8() % kSpecialFloatCount];
            case RawFloat: return std::bit_cast<float>(u32());
            case WholeFloat: return static_cast<float>(i16());
            default: return static_cast<float>(i16()) / 16.0f;
        }
    }

    // Up to `max` raw bytes, fewer when the input ends.
    std::vector<std::uint8_t> bytes(std::size_t max) {
        std::vector<std::uint8_t> out;
        while (out.size() < max && !done()) out.push_back(u8());
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

class Writer {
public:
    std::vector<std::uint8_t> bytes;

    Writer& u8(std::uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    Writer& u16(std::uint16_t v) { return u8(static_cast<std::uint8_t>(v)).u8(static_cast<std::uint8_t>(v >> 8)); }
    Writer& u32(std::uint32_t v) { return u16(static_cast<std::uint16_t>(v)).u16(static_cast<std::uint16_t>(v >> 16)); }
    Writer& u64(std::uint64_t v) { return u32(static_cast<std::uint32_t>(v)).u32(static_cast<std::uint32_t>(v >> 32)); }
    Writer& i16(std::int16_t v) { return u16(static_cast<std::uint16_t>(v)); }
    Writer& op(Op o) { return u8(static_cast<std::uint8_t>(o)); }

    // The shortest exact spelling: whole units or sixteenths when they fit an int16, the
    // raw bits otherwise.
    Writer& f32(float v) {
        const float sixteenths = v * 16.0f;
        if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) <= 32767.0f) {
            return u8(WholeFloat).i16(static_cast<std::int16_t>(v));
        }
        if (std::isfinite(sixteenths) && sixteenths == std::trunc(sixteenths) && std::fabs(sixteenths) <= 32767.0f) {
            return u8(FineFloat).i16(static_cast<std::int16_t>(sixteenths));
        }
        return u8(RawFloat).u32(std::bit_cast<std::uint32_t>(v));
    }
    Writer& special(std::uint8_t index) { return u8(SpecialFloat).u8(index); }
};

}  // namespace fuzzhost
