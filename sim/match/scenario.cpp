/*
 * Turns the JSON text of a scenario into a checked Scenario value, or throws a ScenarioError.
 * Reading the text and checking it are two steps: the first yields a ScenarioFile, and the second
 * runs a Reader over the parsed document, from the top keys down to the events and the capture
 * list. The order of the top keys matters, because events are checked against the duration,
 * captured frames against fps and duration, and the car's starting place depends on the team. Hook
 * names are checked separately, once the plugin's own list is known.
 */
#include "scenario.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cstdio>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <sstream>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/input/input_file.h"
#include "sim/input/json_document.h"
#include "sim/output/terminal.h"

namespace sim {

namespace {

using json = nlohmann::json;

// At both limits a match has 3600 * 1000 = 3,600,000 frames, so frame numbers fit an int with room
// to spare; raising either limit must keep lastFrame() within that.
constexpr double kMaxDuration = 3600.0;
constexpr int kMaxFps = 1000;
constexpr int kMaxCanvasSide = 16384;

std::string formatNumber(double v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

// A whole number as written, however large; `v` holds no fraction.
std::string formatWhole(double v) {
    // The largest double has 309 digits before the point, so with a sign and the terminator it
    // fits in 512 bytes.
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.0f", v);
    return buffer;
}

// Makes the name printable here, because fail() puts a path into its message unchanged. Pass the
// raw name as `key` and an already built path as `parent`. An empty parent means the top of the
// document: child("", "ball") is "ball", child("events[2]", "t") is "events[2].t".
std::string child(const std::string& parent, std::string_view key) {
    return parent.empty() ? printable(key) : parent + "." + printable(key);
}

std::string element(const std::string& parent, std::size_t index) {
    return parent + "[" + std::to_string(index) + "]";
}

// Edits (a letter added, removed, changed, or two neighbours swapped) that turn `a` into `b`,
// letters compared without case.
std::size_t editDistance(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    // d[i][j] is the number of edits between the first i letters of `a` and the first j of `b`.
    // Row 0 and column 0 are the cases with one side empty, where each letter costs one edit.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t change = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // Two swapped neighbours count as one edit instead of two changes: "tema" against
            // "team" gives 1, which keeps it within the limit for a four-letter key.
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1])) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

// The allowed key that `name` is likely a slip for: the nearest, if it is within a third of
// its length (one edit at least) and leaves some of `name` as it is; empty when none is.
std::string_view nearestKey(std::string_view name, std::initializer_list<std::string_view> allowed) {
    // The table in editDistance grows with the length of both names, and `name` comes straight
    // from the file, where it can be very long; past this length no suggestion is looked for.
    constexpr std::size_t kLongestCompared = 64;
    if (name.size() > kLongestCompared) return {};
    std::string_view nearest;
    std::size_t best = std::numeric_limits<std::size_t>::max();
    for (std::string_view key : allowed) {
        const std::size_t distance = editDistance(name, key);
        // The strict comparison keeps the earlier key of `allowed` on a tie. The limit grows with
        // the key: 2 edits for "lookAt" (6 / 3), and 1 for "t", where 1 / 3 rounds to 0. A name
        // "x" still gets no suggestion of "t", because its distance of 1 is not below its own
        // length.
        if (distance < best && distance < name.size() && distance <= std::max<std::size_t>(1, key.size() / 3)) {
            best = distance;
            nearest = key;
        }
    }
    return nearest;
}

// Reads one scenario document. Every accessor names the key it reads in its error, as a
// path from the top ("events[2].touch.velocity").
class Reader {
public:
    // nlohmann's operator[] on a const object needs the key to be present, which is why the
    // methods below test a key with contains() before they read it.
    explicit Reader(std::string origin) : origin_(std::move(origin)) {}

    // [[noreturn]] lets half() end without a return value. An empty `key` stands for the document
    // as a whole and drops the key part of the message.
    [[noreturn]] void fail(const std::string& key, const std::string& problem) const {
        throw ScenarioError(printable(origin_) + ": " + (key.empty() ? "" : "key \"" + key + "\": ") + problem);
    }

    void expectType(const json& j, const std::string& key, bool ok, const char* wanted) const {
        if (!ok) fail(key, std::string("expected ") + wanted + ", got " + j.type_name());
    }

