/*
 * Turns a run's header, console lines, hooks and captured frames into lines of JSON. TraceLines
 * builds each record in line_ and returns a reference to it, so a returned line holds only until
 * the next record is built. header() counts the runs and frame() notes which frame the buffer
 * holds, which is how lastFrame() knows whether it can hand the line out again.
 */
#include "trace.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include <nlohmann/json.hpp>

namespace sim {

namespace {

void appendFixed(std::string& out, double value, int decimals) {
    // JSON has no form for NaN or infinity.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // The digits are printf's "%.*f", exactly rounded; std::to_chars writes them without
    // the locale and the format string, several times faster (a trace has millions of them).
    // A standard library without it for floating point (Emscripten's) falls back to printf.
    char buffer[400];
#if defined(__cpp_lib_to_chars)
    // The largest double has 309 digits before the point; with a sign, the point and 6 decimals
    // that makes 317 characters, so the buffer suffices. to_chars writes no terminating null,
    // hence the append up to written.ptr.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    out.append(buffer, written.ptr);
#else
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    out += buffer;
#endif
}

// Coordinates to the thousandth of a pixel, times to the microsecond.
void appendCoord(std::string& out, double value) { appendFixed(out, value, 3); }
void appendTime(std::string& out, double value) { appendFixed(out, value, 6); }

void appendString(std::string& out, std::string_view text) {
    // dump() adds the quotes and escapes. With `replace`, invalid UTF-8 becomes U+FFFD instead of
    // throwing; valid UTF-8 is kept as it is.
    out += nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string formatCanvasOp(const host::CanvasOp& op) {
    using Kind = host::CanvasOp::Kind;
    std::string s;
    // Puts a comma before every value and closes the array, so `s` must already hold an open array
    // with its name: position (1, 2) gives ["pos",1.000,2.000].
    auto coords = [&s](std::initializer_list<double> values) {
        for (double v : values) {
            s += ",";
            appendCoord(s, v);
        }
        s += "]";
    };
    switch (op.kind) {
        case Kind::Color:
            s = "[\"color\"," + std::to_string(op.r) + "," + std::to_string(op.g) + "," + std::to_string(op.b) + "," +
                std::to_string(op.a) + "]";
            break;
        case Kind::Position:
            s = "[\"pos\"";
            coords({double(op.position.X), double(op.position.Y)});
            break;
        case Kind::Text:
            s = "[\"text\",";
            appendString(s, op.text);
            coords({op.scaleX, op.scaleY});
            break;
        case Kind::Line:
            s = "[\"line\"";
            coords({op.start.X, op.start.Y, op.end.X, op.end.Y});
            break;
        // Shares the name "line" with the plain call; the fifth value tells them apart.
        case Kind::LineWidth:
            s = "[\"line\"";
            coords({op.start.X, op.start.Y, op.end.X, op.end.Y, op.width});
            break;
        // Leaves `s` empty, which frame() takes as a call to skip.
        case Kind::Size:
            break;
    }
    return s;
}

const std::string& TraceLines::header(const RunInfo& info) {
    ++runs_;
    // The buffer is about to be overwritten, so lastFrame() must stop offering it as a frame.
    lastFrame_ = -1;
    line_ = "{\"scenario\":";
    appendString(line_, info.scenario);
    line_ += ",\"description\":";
    appendString(line_, info.description);
    line_ += ",\"fps\":" + std::to_string(info.fps) + ",\"duration\":";
    appendTime(line_, info.duration);
    line_ += ",\"canvas\":[" + std::to_string(info.canvas.X) + "," + std::to_string(info.canvas.Y) + "]}\n";
    return line_;
}

const std::string& TraceLines::log(double t, const std::string& text) {
    lastFrame_ = -1;
    line_ = "{\"t\":";
    appendTime(line_, t);
    line_ += ",\"log\":";
    appendString(line_, text);
    line_ += "}\n";
    return line_;
}

const std::string& TraceLines::hook(double t, std::string_view eventName, const HookValue& value) {
    lastFrame_ = -1;
    line_ = "{\"t\":";
    appendTime(line_, t);
    line_ += ",\"hook\":";
    appendString(line_, eventName);
    // With neither value set, the record holds just the time and the name.
    if (value.f) {
        line_ += ",\"float\":";
        appendCoord(line_, *value.f);
    }
    if (value.i) line_ += ",\"int\":" + std::to_string(*value.i);
    line_ += "}\n";
    return line_;
}

const std::string& TraceLines::frame(int n, double t, const host::Canvas& canvas) {
    lastFrame_ = -1;
    line_ = "{\"frame\":" + std::to_string(n) + ",\"t\":";
    appendTime(line_, t);
    line_ += ",\"ops\":[";
    bool first = true;
    for (const host::CanvasOp& op : canvas.ops) {
        const std::string formatted = formatCanvasOp(op);
        // Skipped before the comma is written, so that a size call leaves no gap in the array.
        if (formatted.empty()) continue;
        if (!first) line_ += ",";
        line_ += formatted;
        first = false;
    }
    line_ += "]}\n";
    // Set only once the line is complete: if building it throws, lastFrame() does not offer half a
    // frame.
    lastFrame_ = n;
    return line_;
}

}  // namespace sim
