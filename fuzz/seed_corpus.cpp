// Writes the fuzzer's seed corpus: a few hand-made sessions that reach every part of the
// plugin (a busy charged frame, team changes, goals and round starts, the match end, the
// plugin's release and re-creation, hostile values), and one session per scenario file
// given on the command line, replayed as host actions at a handful of frames.
//
//   veltrane_fuzz_seeds OUTDIR [SCENARIO.json ...]
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "fuzz/action_codec.h"

#ifdef VELTRANE_SEEDS_FROM_SCENARIOS
#include <nlohmann/json.hpp>
#endif

using namespace fuzzhost;

namespace {

constexpr std::uint8_t kOrange = 1;
constexpr std::uint8_t kBlue = 0;
// A platform number counts through both halves, blue first: orange tile 5 is platform 1 * 70 + 5 =
// 75. This must match the order in which makePlatforms lists the tiles.
constexpr int kTilesPerHalf = 70;

// --- Small phrases of the format ----------------------------------------------------------

void hook(Writer& w, Hook h) { w.op(Op::FireHook).u8(h).u8(1).u8(NoBlock); }
// The third byte names the kind of parameter block, so it must agree with what follows: FloatBlock
// with an f32 here, IntBlock with a u32 in hookInt, and nothing after NoBlock in hook.
void hookFloat(Writer& w, Hook h, float v) { w.op(Op::FireHook).u8(h).u8(1).u8(FloatBlock).f32(v); }
void hookInt(Writer& w, Hook h, std::int32_t v) {
    w.op(Op::FireHook).u8(h).u8(1).u8(IntBlock).u32(static_cast<std::uint32_t>(v));
}
void ball(Writer& w, std::uint8_t field, float v) { w.op(Op::SetBall).u8(field).f32(v); }
void car(Writer& w, std::uint8_t field, float v) { w.op(Op::SetCar).u8(field).f32(v); }
// A SetBall action carries one field, so a full placement takes six of them: the position in LocX
// to LocZ, the velocity in Field3 to Field5.
void ballAt(Writer& w, float x, float y, float z, float vx, float vy, float vz) {
    ball(w, LocX, x), ball(w, LocY, y), ball(w, LocZ, z);
    ball(w, Field3, vx), ball(w, Field4, vy), ball(w, Field5, vz);
}
// `platform` is the number across both halves, not the index within one, and has to fit 16 bits
// because the cast drops the rest.
void tileState(Writer& w, int platform, std::uint8_t state) {
    w.op(Op::SetPlatform).u16(static_cast<std::uint16_t>(platform)).u8(3).u8(state);
}
// Advances one 60 Hz frame, runs what fell due and draws.
void frame(Writer& w, std::uint8_t frames = 1) {
    // The order matters: the clock moves first, so that timeouts due by the new time run before
    // the draw. `frames` stretches the clock step but still gives one draw, so 12 means 200 ms and
    // a single picture, and 0 draws without moving the clock.
    w.op(Op::Clock).u8(static_cast<std::uint8_t>(ClockMode::Frames)).u8(frames);
    w.op(Op::RunTimeouts);
    w.op(Op::DrawFrame).u8(static_cast<std::uint8_t>(CanvasMode::FullHd));
}
void presence(Writer& w, Presence slot, std::uint8_t mode, std::uint8_t amount = 0) {
    w.op(Op::SetPresence).u8(static_cast<std::uint8_t>(slot)).u8(mode).u8(amount);
}
// Pitch and yaw are integer rotation units, 32768 to a half turn, and travel as their raw 32 bits
// so that negative angles survive. Field5 is not written and keeps the value the world has.
void camera(Writer& w, float x, float y, float z, std::int32_t pitch, std::int32_t yaw, float fov) {
    w.op(Op::SetCamera).u8(LocX).f32(x);
    w.op(Op::SetCamera).u8(LocY).f32(y);
    w.op(Op::SetCamera).u8(LocZ).f32(z);
    w.op(Op::SetCamera).u8(Field3).u32(static_cast<std::uint32_t>(pitch));
    w.op(Op::SetCamera).u8(Field4).u32(static_cast<std::uint32_t>(yaw));
    w.op(Op::SetCamera).u8(Field6).f32(fov);
}

// --- Hand-made sessions -----------------------------------------------------------------

// An orange player attacks the blue half: many damaged and broken tiles there, a charged
// ball coming down over it, the camera looking on.
Writer busyChargedHalf() {
    Writer w;
    w.op(Op::SetupMatch).u8(kOrange);
    hook(w, HookTeamChanged);
    w.op(Op::DamageTiles).u8(0).u8(10).u8(30).u8(1);
    w.op(Op::DamageTiles).u8(0).u8(20).u8(12).u8(2);
    // The tiles are changed in the world before the hook fires, so that the plugin finds the
    // damage when it is told of it.
    hook(w, HookAppliedDamage);
    hookFloat(w, HookForce, 3000.0f);
    hookInt(w, HookSetDamageIndex, 1);
    hook(w, HookCarTouch);
    ballAt(w, 600.0f, -2000.0f, 900.0f, 200.0f, -300.0f, -400.0f);
    car(w, LocX, 300.0f), car(w, LocY, -900.0f), car(w, Field4, 800.0f);
    // Each turn moves the clock by 3 frames (50 ms) and draws once, six pictures over 0.3 s. The
    // host grants kFramesPerInput frames to an input and skips the rest.
    for (int i = 0; i < 6; ++i) frame(w, 3);
    return w;
}

// A blue player: the team hooks move the working set to the orange half.
Writer blueTeamJoins() {
    Writer w;
    w.op(Op::SetupMatch).u8(kBlue);
    hook(w, HookJoinTeam);
    hook(w, HookTeamChanged);
    w.op(Op::DamageTiles).u8(1).u8(0).u8(40).u8(1);
    hook(w, HookAppliedDamage);
    ballAt(w, -700.0f, 2500.0f, 1200.0f, 0.0f, 100.0f, 0.0f);
    // Yaw 16384 is a quarter turn, which looks along +Y from y = -2000 towards the orange half.
    // Pitch -12000 tilts the view about 66 degrees down.
    camera(w, 0.0f, -2000.0f, 3000.0f, -12000, 16384, 90.0f);
    frame(w);
    // Selector 1 alone moves to orange here, while a scenario's team change in event() writes
    // selectors 0 and 1 together.
    w.op(Op::SetTeams).u8(1).u8(1);
    hook(w, HookTeamChanged);
    frame(w, 2);
    return w;
}

// Goals of both teams, round starts and their check 0.15 s later.
Writer goalsAndRounds() {
    Writer w;
    w.op(Op::SetupMatch).u8(kOrange);
    // The goal hook carries no team, so the two goals differ by where the ball is: y = -3000 on
    // the blue half here, y = 3000 on the orange half below. The frame before each hook lets the
    // plugin draw with the ball there first.
    ballAt(w, 900.0f, -3000.0f, 300.0f, 0.0f, -500.0f, -200.0f);
    frame(w);
    hook(w, HookGoal);
    hook(w, HookRoundStart);
    // 12 frames are 200 ms, enough to pass the 0.15 s delay, and frame() runs the timeouts before
    // it draws.
    frame(w, 12);
    ballAt(w, 900.0f, 3000.0f, 300.0f, 0.0f, 500.0f, -200.0f);
    frame(w);
    hook(w, HookGoal);
    hook(w, HookRoundStart);
    frame(w, 12);
    return w;
}

// The charge climbs to Super Charged and drops back; a late drop must not undo a new charge.
Writer chargeCycle() {
    Writer w;
    w.op(Op::SetupMatch).u8(kOrange);
    ballAt(w, 500.0f, -1500.0f, 800.0f, 0.0f, 0.0f, -300.0f);
    // The force is sent before its touch, in the same order as event() uses, and a frame after
    // each pair shows that stage of the charge.
    for (float force : {1200.0f, 2600.0f, 11500.0f}) {
        hookFloat(w, HookForce, force);
        hook(w, HookCarTouch);
        frame(w);
    }
    hookInt(w, HookSetDamageIndex, 2);
    frame(w);
    hookInt(w, HookSetDamageIndex, 0);
    // The clock moves without RunTimeouts, so anything the drop to 0 has scheduled is still
    // waiting when the index returns to 1. The next frame adds another 100 ms and runs the
    // timeouts, 200 ms after the drop but with the new charge in place.
    w.op(Op::Clock).u8(static_cast<std::uint8_t>(ClockMode::Millis)).u16(100);
    hookInt(w, HookSetDamageIndex, 1);
    frame(w, 6);
    hookInt(w, HookSetDamageIndex, 0);
    // No new charge follows this drop, and 200 ms go by before the draw, so this time it can take
    // effect.
    frame(w, 12);
    return w;
}

// Frames after the match end, then the plugin released and made again.
Writer endAndReload() {
    Writer w;
    w.op(Op::SetupMatch).u8(kOrange);
    frame(w);
    hook(w, HookMatchEnd);
    frame(w);
    hookInt(w, HookSetDamageIndex, 0);
    w.op(Op::Lifecycle).u8(static_cast<std::uint8_t>(Lifecycle::Release));
    // Runs the timeouts 200 ms after the release, so that work scheduled earlier would come due
    // while no plugin exists. The hook below tries the same with a game event.
    frame(w, 12);
    hook(w, HookCarTouch);
    w.op(Op::Lifecycle).u8(static_cast<std::uint8_t>(Lifecycle::GetAgain));
    // The second request comes while the plugin made by the first still exists.
    w.op(Op::Lifecycle).u8(static_cast<std::uint8_t>(Lifecycle::GetAgain));
    frame(w);
    w.op(Op::Lifecycle).u8(static_cast<std::uint8_t>(Lifecycle::ReloadSameRefs));
    frame(w);
    return w;
}

// Values no game sends: NaN and infinite positions, a zero canvas, a camera at the edge of
// the rotation range, the clock going backwards and jumping.
Writer hostileValues() {
    Writer w;
    w.op(Op::SetupMatch).u8(kOrange);
    ball(w, LocX, 0.0f);
    w.op(Op::SetBall).u8(LocZ).special(0);
    frame(w);
    w.op(Op::SetBall).u8(LocZ).special(2);
    w.op(Op::SetCar).u8(LocX).special(4);
    // Read back as a signed 32-bit number this is -2147483648, whose negation does not fit in 32
    // bits.
    w.op(Op::SetCamera).u8(Field3).u32(0x80000000u);
    w.op(Op::SetCamera).u8(Field6).special(10);
    w.op(Op::DrawFrame).u8(static_cast<std::uint8_t>(CanvasMode::Zero));
    w.op(Op::DrawFrame).u8(static_cast<std::uint8_t>(CanvasMode::Raw)).i16(-5).i16(1080);
    w.op(Op::Clock).u8(static_cast<std::uint8_t>(ClockMode::Backwards)).u32(2000000);
    // With zero frames the clock stays where the backward step left it, so the timeouts and the
    // draw run at the earlier time.
    frame(w, 0);
    w.op(Op::SetColour).u8(1).u8(0).special(2);
    w.op(Op::SetPredictor).u8(static_cast<std::uint8_t>(Predictor::NeverLands));
    frame(w);
    w.op(Op::SetPredictor).u8(static_cast<std::uint8_t>(Predictor::DropsAtOnce));
    frame(w);
    return w;
}

// A world with wrappers missing one at a time.
Writer missingWrappers() {
    Writer w;
    w.op(Op::SetupMatch).u8(kOrange);
    const std::pair<Presence, std::uint8_t> gaps[] = {
        {Presence::Teams, 0}, {Presence::Teams, 4}, {Presence::GameBalls, 2}, {Presence::Car, 0},
        {Presence::Camera, 0}, {Presence::Pri, 0}, {Presence::Platforms, 3}, {Presence::Server, 0}};
    for (const auto& [slot, mode] : gaps) {
        presence(w, slot, mode, 17);
        hook(w, HookTeamChanged);
        hook(w, HookAppliedDamage);
        // Drawn directly and not through frame(), so the clock stands still and no timeouts run
        // between the gaps.
        w.op(Op::DrawFrame).u8(static_cast<std::uint8_t>(CanvasMode::FullHd));
    }
    return w;
}

// --- Scenarios ---------------------------------------------------------------------------

#ifdef VELTRANE_SEEDS_FROM_SCENARIOS
using json = nlohmann::json;

// A missing element or a value that is not an array counts as 0, so [100, 200] has a z of 0. An
// element that is not a number throws, and main then skips the scenario.
float number(const json& j, std::size_t i) { return j.is_array() && j.size() > i ? j[i].get<float>() : 0.0f; }

// Relies on the three field codes being consecutive: a first field of Field3 fills Field3, Field4
// and Field5.
void vectorOf(Writer& w, Op op, const json& j, std::uint8_t firstField) {
    for (std::uint8_t k = 0; k < 3; ++k) w.op(op).u8(static_cast<std::uint8_t>(firstField + k)).f32(number(j, k));
}

void cameraOf(Writer& w, const json& c) {
    if (!c.contains("location")) return;  // a following camera: keep the match's own
    const json& at = c["location"];
    std::int32_t pitch = 0, yaw = 0;
    constexpr double kUnitsPerRadian = 32768.0 / 3.14159265358979323846;
    // A given rotation wins over lookAt. With neither, pitch and yaw stay 0 and the camera looks
    // level along +X.
    if (c.contains("rotation")) {
        pitch = c["rotation"][0].get<std::int32_t>();
        yaw = c["rotation"][1].get<std::int32_t>();
    } else if (c.contains("lookAt")) {
        // Turns the direction to the target into angles, the pitch measured against the horizontal
        // distance. From (0, 2000, 3000) to the origin, dy is -2000 and dz is -3000, which gives a
        // pitch of -10251 and a yaw of -16384.
        const double dx = number(c["lookAt"], 0) - number(at, 0), dy = number(c["lookAt"], 1) - number(at, 1);
        const double dz = number(c["lookAt"], 2) - number(at, 2);
        pitch = static_cast<std::int32_t>(std::lround(std::atan2(dz, std::hypot(dx, dy)) * kUnitsPerRadian));
        yaw = static_cast<std::int32_t>(std::lround(std::atan2(dy, dx) * kUnitsPerRadian));
    }
    camera(w, number(at, 0), number(at, 1), number(at, 2), pitch, yaw, c.value("fov", 90.0f));
}

Hook hookNamed(const std::string& name) {
    // The bound leaves the last index out of the search. A name that matches nothing becomes
    // HookUnregistered instead of an error, so a misspelt hook still yields an action.
    for (std::size_t i = 0; i + 1 < kHookCount; ++i) {
        if (name == hookName(i)) return static_cast<Hook>(i);
    }
    return HookUnregistered;
}

// Converts one scenario event. The first key found decides its kind, so an event that holds both a
// touch and a ball is written as a touch, and one with no known key writes nothing.
void event(Writer& w, const json& e) {
    if (e.contains("touch")) {
        const json& t = e["touch"];
        // Velocity, team and force go out before the touch hook, because the plugin reads the
        // world as it stands when the hook fires.
        vectorOf(w, Op::SetBall, t["velocity"], Field3);
        if (t.contains("team")) w.op(Op::SetTeams).u8(2).u8(t["team"].get<std::uint8_t>());
        hookFloat(w, HookForce, t.value("force", 1500.0f));
        hook(w, HookCarTouch);
    } else if (e.contains("ball")) {
        vectorOf(w, Op::SetBall, e["ball"]["location"], LocX);
        if (e["ball"].contains("velocity")) vectorOf(w, Op::SetBall, e["ball"]["velocity"], Field3);
    } else if (e.contains("car")) {
        if (e["car"].contains("location")) vectorOf(w, Op::SetCar, e["car"]["location"], LocX);
        if (e["car"].contains("velocity")) vectorOf(w, Op::SetCar, e["car"]["velocity"], Field3);
    } else if (e.contains("camera")) {
        cameraOf(w, e["camera"]);
    } else if (e.contains("team")) {
        const auto team = e["team"].get<std::uint8_t>();
        w.op(Op::SetTeams).u8(0).u8(team);
        w.op(Op::SetTeams).u8(1).u8(team);
        hook(w, HookTeamChanged);
    } else if (e.contains("goal")) {
        hook(w, HookGoal);
    } else if (e.contains("roundStart")) {
        hook(w, HookRoundStart);
    } else if (e.contains("matchEnd")) {
        hook(w, HookMatchEnd);
    } else if (e.contains("tile")) {
        const json& t = e["tile"];
        // Any name other than "orange" counts as the blue half, so orange index 12 becomes
        // platform 82 and blue index 12 stays 12.
        const int half = t["half"].get<std::string>() == "orange" ? 1 : 0;
        tileState(w, half * kTilesPerHalf + t["index"].get<int>(), t["state"].get<std::uint8_t>());
        hook(w, HookAppliedDamage);
    } else if (e.contains("hook")) {
        const Hook h = hookNamed(e["hook"].get<std::string>());
        if (e.contains("float")) {
            hookFloat(w, h, e["float"].get<float>());
        } else if (e.contains("int")) {
            hookInt(w, h, e["int"].get<std::int32_t>());
        } else {
            hook(w, h);
        }
    }
}

// The scenario's match as host actions: its start, its events in time order, and a frame
// at each of a few evenly spread times (the fuzzer runs only so many frames per input).
Writer fromScenario(const std::filesystem::path& file) {
    std::ifstream in(file);
    // A file that cannot be opened reads as empty input, on which parse throws; main reports it
    // and goes on with the next file.
    const json doc = json::parse(in);
    Writer w;
    const auto team = doc.value("team", std::uint8_t{0});
    w.op(Op::SetupMatch).u8(team);
    hook(w, HookTeamChanged);
    if (doc.contains("tiles")) {
        for (const auto& [halfName, tiles] : doc["tiles"].items()) {
            const int half = halfName == "orange" ? 1 : 0;
            for (const auto& [index, state] : tiles.items()) {
                // JSON keys are strings, hence the stoi. A key that does not start with a number
                // throws and drops the whole scenario.
                tileState(w, half * kTilesPerHalf + std::stoi(index), state.get<std::uint8_t>());
            }
        }
        // One hook after the last tile is enough, since the world then holds all the starting
        // damage.
        hook(w, HookAppliedDamage);
    }
    if (doc.contains("ball")) {
        vectorOf(w, Op::SetBall, doc["ball"]["location"], LocX);
        if (doc["ball"].contains("velocity")) vectorOf(w, Op::SetBall, doc["ball"]["velocity"], Field3);
    }
    if (doc.contains("car") && doc["car"].contains("location")) vectorOf(w, Op::SetCar, doc["car"]["location"], LocX);
    if (doc.contains("camera")) cameraOf(w, doc["camera"]);

    std::vector<json> events = doc.value("events", json::array()).get<std::vector<json>>();
    // The sort has to be stable: events with equal times keep their order in the file, so a ball
    // placed just before a hook is still in place when the hook fires.
    std::stable_sort(events.begin(), events.end(),
                     [](const json& a, const json& b) { return a["t"].get<double>() < b["t"].get<double>(); });
    const double duration = doc.value("duration", 1.0);
    constexpr int kFrames = 16;
    double now = 0.0;
    std::size_t next = 0;
    // Both ends are included, so this makes 17 draws: the first at time 0 with a clock step of 0,
    // the last at `duration`. Events timed after `duration` are not written.
    for (int f = 0; f <= kFrames; ++f) {
        const double at = duration * f / kFrames;
        // Events due by this draw are written before the clock moves. With a duration of 4 s the
        // draws are 0.25 s apart, so an event at 0.3 s is applied while the clock stands at 0.25 s
        // and first drawn at 0.5 s.
        for (; next < events.size() && events[next]["t"].get<double>() <= at; ++next) event(w, events[next]);
        // The step must fit 16 bits, so it is capped at 65535 ms. Steps are rounded one by one: a
        // 1 s scenario has steps of 62.5 ms, each written as 63.
        const auto millis = static_cast<std::uint16_t>(std::min(65535.0, std::round((at - now) * 1000.0)));
        w.op(Op::Clock).u8(static_cast<std::uint8_t>(ClockMode::Millis)).u16(millis);
        now = at;
        w.op(Op::RunTimeouts);
        w.op(Op::DrawFrame).u8(static_cast<std::uint8_t>(CanvasMode::FullHd));
    }
    return w;
}
#endif

void write(const std::filesystem::path& dir, const std::string& name, const Writer& w) {
    // Binary mode keeps a byte equal to a newline from being translated on Windows, which would
    // shift the rest of the input. An existing file of that name is replaced.
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(w.bytes.data()), static_cast<std::streamsize>(w.bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: " << argv[0] << " OUTDIR [SCENARIO.json ...]\n";
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    write(dir, "busy_charged_half", busyChargedHalf());
    write(dir, "blue_team_joins", blueTeamJoins());
    write(dir, "goals_and_rounds", goalsAndRounds());
    write(dir, "charge_cycle", chargeCycle());
    write(dir, "end_and_reload", endAndReload());
    write(dir, "hostile_values", hostileValues());
    write(dir, "missing_wrappers", missingWrappers());
    int converted = 0;
    for (int i = 2; i < argc; ++i) {
#ifdef VELTRANE_SEEDS_FROM_SCENARIOS
        const std::filesystem::path file = argv[i];
        // Errors are caught per file, so one bad scenario does not stop the others, and the exit
        // code stays 0.
        try {
            // The conversion finishes before the output is opened, so a scenario that throws
            // leaves no partial seed. The name keeps only the stem: files of the same name from
            // two directories share one seed, and the later one wins.
            write(dir, "scenario_" + file.stem().string(), fromScenario(file));
            ++converted;
        } catch (const std::exception& e) {
            std::cerr << file << ": skipped, " << e.what() << "\n";
        }
#else
        std::cerr << argv[i] << ": skipped, built without the JSON reader\n";
#endif
    }
    std::cout << "seeds written to " << dir.string() << " (" << converted << " from scenarios)\n";
    return 0;
}
