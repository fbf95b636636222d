/*
 * Compares a play, record by record as it is sent, with a trace read earlier, and words the
 * differences. beginRun picks the expected run, and log, hook and frame each format their record
 * as a trace line and hand it to pair, which walks the expected records in order with next_.
 * Paired records are first compared as text, and only unequal lines are parsed as JSON and
 * examined key by key. A difference ends in a count, with the first few kept in words. Callers
 * must call finish after the last run, or expected runs that were never played go unreported.
 */
#include "trace_compare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <nlohmann/json.hpp>

#include "sim/output/terminal.h"

namespace sim {

namespace {

using json = TraceJson;
using Kind = ExpectedRecord::Kind;

std::string fixed(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

// Six decimals keep every microsecond: 700000 gives "0.700000".
std::string timeText(std::int64_t microseconds) { return fixed(double(microseconds) / 1e6, 6); }

// --- The canvas calls of a frame -------------------------------------------------------------

// A value of a call as the canvas holds it: null (not finite) as NaN, beyond a float's range
// as an infinity.
float single(const json& value) {
    // NaN compares unequal even to itself, so these values serve for drawing the expected frame;
    // differences are found on the JSON values instead.
    if (!value.is_number()) return std::numeric_limits<float>::quiet_NaN();
    const double v = value.get<double>();
    // The range is checked while the value is still a double, since converting one beyond a
    // float's range is undefined in C++.
    if (std::fabs(v) > double(std::numeric_limits<float>::max())) return v < 0 ? -HUGE_VALF : HUGE_VALF;
    return float(v);
}

// Clamps before converting, because an out-of-range double to int conversion is undefined. A value
// that is not a number becomes 0, and a fraction is cut towards zero, so 2.9 gives 2.
int whole(const json& value) {
    const double v = value.is_number() ? value.get<double>() : 0.0;
    return int(std::clamp(v, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

// The canvas calls of a frame's "ops", checked by parseExpectedTrace.
std::vector<host::CanvasOp> callsOf(const json& ops) {
    std::vector<host::CanvasOp> calls;
    for (const json& op : ops) {
        host::CanvasOp call;
        const std::string& name = op[0].get_ref<const std::string&>();
        if (name == "color") {
            call.kind = host::CanvasOp::Kind::Color;
            call.r = std::uint8_t(op[1].get<int>());
            call.g = std::uint8_t(op[2].get<int>());
            call.b = std::uint8_t(op[3].get<int>());
            call.a = std::uint8_t(op[4].get<int>());
        } else if (name == "pos") {
            call.kind = host::CanvasOp::Kind::Position;
            call.position = {whole(op[1]), whole(op[2])};
        } else if (name == "text") {
            call.kind = host::CanvasOp::Kind::Text;
            call.text = op[1].get<std::string>();
            call.scaleX = single(op[2]);
            call.scaleY = single(op[3]);
        } else {
            // Any name but the three above is taken as a line. The name and four coordinates make
            // five elements, so a sixth is the width.
            call.kind = op.size() > 5 ? host::CanvasOp::Kind::LineWidth : host::CanvasOp::Kind::Line;
            call.start = {single(op[1]), single(op[2])};
            call.end = {single(op[3]), single(op[4])};
            if (op.size() > 5) call.width = single(op[5]);
        }
        calls.push_back(std::move(call));
    }
    return calls;
}

// What differs between two calls, "(DrawLine) x1: expected 120.000, came 121.000"; empty
// when they are equal within `tolerance`.
std::string callDifference(const json& expected, const json& played, double tolerance) {
    const CallShape* shape = callShapeOf(expected);
    const CallShape* playedShape = callShapeOf(played);
    // Shapes are compared by address, so both sides must get the same CallShape object for the
    // same kind of call. Past this point the two calls are of one kind and one shape describes
    // both.
    if (shape != playedShape) {
        return std::string("expected ") + (shape ? shape->call : "?") + ", came " + (playedShape ? playedShape->call : "?");
    }
    // Element 0 is the call's name, so the values start at 1 and element i is labelled by values[i
    // - 1]. Going to the longer size lets a value present on one side only be reported as "none"
    // on the other.
    const std::size_t values = std::max(expected.size(), played.size());
    for (std::size_t i = 1; i < values; ++i) {
        const std::string what = std::string("(") + shape->call + ") " + shape->values[i - 1] + ": expected ";
        if (i >= expected.size()) return what + "none, came " + shownValue(played[i]);
        if (i >= played.size()) return what + shownValue(expected[i]) + ", came none";
        const json& e = expected[i];
        const json& p = played[i];
        if (e == p) continue;
        // A coordinate within the tolerance is equal; the trace keeps three decimals.
        if (shape->pixels && e.is_number() && p.is_number() &&
            std::fabs(e.get<double>() - p.get<double>()) <= tolerance + 1e-6) {
            // The extra 1e-6 absorbs binary rounding: 120.001 - 120.000 comes out slightly above
            // 0.001 as doubles, and would otherwise fail a tolerance of 0.001.
            continue;
        }
        return what + shownValue(e) + ", came " + shownValue(p);
    }
    return {};
}

// What differs between two frames' calls, or empty.
std::string callsDifference(const json& expected, const json& played, double tolerance) {
    std::string first;
    std::size_t differing = 0;
    // Calls are matched by position, not searched for, so one call inserted early can make those
    // after it differ too.
    const std::size_t common = std::min(expected.size(), played.size());
    for (std::size_t k = 0; k < common; ++k) {
        std::string difference = callDifference(expected[k], played[k], tolerance);
        if (difference.empty()) continue;
        if (first.empty()) first = "call " + std::to_string(k + 1) + " " + difference;
        ++differing;
    }
    std::string counts;
    if (expected.size() != played.size()) {
        counts = "expected " + std::to_string(expected.size()) + " calls, came " + std::to_string(played.size());
        if (first.empty()) {
            const bool more = played.size() > expected.size();
            const json& call = more ? played[common] : expected[common];
            const CallShape* shape = callShapeOf(call);
            // With 10 expected calls and 12 played, the first ten equal, this gives "expected 10
            // calls, came 12; the first extra is call 11" and its name.
            return counts + "; the first " + (more ? "extra" : "missing") + " is call " + std::to_string(common + 1) +
                   " (" + (shape ? shape->call : "?") + ")";
        }
    }
    if (first.empty()) return {};
    // The count covers the common positions; surplus calls appear in counts. If calls 3 and 5
    // differ and the sizes are 10 and 12, the text names call 3, then "2 calls differ in this
    // frame", then the sizes.
    if (differing > 1) first += "; " + std::to_string(differing) + " calls differ in this frame";
    if (!counts.empty()) first += "; " + counts;
    return first;
}

// --- Records ---------------------------------------------------------------------------------

json parsedLine(std::string_view line) { return json::parse(line, nullptr, false); }

// What differs between two records of one kind, or empty. Keys are compared in the order the
// trace writes them.
std::string recordDifference(const json& expected, const json& played, double tolerance) {
    for (const auto& [key, value] : expected.items()) {
        // The calls are left until the other keys agree, so a frame whose time differs is reported
        // by its time and not by its drawing.
        if (key == "ops") continue;
        if (!played.contains(key)) return key + ": expected " + shownValue(value) + ", came none";
        const json& came = played[key];
        if (value == came) continue;
        const int decimals = key == "t" || key == "duration" ? 6 : 3;
        if (key == "log" || key == "hook") return "expected " + shownValue(value) + ", came " + shownValue(came);
        return key + ": expected " + shownValue(value, decimals) + ", came " + shownValue(came, decimals);
    }
    // The first loop sees only the expected record's keys; this one finds keys that only the
    // played record has.
    for (const auto& [key, value] : played.items()) {
        if (!expected.contains(key)) return key + ": expected none, came " + shownValue(value);
    }
    // The tolerance applies to the calls alone; a difference in any other key counts however
    // small.
    if (expected.contains("ops")) return callsDifference(expected["ops"], played["ops"], tolerance);
    return {};
}

// A record in a few words, for one that is missing or extra.
std::string summary(std::string_view line) {
    // Parsing does not throw: an unreadable line gives a discarded value that contains no keys,
    // and so ends as "the record".
    const json record = parsedLine(line);
    if (record.contains("log")) return "console line " + shownValue(record["log"]);
    if (record.contains("hook")) return "hook " + shownValue(record["hook"]);
    if (record.contains("ops")) return std::to_string(record["ops"].size()) + " calls";
    return "the record";
}

}  // namespace

TraceComparison::TraceComparison(const ExpectedTrace& expected, double tolerance, const TraceLines* written)
    : expected_(expected), tolerance_(tolerance), written_(written) {}

void TraceComparison::beginRun(const RunInfo& info) {
    const std::string& header = lines_.header(info);
    runName_ = terminalSafe(info.scenario);
    next_ = 0;
    // run_ is the index of this run here; after the increment it is the run's number counted from
    // 1, which is what frame passes to lastFrame. A run past the expected ones leaves current_
    // null, so it counts as one difference and its records are ignored.
    current_ = run_ < expected_.runs.size() ? &expected_.runs[run_] : nullptr;
    ++run_;
    if (!current_) {
        differ(runName_, "played, but the expected trace has " + std::to_string(expected_.runs.size()) +
                             (expected_.runs.size() == 1 ? " run" : " runs"));
        return;
    }
    ++compared_;
    // The formatted header ends with a newline and the expected one does not, so the last
    // character is dropped.
    if (std::string_view(header).substr(0, header.size() - 1) == current_->header) return;
    const std::string what = recordDifference(parsedLine(current_->header), parsedLine(header), 0.0);
    if (!what.empty()) differ(runName_ + ", the run", what);
}

void TraceComparison::log(double t, const std::string& line) {
    if (current_) pair({Kind::Log, microsecondsOf(t), -1, lines_.log(t, line), nullptr});
}

void TraceComparison::hook(double t, std::string_view eventName, const HookValue& value) {
    if (current_) pair({Kind::Hook, microsecondsOf(t), -1, lines_.hook(t, eventName, value), nullptr});
}

void TraceComparison::frame(int n, double t, const host::Canvas& canvas) {
    if (!current_) return;
    // The writer must have received this frame already for its line to be found; otherwise the
    // frame is formatted here.
    const std::string* line = written_ ? written_->lastFrame(run_, n) : nullptr;
    pair({Kind::Frame, microsecondsOf(t), n, line ? *line : lines_.frame(n, t, canvas), &canvas});
}

void TraceComparison::endRun() {
    if (!current_) return;
    // Whatever the play did not reach is missing. Clearing current_ afterwards makes a second call
    // harmless, which finish relies on.
    for (; next_ < current_->records.size(); ++next_) missing(current_->records[next_]);
    current_ = nullptr;
}

void TraceComparison::finish() {
    endRun();
    // run_ equals the number of runs begun, so it is the index of the first unplayed one. Each
    // such run counts as one difference, however many records it has.
    for (; run_ < expected_.runs.size(); ++run_) {
        const ExpectedRun& run = expected_.runs[run_];
        const std::size_t last = run.records.empty() ? run.headerLine : run.records.back().lineNumber;
        differ(terminalSafe(run.name), "in the expected trace (lines " + std::to_string(run.headerLine) + " to " +
                                           std::to_string(last) + "), not played");
    }
}

// Finds the expected record for a played one, moving next_ forward only. If frames 41 and 42 are
// expected and 42 is played, 41 is earlier and reported missing, then 42 is compared. An extra
// record leaves next_ where it is, so later records still pair.
void TraceComparison::pair(const Played& played) {
    const std::vector<ExpectedRecord>& records = current_->records;
    // Frames must share their number, but console lines and hooks match on kind alone. If the next
    // expected record is of the same kind at another time, the two are compared rather than
    // reported as missing and extra.
    const auto same = [&played](const ExpectedRecord& e) {
        return e.kind == played.kind && (e.kind != Kind::Frame || e.frame == played.frame);
    };
    while (next_ < records.size()) {
        const ExpectedRecord& e = records[next_];
        if (same(e)) {
            compare(e, played);
            ++next_;
            return;
        }
        if (e.microseconds < played.microseconds) {
            missing(e);
            ++next_;
            continue;
        }
        if (e.microseconds > played.microseconds) break;
        // Of the same time: the expected records before one like it are missing.
        std::size_t k = next_ + 1;
        while (k < records.size() && records[k].microseconds == played.microseconds && !same(records[k])) ++k;
        // With no match at this time the played record is extra, and the expected ones stay
        // available for records still to come.
        if (k == records.size() || records[k].microseconds != played.microseconds) break;
        // If a console line and frame 42 are both expected at 0.7 s and the frame comes first, the
        // console line is missing; the next turn of the loop then compares the frame.
        for (; next_ < k; ++next_) missing(records[next_]);
    }
    extra(played);
}

void TraceComparison::compare(const ExpectedRecord& expected, const Played& played) {
    ++compared_;
    if (std::string_view(played.line).substr(0, played.line.size() - 1) == expected.line) return;
    const json e = parsedLine(expected.line);
    const json p = parsedLine(std::string_view(played.line).substr(0, played.line.size() - 1));
    const std::string what = recordDifference(e, p, tolerance_);
    // Lines can differ as text and still be equal here, such as a coordinate within the tolerance.
    if (what.empty()) return;
    if (played.kind == Kind::Frame && !firstFrame_) {
        // Both sides start as copies of the played canvas, and the expected side then gets its own
        // calls, so the two differ in nothing but ops. The copies are needed because the canvas
        // belongs to the caller.
        DifferingFrame frame{played.frame, *played.canvas, *played.canvas, scene_};
        frame.expected.ops = callsOf(e["ops"]);
        firstFrame_ = std::move(frame);
    }
    differ(where(played.kind, played.microseconds, played.frame), what);
}

void TraceComparison::missing(const ExpectedRecord& expected) {
    // Once the list is full the record is counted without parsing its line for a summary, so a
    // long run of missing records stays cheap. The count must match what differ would add.
    if (shown_.size() >= kShownDifferences) {
        ++differing_;
        return;
    }
    differ(where(expected.kind, expected.microseconds, expected.frame),
           "expected (line " + std::to_string(expected.lineNumber) + ": " + summary(expected.line) + "), not played");
}

void TraceComparison::extra(const Played& played) {
    if (shown_.size() >= kShownDifferences) {
        ++differing_;
        return;
    }
    const std::string_view line = std::string_view(played.line).substr(0, played.line.size() - 1);
    differ(where(played.kind, played.microseconds, played.frame), "played (" + summary(line) + "), not expected");
}

void TraceComparison::differ(std::string where, std::string what) {
    ++differing_;
    if (shown_.size() < kShownDifferences) shown_.push_back({std::move(where), std::move(what)});
}

std::string TraceComparison::where(Kind kind, std::int64_t microseconds, int frame) const {
    const std::string at = " at " + timeText(microseconds) + " s";
    switch (kind) {
        case Kind::Frame:
            return runName_ + ", frame " + std::to_string(frame) + at;
        case Kind::Log:
            return runName_ + ", console line" + at;
        case Kind::Hook:
            break;
    }
    return runName_ + ", hook" + at;
}

// Meant for a comparison that is not equal, as the heading is written even for 0 records. With 10
// differences it lists 8 and ends with "and 2 more".
std::vector<std::string> describeDifferences(const TraceComparison& comparison, const std::string& expectedOrigin) {
    const std::size_t differing = comparison.differingRecords();
    std::vector<std::string> lines;
    lines.push_back("the play differs from " + terminalSafe(expectedOrigin) + " in " + std::to_string(differing) +
                    (differing == 1 ? " record:" : " records:"));
    for (const TraceDifference& d : comparison.firstDifferences()) lines.push_back("  " + d.where + ": " + d.what);
    if (differing > comparison.firstDifferences().size()) {
        lines.push_back("  and " + std::to_string(differing - comparison.firstDifferences().size()) + " more");
    }
    return lines;
}

}  // namespace sim
