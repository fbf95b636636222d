// Pictures at the edges of size and memory: every canvas a scenario may have is drawn, the
// frames in flight stay within the memory budget whatever --jobs says, a worker that cannot
// be started is reported; and a trace never takes a picture's place.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>

#include <webp/demux.h>

#include "sim/match/scenario.h"
#include "sim/picture/contact_sheet.h"
#include "sim/picture/pictures.h"
#include "support/case_name.h"
#include "support/run_sim.h"
#include "world/recording_canvas.h"

namespace fs = std::filesystem;

namespace {

struct Size {
    int width = 0;
    int height = 0;
};

// The size a PNG file's header gives.
Size pngSize(const fs::path& file) {
    const std::string bytes = simtest::readFile(file);
    if (bytes.size() < 24) return {};
    const auto big = [&](std::size_t at) {
        return int((std::uint32_t(std::uint8_t(bytes[at])) << 24) | (std::uint32_t(std::uint8_t(bytes[at + 1])) << 16) |
                   (std::uint32_t(std::uint8_t(bytes[at + 2])) << 8) | std::uint32_t(std::uint8_t(bytes[at + 3])));
    };
    return {big(16), big(20)};
}

Size webpSize(const fs::path& file) {
    const std::string bytes = simtest::readFile(file);
    const WebPData data{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
    WebPDemuxer* demux = WebPDemux(&data);
    if (!demux) return {};
    const Size size{int(WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH)), int(WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT))};
    WebPDemuxDelete(demux);
    return size;
}

struct Canvas {
    friend void PrintTo(const Canvas& c, std::ostream* os) { *os << c.name; }
    const char* name;
    int width;
    int height;
};

class LargestCanvas : public testing::TestWithParam<Canvas> {};

