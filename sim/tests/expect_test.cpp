// veltrane-sim --expect: a bundled scenario is traced, the trace is changed as a person or
// another build would change it, and the play compared with it must end with the status and
// the words that say what changed.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>

#include "sim/tests/support/case_name.h"
#include "sim/tests/support/run_sim.h"

namespace {

// Records a trace of one bundled scenario, edits a single coordinate in it, and plays the scenario
// again with --expect against the edited file. The edit helper returns the frame and both values
// as text, so the tests can demand the exact words of the reported difference. Further tests cover
// the picture drawn when --out is given, and the inputs that must be refused with one line and no
// play. The recording has to come before the edit, and the edit before the comparison.
const std::string kScenario = simtest::bundledScenario("charged-shot.json").string();

// A final newline adds no empty line and an empty text gives no lines, so the size of the result
// is the number of messages printed.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A coordinate of the trace moved: the frame, and the text of the value before and after.
struct Moved {
    std::string frame;
    std::string before;
    std::string after;
};

// Moves the first x of the first line drawn in a frame by `by` pixels.
Moved moveALine(std::string& trace, double by) {
    // The search matches the trace's compact JSON, without spaces, and the first hit is the first
    // line drawn in the whole trace.
    const std::size_t call = trace.find("[\"line\",");
    if (call == std::string::npos) throw std::logic_error("no line drawn in the trace");
    // Searching backwards from the call finds the frame record that holds it. This needs "frame"
    // to be the first key of the record.
    const std::size_t record = trace.rfind("{\"frame\":", call);
    // Eight is the length of the searched text, so start is on the first digit or sign of x1, and
    // the value runs up to the next comma.
    const std::size_t start = call + 8;
    const std::size_t end = trace.find(',', start);
    Moved moved;
    // Nine skips the opening brace, the key and the colon: a record that starts {"frame":12, gives
    // "12".
    moved.frame = trace.substr(record + 9, trace.find(',', record) - record - 9);
    moved.before = trace.substr(start, end - start);
    char after[64];
    // The value is rewritten with three decimals even when moved by 0, so "412.5" would become
    // "412.500": the same number in other text, which must still count as a match.
    std::snprintf(after, sizeof after, "%.3f", std::stod(moved.before) + by);
    moved.after = after;
    trace.replace(start, end - start, moved.after);
    return moved;
}

struct ExpectCase {
    friend void PrintTo(const ExpectCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    double moveBy;                 // pixels a line of the expected trace is moved by
    std::vector<std::string> extra;  // further arguments; "{dir}" is the test's directory
    int exitCode;
};

class ExpectedTrace : public testing::TestWithParam<ExpectCase> {};

TEST_P(ExpectedTrace, EndsWithTheStatusOfTheComparisonAndSaysWhatDiffers) {
    const ExpectCase& c = GetParam();
    const auto dir = simtest::scratchDir("expect");
    const auto expected = dir / "expected.jsonl";
    const auto recorded = simtest::runSim({"--trace", expected.string(), kScenario});
    ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
    // Kept unedited because a trace written during the comparison must equal what was first
    // played, not the changed file.
    const std::string original = simtest::readFile(expected);
    std::string trace = original;
    const Moved moved = moveALine(trace, c.moveBy);
    simtest::writeFile(expected, trace);

    std::vector<std::string> args{"--expect", expected.string()};
    // Taken by value, since the placeholder is replaced in the copy while the shared case stays as
    // it is. The 5 is the length of "{dir}".
    for (std::string arg : c.extra) {
        if (const std::size_t at = arg.find("{dir}"); at != std::string::npos) arg.replace(at, 5, dir.string());
        args.push_back(arg);
    }
    args.push_back(kScenario);
    const auto result = simtest::runSim(args);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_EQ(result.out, recorded.out) << "the console lines are shown as in any play";
    // Only the case that passes --trace names this file; the others skip the check.
    if (std::filesystem::exists(dir / "again.jsonl")) {
        EXPECT_EQ(simtest::readFile(dir / "again.jsonl"), original) << "the trace written beside the comparison";
    }
    // rfind with position 0 can match only at the start, so this asks that each error line begin
    // with the program's name.
    for (const std::string& line : linesOf(result.err)) EXPECT_EQ(line.rfind("veltrane-sim: ", 0), 0u) << result.err;
    if (c.exitCode == 0) {
        EXPECT_NE(result.err.find("the play matches " + expected.string()), std::string::npos) << result.err;
        return;
    }
    // One coordinate of one call was changed, so a count above 1 would mean the play itself is not
    // repeatable.
    EXPECT_NE(result.err.find("the play differs from " + expected.string() + " in 1 record:"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(", frame " + moved.frame + " at "), std::string::npos) << result.err;
    // "expected" carries the edited value from the file and "came" the one the play drew again.
    EXPECT_NE(result.err.find("(DrawLine) x1: expected " + moved.after + ", came " + moved.before), std::string::npos)
        << result.err;
}

// The tolerance includes its own value: a move of 1 passes with 1. The move of -2 fails with 1.5,
// which also shows that the size of the difference counts and not its sign.
INSTANTIATE_TEST_SUITE_P(Cases, ExpectedTrace,
                         testing::Values(ExpectCase{"Unchanged", 0.0, {}, 0}, ExpectCase{"OnePixel", 1.0, {}, 5},
                                         ExpectCase{"OnePixelWithinTolerance", 1.0, {"--tolerance", "1"}, 0},
                                         ExpectCase{"TwoPixelsPastTolerance", -2.0, {"--tolerance", "1.5"}, 5},
                                         ExpectCase{"TracedAsItIsCompared", 1.0,
                                                    {"--trace", "{dir}/again.jsonl"}, 5}),
                         simtest::CaseName{});

// The width and height of a PNG file, from its header.
std::pair<unsigned, unsigned> pngSize(const std::string& bytes) {
    // A PNG starts with an 8-byte signature, then a 4-byte length and a 4-byte type, so the width
    // is at byte 16 and the height at 20, and 24 bytes are needed. A missing picture or other
    // content gives 0 by 0.
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
    const auto word = [&bytes](std::size_t at) {
        unsigned v = 0;
        // The numbers are stored high byte first: 0, 0, 5, 0 gives 5 * 256 = 1280. The cast keeps
        // bytes above 127 from being extended as negative values.
        for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    return {word(16), word(20)};
}

TEST(ExpectedTrace, OutDrawsTheFirstDifferingFrameAsExpectedAndAsPlayed) {
    const auto dir = simtest::scratchDir("expect-out");
    const auto expected = dir / "expected.jsonl";
    ASSERT_EQ(simtest::runSim({"--trace", expected.string(), kScenario}).exitCode, 0);
    std::string trace = simtest::readFile(expected);
    moveALine(trace, 40.0);
    simtest::writeFile(expected, trace);

    const auto out = dir / "pictures";
    const auto result = simtest::runSim({"--expect", expected.string(), "--out", out.string(), kScenario});
    EXPECT_EQ(result.exitCode, 5) << result.err;
    const auto picture = out / "expected-and-played.png";
    EXPECT_NE(result.err.find("as expected and as played: " + picture.string()), std::string::npos) << result.err;
    const auto frame = pngSize(simtest::readFile(out / "frame-00000.png"));
    // With a width of 0 the comparison below would pass for nearly any picture, so the frame has
    // to be readable first.
    ASSERT_GT(frame.first, 0u);
    const auto both = pngSize(simtest::readFile(picture));
    // Wider than two frames and taller than one: both versions fit side by side at full size with
    // room to spare.
    EXPECT_GT(both.first, 2 * frame.first);
    EXPECT_GT(both.second, frame.second);

    // A later play that matches takes the picture of the difference away.
    const auto again = dir / "again.jsonl";
    // This trace is left unedited, and the next play uses the same output directory, where the
    // picture from the failed comparison still lies.
    ASSERT_EQ(simtest::runSim({"--trace", again.string(), kScenario}).exitCode, 0);
    EXPECT_EQ(simtest::runSim({"--expect", again.string(), "--out", out.string(), kScenario}).exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(picture));
}

// --- Refused before anything is played ---------------------------------------------------------

struct RefusedCase {
    friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    const char* expectedText;  // null: no file
    std::vector<std::string> extra;
    const char* mentions;
};

class ExpectRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(ExpectRefused, WithStatus1AndAClearMessageBeforeThePlay) {
    const RefusedCase& c = GetParam();
    const auto dir = simtest::scratchDir("expect-refused");
    const auto expected = dir / "expected.jsonl";
    // Null and an empty text are different cases: the first leaves the path without a file, the
    // second creates a file of no bytes.
    if (c.expectedText) simtest::writeFile(expected, c.expectedText);
    std::vector<std::string> args{"--expect", expected.string()};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.push_back(kScenario);
    const auto result = simtest::runSim(args);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "") << "nothing is played";
    EXPECT_NE(result.err.find(c.mentions), std::string::npos) << result.err;
    EXPECT_EQ(linesOf(result.err).size(), 1u) << result.err;
    EXPECT_EQ(result.err.rfind("veltrane-sim: ", 0), 0u) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExpectRefused,
    testing::Values(RefusedCase{"NoSuchFile", nullptr, {}, "expected.jsonl"},
                    RefusedCase{"NotATrace", "{\"scenario\":\"a\"}\nnot json\n", {}, "expected.jsonl: line 2: not JSON"},
                    RefusedCase{"EmptyFile", "", {}, "expected.jsonl: holds no run"},
                    RefusedCase{"NegativeTolerance", "{\"scenario\":\"a\"}\n", {"--tolerance", "-1"}, "--tolerance"}),
    simtest::CaseName{});

// The whole error text is compared here, so any change of wording or any extra line fails the
// test.
TEST(ExpectRefused, ToleranceWithoutATraceToCompareWith) {
    const auto result = simtest::runSim({"--tolerance", "1", kScenario});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "veltrane-sim: --tolerance: applies only to a play compared with --expect\n");
}

}  // namespace
