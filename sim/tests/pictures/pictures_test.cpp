// veltrane-sim --out, end to end: a picture per captured frame with the overlay drawn where
// the plugin drew it over the arena, the contact sheet, the animation, the replay page, and
// the same bytes whatever the number of workers; and the build
// without pictures, where --out is an error and the trace is unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>

#include "pixels.h"
#include "sim/match/arena.h"
#include "sim/picture/contact_sheet.h"
#include "support/run_sim.h"
#include "world/recording_canvas.h"

namespace {

using pictest::loadPng;
using pictest::meanAround;
using pictest::Pixel;
using pictest::pixelAt;

// The fixture: the blue player's overlay over the orange half from straight above, with
// orange tile 30 broken. Frame 2 has the overlay; by frame 8 the match is over and the
// picture is the arena alone, the same arena as under frame 2.
const std::filesystem::path kFixture = std::filesystem::path(VELTRANE_SOURCE_DIR) / "sim/tests/fixtures/pictures.json";
// The size every fixture picture must have. It also sizes the canvas that projects tile centres to
// pixels, so it has to match the scenario's own canvas or the tile patches would be read from the
// wrong place.
constexpr int kCanvasWidth = 1200;
constexpr int kCanvasHeight = 1000;
const Pixel kBlueTeam{25, 76, 255};

// Nothing is drawn on this canvas. It only repeats the fixture's view, so that arena positions can
// be projected to the pixels where the pictures show them.
host::Canvas fixtureCamera() {
    host::Canvas canvas({kCanvasWidth, kCanvasHeight});
    canvas.view = {{0, 2300, 6000}, {-16384, 16384, 0}, 90.0f};
    return canvas;
}

// What one run left behind. The pixel tests assert both surfaces before they touch them, because
// renderFixture returns even when a step went wrong.
struct Rendered {
    simtest::SimResult result;
    std::filesystem::path dir;
    std::vector<nlohmann::json> frames;
    sim::SurfaceHandle overlay;  // frame 2
    sim::SurfaceHandle arena;    // frame 8
};

// Plays the fixture once with both --trace and --out, so the traced coordinates and the pictures
// come from the same run. The exit code is checked with EXPECT because gtest's ASSERT macros
// cannot be used in a function that returns a value; a failure here does not stop the caller.
Rendered renderFixture(const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    Rendered r;
    r.dir = simtest::scratchDir("pictures") / "out";
    // Beside the output directory and not in it, so that a listing of the directory shows only
    // what --out wrote.
    const auto trace = r.dir.parent_path() / "trace.jsonl";
    r.result = simtest::runProgram(VELTRANE_SIM_PATH, {"--trace", trace.string(), "--out", r.dir.string(), kFixture.string()},
                                   environment);
    EXPECT_EQ(r.result.exitCode, 0) << r.result.err;
    r.frames = simtest::Trace(simtest::readTrace(trace)).frames();
    r.overlay = loadPng(r.dir / "frame-00002.png");
    r.arena = loadPng(r.dir / "frame-00008.png");
    return r;
}

// Counts exact mismatches, so a change of one level in one channel counts. Right and bottom are
// exclusive: 0, 775, 200, 800 compares 200 x 25 = 5000 pixels. The rectangle must lie within both
// surfaces.
int differingPixels(cairo_surface_t* a, cairo_surface_t* b, int left, int top, int right, int bottom) {
    int n = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) n += !(pixelAt(a, x, y) == pixelAt(b, x, y));
    }
    return n;
}

// Sum of the channel differences, 0 for equal colours. Black is 25 + 76 + 255 = 356 away from the
// blue team's colour.
int distance(Pixel a, Pixel b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); }