// One captured frame: the frame at full size, the animation within the encoder's limits.
TEST_P(LargestCanvas, IsDrawnInFullWithAnAnimationTheEncoderTakes) {
    const Canvas& c = GetParam();
    const auto dir = simtest::scratchDir("canvas");
    simtest::writeFile(dir / "s.json", R"({"duration": 0.1, "canvas": [)" + std::to_string(c.width) + ", " +
                                           std::to_string(c.height) + R"(], "capture": {"frames": [0]}})");
    const auto result = simtest::runSim({"--out", (dir / "out").string(), (dir / "s.json").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Size frame = pngSize(dir / "out" / "frame-00000.png");
    EXPECT_EQ(frame.width, c.width);
    EXPECT_EQ(frame.height, c.height);
    const Size animation = webpSize(dir / "out" / "animation.webp");
    EXPECT_GE(animation.width, 1);
    EXPECT_GE(animation.height, 1);
    EXPECT_LE(animation.width, 16383);
    EXPECT_LE(animation.height, 16383);
}

INSTANTIATE_TEST_SUITE_P(Canvases, LargestCanvas,
                         testing::Values(Canvas{"TallAtTheAnimationsWidth", 960, 16384},
                                         Canvas{"OnePixelWide", 1, 16384}, Canvas{"OnePixelHigh", 16384, 1}),
                         simtest::CaseName{});

// A frame one pixel wide scaled to the thumbnail's width alone would be a thumbnail taller
// than cairo holds (and 64 of them, gigabytes): thumbnails fit a box of their own.
TEST(Thumbnail, FitsItsBoxWhateverTheFramesProportions) {
    struct Case {
        int width, height, thumbnailWidth, thumbnailHeight;
    };
    for (const Case c : {Case{960, 540, 256, 144}, Case{1, 300, 3, 1024}, Case{1, 16383, 1, 1024},
                         Case{300, 1, 256, 1}, Case{1, 1, 256, 256}}) {
        const sim::SurfaceHandle frame{cairo_image_surface_create(CAIRO_FORMAT_RGB24, c.width, c.height)};
        const sim::SurfaceHandle thumbnail = sim::makeThumbnail(frame.get());
        EXPECT_EQ(cairo_surface_status(thumbnail.get()), CAIRO_STATUS_SUCCESS) << c.width << " x " << c.height;
        EXPECT_EQ(cairo_image_surface_get_width(thumbnail.get()), c.thumbnailWidth) << c.width << " x " << c.height;
        EXPECT_EQ(cairo_image_surface_get_height(thumbnail.get()), c.thumbnailHeight) << c.width << " x " << c.height;
    }
}

// --- Memory ------------------------------------------------------------------------------

TEST(PictureMemory, WorkersDrawingAtOnceFitTheBudgetWhateverTheirNumber) {
    struct Case {
        int width, height;
        std::size_t budget;
        int workers;
        int drawing;
    };
    constexpr std::size_t kMiB = std::size_t(1) << 20;
    for (const Case c :
         {Case{16384, 16384, sim::kPictureMemoryBudget, 2, 1},  // two gibibytes a worker: one
          Case{16384, 16384, sim::kPictureMemoryBudget, 64, 1}, Case{4096, 4096, sim::kPictureMemoryBudget, 8, 3},
          Case{1920, 1080, sim::kPictureMemoryBudget, 8, 8},  // the usual: every worker
          Case{1920, 1080, 16 * kMiB, 8, 1}, Case{1, 1, sim::kPictureMemoryBudget, 64, 64}}) {
        const int drawing = sim::drawingWorkers(c.width, c.height, c.budget, c.workers);
        EXPECT_EQ(drawing, c.drawing) << c.width << " x " << c.height << ", " << c.workers << " workers";
    }
}

// The writer itself, fed a run of frames as the runner would: however many workers it may
// have, no more frames are drawn at once than the budget holds.
TEST(PictureMemory, TheWriterKeepsWithinTheBudget) {
    const auto dir = simtest::scratchDir("budget");
    const std::vector<sim::Scenario> scenarios{
        sim::parseScenario(R"({"name": "budget", "duration": 2, "fps": 10, "canvas": [512, 384]})", "budget.json")};
    // What a worker holds: the frame, the shading over it, the animation's and thumbnail's copies.
    const std::size_t workerBytes = 4 * 512 * 384 * 4;
    for (const auto& [budget, most] :
         {std::pair{3 * workerBytes, std::size_t(3)}, std::pair{workerBytes - 1, std::size_t(1)}}) {
        std::ostringstream notes;
        const auto writer = sim::makePictureWriter(dir, scenarios, notes, {8, nullptr, budget});
        writer->beginRun({"budget", "", 10, 2.0, {512, 384}});
        for (int n = 0; n <= 20; ++n) {
            host::Canvas canvas({512, 384});
            canvas.view = {{0, 2300, 6000}, {-16384, 16384, 0}, 90.0f};
            writer->frame(n, n / 10.0, canvas);
        }
        writer->endRun();
        EXPECT_EQ(writer->failure(), "");
        EXPECT_LE(writer->mostFramesDrawnAtOnce(), most) << budget << " bytes";
        EXPECT_GE(writer->mostFramesDrawnAtOnce(), std::size_t(1));
    }
}

TEST(PictureMemory, AWorkerThatCannotBeStartedIsReportedNotACrash) {
    if (std::getenv("VELTRANE_SIM_UNDER_TEST")) GTEST_SKIP() << "a sanitized program needs more address space";
    const auto dir = simtest::scratchDir("threads");
    simtest::writeFile(dir / "s.json", R"({"duration": 0.1, "canvas": [64, 48], "capture": {"frames": [0]}})");
    // Each thread's stack as large as a gibibyte, in an address space of three: the first
    // workers start, the later ones cannot.
    const auto result = simtest::runSimIn({"ulimit -s 1000000; ulimit -v 3000000", "", ""},
                                          {"--jobs", "8", "--out", (dir / "out").string(), (dir / "s.json").string()});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find("cannot start a thread to draw the pictures"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(dir / "out"));
}

// --- A trace among the pictures ----------------------------------------------------------

struct TraceAmongPictures {
    friend void PrintTo(const TraceAmongPictures& c, std::ostream* os) { *os << c.name; }
    const char* name;
    const char* trace;  // under the --out directory
    int scenarios;
    const char* outEnd = "";  // after the --out directory's name
};

class TraceInsteadOfAPicture : public testing::TestWithParam<TraceAmongPictures> {};

TEST_P(TraceInsteadOfAPicture, IsRefusedBeforeAnythingIsPlayed) {
    const auto dir = simtest::scratchDir("trace-picture");
    const auto out = dir / "out";
    std::vector<std::string> args{"--out", out.string() + GetParam().outEnd, "--trace", (out / GetParam().trace).string()};
    for (int k = 0; k < GetParam().scenarios; ++k)
        args.push_back(simtest::bundledScenario("not-breakout.json").string());
    const auto result = simtest::runSim(args);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find("is one of the pictures that --out"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "") << "nothing is played";
    EXPECT_FALSE(fs::exists(out));
}

INSTANTIATE_TEST_SUITE_P(Names, TraceInsteadOfAPicture,
                         testing::Values(TraceAmongPictures{"ReplayPage", "replay.html", 1},
                                         TraceAmongPictures{"Frame", "frame-00060.png", 1},
                                         TraceAmongPictures{"SheetOfOneOfSeveral", "not-breakout/sheet.png", 2},
                                         TraceAmongPictures{"AnimationThroughADotDot", "x/../animation.webp", 1},
                                         TraceAmongPictures{"SheetOfAnOutNamedWithATrailingSlash", "sheet.png", 1, "/"}),
                         simtest::CaseName{});

}  // namespace
