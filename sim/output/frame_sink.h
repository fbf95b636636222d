// Where a run's output goes: the console lines, the hooks fired and the captured frames,
// in the order they happen. The trace writes them as JSON Lines; the picture writer draws
// the frames; the console echo prints the plugin's lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/types.h"
#include "world/recording_canvas.h"

namespace sim {

struct Scene;

// The leading value of a hooked function's parameter block, when it has one worth naming.
struct HookValue {
    std::optional<float> f;
    std::optional<std::int32_t> i;

    static HookValue ofFloat(float v) { return {v, std::nullopt}; }
    static HookValue ofInt(std::int32_t v) { return {std::nullopt, v}; }
};

struct RunInfo {
    std::string scenario;
    std::string description;
    int fps = 60;
    double duration = 0.0;
    Vector2 canvas;
};

class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void beginRun(const RunInfo&) {}
    virtual void log(double /*t*/, const std::string& /*line*/) {}
    virtual void hook(double /*t*/, std::string_view /*eventName*/, const HookValue& /*value*/) {}
    // The world under the next frame, when the frames come from a play in another process;
    // otherwise the host's world (host::world()) holds it until frame() returns.
    virtual void scene(const Scene& /*scene*/) {}
    // A captured frame: everything the plugin drew on the canvas, in order.
    virtual void frame(int /*n*/, double /*t*/, const host::Canvas& /*canvas*/) {}
    virtual void endRun() {}
    // True once the sink cannot take more (its output failed): the run may stop early.
    virtual bool failed() const { return false; }
};

// Hands everything to each of its sinks in turn.
class SinkList : public FrameSink {
public:
    void add(FrameSink& sink) { sinks_.push_back(&sink); }

    void beginRun(const RunInfo& info) override {
        for (FrameSink* s : sinks_) s->beginRun(info);
    }
    void log(double t, const std::string& line) override {
        for (FrameSink* s : sinks_) s->log(t, line);
    }
    void hook(double t, std::string_view eventName, const HookValue& value) override {
        for (FrameSink* s : sinks_) s->hook(t, eventName, value);
    }
    void scene(const Scene& scene) override {
        for (FrameSink* s : sinks_) s->scene(scene);
    }
    void frame(int n, double t, const host::Canvas& canvas) override {
        for (FrameSink* s : sinks_) s->frame(n, t, canvas);
    }
    void endRun() override {
        for (FrameSink* s : sinks_) s->endRun();
    }
    bool failed() const override {
        for (const FrameSink* s : sinks_) {
            if (s->failed()) return true;
        }
        return false;
    }

private:
    std::vector<FrameSink*> sinks_;
};

}  // namespace sim