TEST(Pictures, OnePictureOfTheCanvasPerCapturedFrameWithASheet) {
    const Rendered r = renderFixture();
    ASSERT_TRUE(r.overlay && r.arena);
    ASSERT_EQ(r.frames.size(), 2u);
    std::vector<std::string> frameFiles;
    for (const auto& entry : std::filesystem::directory_iterator(r.dir)) {
        const std::string name = entry.path().filename().string();
        // The sheet, the animation and the replay page share the directory, so only names starting
        // with the frame prefix are collected.
        if (name.rfind("frame-", 0) == 0) frameFiles.push_back(name);
    }
    // Directory iteration has no specified order; without the sort the comparison below could fail
    // by chance.
    std::sort(frameFiles.begin(), frameFiles.end());
    EXPECT_EQ(frameFiles, (std::vector<std::string>{"frame-00002.png", "frame-00008.png"}));
    for (cairo_surface_t* s : {r.overlay.get(), r.arena.get()}) {
        EXPECT_EQ(cairo_image_surface_get_width(s), kCanvasWidth);
        EXPECT_EQ(cairo_image_surface_get_height(s), kCanvasHeight);
    }
    const auto sheet = loadPng(r.dir / "sheet.png");
    ASSERT_TRUE(sheet);
    // Strictly wider than one thumbnail, so the sheet cannot be just a single thumbnail without
    // anything around it.
    EXPECT_GT(cairo_image_surface_get_width(sheet.get()), sim::kThumbnailWidth);
    EXPECT_NE(r.result.err.find((r.dir / "sheet.png").string()), std::string::npos) << r.result.err;
}

TEST(Pictures, PanelTextHangsFromItsRowAtTheLeftEdge) {
    const Rendered r = renderFixture();
    ASSERT_TRUE(r.overlay && r.arena);
    // The first row of the panel is white text from y = 775; nothing is drawn just above it.
    EXPECT_GT(differingPixels(r.overlay.get(), r.arena.get(), 0, 775, 200, 800), 300);
    // Zero can be demanded because both pictures show the same arena: any pixel that differs comes
    // from the overlay.
    EXPECT_EQ(differingPixels(r.overlay.get(), r.arena.get(), 0, 700, 200, 775), 0);
    int white = 0;
    // Counts only nearly white pixels, at least 750 of a possible 765 over the three channels.
    // Smoothed letter edges fall below that, so the count asked for is far smaller than the number
    // of changed pixels.
    for (int y = 775; y < 800; ++y) {
        for (int x = 0; x < 200; ++x) white += pixelAt(r.overlay.get(), x, y).brightness() >= 3 * 250;
    }
    EXPECT_GT(white, 50);
    // The text is cut nowhere: its first letter starts at the left edge.
    EXPECT_GT(differingPixels(r.overlay.get(), r.arena.get(), 0, 775, 6, 800), 5);
}

TEST(Pictures, OutlineOfTheBrokenTileLiesWhereTheTraceDrewItInTheTeamColour) {
    const Rendered r = renderFixture();
    ASSERT_TRUE(r.overlay && r.arena);
    ASSERT_FALSE(r.frames.empty());
    // The first line of width 3 drawn in the blue team's outline colour.
    std::vector<int> colour;
    std::optional<nlohmann::json> outline;
    // A colour op holds for the ops after it until the next one, so the loop carries the latest
    // colour along and tests each line against it. A line op of six elements is its name, two end
    // points and a width.
    for (const auto& op : r.frames[0]["ops"]) {
        if (op[0] == "color") colour = {op[1], op[2], op[3], op[4]};
        if (op[0] == "line" && op.size() == 6 && op[5] == 3.0 && colour == std::vector<int>{25, 76, 255, 150}) {
            outline = op;
            break;
        }
    }
    ASSERT_TRUE(outline.has_value());
    const double x1 = (*outline)[1], y1 = (*outline)[2], x2 = (*outline)[3], y2 = (*outline)[4];
    // A longer line keeps the three samples apart: at more than 20 pixels, the quarter points are
    // over 5 pixels from each other and from the ends.
    ASSERT_GT(std::hypot(x2 - x1, y2 - y1), 20.0);
    for (const double t : {0.25, 0.5, 0.75}) {
        const int x = int(std::lround(x1 + (x2 - x1) * t)), y = int(std::lround(y1 + (y2 - y1) * t));
        const Pixel drawn = pixelAt(r.overlay.get(), x, y);
        const Pixel under = pixelAt(r.arena.get(), x, y);
        // The line is translucent, alpha 150, so the pixel is only asked to come closer to the
        // team's colour by more than 60. Over black, ordinary blending gives about (15, 45, 150),
        // at distance 146 instead of 356.
        EXPECT_LT(distance(drawn, kBlueTeam) + 60, distance(under, kBlueTeam)) << x << "," << y;
    }
}