    // Unknown keys are refused before the caller reads any value, so "velocty" in a touch is
    // reported as an unknown key with a suggestion, not as a missing "velocity". A key that a
    // caller reads must therefore be in `allowed`.
    const json& object(const json& j, const std::string& key, std::initializer_list<std::string_view> allowed) const {
        expectType(j, key, j.is_object(), "an object");
        for (const auto& [name, value] : j.items()) {
            if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
                const std::string_view nearest = nearestKey(name, allowed);
                fail(child(key, name),
                     nearest.empty() ? "unknown key" : "unknown key; did you mean '" + std::string(nearest) + "'?");
            }
        }
        return j;
    }

    // Integers are accepted as well, so 3 and 3.0 read alike. The finite check lets callers
    // compare the result with plain < and >, which would let NaN through.
    double number(const json& j, const std::string& key) const {
        expectType(j, key, j.is_number(), "a number");
        const double v = j.get<double>();
        if (!std::isfinite(v)) fail(key, "not a finite number");
        return v;
    }

    double numberIn(const json& j, const std::string& key, double lo, double hi) const {
        const double v = number(j, key);
        if (v < lo || v > hi) fail(key, formatNumber(v) + " is outside " + formatNumber(lo) + " to " + formatNumber(hi));
        return v;
    }

    // Accepts only numbers written as integers, from `lo` to `hi` inclusive. A number held as
    // floating point ends in one of three errors: for fps, 2.5 is not whole, 5000.0 is outside 1
    // to 1000, and 60.0 is in range but must be written 60.
    long long integer(const json& j, const std::string& key, long long lo, long long hi) const {
        const std::string range = " is outside " + std::to_string(lo) + " to " + std::to_string(hi);
        if (j.is_number_float()) {
            // Beyond the 64-bit integers the reader keeps a whole number as a double.
            const double v = j.get<double>();
            if (v != std::floor(v)) fail(key, "expected a whole number, got " + formatNumber(v));
            if (v < double(lo) || v > double(hi)) fail(key, formatWhole(v) + range);
            fail(key, "expected a whole number without a decimal point or exponent: write " + formatWhole(v));
        }
        expectType(j, key, j.is_number_integer(), "a whole number");
        // nlohmann's parser keeps non-negative integers as unsigned, and these can exceed a long
        // long, so they are compared before the cast. The signs of the bounds are tested first,
        // because a negative `hi` cast to unsigned would become a huge limit and a negative `lo`
        // would refuse small values.
        if (j.is_number_unsigned()) {
            const auto u = j.get<unsigned long long>();
            if (hi < 0 || u > static_cast<unsigned long long>(hi) || (lo > 0 && u < static_cast<unsigned long long>(lo))) {
                fail(key, std::to_string(u) + range);
            }
            return static_cast<long long>(u);
        }
        const long long v = j.get<long long>();
        if (v < lo || v > hi) fail(key, std::to_string(v) + range);
        return v;
    }

    bool boolean(const json& j, const std::string& key) const {
        expectType(j, key, j.is_boolean(), "true or false");
        return j.get<bool>();
    }

    std::string string(const json& j, const std::string& key) const {
        expectType(j, key, j.is_string(), "a string");
        return j.get<std::string>();
    }

    void isTrue(const json& j, const std::string& key) const {
        if (!boolean(j, key)) fail(key, "can only be true");
    }

    const json& array(const json& j, const std::string& key, std::size_t size) const {
        const std::string wanted = "an array of " + std::to_string(size) + " numbers";
        expectType(j, key, j.is_array(), wanted.c_str());
        if (j.size() != size) fail(key, "expected " + wanted + ", got " + std::to_string(j.size()));
        return j;
    }

    Vec3 vec3(const json& j, const std::string& key) const {
        array(j, key, 3);
        return {number(j[0], element(key, 0)), number(j[1], element(key, 1)), number(j[2], element(key, 2))};
    }

    Rotator rotator(const json& j, const std::string& key) const {
        array(j, key, 3);
        constexpr long long lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
        return {int(integer(j[0], element(key, 0), lo, hi)), int(integer(j[1], element(key, 1), lo, hi)),
                int(integer(j[2], element(key, 2), lo, hi))};
    }

    std::uint8_t team(const json& j, const std::string& key) const { return std::uint8_t(integer(j, key, 0, 1)); }

    BallSetup ball(const json& j, const std::string& key) const {
        object(j, key, {"location", "velocity"});
        if (!j.contains("location")) fail(child(key, "location"), "missing");
        BallSetup setup;
        setup.location = vec3(j["location"], child(key, "location"));
        if (j.contains("velocity")) setup.velocity = vec3(j["velocity"], child(key, "velocity"));
        return setup;
    }

