// A trace read back: the JSON Lines that the trace writer wrote (trace.h), split into runs and
// records, every line checked, for a play to be compared with (trace_compare.h).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace sim {

class TraceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One record of a trace: the line as written (without its "\n"), a view into the trace's
// text, and what pairs it with a record of a play.
struct ExpectedRecord {
    enum class Kind : std::uint8_t { Log, Hook, Frame };
    Kind kind = Kind::Log;
    std::int64_t microseconds = 0;  // its time
    int frame = -1;                 // a frame's number
    std::size_t lineNumber = 0;     // in the file, from 1
    std::string_view line;
};

struct ExpectedRun {
    std::string name;
    std::string header;  // the run's first line
    std::size_t headerLine = 0;
    std::vector<ExpectedRecord> records;
};

struct ExpectedTrace {
    std::string origin;  // as messages name it
    std::vector<ExpectedRun> runs;
    // The whole text, which the records' lines are views of, and what holds it: read or
    // mapped once and kept, never copied line by line (a long play's trace has megabytes of
    // frames).
    std::string_view text;
    std::shared_ptr<const void> holder;
};

// The trace in `text`, which `holder` keeps, every line checked: throws TraceError naming
// `origin` and the line. Lines as the trace writer writes them are read by a scanner of that
// form alone; any other JSON is read by the JSON parser, so that a trace written by hand is
// read too.
ExpectedTrace parseExpectedTrace(std::string_view text, std::shared_ptr<const void> holder, const std::string& origin);

// The same, of a text the trace keeps.
ExpectedTrace parseExpectedTrace(std::string text, const std::string& origin);

// A record taken apart: its keys in the order they were written.
using TraceJson = nlohmann::ordered_json;

// A canvas call as the trace names it ("line"), as the plugin makes it ("DrawLine"), and the
// names of its values.
struct CallShape {
    const char* traceName;
    const char* call;
    std::vector<const char*> values;
    bool pixels;  // its values are in pixels: positions on the canvas, a line's width
};

// The shape of a call of a frame's "ops"; null when it is none.
const CallShape* callShapeOf(const TraceJson& op);

// A value of a record as a message shows it: numbers with the decimals the trace writes.
std::string shownValue(const TraceJson& value, int decimals = 3);

// The time of a record, in whole microseconds as the trace writes it.
inline std::int64_t microsecondsOf(double t) { return std::llround(t * 1e6); }

}  // namespace sim
