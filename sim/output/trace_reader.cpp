#include "trace_reader.h"

#include <charconv>
#include <cstring>
#include <cstdio>
#include <optional>

#include "terminal.h"

namespace sim {

namespace {

using json = TraceJson;
using Kind = ExpectedRecord::Kind;

const std::vector<CallShape>& callShapes() {
    static const std::vector<CallShape> kShapes = {
        {"color", "SetColor", {"red", "green", "blue", "alpha"}, false},
        {"pos", "SetPosition", {"x", "y"}, true},
        {"text", "DrawString", {"text", "x scale", "y scale"}, false},
        {"line", "DrawLine", {"x1", "y1", "x2", "y2", "width"}, true},
    };
    return kShapes;
}

// --- Lines as the trace writer writes them -------------------------------------------------
// A trace of a long play holds megabytes of frames: read by the JSON parser, it would cost
// more than the play. The writer's own lines are read by this scanner of that one form, which
// takes only what is valid JSON and a valid record; anything else is left to the parser.

class Scanner {
public:
    explicit Scanner(std::string_view line) : at_(line.data()), end_(line.data() + line.size()) {}

    bool literal(std::string_view text) {
        if (std::size_t(end_ - at_) < text.size() || std::memcmp(at_, text.data(), text.size()) != 0) return false;
        at_ += text.size();
        return true;
    }
    // One character: the commas and brackets between a frame's numbers, the most of a trace.
    bool literal(char c) {
        if (at_ == end_ || *at_ != c) return false;
        ++at_;
        return true;
    }
    bool end() const { return at_ == end_; }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)? as the writer writes numbers; its value when asked for.
    // Each scan works on a copy of the position, which stays in a register.
    bool number(double* value = nullptr) {
        const char* p = at_;
        if (!integerPart(p)) return false;
        if (p != end_ && *p == '.' && !digits(++p)) return false;
        if (value && std::from_chars(at_, p, *value).ec != std::errc()) return false;
        at_ = p;
        return true;
    }
    bool integer(long long& value) {
        const char* p = at_;
        if (!integerPart(p) || std::from_chars(at_, p, value).ec != std::errc()) return false;
        at_ = p;
        return true;
    }
    // A coordinate: a number, or null for one that was not finite.
    bool coordinate() { return coordinates(1); }
    // `n` coordinates, a comma between each two: the most of a frame's calls.
    bool coordinates(int n) {
        const char* p = at_;
        for (int k = 0; k < n; ++k) {
            if (k > 0 && (p == end_ || *p++ != ',')) return false;
            if (p != end_ && *p == 'n') {
                if (end_ - p < 4 || std::memcmp(p, "null", 4) != 0) return false;
                p += 4;
                continue;
            }
            if (!integerPart(p)) return false;
            if (p == end_ || *p != '.') continue;
            // Three decimals, as the writer writes them, are read at once.
            if (end_ - p > 4 && digit(p[1]) && digit(p[2]) && digit(p[3]) && !digit(p[4])) {
                p += 4;
            } else if (!digits(++p)) {
                return false;
            }
        }
        at_ = p;
        return true;
    }

    // A string of printable ASCII and the escapes the writer makes; a string with other bytes
    // (UTF-8, whose form the parser checks) is left to the parser.
    bool string() {
        if (!literal('"')) return false;
        const char* p = at_;
        while (p != end_) {
            const unsigned char c = static_cast<unsigned char>(*p++);
            if (c == '"') {
                at_ = p;
                return true;
            }
            if (c < 0x20 || c >= 0x80) return false;
            if (c != '\\') continue;
            if (p == end_) return false;
            const char e = *p++;
            if (e == 'u') {
                // \u00XX, as the writer escapes control characters.
                if (end_ - p < 4 || p[0] != '0' || p[1] != '0' || !hex(p[2]) || !hex(p[3])) return false;
                p += 4;
            } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
                return false;
            }
        }
        return false;
    }

private:
    static bool digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }
    const char* pastDigits(const char* p) const {
        while (p != end_ && digit(*p)) ++p;
        return p;
    }
    bool digits(const char*& p) const {
        const char* const start = p;
        p = pastDigits(p);
        return p != start;
    }
    bool integerPart(const char*& p) const {
        if (p != end_ && *p == '-') ++p;
        if (p == end_ || !digit(*p)) return false;
        // No zero before other digits.
        if (*p++ == '0') return true;
        p = pastDigits(p);
        return true;
    }
    static bool hex(char c) { return std::string_view("0123456789abcdefABCDEF").find(c) != std::string_view::npos; }

    const char* at_;
    const char* end_;
};