    // A chasing car needs a speed, may leave out its location and cannot give a velocity; any
    // other needs a location and cannot give a speed. An absent location stays empty in the
    // result: parseScenarioNamed fills in a starting place, while a car event passes it on as it
    // is.
    CarSetup car(const json& j, const std::string& key) const {
        object(j, key, {"location", "velocity", "chase", "speed"});
        CarSetup setup;
        if (j.contains("location")) setup.location = vec3(j["location"], child(key, "location"));
        if (j.contains("chase")) {
            if (string(j["chase"], child(key, "chase")) != "ball") fail(child(key, "chase"), "can only be \"ball\"");
            if (j.contains("velocity")) fail(child(key, "velocity"), "a chasing car sets its own velocity");
            if (!j.contains("speed")) fail(child(key, "speed"), "missing: a chasing car needs a speed");
            setup.chaseSpeed = numberIn(j["speed"], child(key, "speed"), 0.0, 10000.0);
            return setup;
        }
        if (j.contains("speed")) fail(child(key, "speed"), "only a chasing car has a speed");
        if (!setup.location) fail(child(key, "location"), "missing");
        if (j.contains("velocity")) setup.velocity = vec3(j["velocity"], child(key, "velocity"));
        return setup;
    }

    // A camera is described in full each time: an event that gives only a fov fails for want of a
    // location instead of adjusting the current camera. The fov is read first because both kinds
    // take it; after that a following camera and a fixed one accept separate sets of keys.
    CameraSetup camera(const json& j, const std::string& key) const {
        object(j, key, {"location", "rotation", "lookAt", "fov", "follow", "distance", "height"});
        CameraSetup setup;
        if (j.contains("fov")) setup.fov = numberIn(j["fov"], child(key, "fov"), 1.0, 170.0);
        if (j.contains("follow")) {
            if (string(j["follow"], child(key, "follow")) != "ball") fail(child(key, "follow"), "can only be \"ball\"");
            for (const char* fixedOnly : {"location", "rotation", "lookAt"}) {
                if (j.contains(fixedOnly)) fail(child(key, fixedOnly), "a following camera places itself");
            }
            setup.followBall = true;
            if (j.contains("distance")) setup.distance = numberIn(j["distance"], child(key, "distance"), 0.0, 20000.0);
            if (j.contains("height")) setup.height = numberIn(j["height"], child(key, "height"), -2000.0, 20000.0);
            return setup;
        }
        for (const char* followOnly : {"distance", "height"}) {
            if (j.contains(followOnly)) fail(child(key, followOnly), "only a following camera has it");
        }
        if (!j.contains("location")) fail(child(key, "location"), "missing (or use \"follow\": \"ball\")");
        setup.location = vec3(j["location"], child(key, "location"));
        if (j.contains("rotation") == j.contains("lookAt")) {
            fail(key, "needs exactly one of \"rotation\" and \"lookAt\"");
        }
        if (j.contains("rotation")) {
            setup.rotation = rotator(j["rotation"], child(key, "rotation"));
        } else {
            // Only the rotation is kept, so from here on nothing tells a lookAt camera from one
            // given by its angles.
            setup.rotation = lookAtRotation(setup.location, vec3(j["lookAt"], child(key, "lookAt")));
        }
        return setup;
    }

    // Tiles that the file does not list keep the state a new Floor gives them, and either half may
    // be left out. The keys inside a half are tile indices, so tileIndex() checks them in place of
    // object().
    Floor tiles(const json& j, const std::string& key) const {
        object(j, key, {"blue", "orange"});
        Floor floor;
        for (const auto& [halfName, half] : {std::pair{"blue", Half::Blue}, std::pair{"orange", Half::Orange}}) {
            if (!j.contains(halfName)) continue;
            const std::string halfKey = child(key, halfName);
            expectType(j[halfName], halfKey, j[halfName].is_object(), "an object of tile index to state");
            for (const auto& [indexText, state] : j[halfName].items()) {
                const std::string tileKey = child(halfKey, indexText);
                floor.setState(half, tileIndex(indexText, tileKey), std::uint8_t(integer(state, tileKey, 0, 2)));
            }
        }
        return floor;
    }

