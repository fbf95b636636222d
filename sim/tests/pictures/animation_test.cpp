// Choosing the frames of the sheet and the animation, and the animated WebP itself, read back
// with libwebp's own decoder; the frames a run's sheet and animation show, by frame number.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <webp/demux.h>

#include "pixels.h"
#include "sim/picture/animation.h"
#include "sim/picture/picking.h"
#include "support/case_name.h"
#include "support/run_sim.h"

namespace {

struct Picking {
    const char* name;
    std::size_t count;
    std::size_t most;
};

void PrintTo(const Picking& p, std::ostream* os) { *os << p.name; }

class EvenlyPicked : public testing::TestWithParam<Picking> {};

TEST_P(EvenlyPicked, KeepsTheFirstAndTheLastInOrderAndNoMoreThanAsked) {
    const auto picked = sim::evenlyPicked(GetParam().count, GetParam().most);
    ASSERT_EQ(picked.size(), std::min(GetParam().count, GetParam().most));
    EXPECT_EQ(picked.front(), 0u);
    if (GetParam().most > 1) {
        EXPECT_EQ(picked.back(), GetParam().count - 1);
    }
    for (std::size_t i = 1; i < picked.size(); ++i) EXPECT_GT(picked[i], picked[i - 1]);
    // Evenly: no gap more than one frame longer than another.
    std::size_t shortest = ~std::size_t(0), longest = 0;
    for (std::size_t i = 1; i < picked.size(); ++i) {
        shortest = std::min(shortest, picked[i] - picked[i - 1]);
        longest = std::max(longest, picked[i] - picked[i - 1]);
    }
    if (picked.size() > 1) {
        EXPECT_LE(longest - shortest, 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, EvenlyPicked,
                         testing::Values(Picking{"FewerThanAllowed", 5, 64}, Picking{"ExactlyAllowed", 64, 64},
                                         Picking{"OneMore", 65, 64}, Picking{"Many", 1681, 64},
                                         Picking{"Two", 10, 2}, Picking{"One", 10, 1}),
                         simtest::CaseName{});

TEST(EvenlyPicked, NothingOfNothing) {
    EXPECT_TRUE(sim::evenlyPicked(0, 64).empty());
    EXPECT_TRUE(sim::evenlyPicked(10, 0).empty());
}

// A frame of one flat colour, with a bar whose place tells the frames apart.
sim::SurfaceHandle frameOf(int width, int height, int k) {
    sim::SurfaceHandle s{cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)};
    const sim::ContextHandle cr{cairo_create(s.get())};
    cairo_set_source_rgb(cr.get(), 0.2, 0.3, 0.4);
    cairo_paint(cr.get());
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_rectangle(cr.get(), 10.0 * k, 0, 10, height);
    cairo_fill(cr.get());
    cairo_surface_flush(s.get());
    return s;
}

struct Decoded {
    int width = 0, height = 0, loops = -1;
    std::vector<int> timestamps;  // the end of each frame, in milliseconds
    std::vector<int> centreRed;  // the red of the pixel at (15, middle)
};

Decoded decode(const std::string& bytes) {
    Decoded d;
    WebPData data{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (!decoder) return d;
    WebPAnimInfo info;
    WebPAnimDecoderGetInfo(decoder, &info);
    d.width = int(info.canvas_width);
    d.height = int(info.canvas_height);
    d.loops = int(info.loop_count);
    while (WebPAnimDecoderHasMoreFrames(decoder)) {
        std::uint8_t* pixels = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder, &pixels, &timestamp)) break;
        d.timestamps.push_back(timestamp);
        d.centreRed.push_back(pixels[(std::size_t(d.height / 2) * std::size_t(d.width) + 15) * 4]);
    }
    WebPAnimDecoderDelete(decoder);
    return d;
}

std::string animate(const std::vector<double>& times) {
    sim::WebpAnimation animation(64, 48);
    for (std::size_t k = 0; k < times.size(); ++k) {
        EXPECT_TRUE(animation.add(frameOf(64, 48, int(k)).get(), times[k])) << animation.problem();
    }
    const std::string bytes = animation.finish();
    EXPECT_TRUE(animation.problem().empty()) << animation.problem();
    return bytes;
}

TEST(WebpAnimation, EachFrameStaysUntilTheNextWasCapturedAndTheLastHolds) {
    const std::string bytes = animate({0.0, 0.5, 0.505, 2.0});
    ASSERT_EQ(bytes.substr(0, 4), "RIFF");
    ASSERT_EQ(bytes.substr(8, 4), "WEBP");
    const Decoded d = decode(bytes);
    EXPECT_EQ(d.width, 64);
    EXPECT_EQ(d.height, 48);
    EXPECT_EQ(d.loops, 0);  // for ever
    // Frames 5 ms apart are shown for the shortest time a browser plays, and the rest shift.
    const int shortest = sim::kShortestFrameMilliseconds;
    const std::vector<int> ends{500, 500 + shortest, 2000, 2000 + sim::kLastFrameHoldMilliseconds};
    EXPECT_EQ(d.timestamps, ends);
    // Frame k has its white bar over x = 10k..10k+9: the pixel at x = 15 is white in frame 1
    // only, and the frames are in their order (the encoding is lossy: near enough).
    ASSERT_EQ(d.centreRed.size(), 4u);
    EXPECT_LT(d.centreRed[0], 100);
    EXPECT_GT(d.centreRed[1], 220);
    EXPECT_LT(d.centreRed[2], 100);
    EXPECT_LT(d.centreRed[3], 100);
}

TEST(WebpAnimation, SameFramesGiveTheSameBytes) {
    EXPECT_TRUE(animate({0.0, 0.5, 1.0}) == animate({0.0, 0.5, 1.0}));
}

TEST(WebpAnimation, FrameOfAnotherSizeOrNoFramesIsAProblemNotACrash) {
    sim::WebpAnimation animation(64, 48);
    EXPECT_FALSE(animation.add(frameOf(32, 48, 0).get(), 0.0));
    EXPECT_FALSE(animation.problem().empty());
    EXPECT_TRUE(animation.finish().empty());

    sim::WebpAnimation empty(64, 48);
    EXPECT_TRUE(empty.finish().empty());
    EXPECT_FALSE(empty.problem().empty());
}

TEST(AnimationSize, AtMostTheAnimationWidthInTheFramesProportions) {
    EXPECT_EQ(sim::animationSize(1920, 1080).width, sim::kAnimationWidth);
    EXPECT_EQ(sim::animationSize(1920, 1080).height, 540);
    EXPECT_EQ(sim::animationSize(1200, 1000).height, 800);
    EXPECT_EQ(sim::animationSize(640, 480).width, 640);
    EXPECT_EQ(sim::animationSize(640, 480).height, 480);
}

// Every canvas a scenario may have, down to one pixel a side, gives an animation that the
// encoder takes: no side over its limit, none empty.
TEST(AnimationSize, WithinTheEncodersLimitsForEveryCanvasAScenarioMayHave) {
    struct Case {
        int width, height, animationWidth, animationHeight;
    };
    for (const Case c : {Case{960, 16384, 960, 16383}, Case{1, 16384, 1, 16383}, Case{16384, 16384, 960, 960},
                         Case{16384, 1, 960, 1}, Case{1, 1, 1, 1}, Case{961, 16384, 960, 16367}}) {
        const sim::PictureSize size = sim::animationSize(c.width, c.height);
        EXPECT_EQ(size.width, c.animationWidth) << c.width << " x " << c.height;
        EXPECT_EQ(size.height, c.animationHeight) << c.width << " x " << c.height;
        sim::WebpAnimation animation(size.width, size.height);
        EXPECT_EQ(animation.problem(), "") << c.width << " x " << c.height;
    }
}

// --- The frames a run shows ------------------------------------------------------------

// A run of 601 frames at 20 a second, every second one captured: 301 captured frames, more
// than the sheet (64) or the animation (240) shows, and their frame numbers twice their
// places. The camera turns before each captured frame, so that no two in a row look alike.
constexpr int kFps = 20;
constexpr int kEvery = 2;
constexpr int kLastFrame = 600;
constexpr int kCaptured = kLastFrame / kEvery + 1;

nlohmann::json turningCamera(int frame) {
    return {{"location", {0, -1500, 2500}}, {"rotation", {-6000, frame * 1500, 0}}, {"fov", 90}};
}

// Plays the run capturing `capture` into a directory named `name`; returns the directory.
std::filesystem::path playTurningRun(const std::string& name, const nlohmann::json& capture) {
    nlohmann::json events = nlohmann::json::array();
    for (int n = kEvery; n <= kLastFrame; n += kEvery) {
        events.push_back({{"t", (n - 0.5) / kFps}, {"camera", turningCamera(n)}});
    }
    const nlohmann::json scenario{{"name", "turning"},         {"duration", double(kLastFrame) / kFps},
                                  {"fps", kFps},               {"canvas", {64, 48}},
                                  {"rules", false},            {"camera", turningCamera(0)},
                                  {"events", events},          {"capture", capture}};
    const auto dir = simtest::scratchDir(name);
    simtest::writeFile(dir / "turning.json", scenario.dump());
    const auto result = simtest::runSim({"--out", (dir / "out").string(), (dir / "turning.json").string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return dir / "out";
}

// The frame numbers of `most` captured frames evenly spread: the first, the last, and between
// them each at its share of the way, rounded to the nearest captured frame.
std::vector<int> evenlySpreadFrames(int most) {
    std::vector<int> frames;
    for (int i = 0; i < most; ++i) frames.push_back(kEvery * int(std::lround(double(i) * (kCaptured - 1) / (most - 1))));
    return frames;
}

TEST(FramesShown, TheSheetShowsSixtyFourFramesEvenlySpreadByFrameNumber) {
    const auto all = playTurningRun("sheet-all", {{"every", kEvery}});
    // The same run capturing exactly the frames the sheet should show: its sheet differs from
    // the first one's only in the line that counts the captured frames.
    const auto picked = playTurningRun("sheet-picked", {{"frames", evenlySpreadFrames(64)}});
    const auto sheet = pictest::loadPng(all / "sheet.png");
    const auto expected = pictest::loadPng(picked / "sheet.png");
    ASSERT_TRUE(sheet && expected);
    const int width = cairo_image_surface_get_width(sheet.get());
    const int height = cairo_image_surface_get_height(sheet.get());
    ASSERT_EQ(width, cairo_image_surface_get_width(expected.get()));
    ASSERT_EQ(height, cairo_image_surface_get_height(expected.get()));
    std::vector<int> differingRows;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (!(pictest::pixelAt(sheet.get(), x, y) == pictest::pixelAt(expected.get(), x, y))) {
                differingRows.push_back(y);
                break;
            }
        }
    }
    ASSERT_FALSE(differingRows.empty()) << "the count of captured frames is not shown";
    EXPECT_LT(differingRows.back() - differingRows.front(), 32)
        << "the sheets differ from row " << differingRows.front() << " to row " << differingRows.back()
        << ": not only in one line of text";
}

TEST(FramesShown, TheAnimationShows240FramesEvenlySpreadByFrameNumber) {
    const auto out = playTurningRun("animation", {{"every", kEvery}});
    const Decoded d = decode(simtest::readFile(out / "animation.webp"));
    // Each frame ends where the next one shown was captured, at 50 ms a frame; the last holds.
    const std::vector<int> frames = evenlySpreadFrames(240);
    std::vector<int> ends;
    for (std::size_t k = 1; k < frames.size(); ++k) ends.push_back(frames[k] * 1000 / kFps);
    ends.push_back(kLastFrame * 1000 / kFps + sim::kLastFrameHoldMilliseconds);
    EXPECT_EQ(d.timestamps, ends);
}

}  // namespace
