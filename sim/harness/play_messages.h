// What passes between the simulator and its play process, as bytes: the play asked for (the
// plugin, the scenarios' texts, what to record) and everything the play tells on the way
// (console lines, hooks fired, captured frames with the scene under them, progress, its
// report). Numbers travel as their bits, so that the simulator formats exactly what was
// played; nothing is ever turned into text on the play's side.
//
// A message is its length (4 bytes), its kind (1 byte) and its body. A reader checks every
// length against what it holds: a stream that was cut or written over is refused, never
// read past.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/match/hooks.h"
#include "sim/match/scenario.h"
#include "sim/match/scene.h"
#include "sim/output/frame_sink.h"
#include "world/recording_canvas.h"

namespace sim {

// What one message may hold. A working plugin logs lines of some hundred bytes and draws
// some thousands of calls a frame; beyond these the play is flooding the simulator, and the
// play ends as the plugin's failure, saying what it sent. The simulator refuses a stream
// that claims more, so that what it holds for one message stays within about twice the
// largest one (the message, and its calls taken apart).
inline constexpr std::size_t kMostMessageBytes = std::size_t(64) << 20;
inline constexpr std::size_t kMostLineBytes = std::size_t(1) << 20;
inline constexpr std::size_t kMostCanvasCalls = 250'000;

// A message that would be larger than kMostMessageBytes: thrown by the writer before any
// length is cast to the four bytes a message holds it in.
struct MessageTooLarge {
    std::size_t bytes;
};

// Appends values to a message.
class MessageWriter {
public:
    void u8(std::uint8_t v) { bytes_.push_back(char(v)); }
    void u32(std::uint32_t v) { raw(&v, sizeof v); }
    void i32(std::int32_t v) { raw(&v, sizeof v); }
    void i64(std::int64_t v) { raw(&v, sizeof v); }
    void f32(float v) { raw(&v, sizeof v); }
    void f64(double v) { raw(&v, sizeof v); }
    // A text, its length first: MessageTooLarge when the bytes would go beyond `most`.
    void text(std::string_view v) {
        if (v.size() > most_ || bytes_.size() > most_ - v.size()) throw MessageTooLarge{bytes_.size() + v.size()};
        u32(std::uint32_t(v.size()));
        bytes_.append(v);
    }
    // How many of something follow: each takes a byte at least, so a count beyond `most` is
    // refused as MessageTooLarge before it is cut to four bytes.
    void count(std::size_t n) {
        if (n > most_) throw MessageTooLarge{bytes_.size() + n};
        u32(std::uint32_t(n));
    }
    std::string& bytes() { return bytes_; }
    // The most the bytes may come to (never beyond what four bytes can count).
    void limit(std::size_t most) { most_ = most < kMostCounted ? most : kMostCounted; }

private:
    static constexpr std::size_t kMostCounted = 0xffffffffu;
    void raw(const void* data, std::size_t size) { bytes_.append(static_cast<const char*>(data), size); }
    std::string bytes_;
    std::size_t most_ = kMostCounted;
};

// Reads values back; once a read runs past the end, every read gives 0 and good() is false.
class MessageReader {
public:
    explicit MessageReader(std::string_view bytes) : bytes_(bytes) {}
    std::uint8_t u8() { return value<std::uint8_t>(); }
    std::uint32_t u32() { return value<std::uint32_t>(); }
    std::int32_t i32() { return value<std::int32_t>(); }
    std::int64_t i64() { return value<std::int64_t>(); }
    float f32() { return value<float>(); }
    double f64() { return value<double>(); }
    std::string text();
    bool good() const { return good_; }
    // The bytes not read yet.
    std::size_t left() const { return good_ ? bytes_.size() - at_ : 0; }
    bool atEnd() const { return good_ && at_ == bytes_.size(); }

private:
    template <class T>
    T value() {
        T v;
        take(&v, sizeof v);
        return v;
    }
    bool take(void* into, std::size_t size);
    std::string_view bytes_;
    std::size_t at_ = 0;
    bool good_ = true;
};

// ---------------------------------------------------------------------------------------
// What the simulator asks of a play.

// The play first loads the plugin once to learn the functions it hooks and tells them; it
// plays only once the simulator, having checked the scenarios against them, lets it.
struct PlayRequest {
    std::string plugin;
    std::vector<ScenarioFile> scenarios;  // as read, checked again by the play
    bool hooksAndFrames = false;  // the trace or the pictures record them
    bool scenes = false;          // the pictures draw the world under each frame
    bool progress = false;        // a person watches a progress line
};

// The request as the play reads it: its length (8 bytes), then its body.
std::string encodeRequest(const PlayRequest& request);
// False when the bytes (the body) are not a whole request.
bool decodeRequest(std::string_view bytes, PlayRequest& request);
// What the simulator tells the play once it knows the hooks: play. Anything else, or the end
// of the pipe, ends the play at once.
inline constexpr char kLetPlay = 'p';

// ---------------------------------------------------------------------------------------
// What the play tells the simulator.

enum class PlayMessageKind : std::uint8_t {
    RunBegin = 1,  // RunInfo
    Log,           // t, the frame being made, line
    Hook,          // t, the frame being made, name, value
    Frame,         // n, t, the canvas, and the scene when asked for
    RunEnd,
    ProgressBegin,  // scenario, duration
    ProgressAt,     // t
    ProgressEnd,
    Report,  // status, texts: the last message
    Hooks,   // the names of the game functions the plugin hooked when first loaded
};

// What the play reports at its end: the status it asks for and its texts (the hooks it
// learned, or what went wrong).
struct PlayReport {
    int status = 0;
    std::vector<std::string> texts;
};

// A whole message of each kind, ready to send.
std::string runBeginMessage(const RunInfo& info);
std::string logMessage(double t, int frame, std::string_view line);
std::string hookMessage(double t, int frame, std::string_view eventName, const HookValue& value);
std::string frameMessage(int n, double t, const host::Canvas& canvas, const Scene* scene);
std::string runEndMessage();
std::string progressBeginMessage(std::string_view scenario, double duration);
std::string progressAtMessage(double t);
std::string progressEndMessage();
std::string reportMessage(const PlayReport& report);
std::string hooksMessage(const std::vector<std::string>& hooks);

// One message taken apart. Frames fill `canvas` and `scene` in place, so that their
// buffers are reused from frame to frame.
struct PlayMessage {
    PlayMessageKind kind{};
    double t = 0.0;
    int frame = 0;  // Frame: its number; Log, Hook: the frame being made when it was sent
    std::string text;  // the line, the hook's name, the scenario
    HookValue value;
    RunInfo info;
    PlayReport report;  // Report; Hooks: the names in `texts`
};

// Splits the complete messages off the front of `stream`: the length of the first one
// (header included), 0 when it is not all there yet, or -1 when the stream cannot be a
// message stream.
long long nextMessageLength(std::string_view stream);
// False when `bytes` (one whole message) cannot be read.
bool decodeMessage(std::string_view bytes, PlayMessage& message, host::Canvas& canvas, Scene& scene);

}  // namespace sim
