// Drawing the plugin's recorded canvas calls: line widths, colours with alpha, where text
// sits, and calls that cannot be drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "pixels.h"
#include "sim/picture/canvas_replay.h"
#include "support/case_name.h"

namespace {

using pictest::blankSurface;
using pictest::Pixel;
using pictest::pixelAt;

constexpr int kWidth = 200;
constexpr int kHeight = 100;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Records calls as the plugin makes them, then replays them on a black surface.
struct Drawing {
    // Must stay declared before wrapper, which is initialised from it. Both hold the same canvas,
    // so what the wrapper records shows up in canvas->ops for replay().
    std::shared_ptr<host::Canvas> canvas = std::make_shared<host::Canvas>(Vector2{kWidth, kHeight});
    CanvasWrapper wrapper{canvas};
    sim::SurfaceHandle surface = blankSurface(kWidth, kHeight);

    // Nothing here clears the ops or the surface, so a second call draws every earlier op again
    // over the existing picture before any new one. The returned pointer is borrowed: the Drawing
    // owns the surface and has to outlive its use. A cairo context keeps its first error, so one
    // status check at the end covers the whole replay.
    cairo_surface_t* replay() {
        const sim::ContextHandle cr{cairo_create(surface.get())};
        sim::replayCanvas(cr.get(), canvas->ops);
        EXPECT_EQ(cairo_status(cr.get()), CAIRO_STATUS_SUCCESS);
        return surface.get();
    }
};

// Bounds are inclusive, hence the + 1 in the sizes. The box starts inside out so that the first
// lit pixel sets all four sides; with no ink it stays that way and the sizes are negative (width
// -1 - 200 + 1 = -200).
struct InkBox {
    int left = kWidth, top = kHeight, right = -1, bottom = -1;
    int height() const { return bottom - top + 1; }
    int width() const { return right - left + 1; }
};

InkBox inkOf(cairo_surface_t* s) {
    InkBox box;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // Faint antialiased edges fall below the threshold and do not widen the box. A pixel
            // exactly at the threshold counts here, while litRows leaves it out.
            if (pixelAt(s, x, y).brightness() < 3 * 40) continue;
            box.left = std::min(box.left, x);
            box.right = std::max(box.right, x);
            box.top = std::min(box.top, y);
            box.bottom = std::max(box.bottom, y);
        }
    }
    return box;
}

// Rows of column x that a line lit.
std::vector<int> litRows(cairo_surface_t* s, int x) {
    // Filled from top to bottom, so a test can compare the result with an ascending list, and a
    // gap or a stray row shows up as well as a wrong width.
    std::vector<int> rows;
    for (int y = 0; y < kHeight; ++y) {
        if (pixelAt(s, x, y).brightness() > 3 * 40) rows.push_back(y);
    }
    return rows;
}

TEST(CanvasReplay, LineWithoutWidthIsOnePixelAndTheOtherFormIsAsWideAsAsked) {
    Drawing d;
    // The half pixel matters: a one-pixel line centred on 20.5 covers 20 to 21, exactly row 20,
    // where a centre of 20 would spread over two rows. The six-pixel line centred on 60 covers 57
    // to 63, which is rows 57 to 62.
    d.wrapper.DrawLine({10.0f, 20.5f}, {190.0f, 20.5f});
    d.wrapper.DrawLine({10.0f, 60.0f}, {190.0f, 60.0f}, 6.0f);
    cairo_surface_t* s = d.replay();
    EXPECT_EQ(litRows(s, 100), (std::vector<int>{20, 57, 58, 59, 60, 61, 62}));
    // Butt ends: nothing before the start.
    EXPECT_EQ(pixelAt(s, 8, 60).brightness(), 0);
}

TEST(CanvasReplay, ColourWithAlphaBlendsOverWhatIsBelow) {
    Drawing d;
    {
        // The grey goes straight onto the surface through a context of its own, released at the
        // end of this scope before replay() makes another.
        const sim::ContextHandle cr{cairo_create(d.surface.get())};
        cairo_set_source_rgb(cr.get(), 100 / 255.0, 100 / 255.0, 100 / 255.0);
        cairo_paint(cr.get());
    }
    d.wrapper.SetColor(255, 0, 0, 51);  // a fifth
    d.wrapper.DrawLine({10.0f, 50.0f}, {190.0f, 50.0f}, 10.0f);
    const Pixel p = pixelAt(d.replay(), 100, 50);
    // Alpha 51 / 255 is 0.2, so red is 0.2 * 255 + 0.8 * 100 = 131, and green and blue are 0.8 *
    // 100 = 80. The tolerance of 1 allows for rounding to bytes.
    EXPECT_NEAR(p.r, 131, 1);
    EXPECT_NEAR(p.g, 80, 1);
    EXPECT_NEAR(p.b, 80, 1);
}

