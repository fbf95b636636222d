/*
 * Turns a recorded run into the text of its replay page: the run becomes one JSON object, is
 * escaped for a script element and takes the place of a marker in the page template. Event
 * descriptions are made separately and earlier, while the run plays, and reach the page as the
 * text of its marks. The sheet and animation names are part of the data, so the page is built
 * after those files are written. Nothing is kept between calls.
 */
#include "replay_page.h"

#include <cstdio>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "replay_template.h"

namespace sim {

namespace {

// Where the run's data goes in the page's template.
constexpr std::string_view kDataSlot = "/*REPLAY_DATA*/null";

// %g keeps six significant digits and drops trailing zeros: 0.50 reads 0.5, and 1234567 reads
// 1.23457e+06.
std::string number(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}

std::string vec(const Vec3& v) { return "(" + number(v.x) + ", " + number(v.y) + ", " + number(v.z) + ")"; }

std::string half(Half h) { return h == Half::Orange ? "orange" : "blue"; }

// A chase speed takes precedence over the velocity, which is then not mentioned. The comma appears
// only after a location: "at (0, 0, 93), chasing the ball at 1400", or just "chasing the ball at
// 1400".
std::string car(const CarSetup& c) {
    std::string text;
    if (c.location) text += "at " + vec(*c.location);
    if (c.chaseSpeed) return text + (text.empty() ? "" : ", ") + "chasing the ball at " + number(*c.chaseSpeed);
    return text + (text.empty() ? "" : ", ") + "velocity " + vec(c.velocity);
}

// When the camera follows the ball, its set location is left out.
std::string camera(const CameraSetup& c) {
    if (c.followBall) return "following the ball, fov " + number(c.fov);
    return "at " + vec(c.location) + ", fov " + number(c.fov);
}

const char* kindName(ReplayMark::Kind kind) {
    switch (kind) {
        case ReplayMark::Kind::Hook: return "hook";
        case ReplayMark::Kind::Log: return "log";
        case ReplayMark::Kind::Event: return "event";
    }
    // Reached only by a value outside the enumeration.
    return "log";
}

// JSON inside a script element: a "<" could close the element or open a comment, and
// U+2028/2029 end a line in older script engines. Outside strings JSON has neither, and inside
// them the escapes read back as the same text.
std::string scriptSafe(const std::string& json) {
    std::string out;
    // A first estimate, since each "<" grows from one byte to six.
    out.reserve(json.size());
    for (std::size_t i = 0; i < json.size(); ++i) {
        if (json[i] == '<') {
            out += "\\u003c";
        } else if (json.compare(i, 3, "\xE2\x80\xA8") == 0 || json.compare(i, 3, "\xE2\x80\xA9") == 0) {
            // The two separators differ only in their third byte, which picks the escape. Skipping
            // two here and one in the loop passes all three bytes.
            out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += json[i];
        }
    }
    return out;
}

}  // namespace

// Gives one line for whichever event the variant holds. The lambda is compiled once per event
// type, and if constexpr discards the other branches, whose members that type lacks. The
// spelled-out return type lets branches return either a literal or a string.
std::string describeEvent(const ScenarioEvent& event) {
    return std::visit(
        [](const auto& a) -> std::string {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, TouchEvent>) {
                std::string text = "touch: velocity " + vec(a.velocity);
                if (a.force) text += ", force " + number(*a.force);
                if (a.team) text += std::string(", by the ") + (*a.team == 1 ? "orange" : "blue") + " team";
                return text;
            } else if constexpr (std::is_same_v<A, BallEvent>) {
                return "ball: at " + vec(a.ball.location) + ", velocity " + vec(a.ball.velocity);
            } else if constexpr (std::is_same_v<A, CarEvent>) {
                return "car: " + car(a.car);
            } else if constexpr (std::is_same_v<A, CameraEvent>) {
                return "camera: " + camera(a.camera);
            } else if constexpr (std::is_same_v<A, TeamEvent>) {
                return std::string("team: ") + (a.team == 1 ? "orange" : "blue");
            } else if constexpr (std::is_same_v<A, GoalEvent>) {
                return "goal";
            } else if constexpr (std::is_same_v<A, RoundStartEvent>) {
                return "round start";
            } else if constexpr (std::is_same_v<A, MatchEndEvent>) {
                return "match end";
            } else if constexpr (std::is_same_v<A, TileEvent>) {
                return "tile: " + half(a.half) + " " + std::to_string(a.index) + " set to state " +
                       std::to_string(int(a.state));
            } else {
                // Takes every type not named above, so a new event type needs its own branch
                // unless it has a name and a value of this shape.
                std::string text = "hook: " + a.name;
                if (a.value.f) text += " (" + number(*a.value.f) + ")";
                if (a.value.i) text += " (" + std::to_string(*a.value.i) + ")";
                return text;
            }
        },
        event.action);
}

std::string replayPage(const ReplayRun& run) {
    using nlohmann::json;
    // Made an array explicitly, so that a run without frames gives [] and not null.
    json frames = json::array();
    for (const ReplayFrame& f : run.frames) frames.push_back({{"n", f.n}, {"t", f.t}, {"file", f.file}, {"texts", f.texts}});
    json marks = json::array();
    for (const ReplayMark& m : run.marks) marks.push_back({{"kind", kindName(m.kind)}, {"t", m.t}, {"text", m.text}});
    // Braced pairs that each begin with a string become a JSON object.
    const json data = {{"name", run.name},       {"description", run.description},
                       {"fps", run.fps},         {"duration", run.duration},
                       {"width", run.width},     {"height", run.height},
                       {"frames", frames},       {"marks", marks},
                       {"sheet", run.sheet},     {"animation", run.animation}};
    // Text that is not well-formed UTF-8 is written with replacement characters, not refused.
    const std::string text = scriptSafe(data.dump(-1, ' ', false, json::error_handler_t::replace));

    std::string page(kReplayTemplate);
    // The marker includes the word null, so comment and placeholder are replaced together, at the
    // first match only.
    const std::size_t slot = page.find(kDataSlot);
    if (slot != std::string::npos) page.replace(slot, kDataSlot.size(), text);
    return page;
}

}  // namespace sim
