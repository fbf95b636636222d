// The messages between the simulator and its play process: what is sent comes back to the
// bit, and a stream that was cut short or written over is refused, never read past.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "sim/harness/play_messages.h"

namespace {

// Fills a canvas with four drawing operations of different kinds, whose values a careless encoding
// would damage: negative integers, text beyond ASCII and floats that do not survive rounding or a
// plain comparison. The tests index the operations by position, so their order matters: text is 1,
// line is 2 and position is 3.
host::Canvas busyCanvas() {
    host::Canvas canvas({1280, 720});
    canvas.view.location = {1.5f, -2.25f, 1000.0f};
    canvas.view.rotation = {-8000, 16384, 0};
    canvas.view.fov = 100.0f;
    canvas.projections = 42;
    host::CanvasOp color;
    color.kind = host::CanvasOp::Kind::Color;
    color.r = 1, color.g = 2, color.b = 3, color.a = 255;
    host::CanvasOp text;
    text.kind = host::CanvasOp::Kind::Text;
    // The explicit count covers the whole literal without its terminator: 20 ASCII bytes, 3 for
    // the UTF-8 check mark and 1 for the newline make 24. Changing the text means changing the
    // count too.
    text.text = std::string("Ball state: Charged \xe2\x9c\x93\n", 24);
    text.scaleX = 1.5f, text.scaleY = 2.0f;
    host::CanvasOp line;
    line.kind = host::CanvasOp::Kind::LineWidth;
    // The smallest positive float becomes zero if denormals are flushed, and negative zero loses
    // its sign if it is treated as plain zero.
    line.start = {std::numeric_limits<float>::denorm_min(), -0.0f};
    line.end = {std::nanf(""), std::numeric_limits<float>::infinity()};
    line.width = 3.0f;
    host::CanvasOp position;
    position.kind = host::CanvasOp::Kind::Position;
    position.position = {-7, 900};
    canvas.ops = {color, text, line, position};
    return canvas;
}

sim::Scene busyScene() {
    sim::Scene scene;
    scene.tiles = {{-1.25, 3.5, sim::Half::Orange, 2}, {0.0, -0.0, sim::Half::Blue, 1}};
    scene.ball = sim::Vec3{1.0, 2.0, 92.75};
    scene.car = sim::SceneCar{{-3.0, 4.0, 17.0}, 1.25, {0.1f, 0.2f, 0.3f, 1.0f}};
    return scene;
}

// Compares representations because == gives the wrong answer for two of the values sent: NaN is
// unequal to itself, and -0.0f equals 0.0f even when the sign was lost.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(PlayMessages, AFrameComesBackToTheBitWithTheWorldUnderIt) {
    const host::Canvas sent = busyCanvas();
    const sim::Scene scene = busyScene();
    const std::string bytes = sim::frameMessage(77, 1.2833333333333334, sent, &scene);
    // The length covers the entire message, its own length field included, so it equals the size
    // of the string. The result is signed because 0 means incomplete and -1 means refused.
    ASSERT_EQ(sim::nextMessageLength(bytes), (long long)bytes.size());

    sim::PlayMessage message;
    host::Canvas got;
    sim::Scene gotScene;
    ASSERT_TRUE(sim::decodeMessage(bytes, message, got, gotScene));
    EXPECT_EQ(message.kind, sim::PlayMessageKind::Frame);
    EXPECT_EQ(message.frame, 77);
    EXPECT_EQ(message.t, 1.2833333333333334);
    EXPECT_EQ(got.size.X, 1280);
    EXPECT_EQ(got.view.rotation.Pitch, -8000);
    EXPECT_EQ(got.view.fov, 100.0f);
    EXPECT_EQ(got.projections, 42u);
    ASSERT_EQ(got.ops.size(), sent.ops.size());
    EXPECT_EQ(got.ops[1].text.str(), sent.ops[1].text.str());
    EXPECT_EQ(got.ops[1].scaleY, 2.0f);
    for (auto [a, b] : {std::pair{got.ops[2].start.X, sent.ops[2].start.X}, {got.ops[2].start.Y, sent.ops[2].start.Y},
                        {got.ops[2].end.X, sent.ops[2].end.X}, {got.ops[2].end.Y, sent.ops[2].end.Y}}) {
        EXPECT_TRUE(sameBits(a, b)) << a << " came back as " << b;
    }
    EXPECT_EQ(got.ops[3].position.X, -7);
    ASSERT_EQ(gotScene.tiles.size(), 2u);
    EXPECT_EQ(gotScene.tiles[0].half, sim::Half::Orange);
    EXPECT_EQ(gotScene.tiles[0].state, 2);
    EXPECT_EQ(gotScene.ball, scene.ball);
    ASSERT_TRUE(gotScene.car);
    EXPECT_EQ(gotScene.car->yaw, 1.25);
    EXPECT_EQ(gotScene.car->colour.G, 0.2f);
}