TEST(Pictures, BrokenTileIsDarkInTheArenaAndTakesTheTeamColourUnderTheOverlay) {
    const Rendered r = renderFixture();
    ASSERT_TRUE(r.overlay && r.arena);
    const host::Canvas canvas = fixtureCamera();
    // Averages the pixels around a tile's centre, projected at floor height, so that one odd pixel
    // does not decide the result.
    auto patch = [&](cairo_surface_t* s, int index) {
        const sim::TileCentre c = sim::tileCentres(sim::Half::Orange)[std::size_t(index)];
        const Vector2F p = canvas.project({float(c.x), float(c.y), 0.0f});
        return meanAround(s, int(p.X), int(p.Y), 12);
    };
    const Pixel brokenArena = patch(r.arena.get(), 30);
    const Pixel brokenOverlay = patch(r.overlay.get(), 30);
    // Tile 28 is the intact one to compare with: a picture that is dark everywhere would pass the
    // next check but not the one after it.
    const Pixel intactArena = patch(r.arena.get(), 28);
    EXPECT_LT(brokenArena.brightness(), 3 * 15);
    EXPECT_GT(intactArena.brightness(), brokenArena.brightness() + 3 * 25);
    EXPECT_GT(brokenOverlay.b, brokenArena.b + 40);
    // More blue than before could also come from a lighter tile. Blue standing well above red
    // shows that it is a tint.
    EXPECT_GT(brokenOverlay.b, brokenOverlay.r + 40);
    EXPECT_LT(distance(brokenOverlay, kBlueTeam), distance(brokenArena, kBlueTeam) - 60);
}

TEST(Pictures, AnimationIsAnAnimatedWebpAndTheReplayPageIsBesideTheFrames) {
    const Rendered r = renderFixture();
    const std::string webp = simtest::readFile(r.dir / "animation.webp");
    // Must stop the test when it fails, since substr throws if it starts past the end of the
    // string.
    ASSERT_GT(webp.size(), 12u);
    // A WebP file is a RIFF container: "RIFF", four bytes of size, then "WEBP" at offset 8. The
    // ANIM chunk belongs to animated files, so a still picture would fail the last of these
    // checks.
    EXPECT_EQ(webp.substr(0, 4), "RIFF");
    EXPECT_EQ(webp.substr(8, 4), "WEBP");
    EXPECT_NE(webp.find("ANIM"), std::string::npos);
    EXPECT_NE(r.result.err.find((r.dir / "animation.webp").string()), std::string::npos) << r.result.err;
    const std::string page = simtest::readFile(r.dir / "replay.html");
    EXPECT_NE(page.find("frame-00002.png"), std::string::npos);
    EXPECT_NE(page.find("frame-00008.png"), std::string::npos);
    EXPECT_NE(r.result.err.find((r.dir / "replay.html").string()), std::string::npos) << r.result.err;
}

// Every file of a directory, by name.
std::map<std::string, std::string> filesIn(const std::filesystem::path& dir) {
    // Holds whole file contents in memory, keyed by bare name, so that directories with different
    // paths can be compared entry by entry.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        files[entry.path().filename().string()] = simtest::readFile(entry.path());
    }
    return files;
}

