/*
 * Writes a scenario back as JSON: the source document with a new name, duration and canvas, cut to
 * that duration, with further events added. Other keys are carried over from the parsed source, so
 * only the added events are built from values by the helpers. Those helpers keep to the forms that
 * Reader in scenario.cpp accepts, so a change to the keys there has to be made here too.
 */
#include "scenario_writer.h"

#include <cmath>
#include <type_traits>
#include <variant>

#include "sim/input/json_document.h"

namespace sim {

namespace {

using json = nlohmann::json;

json vec3Json(Vec3 v) { return json::array({v.x, v.y, v.z}); }

// Each form leaves out the keys that the reader refuses for it: no location beside "follow", no
// distance or height beside a fixed place. A camera read from "lookAt" comes out with its computed
// rotation.
json cameraJson(const CameraSetup& c) {
    if (c.followBall) return {{"follow", "ball"}, {"distance", c.distance}, {"height", c.height}, {"fov", c.fov}};
    return {{"location", vec3Json(c.location)},
            {"rotation", json::array({c.rotation.Pitch, c.rotation.Yaw, c.rotation.Roll})},
            {"fov", c.fov}};
}

json carJson(const CarSetup& c) {
    json j = json::object();
    // A chasing car is written without its velocity, because the reader refuses one beside
    // "chase".
    if (c.chaseSpeed) {
        if (c.location) j["location"] = vec3Json(*c.location);
        j["chase"] = "ball";
        j["speed"] = *c.chaseSpeed;
        return j;
    }
    if (c.location) j["location"] = vec3Json(*c.location);
    j["velocity"] = vec3Json(c.velocity);
    return j;
}

}  // namespace

json eventJson(const ScenarioEvent& event) {
    json j{{"t", event.t}};
    std::visit(
        [&](const auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, TouchEvent>) {
                json touch{{"velocity", vec3Json(a.velocity)}};
                if (a.force) touch["force"] = *a.force;
                if (a.team) touch["team"] = *a.team;
                j["touch"] = touch;
            } else if constexpr (std::is_same_v<A, BallEvent>) {
                j["ball"] = {{"location", vec3Json(a.ball.location)}, {"velocity", vec3Json(a.ball.velocity)}};
            } else if constexpr (std::is_same_v<A, CarEvent>) {
                j["car"] = carJson(a.car);
            } else if constexpr (std::is_same_v<A, CameraEvent>) {
                j["camera"] = cameraJson(a.camera);
            } else if constexpr (std::is_same_v<A, TeamEvent>) {
                j["team"] = a.team;
            } else if constexpr (std::is_same_v<A, GoalEvent>) {
                j["goal"] = true;
            } else if constexpr (std::is_same_v<A, RoundStartEvent>) {
                j["roundStart"] = true;
            } else if constexpr (std::is_same_v<A, MatchEndEvent>) {
                j["matchEnd"] = true;
            } else if constexpr (std::is_same_v<A, TileEvent>) {
                j["tile"] = {{"half", a.half == Half::Blue ? "blue" : "orange"}, {"index", a.index}, {"state", a.state}};
            } else {
                j["hook"] = a.name;
                if (a.value.f) j["float"] = *a.value.f;
                if (a.value.i) j["int"] = *a.value.i;
            }
        },
        event.action);
    return j;
}

std::string writeScenario(const std::string& source, const Scenario& scenario, double duration, Vector2 canvas,
                          const std::vector<ScenarioEvent>& added) {
    // `source` has to be text that has passed parseScenario: the code below reads "t" and the
    // frame numbers without checking them.
    json doc = readJsonDocument(source);
    doc["name"] = scenario.name;
    doc["duration"] = duration;
    doc["canvas"] = json::array({canvas.X, canvas.Y});

    json events = json::array();
    if (doc.contains("events")) {
        for (const json& e : doc["events"]) {
            if (e["t"].get<double>() <= duration) events.push_back(e);
        }
    }
    // Appended without sorting, since the reader sorts by time and keeps file order at equal
    // times; an added event thus follows the source's events of the same instant.
    for (const ScenarioEvent& e : added) {
        if (e.t <= duration) events.push_back(eventJson(e));
    }
    doc["events"] = events;

    if (doc.contains("capture") && doc["capture"].contains("frames")) {
        // Borrows Scenario::lastFrame() so that the cut rounds as the reader does; a frame past it
        // would be refused on reading. Cut to 2 s at 60 fps, the last frame is 120 and a listed
        // 300 is dropped.
        Scenario cut;
        cut.fps = scenario.fps;
        cut.duration = duration;
        json frames = json::array();
        for (const json& f : doc["capture"]["frames"]) {
            if (f.get<double>() <= cut.lastFrame()) frames.push_back(f);
        }
        doc["capture"]["frames"] = frames;
    }

    // A key to a line, and an event to a line, so that a person can read and change it.
    std::string text = "{\n";
    // nlohmann::json keeps object keys in alphabetical order, so the output does not follow the
    // order of the source.
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        if (it != doc.begin()) text += ",\n";
        text += "  " + json(it.key()).dump() + ": ";
        if (it.key() != "events" || it->empty()) {
            text += it->dump();
            continue;
        }
        text += "[\n";
        for (std::size_t i = 0; i < it->size(); ++i) text += "    " + (*it)[i].dump() + (i + 1 < it->size() ? ",\n" : "\n");
        text += "  ]";
    }
    return text + "\n}\n";
}

}  // namespace sim