    int tileIndex(const std::string& text, const std::string& key) const {
        // At most two digits, so std::stoi can neither overflow nor meet a sign or a space; "07"
        // reads as 7, "007" is refused. Text that is not a number becomes -1, and so fails in the
        // same test as an index that is too high.
        const bool digits = !text.empty() && text.size() <= 2 &&
                            std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
        const int index = digits ? std::stoi(text) : -1;
        if (index < 0 || index >= kTilesPerHalf) fail(key, "not a tile index (0 to 69)");
        return index;
    }

    Half half(const json& j, const std::string& key) const {
        const std::string name = string(j, key);
        if (name == "blue") return Half::Blue;
        if (name == "orange") return Half::Orange;
        fail(key, "expected \"blue\" or \"orange\"");
    }

    ScenarioEvent event(const json& j, std::size_t source, double duration) const {
        const std::string key = element("events", source);
        // A new action has to be added here, in the list for object() below and in the branches
        // further down; the last branch takes whatever is left as a hook.
        static constexpr std::array<std::string_view, 10> kActions = {
            "touch", "ball", "car", "camera", "team", "goal", "roundStart", "matchEnd", "tile", "hook"};
        object(j, key, {"t", "touch", "ball", "car", "camera", "team", "goal", "roundStart", "matchEnd", "tile",
                        "hook", "float", "int"});
        if (!j.contains("t")) fail(child(key, "t"), "missing");
        ScenarioEvent event;
        event.source = source;
        event.t = number(j["t"], child(key, "t"));
        if (event.t < 0.0 || event.t > duration) {
            fail(child(key, "t"), "time " + formatNumber(event.t) + " is outside the duration (0 to " +
                                      formatNumber(duration) + " s)");
        }

        // Finds the one action key. The order is that of kActions, not of the file: an event with
        // "goal" and "team" is reported as having both "team" and "goal".
        std::string_view action;
        for (std::string_view name : kActions) {
            if (!j.contains(name)) continue;
            if (!action.empty()) {
                fail(key, "has both \"" + std::string(action) + "\" and \"" + std::string(name) + "\"; one per event");
            }
            action = name;
        }
        if (action.empty()) fail(key, "has no action (touch, ball, car, camera, team, goal, roundStart, matchEnd, tile or hook)");
        for (const char* hookOnly : {"float", "int"}) {
            if (j.contains(hookOnly) && action != "hook") fail(child(key, hookOnly), "only a hook event has it");
        }

        const std::string actionKey = child(key, action);
        const json& a = j[std::string(action)];
        if (action == "touch") {
            object(a, actionKey, {"velocity", "force", "team"});
            if (!a.contains("velocity")) fail(child(actionKey, "velocity"), "missing");
            TouchEvent touch;
            touch.velocity = vec3(a["velocity"], child(actionKey, "velocity"));
            if (a.contains("force")) touch.force = numberIn(a["force"], child(actionKey, "force"), 0.0, 1e6);
            if (a.contains("team")) touch.team = team(a["team"], child(actionKey, "team"));
            event.action = touch;
        } else if (action == "ball") {
            event.action = BallEvent{ball(a, actionKey)};
        } else if (action == "car") {
            event.action = CarEvent{car(a, actionKey)};
        } else if (action == "camera") {
            event.action = CameraEvent{camera(a, actionKey)};
        } else if (action == "team") {
            event.action = TeamEvent{team(a, actionKey)};
        } else if (action == "goal") {
            isTrue(a, actionKey);
            event.action = GoalEvent{};
        } else if (action == "roundStart") {
            isTrue(a, actionKey);
            event.action = RoundStartEvent{};
        } else if (action == "matchEnd") {
            isTrue(a, actionKey);
            event.action = MatchEndEvent{};
        } else if (action == "tile") {
            object(a, actionKey, {"half", "index", "state"});
            TileEvent tile;
            for (const char* required : {"half", "index", "state"}) {
                if (!a.contains(required)) fail(child(actionKey, required), "missing");
            }
            tile.half = half(a["half"], child(actionKey, "half"));
            tile.index = int(integer(a["index"], child(actionKey, "index"), 0, kTilesPerHalf - 1));
            tile.state = std::uint8_t(integer(a["state"], child(actionKey, "state"), 0, 2));
            event.action = tile;
        } else {
            HookEvent hook;
            hook.name = string(a, actionKey);
            if (hook.name.empty()) fail(actionKey, "empty event name");
            if (j.contains("float") && j.contains("int")) fail(key, "has both \"float\" and \"int\"; one value at most");
            // The value goes into the parameter block as a float.
            if (j.contains("float")) hook.value.f = float(numberIn(j["float"], child(key, "float"), -FLT_MAX, FLT_MAX));
            if (j.contains("int")) {
                hook.value.i = std::int32_t(integer(j["int"], child(key, "int"), std::numeric_limits<std::int32_t>::min(),
                                                    std::numeric_limits<std::int32_t>::max()));
            }
            event.action = hook;
        }
        return event;
    }

