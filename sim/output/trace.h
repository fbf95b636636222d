// The trace: one JSON object per line, in order of occurrence.
//   {"scenario": name, "description": text, "fps": n, "duration": s, "canvas": [w, h]}
//   {"t": s, "log": text}                  a console line of the plugin
//   {"t": s, "hook": name[, "float": v | "int": v]}
//   {"frame": n, "t": s, "ops": [...]}     a captured frame's canvas calls
// Numbers are written with fixed precision so that two runs give the same bytes.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

#include "frame_sink.h"

namespace sim {

// The trace's records as lines, each ending in "\n": what the trace writer writes, and what
// a play is compared with. Each line is built in one buffer, reused for every record.
class TraceLines {
public:
    const std::string& header(const RunInfo& info);
    const std::string& log(double t, const std::string& text);
    const std::string& hook(double t, std::string_view eventName, const HookValue& value);
    const std::string& frame(int n, double t, const host::Canvas& canvas);

    // The line of frame `n` of the `run`th run (counting from 1), when it is the last line
    // built; otherwise null. Another reader of the same records takes it instead of
    // formatting the frame again: the frames are nearly all of a trace's cost.
    const std::string* lastFrame(std::size_t run, int n) const {
        return runs_ == run && lastFrame_ == n ? &line_ : nullptr;
    }

private:
    std::string line_;
    std::size_t runs_ = 0;  // headers built
    int lastFrame_ = -1;    // the frame in line_, or -1
};

class TraceWriter : public FrameSink {
public:
    explicit TraceWriter(std::ostream& out) : out_(out) {}

    void beginRun(const RunInfo& info) override { out_ << lines_.header(info); }
    void log(double t, const std::string& line) override { out_ << lines_.log(t, line); }
    void hook(double t, std::string_view eventName, const HookValue& value) override {
        out_ << lines_.hook(t, eventName, value);
    }
    void frame(int n, double t, const host::Canvas& canvas) override { out_ << lines_.frame(n, t, canvas); }
    void endRun() override { out_.flush(); }
    bool failed() const override { return !out_; }
    const TraceLines& lines() const { return lines_; }

private:
    std::ostream& out_;
    TraceLines lines_;
};

// One canvas call as a trace array, e.g. ["line",1.000,2.000,3.000,4.000,2.000]; empty for
// calls that draw nothing (asking the canvas its size).
std::string formatCanvasOp(const host::CanvasOp& op);

}  // namespace sim
