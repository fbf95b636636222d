/*
 * Packs what the play tells into length-prefixed byte messages and takes them apart again on the
 * simulator's side. The encoding functions fill a Message, whose done() writes the final length
 * over a placeholder; the receiver measures the first message with nextMessageLength and hands
 * exactly those bytes to decodeMessage. The request travels the other way through encodeRequest
 * and decodeRequest, with a wider length of its own. Values are copied in native byte order, which
 * works because both ends are the same program on one machine. Fields carry no tags, so a writer
 * and its reader must change together, in the same order.
 */
#include "play_messages.h"

#include <cstring>

namespace sim {

namespace {

constexpr std::size_t kHeaderBytes = 5;  // length, kind

// A message under construction: its header first, its length filled in by done().
class Message {
public:
    // The limit is set before anything is written, so that an oversized text or count throws while
    // the message is being built rather than after its bytes have piled up.
    explicit Message(PlayMessageKind kind) {
        out.limit(kMostMessageBytes);
        out.u32(0);
        out.u8(std::uint8_t(kind));
    }
    // Numbers are appended without a limit check, so the total is checked once more here. The
    // length counts the header too: a message without a body is 5 bytes long and says 5. The bytes
    // are moved out, so call this once, last.
    std::string done() {
        std::string& bytes = out.bytes();
        if (bytes.size() > kMostMessageBytes) throw MessageTooLarge{bytes.size()};
        const std::uint32_t length = std::uint32_t(bytes.size());
        std::memcpy(bytes.data(), &length, sizeof length);
        return std::move(bytes);
    }
    MessageWriter out;
};

// Writes the kind, then only the fields that kind uses; readOp relies on the same order and
// widths.
void writeOp(MessageWriter& out, const host::CanvasOp& op) {
    using Kind = host::CanvasOp::Kind;
    out.u8(std::uint8_t(op.kind));
    switch (op.kind) {
        case Kind::Color:
            out.u8(op.r);
            out.u8(op.g);
            out.u8(op.b);
            out.u8(op.a);
            break;
        case Kind::Position:
            out.i32(op.position.X);
            out.i32(op.position.Y);
            break;
        case Kind::Text:
            out.text(op.text.str());
            out.f32(op.scaleX);
            out.f32(op.scaleY);
            break;
        case Kind::Line:
        case Kind::LineWidth:
            out.f32(op.start.X);
            out.f32(op.start.Y);
            out.f32(op.end.X);
            out.f32(op.end.Y);
            out.f32(op.width);
            break;
        case Kind::Size:
            break;
    }
}

// Refuses a kind byte above Size before it becomes a Kind. Running out of bytes needs no check per
// field, since the reader then gives zeros and good() reports it at the end.
bool readOp(MessageReader& in, host::CanvasOp& op) {
    using Kind = host::CanvasOp::Kind;
    const std::uint8_t kind = in.u8();
    if (kind > std::uint8_t(Kind::Size)) return false;
    // The op may be left over from an earlier frame; without this, fields its new kind does not
    // carry would keep their old values.
    op = host::CanvasOp{};
    op.kind = Kind(kind);
    switch (op.kind) {
        case Kind::Color:
            op.r = in.u8();
            op.g = in.u8();
            op.b = in.u8();
            op.a = in.u8();
            break;
        case Kind::Position:
            op.position.X = in.i32();
            op.position.Y = in.i32();
            break;
        case Kind::Text:
            op.text = in.text();
            op.scaleX = in.f32();
            op.scaleY = in.f32();
            break;
        case Kind::Line:
        case Kind::LineWidth:
            op.start.X = in.f32();
            op.start.Y = in.f32();
            op.end.X = in.f32();
            op.end.Y = in.f32();
            op.width = in.f32();
            break;
        case Kind::Size:
            break;
    }
    return in.good();
}

void writeVec3(MessageWriter& out, const Vec3& v) {
    out.f64(v.x);
    out.f64(v.y);
    out.f64(v.z);
}

Vec3 readVec3(MessageReader& in) {
    Vec3 v;
    v.x = in.f64();
    v.y = in.f64();
    v.z = in.f64();
    return v;
}

// Tiles go as a count and fixed-size entries; ball and car each follow a byte that says whether
// they are there. A change to a tile's fields also changes the 18 bytes readScene counts on.
void writeScene(MessageWriter& out, const Scene& scene) {
    out.count(scene.tiles.size());
    for (const SceneTile& tile : scene.tiles) {
        out.f64(tile.x);
        out.f64(tile.y);
        out.u8(std::uint8_t(tile.half));
        out.u8(tile.state);
    }
    out.u8(scene.ball.has_value());
    if (scene.ball) writeVec3(out, *scene.ball);
    out.u8(scene.car.has_value());
    if (scene.car) {
        writeVec3(out, scene.car->location);
        out.f64(scene.car->yaw);
        out.f32(scene.car->colour.R);
        out.f32(scene.car->colour.G);
        out.f32(scene.car->colour.B);
        out.f32(scene.car->colour.A);
    }
}

bool readScene(MessageReader& in, Scene& scene) {
    // The count is checked by division before the resize: with 40 bytes left, 40 / 18 gives 2, so
    // a count of 3 is refused without making room for it.
    const std::uint32_t tiles = in.u32();
    // Each tile takes 18 bytes: a count beyond what is left is a broken message.
    if (!in.good() || tiles > in.left() / 18) return false;
    scene.tiles.resize(tiles);
    for (SceneTile& tile : scene.tiles) {
        tile.x = in.f64();
        tile.y = in.f64();
        // Any byte other than Orange's reads as Blue, so a stray value never becomes an invalid
        // Half.
        tile.half = in.u8() == std::uint8_t(Half::Orange) ? Half::Orange : Half::Blue;
        tile.state = in.u8();
        if (!in.good()) return false;
    }
    // The scene is reused between frames, so an absent ball or car has to be cleared explicitly.
    scene.ball.reset();
    if (in.u8()) scene.ball = readVec3(in);
    scene.car.reset();
    if (in.u8()) {
        SceneCar car;
        car.location = readVec3(in);
        car.yaw = in.f64();
        car.colour.R = in.f32();
        car.colour.G = in.f32();
        car.colour.B = in.f32();
        car.colour.A = in.f32();
        scene.car = car;
    }
    return in.good();
}

}  // namespace

// ---------------------------------------------------------------------------------------

bool MessageReader::take(void* into, std::size_t size) {
    // at_ never passes the end, so the subtraction cannot wrap, while at_ + size could. The
    // zeroing on failure matters because value() hands in an uninitialised variable.
    if (!good_ || bytes_.size() - at_ < size) {
        good_ = false;
        std::memset(into, 0, size);
        return false;
    }
    std::memcpy(into, bytes_.data() + at_, size);
    at_ += size;
    return true;
}

// The length is checked before the string is made: one that says 10 with 4 bytes left gives an
// empty text and marks the reader as failed. The result is a copy and does not depend on the
// reader's buffer.
std::string MessageReader::text() {
    const std::uint32_t size = u32();
    if (!good_ || bytes_.size() - at_ < size) {
        good_ = false;
        return {};
    }
    std::string v(bytes_.substr(at_, size));
    at_ += size;
    return v;
}

// ---------------------------------------------------------------------------------------

std::string encodeRequest(const PlayRequest& request) {
    // No limit is set here, so the request is not held to kMostMessageBytes; its texts and counts
    // are bounded only by what four bytes can count.
    MessageWriter out;
    out.i64(0);  // the body's length, below
    out.text(request.plugin);
    out.u8(request.hooksAndFrames);
    out.u8(request.scenes);
    out.u8(request.progress);
    out.count(request.scenarios.size());
    for (const ScenarioFile& s : request.scenarios) {
        out.text(s.origin);
        out.text(s.stem);
        out.text(s.text);
    }
    std::string& bytes = out.bytes();
    // Unlike a message's length, this one leaves itself out: a request with no plugin name and no
    // scenarios is 19 bytes in all and says 11.
    const std::int64_t body = std::int64_t(bytes.size()) - 8;
    std::memcpy(bytes.data(), &body, sizeof body);
    return std::move(bytes);
}

bool decodeRequest(std::string_view bytes, PlayRequest& request) {
    MessageReader in(bytes);
    request.plugin = in.text();
    request.hooksAndFrames = in.u8() != 0;
    request.scenes = in.u8() != 0;
    request.progress = in.u8() != 0;
    const std::uint32_t count = in.u32();
    request.scenarios.clear();
    // Stops at the first failed read and grows the list one by one, so a false count can neither
    // keep the loop going nor reserve memory.
    for (std::uint32_t i = 0; i < count && in.good(); ++i) {
        ScenarioFile s;
        s.origin = in.text();
        s.stem = in.text();
        s.text = in.text();
        request.scenarios.push_back(std::move(s));
    }
    // Leftover bytes are refused as well as missing ones. The leading 8-byte length must already
    // have been taken off.
    return in.atEnd();
}

// ---------------------------------------------------------------------------------------

std::string runBeginMessage(const RunInfo& info) {
    Message m(PlayMessageKind::RunBegin);
    m.out.text(info.scenario);
    m.out.text(info.description);
    m.out.i32(info.fps);
    m.out.f64(info.duration);
    m.out.i32(info.canvas.X);
    m.out.i32(info.canvas.Y);
    return m.done();
}

std::string logMessage(double t, int frame, std::string_view line) {
    Message m(PlayMessageKind::Log);
    m.out.f64(t);
    m.out.i32(frame);
    m.out.text(line);
    return m.done();
}

std::string hookMessage(double t, int frame, std::string_view eventName, const HookValue& value) {
    Message m(PlayMessageKind::Hook);
    m.out.f64(t);
    m.out.i32(frame);
    m.out.text(eventName);
    // Bit 1 marks a float, bit 2 an integer, so both give 3. The two values are sent regardless,
    // as 0 when absent, which keeps the layout fixed and lets a real 0 be told from no value.
    m.out.u8(std::uint8_t((value.f ? 1 : 0) | (value.i ? 2 : 0)));
    m.out.f32(value.f.value_or(0.0f));
    m.out.i32(value.i.value_or(0));
    return m.done();
}

std::string frameMessage(int n, double t, const host::Canvas& canvas, const Scene* scene) {
    Message m(PlayMessageKind::Frame);
    m.out.i32(n);
    m.out.f64(t);
    m.out.i32(canvas.size.X);
    m.out.i32(canvas.size.Y);
    m.out.f32(canvas.view.location.X);
    m.out.f32(canvas.view.location.Y);
    m.out.f32(canvas.view.location.Z);
    m.out.i32(canvas.view.rotation.Pitch);
    m.out.i32(canvas.view.rotation.Yaw);
    m.out.i32(canvas.view.rotation.Roll);
    m.out.f32(canvas.view.fov);
    // Unsigned on the canvas; the bits pass through a signed 64-bit field and decodeMessage casts
    // them back.
    m.out.i64(std::int64_t(canvas.projections));
    m.out.count(canvas.ops.size());
    for (const host::CanvasOp& op : canvas.ops) writeOp(m.out, op);
    m.out.u8(scene != nullptr);
    if (scene) writeScene(m.out, *scene);
    return m.done();
}

std::string runEndMessage() { return Message(PlayMessageKind::RunEnd).done(); }

std::string progressBeginMessage(std::string_view scenario, double duration) {
    Message m(PlayMessageKind::ProgressBegin);
    m.out.text(scenario);
    m.out.f64(duration);
    return m.done();
}

std::string progressAtMessage(double t) {
    Message m(PlayMessageKind::ProgressAt);
    m.out.f64(t);
    return m.done();
}

std::string progressEndMessage() { return Message(PlayMessageKind::ProgressEnd).done(); }

namespace {

// Report and Hooks share this body, which is why decodeMessage reads them in one case; Hooks sends
// a status of 0.
std::string textsMessage(PlayMessageKind kind, int status, const std::vector<std::string>& texts) {
    Message m(kind);
    m.out.i32(status);
    m.out.count(texts.size());
    for (const std::string& text : texts) m.out.text(text);
    return m.done();
}

}  // namespace

std::string reportMessage(const PlayReport& report) {
    return textsMessage(PlayMessageKind::Report, report.status, report.texts);
}

std::string hooksMessage(const std::vector<std::string>& hooks) { return textsMessage(PlayMessageKind::Hooks, 0, hooks); }

// ---------------------------------------------------------------------------------------

long long nextMessageLength(std::string_view stream) {
    // Less than a header tells nothing yet, so the caller has to gather more bytes and ask again.
    if (stream.size() < kHeaderBytes) return 0;
    std::uint32_t length = 0;
    std::memcpy(&length, stream.data(), sizeof length);
    const auto kind = std::uint8_t(stream[4]);
    // Judged from the header alone, before waiting for the body, so a nonsensical length is
    // refused after five bytes instead of being buffered for. A valid length of 20 with 12 bytes
    // present gives 0, and 20 once they are all there.
    if (length < kHeaderBytes || std::size_t(length) > kMostMessageBytes || kind < std::uint8_t(PlayMessageKind::RunBegin) ||
        kind > std::uint8_t(PlayMessageKind::Hooks)) {
        return -1;
    }
    return stream.size() < length ? 0 : (long long)length;
}

// Expects one whole message as measured by nextMessageLength, since the header is read without a
// size check. Only the fields of the message's kind are set; the others keep what an earlier
// message left. On false, the outputs may be partly overwritten.
bool decodeMessage(std::string_view bytes, PlayMessage& message, host::Canvas& canvas, Scene& scene) {
    MessageReader in(bytes.substr(kHeaderBytes));
    message.kind = PlayMessageKind(std::uint8_t(bytes[4]));
    switch (message.kind) {
        case PlayMessageKind::RunBegin:
            message.info.scenario = in.text();
            message.info.description = in.text();
            message.info.fps = in.i32();
            message.info.duration = in.f64();
            message.info.canvas.X = in.i32();
            message.info.canvas.Y = in.i32();
            break;
        case PlayMessageKind::Log:
            message.t = in.f64();
            message.frame = in.i32();
            message.text = in.text();
            break;
        case PlayMessageKind::Hook: {
            message.t = in.f64();
            message.frame = in.i32();
            message.text = in.text();
            const std::uint8_t has = in.u8();
            // Both values are read whatever the flags say, because both were sent; skipping one
            // would shift what follows.
            const float f = in.f32();
            const std::int32_t i = in.i32();
            message.value = {};
            if (has & 1) message.value.f = f;
            if (has & 2) message.value.i = i;
            break;
        }
        case PlayMessageKind::Frame: {
            message.frame = in.i32();
            message.t = in.f64();
            canvas.size.X = in.i32();
            canvas.size.Y = in.i32();
            canvas.view.location.X = in.f32();
            canvas.view.location.Y = in.f32();
            canvas.view.location.Z = in.f32();
            canvas.view.rotation.Pitch = in.i32();
            canvas.view.rotation.Yaw = in.i32();
            canvas.view.rotation.Roll = in.i32();
            canvas.view.fov = in.f32();
            canvas.projections = std::uint64_t(in.i64());
            const std::uint32_t ops = in.u32();
            // Every call takes at least its kind's byte, and a frame holds no more calls than a
            // play sends: a count beyond either is a broken message, never a buffer to make.
            if (!in.good() || ops > in.left() || ops > kMostCanvasCalls) return false;
            // Resizing keeps the buffer from frame to frame. A call can be a single byte in the
            // message but takes a whole CanvasOp here, so the message size alone would be a weak
            // bound.
            canvas.ops.resize(ops);
            for (host::CanvasOp& op : canvas.ops) {
                if (!readOp(in, op)) return false;
            }
            const bool withScene = in.u8() != 0;
            if (withScene && !readScene(in, scene)) return false;
            // Without this, a frame sent with no scene would appear with the previous frame's.
            if (!withScene) scene = Scene{};
            break;
        }
        case PlayMessageKind::ProgressBegin:
            message.text = in.text();
            message.t = in.f64();
            break;
        case PlayMessageKind::ProgressAt:
            message.t = in.f64();
            break;
        case PlayMessageKind::Report:
        case PlayMessageKind::Hooks: {
            message.report.status = in.i32();
            const std::uint32_t count = in.u32();
            message.report.texts.clear();
            for (std::uint32_t i = 0; i < count && in.good(); ++i) message.report.texts.push_back(in.text());
            break;
        }
        case PlayMessageKind::RunEnd:
        case PlayMessageKind::ProgressEnd:
            break;
    }
    // A body longer than its kind calls for is refused too; for RunEnd and ProgressEnd that means
    // anything after the header.
    return in.atEnd();
}

}  // namespace sim
