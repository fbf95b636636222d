// A play compared with an earlier trace of it, record by record, as the play goes: each
// record the play sends is written as the trace would write it and compared with the
// expected line; only lines that differ are taken apart, to say what differs in words.
//
// Records are paired within each run (scenario) by what they are: a frame by its number, a
// console line or a hook by its time and its place among the records of that time. A record
// on one side with nothing to pair with is missing or extra; a frame that is missing does not
// shift the pairing of the ones after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/match/scene.h"
#include "sim/output/frame_sink.h"
#include "sim/output/trace.h"
#include "sim/output/trace_reader.h"
#include "world/recording_canvas.h"

namespace sim {

// One record that differs, in words: where ("demo, frame 42 at 0.700000 s") and what.
struct TraceDifference {
    std::string where;
    std::string what;
};

// The first frame that both sides have and that differs: the calls of each, and the world
// under it as played (when the play sent it).
struct DifferingFrame {
    int n = 0;
    host::Canvas expected;
    host::Canvas played;
    Scene scene;
};

class TraceComparison : public FrameSink {
public:
    // `tolerance`: how far, in pixels, a coordinate (a position, a line's ends) may be from the
    // expected one and still be equal. `expected` must outlive the comparison. `written`: the
    // lines of a trace writer given the same records before the comparison, whose frames are
    // taken as they were formatted there (null: the comparison formats its own).
    TraceComparison(const ExpectedTrace& expected, double tolerance, const TraceLines* written = nullptr);

    void beginRun(const RunInfo& info) override;
    void log(double t, const std::string& line) override;
    void hook(double t, std::string_view eventName, const HookValue& value) override;
    void scene(const Scene& scene) override { scene_ = scene; }
    void frame(int n, double t, const host::Canvas& canvas) override;
    void endRun() override;
    // After the play: the expected runs that were not played.
    void finish();

    bool equal() const { return differing_ == 0; }
    std::size_t differingRecords() const { return differing_; }
    std::size_t comparedRecords() const { return compared_; }
    // The first differences, at most kShownDifferences.
    const std::vector<TraceDifference>& firstDifferences() const { return shown_; }
    const std::optional<DifferingFrame>& firstDifferingFrame() const { return firstFrame_; }

    static constexpr std::size_t kShownDifferences = 8;

private:
    struct Played {
        ExpectedRecord::Kind kind;
        std::int64_t microseconds;
        int frame;
        const std::string& line;  // with its "\n"
        const host::Canvas* canvas;
    };

    void pair(const Played& played);
    void compare(const ExpectedRecord& expected, const Played& played);
    void missing(const ExpectedRecord& expected);
    void extra(const Played& played);
    void differ(std::string where, std::string what);
    std::string where(ExpectedRecord::Kind kind, std::int64_t microseconds, int frame) const;

    const ExpectedTrace& expected_;
    double tolerance_;
    const TraceLines* written_;
    TraceLines lines_;
    std::size_t run_ = 0;  // runs begun
    const ExpectedRun* current_ = nullptr;  // null past the expected runs
    std::string runName_;
    std::size_t next_ = 0;  // the current run's next expected record
    std::size_t compared_ = 0;
    std::size_t differing_ = 0;
    std::vector<TraceDifference> shown_;
    Scene scene_;
    std::optional<DifferingFrame> firstFrame_;
};

// What differs, as lines for standard error: a line saying how many records differ, the
// first differences, and how many more there are.
std::vector<std::string> describeDifferences(const TraceComparison& comparison, const std::string& expectedOrigin);

}  // namespace sim