TEST(Pictures, SameBytesFromRunToRunWhateverTheNumberOfWorkers) {
    // The demo: enough frames for the workers to finish them out of order.
    const auto scenario = simtest::bundledScenario("demo.json").string();
    const auto dir = simtest::scratchDir("workers");
    std::vector<std::map<std::string, std::string>> runs;
    // One worker against three shows that the number does not matter; three against three shows
    // that the order in which threads happen to finish does not either.
    for (const char* workers : {"1", "3", "3"}) {
        // The count of finished runs keeps the two runs with three workers apart: jobs-1-0,
        // jobs-3-1, jobs-3-2.
        const auto out = dir / (std::string("jobs-") + workers + "-" + std::to_string(runs.size()));
        const auto result = simtest::runSim({"--jobs", workers, "--out", out.string(), scenario});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        runs.push_back(filesIn(out));
    }
    ASSERT_EQ(runs[0].size(), 57u + 3u);  // the frames, the sheet, the animation and the page
    for (std::size_t k = 1; k < runs.size(); ++k) {
        // With equal sizes, finding every name of the first run in this one proves that the sets
        // of names are the same, with no extra file.
        ASSERT_EQ(runs[k].size(), runs[0].size());
        for (const auto& [name, bytes] : runs[0]) {
            // The count comes first because at() throws on a missing name. Comparing inside
            // EXPECT_TRUE makes a failure print the file's name and not its bytes.
            EXPECT_TRUE(runs[k].count(name) && runs[k].at(name) == bytes) << name << " differs in run " << k;
        }
    }
}

TEST(Pictures, SeveralScenariosGetADirectoryEachEvenOfOneName) {
    const auto dir = simtest::scratchDir("several") / "out";
    // The same file given twice makes the two names collide; the second run is expected under the
    // name with -2 added.
    const auto result = simtest::runSim({"--out", dir.string(), kFixture.string(), kFixture.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (const char* run : {"pictures", "pictures-2"}) {
        for (const char* file : {"frame-00002.png", "frame-00008.png", "sheet.png", "animation.webp", "replay.html"}) {
            EXPECT_TRUE(std::filesystem::is_regular_file(dir / run / file)) << run << "/" << file;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "frame-00002.png"));
}

TEST(Pictures, PictureThatCannotBeWrittenIsAnError) {
    const auto dir = simtest::scratchDir("unwritable") / "out";
    // A directory where the first picture should go.
    std::filesystem::create_directories(dir / "frame-00002.png");
    const auto result = simtest::runSim({"--out", dir.string(), kFixture.string()});
    EXPECT_EQ(result.exitCode, 1);
    // The message must name the blocked path itself, so a failure for some other reason does not
    // pass.
    EXPECT_NE(result.err.find("cannot write " + (dir / "frame-00002.png").string()), std::string::npos)
        << result.err;
}

// The program as a build without cairo makes it: the same main() with the stand-in.
TEST(WithoutPictures, OutIsAnErrorBeforeAnythingIsPlayed) {
    const auto dir = simtest::scratchDir("no-cairo") / "out";
    const auto result = simtest::runProgram(VELTRANE_SIM_WITHOUT_PICTURES_PATH, {"--out", dir.string(), kFixture.string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("--out"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("without cairo"), std::string::npos) << result.err;
    // Exactly one line of error output, so no usage text or further messages follow it.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(std::filesystem::exists(dir));
}

TEST(WithoutPictures, TraceIsTheSameAsWithPictures) {
    const auto dir = simtest::scratchDir("no-cairo-trace");
    const auto scenario = simtest::bundledScenario("charged-shot.json").string();
    const auto with = simtest::runSim({"--trace", (dir / "with.jsonl").string(), scenario});
    const auto without =
        simtest::runProgram(VELTRANE_SIM_WITHOUT_PICTURES_PATH, {"--trace", (dir / "without.jsonl").string(), scenario});
    ASSERT_EQ(with.exitCode, 0) << with.err;
    ASSERT_EQ(without.exitCode, 0) << without.err;
    const std::string trace = simtest::readFile(dir / "with.jsonl");
    // Two empty traces would compare equal, so the trace must first be shown to have real content.
    EXPECT_GT(trace.size(), 1000u);
    EXPECT_TRUE(trace == simtest::readFile(dir / "without.jsonl"));
    EXPECT_EQ(with.out, without.out);
}

}  // namespace
