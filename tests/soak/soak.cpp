// The plugin's whole life, many times over, the way the game's host lives with it: open
// the library by path, create the plugin through its record, hand it the console and the
// game, load it, play a little (every hook, timeouts, frames), unload it, cut its
// callbacks off, release it and close the library. Then, with the plugin gone, fire every
// hook, run the timeouts and draw a frame once more: nothing may reach it.
//
// Fails when a released plugin is reached, when the library stays loaded after dlclose,
// when a cycle's play goes wrong, when memory grows between the reference cycle and the
// last one by more than the bound, or (in an AddressSanitizer build) when LeakSanitizer
// finds a leak.
//
//   veltrane_soak PLUGIN [--cycles N] [--reference-cycle N] [--growth-bound-kib N] [--keep-callbacks 1]
//
// --keep-callbacks plays a host that forgets to cut the plugin off before releasing it,
// to see the soak catch what follows.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "host/clock.h"
#include "host/plugin_sdk.h"
#include "world/breakout_match.h"
#include "world/game_events.h"
#include "world/recording_canvas.h"
#include "world/world.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOAK_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SOAK_UNDER_ASAN 1
#endif
#ifdef SOAK_UNDER_ASAN
#include <sanitizer/lsan_interface.h>
#endif

using HostSdk::Plugin::PluginBase;
using HostSdk::Plugin::PluginDescription;

namespace {

constexpr std::int64_t kFrameNanos = 16666667;

// Positions in host::events::kBreakoutEvents.
enum { Force, CarTouch, AppliedDamage, MatchEnd, SetDamageIndex, TeamChanged, JoinTeam, Goal, RoundStart };

struct Options {
    std::string plugin;
    int cycles = 10000;
    int referenceCycle = 1000;
    long growthBoundKiB = 512;
    bool keepCallbacks = false;
};

int failures = 0;
int cyclesStillLoaded = 0;

void fail(int cycle, const std::string& what) {
    std::fprintf(stderr, "cycle %d: %s\n", cycle, what.c_str());
    if (++failures >= 10) std::exit(1);
}

long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Centres of one half's 70 tiles: seven rows from the centre line out, 13 tiles in the
// first and one fewer in each next row, 768 apart. Close to the game's own layout, which
// is what the plugin matches platforms against (within 100 units); the soak does not link
// the plugin's tables, it only loads the library.
std::vector<Vector> halfCentres(float sign) {
    constexpr float kRowY[] = {128.0f, 793.108f, 1458.2148f, 2123.322f, 2788.429f, 3452.322f, 4117.4287f};
    std::vector<Vector> centres;
    for (int row = 0; row < 7; ++row) {
        const int count = 13 - row;
        for (int k = 0; k < count; ++k) {
            centres.push_back({(static_cast<float>(count - 1) / 2.0f - static_cast<float>(k)) * 768.0f, sign * kRowY[row], 0.0f});
        }
    }
    return centres;
}

// A breakout match for `team`, its floor damaged a little more every cycle.
void setUpMatch(std::uint8_t team, int cycle) {
    host::World& w = host::world();
    w.clear();
    const std::vector<Vector> blueHalf = halfCentres(-1.0f);
    host::setUpBreakoutMatch(w, team, host::makePlatforms(blueHalf, halfCentres(1.0f)));
    w.ball->location = {600.0f, team == 0 ? 2000.0f : -2000.0f, 900.0f};
    w.ball->velocity = {150.0f, 0.0f, -300.0f};
    w.camera->location = {0.0f, team == 0 ? -2000.0f : 2000.0f, 3000.0f};
    w.camera->rotation = {-12000, team == 0 ? 16384 : -16384, 0};
    for (std::size_t at = 0; at < w.platforms.size(); ++at) {
        const std::size_t i = at % blueHalf.size();
        w.platforms[at]->damageState =
            static_cast<std::uint8_t>((i * 7 + static_cast<std::size_t>(cycle)) % 5 == 0 ? 2 : i % 3 == 0);
    }
}

std::shared_ptr<host::Canvas> draw(GameWrapper& game) {
    auto canvas = std::make_shared<host::Canvas>(Vector2{1920, 1080});
    const auto& camera = host::world().camera;
    canvas->view = {camera->location, camera->rotation, camera->fov};
    game.drawFrame(canvas);
    return canvas;
}

int fire(GameWrapper& game, int hook, std::int32_t argument = 0) {
    unsigned char params[8] = {};
    std::memcpy(params, &argument, sizeof argument);
    return game.fireHook(host::events::kBreakoutEvents[hook], host::world().ball, params);
}

int fireFloat(GameWrapper& game, int hook, float argument) {
    std::int32_t bits = 0;
    std::memcpy(&bits, &argument, sizeof bits);
    return fire(game, hook, bits);
}

void advance(GameWrapper& game, std::int64_t nanos) {
    host::advanceManualClock(nanos);
    game.runDueTimeouts();
}

// One life of the plugin. The game access outlives it, as the host's does.
void cycle(const Options& options, int n, const std::shared_ptr<GameWrapper>& gameRef) {
    GameWrapper& game = *gameRef;
    void* library = dlopen(options.plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return fail(n, std::string("dlopen: ") + dlerror());
    const auto* record = static_cast<const PluginDescription*>(dlsym(library, "exports"));
    if (!record || !record->initializeFunc || !record->deleteFunc) {
        dlclose(library);
        return fail(n, "no usable description record");
    }

    auto console = std::make_shared<CVarManagerWrapper>();
    std::shared_ptr<PluginBase>* slot = record->initializeFunc();
    (*slot)->cvarManagerRef = console;
    (*slot)->gameWrapperRef = gameRef;
    (*slot)->onLoad();
    if (console->lines.empty() || console->lines.front() != "Plugin loaded!") fail(n, "onLoad did not log its first line");

    const std::uint8_t team = static_cast<std::uint8_t>(n % 2);
    setUpMatch(team, n);
    int fired = fire(game, TeamChanged) + fire(game, JoinTeam) + fire(game, AppliedDamage);
    fired += fireFloat(game, Force, 3000.0f + static_cast<float>(n % 50));
    fired += fire(game, CarTouch) + fire(game, SetDamageIndex, 1 + n % 2);
    std::size_t lines = 0;
    for (int f = 0; f < 3; ++f) {
        advance(game, kFrameNanos);
        lines += draw(game)->ops.size();
    }
    if (lines == 0) fail(n, "the frames of a breakout match drew nothing");
    fired += fire(game, Goal) + fire(game, RoundStart);
    advance(game, 200000000);  // past the round start's check
    fired += fire(game, SetDamageIndex, 0);
    if (n % 3 == 0) fired += fire(game, MatchEnd);
    if (fired != 9 + (n % 3 == 0 ? 1 : 0)) fail(n, "a hook was not registered exactly once");
    // SetDamageIndex 0 leaves its timeout pending: the release must cut it off.
    if (game.pendingTimeouts() == 0) fail(n, "no timeout pending at release");

    (*slot)->onUnload();
    if (!options.keepCallbacks) game.dropCallbacks();
    record->deleteFunc();
    if (*slot) fail(n, "deleteMe left the plugin in place");

    // The plugin is gone: nothing of it may run again.
    const std::size_t linesLogged = console->lines.size();
    int reached = 0;
    for (int hook = 0; hook < 9; ++hook) reached += fire(game, hook);
    advance(game, 1000000000);
    if (reached != 0 || draw(game)->ops.size() != 0 || console->lines.size() != linesLogged) {
        fail(n, "a callback reached the released plugin");
    }
    if (dlclose(library) != 0) fail(n, std::string("dlclose: ") + dlerror());
    // The loader must really let go of the library, so that the next cycle loads it afresh
    // with new library-wide state: a host unloads a plugin to reload or remove it.
    if (void* still = dlopen(options.plugin.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        ++cyclesStillLoaded;
        dlclose(still);
        fail(n, "the library stayed loaded after dlclose");
    }
}

Options parse(int argc, char** argv) {
    Options o;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PLUGIN [--cycles N] [--reference-cycle N] [--growth-bound-kib N] [--keep-callbacks 1]\n",
                     argv[0]);
        std::exit(2);
    }
    o.plugin = argv[1];
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const long value = std::strtol(argv[i + 1], nullptr, 10);
        if (flag == "--cycles") o.cycles = static_cast<int>(value);
        else if (flag == "--reference-cycle") o.referenceCycle = static_cast<int>(value);
        else if (flag == "--growth-bound-kib") o.growthBoundKiB = value;
        else if (flag == "--keep-callbacks") o.keepCallbacks = value != 0;
        else {
            std::fprintf(stderr, "unknown option %s\n", flag.c_str());
            std::exit(2);
        }
    }
    if (o.referenceCycle < 1 || o.referenceCycle >= o.cycles) o.referenceCycle = o.cycles / 10 > 0 ? o.cycles / 10 : 1;
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    host::useManualClock(std::int64_t{1000} * 1000000000);
    auto game = std::make_shared<GameWrapper>();