TEST(PlayMessages, ARequestComesBackWhole) {
    sim::PlayRequest sent{"./lib plugin.so", {{"a.json", "a", "{\"duration\": 1}"}, {"standard input", "stdin", ""}},
                          true, false, true};
    const std::string bytes = sim::encodeRequest(sent);
    sim::PlayRequest got;
    // decodeRequest takes only what follows the first 8 bytes of the encoded message, so those are
    // skipped here.
    ASSERT_TRUE(sim::decodeRequest(std::string_view(bytes).substr(8), got));
    EXPECT_EQ(got.plugin, sent.plugin);
    ASSERT_EQ(got.scenarios.size(), 2u);
    EXPECT_EQ(got.scenarios[0].text, "{\"duration\": 1}");
    EXPECT_EQ(got.scenarios[1].stem, "stdin");
    EXPECT_TRUE(got.hooksAndFrames);
    EXPECT_FALSE(got.scenes);
    // After the 8 skipped bytes, size - 8 remain; taking size - 9 drops just the last one, and the
    // decoder has to notice that.
    EXPECT_FALSE(sim::decodeRequest(std::string_view(bytes).substr(8, bytes.size() - 9), got));
}

// Every message cut anywhere is incomplete, never read; one whose length or kind was written
// over is refused.
TEST(PlayMessages, ACutOrOverwrittenStreamIsNeverReadPast) {
    const host::Canvas canvas = busyCanvas();
    const sim::Scene scene = busyScene();
    const std::string messages[] = {sim::frameMessage(3, 0.05, canvas, &scene), sim::logMessage(0.5, 30, "a line"),
                                    sim::hookMessage(1.0, 60, "Function X", sim::HookValue::ofFloat(0.0f)),
                                    sim::reportMessage({3, {"why", "and more"}}), sim::hooksMessage({"a", "b"})};
    for (const std::string& whole : messages) {
        for (std::size_t cut = 0; cut < whole.size(); ++cut) {
            EXPECT_EQ(sim::nextMessageLength(std::string_view(whole).substr(0, cut)), 0) << cut;
        }
        // A body shorter than its fields say: the length claims less than the fields need.
        std::string shortened = whole.substr(0, whole.size() - 1);
        const auto length = std::uint32_t(shortened.size());
        std::memcpy(shortened.data(), &length, sizeof length);
        sim::PlayMessage message;
        host::Canvas got;
        sim::Scene gotScene;
        EXPECT_FALSE(sim::decodeMessage(shortened, message, got, gotScene));
    }
    for (const char* garbage : {"\x01\x00\x00\x00\x01", "\xff\xff\xff\x7f\x02", "\x10\x00\x00\x00\x63"}) {
        EXPECT_EQ(sim::nextMessageLength(std::string(garbage, 5)), -1) << "refused: length or kind written over";
    }
}

struct CallCount {
    friend void PrintTo(const CallCount& c, std::ostream* os) { *os << c.name; }
    const char* name;
    std::size_t calls;    // the calls the frame holds
    std::uint32_t count;  // the count its message claims
    bool read;
};

class CanvasCallCounts : public testing::TestWithParam<CallCount> {};

