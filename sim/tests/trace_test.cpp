/*
 * Pins down the exact text of a trace, byte for byte. Single canvas calls are formatted to JSON
 * arrays first, including kinds that write nothing and coordinates JSON cannot express; then a
 * TraceWriter is driven through a small run and its whole output compared. A change of decimals,
 * key order or escaping fails here, and traces already on disk would no longer match what is
 * written.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "sim/match/hooks.h"
#include "sim/output/trace.h"

namespace sim {
namespace {

using Kind = host::CanvasOp::Kind;

host::CanvasOp op(Kind kind) {
    host::CanvasOp o;
    o.kind = kind;
    return o;
}

TEST(TraceFormat, WritesEachCanvasCallAsItsArray) {
    host::CanvasOp color = op(Kind::Color);
    color.r = 0, color.g = 208, color.b = 0, color.a = 45;
    host::CanvasOp pos = op(Kind::Position);
    pos.position = {0, 775};
    host::CanvasOp text = op(Kind::Text);
    text.text = "Ball state: \"Normal\"";
    text.scaleX = text.scaleY = 2.0f;
    host::CanvasOp line = op(Kind::Line);
    line.start = {1.5f, -2.25f};
    line.end = {100.0f, 200.0f};
    // Copies the coordinates, so the two expected arrays differ only in the width added as a fifth
    // value.
    host::CanvasOp wide = line;
    wide.kind = Kind::LineWidth;
    wide.width = 3.5f;

    EXPECT_EQ(formatCanvasOp(color), R"(["color",0,208,0,45])");
    EXPECT_EQ(formatCanvasOp(pos), R"(["pos",0.000,775.000])");
    EXPECT_EQ(formatCanvasOp(text), R"(["text","Ball state: \"Normal\"",2.000,2.000])");
    EXPECT_EQ(formatCanvasOp(line), R"(["line",1.500,-2.250,100.000,200.000])");
    EXPECT_EQ(formatCanvasOp(wide), R"(["line",1.500,-2.250,100.000,200.000,3.500])");
    EXPECT_EQ(formatCanvasOp(op(Kind::Size)), "");
}

TEST(TraceFormat, NonFiniteCoordinatesStayValidJson) {
    host::CanvasOp line = op(Kind::Line);
    // JSON has no NaN or infinity, so both become null; the untouched end point shows as 0.000.
    line.start = {std::nanf(""), INFINITY};
    EXPECT_EQ(formatCanvasOp(line), R"(["line",null,null,0.000,0.000])");
}

TEST(TraceWriter, WritesOneRecordPerLineInOrder) {
    std::ostringstream out;
    TraceWriter trace(out);
    host::Canvas canvas({640, 480});
    // This call formats to an empty string, so the frame must leave it out, with no stray comma
    // before the colour.
    canvas.ops.push_back(op(Kind::Size));
    canvas.ops.push_back(op(Kind::Color));
    trace.beginRun({"demo", "a match", 60, 2.0, {640, 480}});
    trace.log(0.0, "Plugin loaded!");
    // Times are rounded to six decimals: 1/60 is written as 0.016667.
    trace.hook(1.0 / 60, hooks::kSetDamageIndex, HookValue::ofInt(1));
    trace.hook(0.5, hooks::kDamageIndexForForce, HookValue::ofFloat(2500.5f));
    trace.frame(2, 2.0 / 60, canvas);
    EXPECT_EQ(out.str(),
              "{\"scenario\":\"demo\",\"description\":\"a match\",\"fps\":60,\"duration\":2.000000,\"canvas\":[640,480]}\n"
              "{\"t\":0.000000,\"log\":\"Plugin loaded!\"}\n"
              "{\"t\":0.016667,\"hook\":\"Function TAGame.Ball_Breakout_TA.SetDamageIndex\",\"int\":1}\n"
              "{\"t\":0.500000,\"hook\":\"Function TAGame.Ball_Breakout_TA.GetDamageIndexForForce\",\"float\":2500.500}\n"
              "{\"frame\":2,\"t\":0.033333,\"ops\":[[\"color\",0,0,0,0]]}\n");
}

}  // namespace
}  // namespace sim