TEST(CanvasReplay, ColourHoldsUntilTheNextSetColorAndStartsOpaqueWhite) {
    Drawing d;
    d.wrapper.DrawLine({0.0f, 10.0f}, {200.0f, 10.0f}, 4.0f);
    d.wrapper.SetColor(0, 208, 0, 255);
    d.wrapper.DrawLine({0.0f, 30.0f}, {200.0f, 30.0f}, 4.0f);
    d.wrapper.DrawLine({0.0f, 50.0f}, {200.0f, 50.0f}, 4.0f);
    d.wrapper.SetColor(208, 0, 0, 255);
    d.wrapper.DrawLine({0.0f, 70.0f}, {200.0f, 70.0f}, 4.0f);
    cairo_surface_t* s = d.replay();
    // Each line is 4 pixels wide and sampled at its middle, where coverage is full, so the colours
    // can be compared exactly. The line at 50 has no SetColor of its own and must repeat the green
    // of the one at 30.
    EXPECT_EQ(pixelAt(s, 100, 10), (Pixel{255, 255, 255}));
    EXPECT_EQ(pixelAt(s, 100, 30), (Pixel{0, 208, 0}));
    EXPECT_EQ(pixelAt(s, 100, 50), (Pixel{0, 208, 0}));
    EXPECT_EQ(pixelAt(s, 100, 70), (Pixel{208, 0, 0}));
}

TEST(CanvasReplay, TextHangsFromItsPositionAndGrowsWithItsScale) {
    // A fresh Drawing for each size keeps the ink of one text out of the box measured for another.
    auto inkOfText = [](float sx, float sy) {
        Drawing d;
        d.wrapper.SetPosition({30, 20});
        d.wrapper.DrawString("HHH", sx, sy);
        return inkOf(d.replay());
    };
    const InkBox one = inkOfText(1.0f, 1.0f);
    const InkBox two = inkOfText(2.0f, 2.0f);
    const InkBox wide = inkOfText(2.0f, 1.0f);

    // The top-left corner of the line is at the position: capitals start just below it.
    for (const InkBox& box : {one, two, wide}) {
        EXPECT_GE(box.top, 20);
        EXPECT_LE(box.top, 20 + 5);
        EXPECT_GE(box.left, 30);
        EXPECT_LE(box.left, 30 + 4);
    }
    // A capital is about three quarters of the font size high.
    EXPECT_NEAR(one.height(), 0.73 * sim::kTextPixelsAtScale1, 2.0);
    EXPECT_NEAR(double(two.height()) / one.height(), 2.0, 0.3);
    EXPECT_NEAR(double(two.width()) / one.width(), 2.0, 0.3);
    // Doubling only the horizontal scale must double the width and leave the height alone, which
    // shows that the two scales act independently.
    EXPECT_NEAR(double(wide.width()) / one.width(), 2.0, 0.3);
    EXPECT_NEAR(double(wide.height()) / one.height(), 1.0, 0.2);
}

TEST(CanvasReplay, LinesFarOffTheCanvasAreCutNotLost) {
    // Ends far beyond cairo's fixed-point range (2^23 pixels), on the line y = 50 + x / 4;
    // every coordinate is exact in a float.
    constexpr float kFar = 16777216.0f;
    Drawing d;
    // Scaling or clamping the ends separately would change the slope, so the samples check points
    // along the true line: at x = 100 it passes y = 75. Its vertical half-thickness is about 2.06
    // pixels, so rows 70 and 80 of that column stay black.
    d.wrapper.DrawLine({-kFar, 50.0f - kFar / 4.0f}, {kFar, 50.0f + kFar / 4.0f}, 4.0f);
    d.wrapper.DrawLine({-3.0e7f, -3.0e7f}, {-2.0e7f, -2.5e7f}, 4.0f);  // nowhere near
    cairo_surface_t* s = d.replay();
    for (const int x : {0, 100, 180}) EXPECT_EQ(pixelAt(s, x, 50 + x / 4), (Pixel{255, 255, 255})) << x;
    EXPECT_EQ(pixelAt(s, 100, 70).brightness(), 0);
    EXPECT_EQ(pixelAt(s, 100, 80).brightness(), 0);
}