    // `every` doubles as the switch between the two forms: it must be 0 when a list is given, or
    // Capture::wants() would ignore the list. Frames past `lastFrame` are refused, since the match
    // ends before them. An empty list is accepted and captures nothing.
    Capture capture(const json& j, const std::string& key, int lastFrame) const {
        object(j, key, {"every", "frames"});
        if (j.contains("every") == j.contains("frames")) fail(key, "needs exactly one of \"every\" and \"frames\"");
        Capture c;
        if (j.contains("every")) {
            c.every = int(integer(j["every"], child(key, "every"), 1, std::numeric_limits<int>::max()));
            return c;
        }
        const std::string framesKey = child(key, "frames");
        expectType(j["frames"], framesKey, j["frames"].is_array(), "an array of frame numbers");
        c.every = 0;
        for (std::size_t i = 0; i < j["frames"].size(); ++i) {
            c.frames.push_back(int(integer(j["frames"][i], element(framesKey, i), 0, lastFrame)));
        }
        // wants() does a binary search in the list and capturedFrames() counts its entries, so it
        // must be ascending without repeats: [5, 2, 5] becomes [2, 5].
        std::sort(c.frames.begin(), c.frames.end());
        c.frames.erase(std::unique(c.frames.begin(), c.frames.end()), c.frames.end());
        return c;
    }

private:
    std::string origin_;
};

}  // namespace

bool Capture::wants(int frame) const {
    if (every > 0) return frame % every == 0;
    return std::binary_search(frames.begin(), frames.end(), frame);
}

// The small addend makes up for products that land just below a whole number: 0.29 s at 100 fps
// gives 28.999999999999996, which would lose frame 29.
int Scenario::lastFrame() const { return int(std::floor(duration * fps + 1e-9)); }

// Frame 0 counts too, hence the + 1: with a last frame of 59 and every 10th taken, 59 / 10 + 1 = 6
// frames, 0 to 50.
long long Scenario::capturedFrames() const {
    if (capture.every > 0) return lastFrame() / capture.every + 1;
    return static_cast<long long>(capture.frames.size());
}