// A frame holds at most kMostCanvasCalls calls, and never more than its bytes can: a count
// beyond either is refused before anything is made for it, so that a stream written over
// never makes the simulator allocate gigabytes.
TEST_P(CanvasCallCounts, AreReadOnlyUpToTheLimitAndTheBytes) {
    const CallCount& c = GetParam();
    host::Canvas canvas;
    host::CanvasOp size;
    size.kind = host::CanvasOp::Kind::Size;  // one byte each
    canvas.ops.assign(c.calls, size);
    std::string bytes = sim::frameMessage(1, 0.0, canvas, nullptr);
    // The count after the header, frame, time, size, view and projections.
    constexpr std::size_t kCountAt = 5 + 4 + 8 + 8 + 12 + 12 + 4 + 8;
    std::memcpy(bytes.data() + kCountAt, &c.count, sizeof c.count);
    sim::PlayMessage message;
    host::Canvas got;
    sim::Scene scene;
    ASSERT_EQ(sim::nextMessageLength(bytes), (long long)bytes.size());
    EXPECT_EQ(sim::decodeMessage(bytes, message, got, scene), c.read);
    if (c.read) {
        EXPECT_EQ(got.ops.size(), c.calls);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, CanvasCallCounts,
    testing::Values(CallCount{"AtTheLimit", sim::kMostCanvasCalls, std::uint32_t(sim::kMostCanvasCalls), true},
                    CallCount{"OverTheLimit", sim::kMostCanvasCalls + 1, std::uint32_t(sim::kMostCanvasCalls + 1), false},
                    CallCount{"ClaimedBeyondTheBytes", 2, 0xffffffffu, false}),
    [](const testing::TestParamInfo<CallCount>& c) { return std::string(c.param.name); });

// A length is checked before it is cast to the four bytes a message holds it in: a text of
// 4 GiB and more is refused, never wrapped round to a few bytes; a claimed length beyond the
// largest message is refused before anything waits for it.
TEST(PlayMessages, LengthsBeyondTheLargestMessageAreRefusedNotWrapped) {
    const char some[] = "some bytes";
    for (const std::size_t size : {sim::kMostMessageBytes, (std::size_t(1) << 32) + 7}) {
        EXPECT_THROW((void)sim::logMessage(0.0, 0, std::string_view(some, size)), sim::MessageTooLarge) << size;
    }
    const std::size_t most = sim::kMostMessageBytes;
    for (const std::size_t claimed : {most + 1, std::size_t(0xffffffffu)}) {
        std::string header(5, '\0');
        const auto length = std::uint32_t(claimed);
        std::memcpy(header.data(), &length, sizeof length);
        header[4] = char(sim::PlayMessageKind::Log);
        EXPECT_EQ(sim::nextMessageLength(header), -1) << claimed;
    }
    std::string header(5, '\0');
    const auto length = std::uint32_t(most);
    std::memcpy(header.data(), &length, sizeof length);
    header[4] = char(sim::PlayMessageKind::Log);
    EXPECT_EQ(sim::nextMessageLength(header), 0) << "the largest message is waited for";
}

// So is a count of what follows (canvas calls, texts, tiles): each takes a byte at least, so a
// count beyond what the message may hold is refused, and one of 4 Gi or more never wraps.
TEST(PlayMessages, CountsBeyondWhatAMessageMayHoldAreRefusedNotWrapped) {
    sim::MessageWriter small;
    small.limit(16);
    small.count(16);
    EXPECT_EQ(small.bytes().size(), 4u);
    EXPECT_THROW(small.count(17), sim::MessageTooLarge);
    sim::MessageWriter unlimited;
    EXPECT_THROW(unlimited.count((std::size_t(1) << 32) + 7), sim::MessageTooLarge);
    EXPECT_TRUE(unlimited.bytes().empty());
}

TEST(PlayMessages, AHookOfFloatZeroKeepsItsFloat) {
    sim::PlayMessage message;
    host::Canvas canvas;
    sim::Scene scene;
    ASSERT_TRUE(sim::decodeMessage(sim::hookMessage(2.0, 120, "Function Y", sim::HookValue::ofFloat(0.0f)), message, canvas,
                                   scene));
    ASSERT_TRUE(message.value.f.has_value());
    EXPECT_EQ(*message.value.f, 0.0f);
    EXPECT_FALSE(message.value.i.has_value());
}

// The place a line or a hook was sent from travels with it: where the simulator names what
// came after it.
TEST(PlayMessages, ALineAndAHookComeBackWithTheTimeAndFrameTheyWereSentAt) {
    struct Sent {
        std::string bytes;
        sim::PlayMessageKind kind;
        double t;
        int frame;
        const char* text;
    };
    const Sent sent[] = {
        {sim::logMessage(0.0166, 1, "a line"), sim::PlayMessageKind::Log, 0.0166, 1, "a line"},
        {sim::logMessage(7.5, 450, ""), sim::PlayMessageKind::Log, 7.5, 450, ""},
        {sim::hookMessage(2.25, 135, "Function Z", sim::HookValue::ofInt(-3)), sim::PlayMessageKind::Hook, 2.25, 135,
         "Function Z"},
    };
    for (const Sent& s : sent) {
        sim::PlayMessage message;
        host::Canvas canvas;
        sim::Scene scene;
        ASSERT_TRUE(sim::decodeMessage(s.bytes, message, canvas, scene)) << s.text;
        EXPECT_EQ(message.kind, s.kind) << s.text;
        EXPECT_EQ(message.t, s.t) << s.text;
        EXPECT_EQ(message.frame, s.frame) << s.text;
        EXPECT_EQ(message.text, s.text);
    }
}

}  // namespace