    long referenceKiB = 0;
    for (int n = 1; n <= options.cycles; ++n) {
        cycle(options, n, game);
        if (n == options.referenceCycle) referenceKiB = residentKiB();
    }
    host::world().clear();
    const long finalKiB = residentKiB();
    const long growth = finalKiB - referenceKiB;
    std::printf("library unloaded by dlclose in %d of %d cycles\n", options.cycles - cyclesStillLoaded, options.cycles);
    std::printf("%d cycles: resident %ld KiB at cycle %d, %ld KiB at cycle %d (%+ld KiB)\n", options.cycles,
                referenceKiB, options.referenceCycle, finalKiB, options.cycles, growth);

#ifdef SOAK_UNDER_ASAN
    // The sanitizer's quarantine keeps freed memory and grows with use, so the resident
    // size says nothing here; its leak check speaks for the memory instead.
    std::printf("growth not judged under AddressSanitizer\n");
    if (__lsan_do_recoverable_leak_check() != 0) fail(options.cycles, "LeakSanitizer found leaks");
    else std::printf("LeakSanitizer: no leaks\n");
#else
    if (growth > options.growthBoundKiB) {
        fail(options.cycles, "resident memory grew by " + std::to_string(growth) + " KiB, bound " +
                                 std::to_string(options.growthBoundKiB) + " KiB");
    }
#endif
    if (failures == 0) std::printf("no callback reached a released plugin; the library unloaded every cycle\n");
    return failures == 0 ? 0 : 1;
}
