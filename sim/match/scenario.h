// A scenario: one scripted match as a JSON file. Parsing checks every key, so that a typo
// is reported by name instead of silently playing a different match.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "arena.h"
#include "camera.h"
#include "car.h"
#include "hooks.h"
#include "host/types.h"
#include "vec3.h"

namespace sim {

// A scenario that cannot be played. The message names the file and the offending key.
class ScenarioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct BallSetup {
    Vec3 location;
    Vec3 velocity;
};

struct TouchEvent {
    Vec3 velocity;
    std::optional<double> force;         // absorbed force; the change of velocity by default
    std::optional<std::uint8_t> team;    // the toucher's team; the local player's by default
};
struct BallEvent { BallSetup ball; };
struct CarEvent { CarSetup car; };
struct CameraEvent { CameraSetup camera; };
struct TeamEvent { std::uint8_t team = 0; };
struct GoalEvent {};
struct RoundStartEvent {};
struct MatchEndEvent {};
struct TileEvent {
    Half half = Half::Blue;
    int index = 0;
    std::uint8_t state = 0;
};
struct HookEvent {
    std::string name;
    HookValue value;
};

using EventAction = std::variant<TouchEvent, BallEvent, CarEvent, CameraEvent, TeamEvent, GoalEvent,
                                 RoundStartEvent, MatchEndEvent, TileEvent, HookEvent>;

struct ScenarioEvent {
    double t = 0.0;
    EventAction action;
    std::size_t source = 0;  // its place in the file's list, for messages: events[source]
};

struct Capture {
    int every = 1;             // every n-th frame, from frame 0; 0 when `frames` is used
    std::vector<int> frames;   // ascending, distinct

    bool wants(int frame) const;
};

struct Scenario {
    std::string origin;  // the file it came from, as messages name it
    std::string name;
    std::string description;
    int fps = 60;
    double duration = 0.0;
    Vector2 canvas{1920, 1080};
    std::uint8_t team = 0;
    bool rules = true;
    bool breakout = true;
    Floor tiles;
    std::optional<BallSetup> ball;  // none: the ball waits at kick-off
    CarSetup car;
    CameraSetup camera;
    std::vector<ScenarioEvent> events;  // by time; events at one time keep the file's order
    Capture capture;

    // Frame n is drawn at n / fps; the last frame is the last one within the duration.
    int lastFrame() const;
    // How many frames go into the trace and the pictures.
    long long capturedFrames() const;
};

// The largest scenario file read; no match needs more.
inline constexpr std::size_t kMostScenarioBytes = 4 * 1024 * 1024;

// A scenario file's text as read, before its checks.
struct ScenarioFile {
    std::string origin;  // as messages name it: the path, or "standard input"
    std::string stem;    // the scenario's name when the file gives none
    std::string text;
};

// Reads and checks a scenario file, or standard input for "-"; throws ScenarioError.
Scenario loadScenario(const std::string& file);
// The two steps of loadScenario: reading the file, and checking what was read.
ScenarioFile readScenarioFile(const std::string& file);
Scenario parseScenario(const ScenarioFile& file);
// Checks a scenario already read as text; `origin` names it in messages and, without a
// "name" key, names the scenario after its stem.
Scenario parseScenario(const std::string& text, const std::string& origin);

// Checks that every hook event names a function the plugin hooked (`registered`, the names
// it registered when loaded); throws ScenarioError naming the event and the known names.
void checkHookNames(const Scenario& scenario, const std::vector<std::string>& registered);

}  // namespace sim