bool colourValue(Scanner& s) {
    long long v = 0;
    return s.integer(v) && v >= 0 && v <= 255;
}

bool canvasCall(Scanner& s) {
    if (s.literal("[\"line\",")) return s.coordinates(4) && (s.literal(']') || (s.literal(',') && s.coordinate() && s.literal(']')));
    if (s.literal("[\"color\",")) {
        return colourValue(s) && s.literal(',') && colourValue(s) && s.literal(',') && colourValue(s) &&
               s.literal(',') && colourValue(s) && s.literal(']');
    }
    if (s.literal("[\"pos\",")) return s.coordinates(2) && s.literal(']');
    if (s.literal("[\"text\",")) return s.string() && s.literal(',') && s.coordinates(2) && s.literal(']');
    return false;
}

// A log, hook or frame line exactly as the writer writes it, into `r`; false for any other.
bool scannedRecord(std::string_view line, ExpectedRecord& r) {
    Scanner s(line);
    double t = 0.0;
    if (s.literal("{\"frame\":")) {
        long long frame = 0;
        if (!(s.integer(frame) && frame >= 0 && frame <= INT32_MAX && s.literal(",\"t\":") && s.number(&t) &&
              s.literal(",\"ops\":["))) {
            return false;
        }
        if (!s.literal(']')) {
            do {
                if (!canvasCall(s)) return false;
            } while (s.literal(','));
            if (!s.literal(']')) return false;
        }
        if (!(s.literal('}') && s.end())) return false;
        r.kind = Kind::Frame;
        r.frame = int(frame);
    } else if (s.literal("{\"t\":") && s.number(&t)) {
        if (s.literal(",\"log\":")) {
            if (!s.string()) return false;
            r.kind = Kind::Log;
        } else if (s.literal(",\"hook\":")) {
            long long value = 0;
            if (!s.string()) return false;
            if (s.literal(",\"float\":") && !s.coordinate()) return false;
            if (s.literal(",\"int\":") && !s.integer(value)) return false;
            r.kind = Kind::Hook;
        } else {
            return false;
        }
        if (!(s.literal('}') && s.end())) return false;
    } else {
        return false;
    }
    r.microseconds = microsecondsOf(t);
    return true;
}

// --- Any other line, through the JSON parser --------------------------------------------------

// Why `op` is not a canvas call as the trace writes one; empty when it is.
std::string callProblem(const json& op) {
    const CallShape* shape = callShapeOf(op);
    if (!shape) return "not a canvas call (\"color\", \"pos\", \"text\" or \"line\")";
    const std::string_view name = shape->traceName;
    const std::size_t values = op.size() - 1;
    if (values != shape->values.size() && !(name == "line" && values == shape->values.size() - 1)) {
        return "\"" + std::string(name) + "\" with " + std::to_string(values) + " values";
    }
    for (std::size_t i = 1; i < op.size(); ++i) {
        const json& v = op[i];
        bool ok = v.is_number() || v.is_null();  // a value that is not finite is written null
        if (name == "text" && i == 1) ok = v.is_string();
        if (name == "color") ok = v.is_number_integer() && v.get<long long>() >= 0 && v.get<long long>() <= 255;
        if (!ok) return "\"" + std::string(name) + "\": " + shape->values[i - 1] + " is " + shownValue(v);
    }
    return {};
}

class LineReader {
public:
    LineReader(const std::string& origin, std::size_t lineNumber) : origin_(origin), lineNumber_(lineNumber) {}

    [[noreturn]] void refuse(const std::string& problem) const {
        throw TraceError(terminalSafe(origin_) + ": line " + std::to_string(lineNumber_) + ": " + problem);
    }