struct Undrawable {
    const char* name;
    std::function<void(CanvasWrapper&)> call;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// raw bytes of the struct.
void PrintTo(const Undrawable& u, std::ostream* os) { *os << u.name; }

class UndrawableCall : public testing::TestWithParam<Undrawable> {};

TEST_P(UndrawableCall, DrawsNothingAndLaterCallsStillDraw) {
    Drawing d;
    // Puts the text cases well inside the canvas, so that a string drawn by mistake would leave
    // ink there.
    d.wrapper.SetPosition({10, 10});
    GetParam().call(d.wrapper);
    const sim::SurfaceHandle blank = blankSurface(kWidth, kHeight);
    EXPECT_TRUE(pictest::samePixels(d.replay(), blank.get()));

    d.wrapper.DrawLine({0.0f, 80.0f}, {200.0f, 80.0f}, 2.0f);
    // This replay runs the undrawable call again before the line, since the ops accumulate. The
    // line can only appear if that call left the cairo context usable.
    EXPECT_EQ(pixelAt(d.replay(), 100, 80), (Pixel{255, 255, 255}));
}

// Each case spoils a single argument and keeps the others drawable, so one bad coordinate, width
// or scale on either axis must be enough to drop the whole call.
INSTANTIATE_TEST_SUITE_P(
    Calls, UndrawableCall,
    testing::Values(Undrawable{"NaNStart", [](CanvasWrapper& c) { c.DrawLine({kNaN, 5.0f}, {50.0f, 50.0f}); }},
                    Undrawable{"InfiniteEnd", [](CanvasWrapper& c) { c.DrawLine({5.0f, 5.0f}, {kInf, 50.0f}, 3.0f); }},
                    Undrawable{"NaNWidth", [](CanvasWrapper& c) { c.DrawLine({5.0f, 5.0f}, {50.0f, 50.0f}, kNaN); }},
                    Undrawable{"ZeroWidth", [](CanvasWrapper& c) { c.DrawLine({5.0f, 5.0f}, {50.0f, 50.0f}, 0.0f); }},
                    Undrawable{"NegativeWidth",
                               [](CanvasWrapper& c) { c.DrawLine({5.0f, 5.0f}, {50.0f, 50.0f}, -2.0f); }},
                    Undrawable{"ZeroTextScale", [](CanvasWrapper& c) { c.DrawString("Ball", 0.0f, 2.0f); }},
                    Undrawable{"NegativeTextScale", [](CanvasWrapper& c) { c.DrawString("Ball", 2.0f, -2.0f); }},
                    Undrawable{"NaNTextScale", [](CanvasWrapper& c) { c.DrawString("Ball", kNaN, 2.0f); }},
                    Undrawable{"EmptyText", [](CanvasWrapper& c) { c.DrawString("", 2.0f, 2.0f); }}),
    simtest::CaseName{});

TEST(CanvasReplay, MalformedTextIsDrawnWithReplacementsAndDoesNotStopLaterCalls) {
    Drawing d;
    d.wrapper.SetPosition({10, 10});
    // Cairo rejects invalid UTF-8 by putting the context into an error state, after which it
    // ignores further drawing. The line recorded next would then be missing.
    d.wrapper.DrawString("Ball \xff\xfe state", 2.0f, 2.0f);
    d.wrapper.DrawLine({0.0f, 80.0f}, {200.0f, 80.0f}, 2.0f);
    cairo_surface_t* s = d.replay();
    EXPECT_GT(inkOf(s).width(), 50);
    EXPECT_EQ(pixelAt(s, 100, 80), (Pixel{255, 255, 255}));
}

struct Utf8Case {
    const char* name;
    // These are std::string rather than const char* so that a case can carry a NUL byte.
    std::string in;
    std::string out;
};

void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }

class WellFormedUtf8 : public testing::TestWithParam<Utf8Case> {};

TEST_P(WellFormedUtf8, ReplacesEachStrayByte) { EXPECT_EQ(sim::wellFormedUtf8(GetParam().in), GetParam().out); }

// Every rejected byte gives one question mark, so the length in bytes never changes: the two bytes
// of a cut-off three-byte character become two marks. The literal "a\xff" "b" is split because b
// is a hex digit and would otherwise join the escape. EmbeddedNul passes its length, 3, since the
// string would otherwise end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Texts, WellFormedUtf8,
    testing::Values(Utf8Case{"Ascii", "Ball state: Normal", "Ball state: Normal"},
                    Utf8Case{"TwoAndFourByteCharacters", "d\xc3\xa9j\xc3\xa0 \xf0\x9f\x8e\xb1", "d\xc3\xa9j\xc3\xa0 \xf0\x9f\x8e\xb1"},
                    Utf8Case{"StrayByte", "a\xff" "b", "a?b"},
                    Utf8Case{"CutShortAtTheEnd", "a\xe2\x82", "a??"},
                    Utf8Case{"Overlong", "\xc0\xaf", "??"},
                    Utf8Case{"Surrogate", "\xed\xa0\x80", "???"},
                    Utf8Case{"BeyondUnicode", "\xf4\x90\x80\x80", "????"},
                    Utf8Case{"EmbeddedNul", std::string("a\0b", 3), "a?b"}),
    simtest::CaseName{});

}  // namespace