namespace {

// Does the work of both parseScenario overloads, which differ in where `defaultName` comes from.
// The duration is the only required key; the car and the camera get their defaults below, the
// others from Scenario itself.
Scenario parseScenarioNamed(const std::string& text, const std::string& origin, const std::string& defaultName) {
    const Reader r(origin);
    json doc;
    try {
        doc = readJsonDocument(text);
    } catch (const DocumentError& e) {
        r.fail(e.path(), e.what());
    }
    r.object(doc, "", {"name", "description", "fps", "duration", "canvas", "team", "rules", "breakout", "tiles",
                       "ball", "car", "camera", "events", "capture"});

    Scenario s;
    s.origin = origin;
    s.name = doc.contains("name") ? r.string(doc["name"], "name") : defaultName;
    if (doc.contains("description")) s.description = r.string(doc["description"], "description");
    if (doc.contains("fps")) s.fps = int(r.integer(doc["fps"], "fps", 1, kMaxFps));
    if (!doc.contains("duration")) r.fail("duration", "missing");
    s.duration = r.number(doc["duration"], "duration");
    if (!(s.duration > 0.0 && s.duration <= kMaxDuration)) {
        r.fail("duration", formatNumber(s.duration) + " is outside 0 (excluded) to " + formatNumber(kMaxDuration));
    }
    if (doc.contains("canvas")) {
        const json& c = r.array(doc["canvas"], "canvas", 2);
        s.canvas = {int(r.integer(c[0], "canvas[0]", 1, kMaxCanvasSide)), int(r.integer(c[1], "canvas[1]", 1, kMaxCanvasSide))};
    }
    if (doc.contains("team")) s.team = r.team(doc["team"], "team");
    if (doc.contains("rules")) s.rules = r.boolean(doc["rules"], "rules");
    if (doc.contains("breakout")) s.breakout = r.boolean(doc["breakout"], "breakout");
    if (doc.contains("tiles")) s.tiles = r.tiles(doc["tiles"], "tiles");
    if (doc.contains("ball")) s.ball = r.ball(doc["ball"], "ball");

    // The car starts in its own half unless told otherwise.
    s.car.location = Vec3{0.0, s.team == 0 ? -3000.0 : 3000.0, 17.0};
    if (doc.contains("car")) {
        // The starting place survives only for a chasing car without a location; r.car() has
        // already refused any other car without one.
        const CarSetup car = r.car(doc["car"], "car");
        s.car = CarSetup{car.location ? car.location : s.car.location, car.velocity, car.chaseSpeed};
    }
    s.camera.followBall = true;
    if (doc.contains("camera")) s.camera = r.camera(doc["camera"], "camera");

    if (doc.contains("events")) {
        const json& events = doc["events"];
        r.expectType(events, "events", events.is_array(), "an array of events");
        for (std::size_t i = 0; i < events.size(); ++i) {
            s.events.push_back(r.event(events[i], i, s.duration));
        }
        // A stable sort, since order within one instant matters: a goal at 5 s listed before a
        // matchEnd at 5 s is accepted, but listed after it, it is refused below.
        std::stable_sort(s.events.begin(), s.events.end(),
                         [](const ScenarioEvent& a, const ScenarioEvent& b) { return a.t < b.t; });
        // The match is over at its end: nothing more happens in it.
        const auto end = std::find_if(s.events.begin(), s.events.end(), [](const ScenarioEvent& e) {
            return std::holds_alternative<MatchEndEvent>(e.action);
        });
        // Sorted order makes it enough to look at the one entry after the first matchEnd. A second
        // matchEnd counts as late too.
        if (end != s.events.end() && end + 1 != s.events.end()) {
            const ScenarioEvent& late = *(end + 1);
            r.fail(element("events", late.source), "comes after the match ends (events[" + std::to_string(end->source) +
                                                       "], at " + formatNumber(end->t) + " s); nothing happens after matchEnd");
        }
    }
    if (doc.contains("capture")) s.capture = r.capture(doc["capture"], "capture", s.lastFrame());
    return s;
}

}  // namespace

Scenario parseScenario(const std::string& text, const std::string& origin) {
    return parseScenarioNamed(text, origin, std::filesystem::path(origin).stem().string());
}

// Only reads; the text may still be no JSON at all. Input errors and running out of memory both
// come out as ScenarioError, so a caller has one type to catch for them.
ScenarioFile readScenarioFile(const std::string& file) {
    const bool standardInput = file == "-";
    ScenarioFile read{standardInput ? "standard input" : file,
                      standardInput ? "stdin" : std::filesystem::path(file).stem().string(), {}};
    try {
        read.text = readInputFile(file, kMostScenarioBytes);
    } catch (const InputError& e) {
        throw ScenarioError(printable(e.what()));
    } catch (const std::bad_alloc&) {
        throw ScenarioError(printable(read.origin) + ": not enough memory to read it");
    }
    return read;
}

// The parsed document takes memory of its own on top of the text, so running out is caught again
// here.
Scenario parseScenario(const ScenarioFile& file) {
    try {
        return parseScenarioNamed(file.text, file.origin, file.stem);
    } catch (const std::bad_alloc&) {
        throw ScenarioError(printable(file.origin) + ": not enough memory to read it");
    }
}

Scenario loadScenario(const std::string& file) { return parseScenario(readScenarioFile(file)); }

// Kept apart from parsing because the names come from the loaded plugin; pluginHooks() returns
// them in this form. Names must match exactly, case included. The events are in time order, so the
// earliest unknown hook is the one reported, with its place in the file.
void checkHookNames(const Scenario& scenario, const std::vector<std::string>& registered) {
    for (const ScenarioEvent& e : scenario.events) {
        const auto* hook = std::get_if<HookEvent>(&e.action);
        if (!hook || std::find(registered.begin(), registered.end(), hook->name) != registered.end()) continue;
        std::string known;
        for (const std::string& name : registered) known += (known.empty() ? "\"" : ", \"") + printable(name) + "\"";
        throw ScenarioError(printable(scenario.origin) + ": key \"" + element("events", e.source) + ".hook\": \"" +
                            printable(hook->name) + "\" is not a function the plugin hooks; it hooks " +
                            (known.empty() ? "none" : known));
    }
}

}  // namespace sim