    json parse(std::string_view line) const {
        try {
            json record = json::parse(line);
            if (!record.is_object()) refuse(std::string("expected a record (an object), got ") + record.type_name());
            return record;
        } catch (const json::parse_error& e) {
            refuse("not JSON (at byte " + std::to_string(e.byte) + "); a trace is the JSON Lines that --trace writes");
        } catch (const json::exception&) {
            refuse("not JSON that can be read (a number too large?); a trace is the JSON Lines that --trace writes");
        }
    }

    // A log, hook or frame record, checked.
    void record(const json& record, ExpectedRecord& r) const {
        const auto t = record.find("t");
        if (t == record.end() || !t->is_number()) refuse("expected a time \"t\" in seconds");
        r.microseconds = microsecondsOf(t->get<double>());
        if (const auto frame = record.find("frame"); frame != record.end()) {
            if (!frame->is_number_integer() || frame->get<long long>() < 0 || frame->get<long long>() > INT32_MAX) {
                refuse("\"frame\": expected a frame number");
            }
            const auto ops = record.find("ops");
            if (ops == record.end() || !ops->is_array()) refuse("\"ops\": expected the frame's canvas calls");
            for (std::size_t k = 0; k < ops->size(); ++k) {
                if (const std::string problem = callProblem((*ops)[k]); !problem.empty()) {
                    refuse("call " + std::to_string(k + 1) + ": " + problem);
                }
            }
            r.kind = Kind::Frame;
            r.frame = frame->get<int>();
        } else if (record.contains("log")) {
            if (!record["log"].is_string()) refuse("\"log\": expected the console line");
            r.kind = Kind::Log;
        } else if (record.contains("hook")) {
            if (!record["hook"].is_string()) refuse("\"hook\": expected the event's name");
            r.kind = Kind::Hook;
        } else {
            refuse("not a trace record (\"scenario\", \"frame\", \"log\" or \"hook\")");
        }
    }

private:
    const std::string& origin_;
    std::size_t lineNumber_;
};

}  // namespace

const CallShape* callShapeOf(const TraceJson& op) {
    if (!op.is_array() || op.empty() || !op[0].is_string()) return nullptr;
    const std::string& name = op[0].get_ref<const std::string&>();
    for (const CallShape& shape : callShapes()) {
        if (name == shape.traceName) return &shape;
    }
    return nullptr;
}

std::string shownValue(const TraceJson& value, int decimals) {
    if (value.is_null()) return "null";
    if (value.is_number_float()) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value.get<double>());
        return buffer;
    }
    return terminalSafe(value.dump(-1, ' ', false, TraceJson::error_handler_t::replace));
}

ExpectedTrace parseExpectedTrace(std::string whole, const std::string& origin) {
    auto text = std::make_shared<const std::string>(std::move(whole));
    const std::string_view view = *text;
    return parseExpectedTrace(view, std::move(text), origin);
}

ExpectedTrace parseExpectedTrace(std::string_view text, std::shared_ptr<const void> holder, const std::string& origin) {
    ExpectedTrace trace{origin, {}, text, std::move(holder)};
    std::size_t lineNumber = 0;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const LineReader reader(origin, lineNumber);
        ExpectedRecord r;
        if (!scannedRecord(line, r)) {
            const json record = reader.parse(line);
            if (const auto name = record.find("scenario"); name != record.end()) {
                if (!name->is_string()) reader.refuse("\"scenario\": expected the run's name");
                trace.runs.push_back({name->get<std::string>(), std::string(line), lineNumber, {}});
                continue;
            }
            reader.record(record, r);
        }
        if (trace.runs.empty()) reader.refuse("a record before the first run's {\"scenario\": ...} line");
        r.lineNumber = lineNumber;
        r.line = line;
        trace.runs.back().records.push_back(std::move(r));
    }
    if (trace.runs.empty()) {
        throw TraceError(terminalSafe(origin) + ": holds no run; a trace is the JSON Lines that --trace writes");
    }
    return trace;
}

}  // namespace sim
