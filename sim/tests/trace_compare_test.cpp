// A play compared with an earlier trace: a trace is written of a small run, the run is played
// again with one thing changed, and the comparison must say what changed, where, and nothing
// else.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "sim/tests/support/case_name.h"

#include "sim/output/trace.h"
#include "sim/program/trace_compare.h"

namespace sim {
namespace {

using OpKind = host::CanvasOp::Kind;

// A record of a run as the play sends it.
struct Step {
    // The kind decides which fields playInto sends: Log uses t and text, Hook adds value, and
    // Frame uses t, frame and ops. Text set on a Frame step therefore reaches no sink.
    enum class Kind { Log, Hook, Frame };
    Kind kind = Kind::Log;
    double t = 0.0;
    std::string text;  // a console line, or a hook's name
    HookValue value;
    // Stays -1 for console lines and hooks, so a search for s.frame == 1 can match a frame step
    // only.
    int frame = -1;
    std::vector<host::CanvasOp> ops;
};

// The info becomes the run's header line in a written trace, and the steps become one line each,
// in vector order. Nothing sorts them by time, so a test that adds a step must put it in the right
// place itself.
struct Run {
    RunInfo info;
    std::vector<Step> steps;
};
using Play = std::vector<Run>;

// Takes ints for easy calls and narrows each to a byte, so arguments must be within 0 to 255; 256
// would wrap to 0.
host::CanvasOp color(int r, int g, int b, int a) {
    host::CanvasOp op;
    op.kind = OpKind::Color;
    op.r = std::uint8_t(r), op.g = std::uint8_t(g), op.b = std::uint8_t(b), op.a = std::uint8_t(a);
    return op;
}
host::CanvasOp position(int x, int y) {
    host::CanvasOp op;
    op.kind = OpKind::Position;
    op.position = {x, y};
    return op;
}
host::CanvasOp text(const std::string& s) {
    host::CanvasOp op;
    op.kind = OpKind::Text;
    op.text = s;
    op.scaleX = op.scaleY = 2.0f;
    return op;
}
host::CanvasOp line(float x1, float y1, float x2, float y2) {
    host::CanvasOp op;
    op.kind = OpKind::Line;
    op.start = {x1, y1};
    op.end = {x2, y2};
    return op;
}

// Five frames a tenth of a second apart, a console line at the start and one at the time of
// frame 2 (before it, as the play sends them), and a hook at the time of frame 3.
Run demoRun(const std::string& name = "demo") {
    // Ten frames a second for 0.4 s puts the last frame, number 4, at 0.4 s. The cases depend on
    // the resulting indices: 0 is "Plugin loaded!", 1 and 2 are frames 0 and 1, 3 is "Goal!", 4 is
    // frame 2, 5 is the hook, 6 and 7 are frames 3 and 4.
    Run run{{name, "a small run", 10, 0.4, {640, 360}}, {}};
    run.steps.push_back({Step::Kind::Log, 0.0, "Plugin loaded!", {}, -1, {}});
    for (int n = 0; n < 5; ++n) {
        const double t = n * 0.1;
        if (n == 2) run.steps.push_back({Step::Kind::Log, t, "Goal!", {}, -1, {}});
        if (n == 3) run.steps.push_back({Step::Kind::Hook, t, "Function Ball.OnHit", HookValue::ofFloat(2.5f), -1, {}});
        // The position and the score change with n, so no two frames are alike: frame 2 has its
        // text at (20, 32) and says "Score: 2". The order of the four calls matters too, since
        // cases reach them by index: 0 colour, 1 position, 2 text, 3 line.
        run.steps.push_back({Step::Kind::Frame, t, "", {}, n,
                             {color(255, 255, 255, 255), position(20, 30 + n), text("Score: " + std::to_string(n)),
                              line(100.0f, 200.0f, 300.0f, 400.0f)}});
    }
    return run;
}

// Feeds either sink, the TraceWriter that produces the expected text or the TraceComparison that
// checks against it, through the same calls. A difference the tests find thus comes from the
// changed data and not from two ways of playing it.
void playInto(const Play& play, FrameSink& sink) {
    for (const Run& run : play) {
        sink.beginRun(run.info);
        for (const Step& step : run.steps) {
            switch (step.kind) {
                case Step::Kind::Log:
                    sink.log(step.t, step.text);
                    break;
                case Step::Kind::Hook:
                    sink.hook(step.t, step.text, step.value);
                    break;
                case Step::Kind::Frame: {
                    // A recorded step holds only its calls; the canvas size comes from the run, as
                    // a frame record in the trace has none of its own.
                    host::Canvas canvas(run.info.canvas);
                    canvas.ops = step.ops;
                    sink.frame(step.frame, step.t, canvas);
                    break;
                }
            }
        }
        sink.endRun();
    }
}

std::string traceOf(const Play& play) {
    std::ostringstream out;
    TraceWriter writer(out);
    playInto(play, writer);
    return out.str();
}

// Returns a reference into the first run, so cases can edit the frame in place. It must not be
// kept across an insertion or removal in steps, which can move the elements. A wrong number
// throws, so a mistyped case fails instead of comparing two unchanged plays.
Step& frameOf(Play& play, int n) {
    for (Step& step : play.front().steps) {
        if (step.kind == Step::Kind::Frame && step.frame == n) return step;
    }
    throw std::logic_error("no frame " + std::to_string(n));
}

// Removes the first matching step of the first run and leaves later matches alone. The predicate
// must match some step, because erase needs an iterator to an element.
void eraseStep(Play& play, const std::function<bool(const Step&)>& which) {
    auto& steps = play.front().steps;
    steps.erase(std::find_if(steps.begin(), steps.end(), which));
}

const auto kUnchanged = [](Play&) {};

// One row of the table: both plays start as demoRun(), each gets its own change, and the
// comparison must then report the given count and wording.
struct ComparisonCase {
    // GoogleTest finds this by argument-dependent lookup and prints the case's name in messages,
    // in place of the raw bytes of the struct.
    friend void PrintTo(const ComparisonCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    std::function<void(Play&)> changeExpected;
    std::function<void(Play&)> changePlayed;
    // The largest coordinate difference still taken as equal, limit included: a shift of 1.0
    // passes with 1.0, while 1.5 does not. Colours are compared exactly whatever it is.
    double tolerance;
    // Counts records, not changed values. A whole run that is missing or extra counts as one.
    std::size_t differing;
    std::vector<std::string> mentions;  // in the first difference, "where: what"
};

class PlayComparedWithATrace : public testing::TestWithParam<ComparisonCase> {};

TEST_P(PlayComparedWithATrace, FindsWhatChangedAndNothingElse) {
    const ComparisonCase& c = GetParam();
    Play expected{demoRun()};
    c.changeExpected(expected);
    Play played{demoRun()};
    c.changePlayed(played);
    // The expected play goes through text, written and parsed back, while the played one reaches
    // the comparison directly. Values in demoRun fit the three decimals the writer keeps, so the
    // Equal case can demand a tolerance of zero.
    const ExpectedTrace trace = parseExpectedTrace(traceOf(expected), "old.jsonl");
    TraceComparison comparison(trace, c.tolerance);
    playInto(played, comparison);
    // Must follow the last run and come before the results are read: no sink call marks the end of
    // the whole play, so a run that was expected but not reached can only be settled here.
    comparison.finish();

    EXPECT_EQ(comparison.differingRecords(), c.differing);
    EXPECT_EQ(comparison.equal(), c.differing == 0);
    // With nothing differing there is no first difference to look at, and the assertion below
    // would fail.
    if (c.differing == 0) return;
    ASSERT_FALSE(comparison.firstDifferences().empty());
    const TraceDifference& first = comparison.firstDifferences().front();
    const std::string said = first.where + ": " + first.what;
    for (const std::string& mention : c.mentions) EXPECT_NE(said.find(mention), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlayComparedWithATrace,
    testing::Values(
        ComparisonCase{"Equal", kUnchanged, kUnchanged, 0.0, 0, {}},
        ComparisonCase{"OnePixelCaught", kUnchanged, [](Play& p) { frameOf(p, 2).ops[3].start.X += 1.0f; }, 0.0, 1,
                       {"demo, frame 2 at 0.200000 s: call 4 (DrawLine) x1: expected 100.000, came 101.000"}},
        ComparisonCase{"OnePixelWithinTolerance", kUnchanged, [](Play& p) { frameOf(p, 2).ops[3].start.X += 1.0f; },
                       1.0, 0, {}},
        ComparisonCase{"PositionWithinTolerance", kUnchanged, [](Play& p) { frameOf(p, 4).ops[1].position.Y -= 2; },
                       2.0, 0, {}},
        ComparisonCase{"PastTheTolerance", kUnchanged, [](Play& p) { frameOf(p, 2).ops[3].end.Y += 1.5f; }, 1.0, 1,
                       {"frame 2", "y2: expected 400.000, came 401.500"}},
        ComparisonCase{"TheToleranceIsNotForColours", kUnchanged, [](Play& p) { frameOf(p, 1).ops[0].g = 254; },
                       5.0, 1, {"frame 1 at 0.100000 s: call 1 (SetColor) green: expected 255, came 254"}},
        ComparisonCase{"MissingFrame", kUnchanged,
                       [](Play& p) { eraseStep(p, [](const Step& s) { return s.frame == 1; }); }, 0.0, 1,
                       {"demo, frame 1 at 0.100000 s: expected (line 4: 4 calls), not played"}},
        ComparisonCase{"ExtraFrame", kUnchanged,
                       [](Play& p) {
                           // A copy, because frameOf returns a reference and renumbering through
                           // it would alter frame 4 itself.
                           Step extra = frameOf(p, 4);
                           extra.frame = 5;
                           extra.t = 0.5;
                           p.front().steps.push_back(extra);
                       },
                       0.0, 1, {"demo, frame 5 at 0.500000 s: played (4 calls), not expected"}},
        ComparisonCase{"DifferentConsoleLine", kUnchanged, [](Play& p) { p.front().steps[3].text = "Own goal!"; }, 0.0,
                       1, {"demo, console line at 0.200000 s: expected \"Goal!\", came \"Own goal!\""}},
        ComparisonCase{"MissingConsoleLineBeforeAFrameOfItsTime", kUnchanged,
                       [](Play& p) { eraseStep(p, [](const Step& s) { return s.text == "Goal!"; }); }, 0.0, 1,
                       {"console line at 0.200000 s: expected (line 5: console line \"Goal!\"), not played"}},
        ComparisonCase{"ExtraConsoleLineAtTheTimeOfAFrame", kUnchanged,
                       [](Play& p) {
                           auto& steps = p.front().steps;
                           // Goes in front of the last step, frame 4, which has the same time of
                           // 0.4 s; the extra line must be reported without upsetting the match of
                           // that frame.
                           steps.insert(steps.end() - 1, {Step::Kind::Log, 0.4, "Match over", {}, -1, {}});
                       },
                       0.0, 1, {"console line at 0.400000 s: played (console line \"Match over\"), not expected"}},
        ComparisonCase{"DifferentCallKind", kUnchanged, [](Play& p) { frameOf(p, 3).ops[1] = text("3"); }, 0.0, 1,
                       {"frame 3 at 0.300000 s: call 2 expected SetPosition, came DrawString"}},
        ComparisonCase{"FewerCalls", kUnchanged, [](Play& p) { frameOf(p, 3).ops.pop_back(); }, 0.0, 1,
                       {"frame 3", "expected 4 calls, came 3; the first missing is call 4 (DrawLine)"}},
        ComparisonCase{"DifferentText", kUnchanged, [](Play& p) { frameOf(p, 0).ops[2] = text("Score: 9"); }, 0.0, 1,
                       {"frame 0 at 0.000000 s: call 3 (DrawString) text: expected \"Score: 0\", came \"Score: 9\""}},
        ComparisonCase{"DifferentHookValue", kUnchanged,
                       [](Play& p) { p.front().steps[5].value = HookValue::ofFloat(3.0f); }, 0.0, 1,
                       {"demo, hook at 0.300000 s: float: expected 2.500, came 3.000"}},
        ComparisonCase{"DifferentHeader", kUnchanged, [](Play& p) { p.front().info.fps = 30; }, 0.0, 1,
                       {"demo, the run: fps: expected 10, came 30"}},
        ComparisonCase{"ExtraRun", kUnchanged, [](Play& p) { p.push_back(demoRun("second")); }, 0.0, 1,
                       {"second: played, but the expected trace has 1 run"}},
        ComparisonCase{"MissingRun", [](Play& p) { p.push_back(demoRun("second")); }, kUnchanged, 0.0, 1,
                       {"second: in the expected trace (lines 10 to 18), not played"}}),
    simtest::CaseName{});

TEST(PlayComparedWithATrace, KeepsTheFirstDifferingFrameAsExpectedAndAsPlayed) {
    Play played{demoRun()};
    frameOf(played, 2).ops[3].start.X += 1.0f;
    // A second changed frame shows that the first one is kept and not overwritten by a later one.
    frameOf(played, 3).ops[3].start.X += 1.0f;
    const ExpectedTrace trace = parseExpectedTrace(traceOf({demoRun()}), "old.jsonl");
    TraceComparison comparison(trace, 0.0);
    playInto(played, comparison);
    comparison.finish();

    ASSERT_TRUE(comparison.firstDifferingFrame());
    const DifferingFrame& frame = *comparison.firstDifferingFrame();
    EXPECT_EQ(frame.n, 2);
    ASSERT_EQ(frame.expected.ops.size(), 4u);
    ASSERT_EQ(frame.played.ops.size(), 4u);
    EXPECT_EQ(frame.expected.ops[3].start.X, 100.0f);
    EXPECT_EQ(frame.played.ops[3].start.X, 101.0f);
    EXPECT_EQ(frame.expected.ops[2].text.str(), "Score: 2");
    EXPECT_EQ(frame.expected.ops[0].r, 255);
    // Frame records carry no size, so the expected one can only come from the header of its run.
    EXPECT_EQ(frame.expected.size, (Vector2{640, 360}));
}

TEST(PlayComparedWithATrace, ShowsTheFirstDifferencesAndCountsTheRest) {
    Play played{demoRun()};
    for (int n = 0; n < 5; ++n) frameOf(played, n).ops[1].position.X += 1;
    played.push_back(demoRun("second"));
    // Every step is changed, but playInto does not send a frame's text, so only the two console
    // lines and the hook differ. With the five shifted frames of the first run that makes 8
    // records.
    for (Step& step : played.back().steps) step.text += " again";
    const ExpectedTrace trace = parseExpectedTrace(traceOf({demoRun(), demoRun("second")}), "old.jsonl");
    TraceComparison comparison(trace, 0.0);
    playInto(played, comparison);
    comparison.finish();

    const std::vector<std::string> lines = describeDifferences(comparison, "old.jsonl");
    EXPECT_EQ(comparison.differingRecords(), 8u);  // five frames, and three records of the second run
    // One heading, the differences shown, and one closing line when some are left out; the
    // comparison in brackets adds 1 or 0 for that line. The sum holds while kShownDifferences is
    // at most 8.
    ASSERT_EQ(lines.size(), 1 + TraceComparison::kShownDifferences + (8 > TraceComparison::kShownDifferences));
    EXPECT_EQ(lines.front(), "the play differs from old.jsonl in 8 records:");
    EXPECT_NE(lines[1].find("demo, frame 0 at 0.000000 s: call 2 (SetPosition) x: expected 20.000, came 21.000"),
              std::string::npos)
        << lines[1];
    // Index 0 is the heading and 1 to 5 are the frames of the first run, so 6 is the first
    // difference of the second run. It needs kShownDifferences to be at least 6.
    EXPECT_NE(lines[6].find("second, console line at 0.000000 s: expected \"Plugin loaded!\", came \"Plugin loaded! again\""),
              std::string::npos)
        << lines[6];
}

TEST(PlayComparedWithATrace, CountsWhatItDoesNotShow) {
    Play played{demoRun()};
    for (int n = 0; n < 5; ++n) frameOf(played, n).ops[3].end.X = 0.0f;
    // Frames 5 to 11 are seven that the trace does not hold; with the five changed ones above they
    // give 12 differing records.
    for (int n = 5; n < 12; ++n) {
        Step extra = frameOf(played, 4);
        extra.frame = n;
        extra.t = n * 0.1;
        played.front().steps.push_back(extra);
    }
    const ExpectedTrace trace = parseExpectedTrace(traceOf({demoRun()}), "old.jsonl");
    TraceComparison comparison(trace, 0.0);
    playInto(played, comparison);
    comparison.finish();

    EXPECT_EQ(comparison.differingRecords(), 12u);
    const std::vector<std::string> lines = describeDifferences(comparison, "old.jsonl");
    ASSERT_EQ(lines.size(), 1 + TraceComparison::kShownDifferences + 1);
    EXPECT_EQ(lines.back(), "  and " + std::to_string(12 - TraceComparison::kShownDifferences) + " more");
}

// --- Reading the expected trace ---------------------------------------------------------------

struct BadTrace {
    friend void PrintTo(const BadTrace& c, std::ostream* os) { *os << c.name; }
    const char* name;
    std::string text;
    const char* mentions;
};

const std::string kHeader = R"({"scenario":"demo","description":"","fps":60,"duration":1.000000,"canvas":[640,360]})";

class ExpectedTraceThatCannotBeRead : public testing::TestWithParam<BadTrace> {};

TEST_P(ExpectedTraceThatCannotBeRead, IsRefusedNamingTheLine) {
    const BadTrace& c = GetParam();
    try {
        parseExpectedTrace(c.text, "old.jsonl");
        // Reached only when parsing did not throw. FAIL records the failure and returns, so the
        // handler below does not see it.
        FAIL() << "accepted: " << c.text;
    } catch (const TraceError& e) {
        const std::string message = e.what();
        // Searching backwards from position 0 can only match at the very start, which makes this a
        // test for the prefix.
        EXPECT_EQ(message.rfind("old.jsonl: ", 0), 0u) << message;
        EXPECT_NE(message.find(c.mentions), std::string::npos) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExpectedTraceThatCannotBeRead,
    testing::Values(BadTrace{"Empty", "", "holds no run"},
                    BadTrace{"NotJson", kHeader + "\n{\"t\":0.0,\"log\":\"a\"\n", "line 2: not JSON"},
                    BadTrace{"NotAnObject", kHeader + "\n[1,2]\n", "line 2: expected a record (an object), got array"},
                    BadTrace{"RecordBeforeTheHeader", "{\"t\":0.000000,\"log\":\"a\"}\n" + kHeader + "\n",
                             "line 1: a record before the first run's"},
                    BadTrace{"UnknownRecord", kHeader + "\n{\"t\":0.5,\"score\":3}\n", "line 2: not a trace record"},
                    BadTrace{"RecordWithoutTime", kHeader + "\n{\"log\":\"a\"}\n", "line 2: expected a time"},
                    BadTrace{"UnknownCall", kHeader + "\n{\"frame\":0,\"t\":0.0,\"ops\":[[\"circle\",1,2]]}\n",
                             "line 2: call 1: not a canvas call"},
                    BadTrace{"CallWithTooFewValues", kHeader + "\n{\"frame\":0,\"t\":0.0,\"ops\":[[\"line\",1,2,3]]}\n",
                             "line 2: call 1: \"line\" with 3 values"},
                    BadTrace{"ColourOutOfRange",
                             kHeader + "\n{\"frame\":0,\"t\":0.0,\"ops\":[[\"pos\",1,2],[\"color\",0,0,300,0]]}\n",
                             "line 2: call 2: \"color\": blue is 300"},
                    BadTrace{"BlankLine", kHeader + "\n\n", "line 2: not JSON"},
                    BadTrace{"CoordinateWithALeadingZero",
                             kHeader + "\n{\"frame\":0,\"t\":0.0,\"ops\":[[\"pos\",1.000,01.000]]}\n", "line 2: not JSON"},
                    BadTrace{"CoordinateEndingInAPoint",
                             kHeader + "\n{\"frame\":0,\"t\":0.0,\"ops\":[[\"line\",1.000,2.,3.000,4.000]]}\n",
                             "line 2: not JSON"},
                    BadTrace{"CoordinateOfAMinusAlone",
                             kHeader + "\n{\"frame\":0,\"t\":0.0,\"ops\":[[\"line\",1.000,2.000,3.000,4.000,-]]}\n",
                             "line 2: not JSON"},
                    BadTrace{"CoordinateCutShort",
                             kHeader + "\n{\"frame\":0,\"t\":0.0,\"ops\":[[\"line\",1.000,2.000,3.000,nul]]}\n",
                             "line 2: not JSON"},
                    BadTrace{"TextOfAStringCutShort",
                             kHeader + "\n{\"frame\":0,\"t\":0.0,\"ops\":[[\"text\",\"a\\u00\",1.000,1.000]]}\n",
                             "line 2: not JSON"}),
    simtest::CaseName{});

TEST(ExpectedTrace, ReadsEveryRunAndRecordAsTheWriterWroteThem) {
    const std::string text = traceOf({demoRun(), demoRun("second")});
    const ExpectedTrace trace = parseExpectedTrace(text, "old.jsonl");
    ASSERT_EQ(trace.runs.size(), 2u);
    EXPECT_EQ(trace.runs[1].name, "second");
    ASSERT_EQ(trace.runs[0].records.size(), 8u);
    const ExpectedRecord& goal = trace.runs[0].records[3];
    EXPECT_EQ(goal.kind, ExpectedRecord::Kind::Log);
    EXPECT_EQ(goal.microseconds, 200000);
    EXPECT_EQ(goal.lineNumber, 5u);
    EXPECT_EQ(goal.line, R"({"t":0.200000,"log":"Goal!"})");
    EXPECT_EQ(trace.runs[0].records[4].kind, ExpectedRecord::Kind::Frame);
    EXPECT_EQ(trace.runs[0].records[4].frame, 2);
}

TEST(ExpectedTrace, ReadsCoordinatesOfEveryFormJsonAllows) {
    // The writer's three decimals, and what a trace written by hand may hold.
    const std::string frame =
        R"({"frame":7,"t":0.250000,"ops":[["line",1.5,-0.25,0,12.3456,null],["pos",-0,100],)"
        R"(["text","a\u001f\"b",1.000,2.500],["line",-10.000,20.000,30.000,40.000],["color",0,255,7,128]]})";
    // The frame mixes forms the writer does not produce, such as -0, 12.3456 and bare integers,
    // with its own three decimals, and lines with and without a fifth value.
    const ExpectedTrace trace = parseExpectedTrace(kHeader + "\n" + frame + "\n", "old.jsonl");
    ASSERT_EQ(trace.runs.size(), 1u);
    ASSERT_EQ(trace.runs[0].records.size(), 1u);
    const ExpectedRecord& r = trace.runs[0].records[0];
    EXPECT_EQ(r.kind, ExpectedRecord::Kind::Frame);
    EXPECT_EQ(r.frame, 7);
    EXPECT_EQ(r.microseconds, 250000);
    // The record keeps its source text unchanged: a number rewritten to three decimals would turn
    // 12.3456 into 12.346 and fail here.
    EXPECT_EQ(r.line, frame);
}

}  // namespace
}  // namespace sim
