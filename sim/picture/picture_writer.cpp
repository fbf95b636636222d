// The picture writer: a sink that hands every captured frame to the worker pool to be drawn
// to a PNG, and at the end of a run puts the run's frames on a contact sheet, into an animated
// WebP and on the replay page.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "animation.h"
#include "contact_sheet.h"
#include "fonts.h"
#include "frame_job.h"
#include "frame_pool.h"
#include "picking.h"
#include "pictures.h"
#include "replay_page.h"
#include "sim/match/scene.h"
#include "sim/output/output_file.h"
#include "world/world.h"

namespace sim {

namespace {

constexpr const char* kSheetName = "sheet.png";
constexpr const char* kAnimationName = "animation.webp";
constexpr const char* kReplayName = "replay.html";
// Frames drawn or waiting per worker: enough to keep every worker busy, few enough that the
// frames waiting in memory stay a handful.
constexpr std::size_t kFramesInFlightPerWorker = 2;

// What a worker drawing a frame holds at most, at four bytes a pixel: the frame, the shading
// laid over every frame (made once for each worker), and the animation's copy and the
// thumbnail made from the frame.
std::size_t workerBytes(int width, int height) {
    const PictureSize smaller = animationSize(width, height);
    return 4 * (2 * std::size_t(width) * std::size_t(height) +
                2 * std::size_t(smaller.width) * std::size_t(smaller.height));
}

std::string frameFileName(int frame) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05d.png", frame);
    return name;
}

// A scenario's name as a directory name: letters, digits, '-', '_' and '.'; nothing that
// could climb out of the pictures' directory.
std::string directoryName(const std::string& scenario) {
    std::string name;
    for (char c : scenario) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.';
        name += plain ? c : '_';
    }
    if (name.empty() || name.find_first_not_of('.') == std::string::npos) name = "scenario" + name;
    return name;
}

std::size_t capturedFrames(const Scenario& s) {
    std::size_t count = 0;
    for (int n = 0; n <= s.lastFrame(); ++n) count += s.capture.wants(n);
    return count;
}

std::string writeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    if (!out) return "cannot write " + file.string();
    return {};
}

class PictureWriter final : public PictureSink {
public:
    PictureWriter(std::filesystem::path dir, const std::vector<Scenario>& scenarios, std::ostream& notes,
                  const PictureOptions& options)
        : dir_(std::move(dir)),
          scenarios_(scenarios),
          notes_(notes),
          options_(options) {}

    ~PictureWriter() override {
        // Frames still being drawn finish before the pool's threads are joined.
        while (pool_ && pool_->pending() > 0) pool_->takeNext();
    }

    const std::string& failure() const override { return failure_; }
    std::size_t mostFramesDrawnAtOnce() const override {
        return std::max(mostDrawn_, pool_ ? pool_->mostBusy() : std::size_t(0));
    }

    void beginRun(const RunInfo& info) override {
        const Scenario* scenario = run_ < scenarios_.size() ? &scenarios_[run_] : nullptr;
        ++run_;
        runDir_ = dir_;
        if (scenarios_.size() > 1) {
            // Two scenarios of one name do not share a directory.
            std::string name = directoryName(info.scenario);
            for (int k = 2; usedNames_.count(name); ++k) name = directoryName(info.scenario) + "-" + std::to_string(k);
            usedNames_.insert(name);
            runDir_ /= name;
            std::error_code ec;
            std::filesystem::create_directories(runDir_, ec);
            if (ec) fail("cannot create " + runDir_.string() + ": " + ec.message());
        }
        replay_ = ReplayRun{};
        replay_.name = info.scenario;
        replay_.description = info.description;
        replay_.fps = info.fps;
        replay_.duration = info.duration;
        replay_.width = info.canvas.X;
        replay_.height = info.canvas.Y;
        expected_ = scenario ? capturedFrames(*scenario) : 0;
        const std::vector<std::size_t> sheet = evenlyPicked(expected_, kMostThumbnails);
        const std::vector<std::size_t> animated = evenlyPicked(expected_, kMostAnimationFrames);
        sheetPicks_ = std::set<std::size_t>(sheet.begin(), sheet.end());
        animationPicks_ = std::set<std::size_t>(animated.begin(), animated.end());
        thumbnails_.clear();
        animation_.reset();
        animationSize_ = animationSize(info.canvas.X, info.canvas.Y);
        // A pool for the run, of as many workers as the canvas allows; they end with the run,
        // and what each kept for frames of this size goes with them.
        const int workers = drawingWorkers(info.canvas.X, info.canvas.Y, options_.memoryBudget, options_.workers);
        inFlight_ = kFramesInFlightPerWorker * std::size_t(workers);
        if (failure_.empty()) {
            try {
                pool_ = std::make_unique<FramePool>(workers);
            } catch (const OutputError& e) {
                fail(e.what());
            }
        }
        pendingEvents_ = scenario ? scenario->events : std::vector<ScenarioEvent>{};
        nextEvent_ = 0;
        times_.clear();
        frameNumbers_.clear();
        submitted_ = 0;
        taken_ = 0;
    }

    void log(double t, const std::string& line) override {
        noteEventsUpTo(t);
        replay_.marks.push_back({ReplayMark::Kind::Log, t, line});
    }

    void hook(double t, std::string_view eventName, const HookValue& value) override {
        noteEventsUpTo(t);
        std::string text(eventName);
        char buffer[48];
        if (value.f) {
            std::snprintf(buffer, sizeof buffer, " (%.3f)", double(*value.f));
            text += buffer;
        }
        if (value.i) text += " (" + std::to_string(*value.i) + ")";
        replay_.marks.push_back({ReplayMark::Kind::Hook, t, text});
    }

    void scene(const Scene& scene) override {
        scene_ = scene;
        sceneGiven_ = true;
    }

    void frame(int n, double t, const host::Canvas& canvas) override {
        noteEventsUpTo(t);
        const std::string name = frameFileName(n);
        ReplayFrame shown{n, t, name, {}};
        for (const host::CanvasOp& op : canvas.ops) {
            if (op.kind == host::CanvasOp::Kind::Text) shown.texts.push_back(op.text);
        }
        replay_.frames.push_back(std::move(shown));
        if (!failure_.empty() || !pool_) return;

        FrameJob job{n, canvas, sceneGiven_ ? scene_ : sceneFromWorld(host::world()), runDir_ / name, sheetPicks_.count(submitted_) != 0,
                     animationPicks_.count(submitted_) != 0, animationSize_};
        times_.push_back(t);
        frameNumbers_.push_back(n);
        ++submitted_;
        while (pool_->pending() >= inFlight_) take(pool_->takeNext());
        pool_->submit([job = std::move(job)] { return drawFrameJob(job); });
        while (pool_->nextReady()) take(pool_->takeNext());
    }

    void endRun() override {
        noteEventsUpTo(replay_.duration + 1.0);
        if (pool_) {
            while (pool_->pending() > 0) take(pool_->takeNext());
            mostDrawn_ = std::max(mostDrawn_, pool_->mostBusy());
            pool_.reset();
        }
        if (options_.progress) options_.progress->clear();
        if (!failure_.empty()) return;
        const std::size_t frames = replay_.frames.size();
        if (frames == 0) {
            notes_ << "veltrane-sim: no frames captured, no pictures in " << runDir_.string() << '\n';
        } else {
            notes_ << "veltrane-sim: " << frames << (frames == 1 ? " frame" : " frames") << " drawn in "
                   << runDir_.string() << " (" << replay_.frames.front().file;
            if (frames > 1) notes_ << " to " << replay_.frames.back().file;
            notes_ << ")\n";
            writeSheet();
            writeAnimation();
        }
        writeReplay();
        notes_.flush();
    }

private:
    // Scenario events are shown on the timeline among the hooks and lines at their time:
    // before whatever the plugin did at that instant, which they caused.
    void noteEventsUpTo(double t) {
        while (nextEvent_ < pendingEvents_.size() && pendingEvents_[nextEvent_].t <= t) {
            const ScenarioEvent& e = pendingEvents_[nextEvent_++];
            replay_.marks.push_back({ReplayMark::Kind::Event, e.t, describeEvent(e)});
        }
    }

    void take(FrameResult result) {
        const std::size_t position = taken_++;
        if (options_.progress) options_.progress->pictures(replay_.name, taken_, std::max(expected_, taken_));
        if (!result.problem.empty()) {
            fail(result.problem);
            return;
        }
        if (!failure_.empty()) return;
        if (result.thumbnail) {
            thumbnails_.push_back({std::move(result.thumbnail), frameNumbers_[position], times_[position]});
        }
        if (result.animationFrame) {
            if (!animation_) animation_.emplace(animationSize_.width, animationSize_.height);
            animation_->add(result.animationFrame.get(), times_[position]);
        }
    }

    void writeSheet() {
        const std::filesystem::path sheet = runDir_ / kSheetName;
        const CaptureSpan span{replay_.frames.size(), replay_.frames.front().t, replay_.frames.back().t};
        if (const std::string problem = writeContactSheet(thumbnails_, span, replay_.name, replay_.description, sheet);
            !problem.empty()) {
            fail(problem);
            return;
        }
        replay_.sheet = kSheetName;
        notes_ << "veltrane-sim: contact sheet " << sheet.string() << '\n';
    }

    void writeAnimation() {
        const std::filesystem::path file = runDir_ / kAnimationName;
        const std::string bytes = animation_ ? animation_->finish() : std::string();
        if (bytes.empty()) {
            fail("cannot make the animation " + file.string() + ": " +
                 (animation_ ? animation_->problem() : std::string("no frames")));
            return;
        }
        if (const std::string problem = writeFile(file, bytes); !problem.empty()) {
            fail(problem);
            return;
        }
        replay_.animation = kAnimationName;
        notes_ << "veltrane-sim: animation " << file.string() << '\n';
    }

    void writeReplay() {
        if (!failure_.empty()) return;
        const std::filesystem::path file = runDir_ / kReplayName;
        if (const std::string problem = writeFile(file, replayPage(replay_)); !problem.empty()) {
            fail(problem);
            return;
        }
        notes_ << "veltrane-sim: replay page " << file.string() << '\n';
    }

    void fail(std::string problem) {
        if (failure_.empty()) failure_ = std::move(problem);
    }

    std::filesystem::path dir_;
    const std::vector<Scenario>& scenarios_;
    std::ostream& notes_;
    PictureOptions options_;
    std::unique_ptr<FramePool> pool_;  // while a run plays
    std::size_t inFlight_ = 1;
    std::size_t mostDrawn_ = 0;
    std::size_t run_ = 0;
    std::set<std::string> usedNames_;
    std::filesystem::path runDir_;

    ReplayRun replay_;
    std::vector<ScenarioEvent> pendingEvents_;
    std::size_t nextEvent_ = 0;

    std::size_t expected_ = 0;
    std::set<std::size_t> sheetPicks_;
    std::set<std::size_t> animationPicks_;
    std::size_t submitted_ = 0;
    std::size_t taken_ = 0;
    std::vector<double> times_;
    std::vector<int> frameNumbers_;
    Scene scene_;  // the world under the next frame, when it came from a play elsewhere
    bool sceneGiven_ = false;
    std::vector<Thumbnail> thumbnails_;
    PictureSize animationSize_;
    std::optional<WebpAnimation> animation_;
    std::string failure_;
};

}  // namespace

bool picturesAvailable() { return true; }

int drawingWorkers(int width, int height, std::size_t budget, int workers) {
    const std::size_t fit = budget / workerBytes(std::max(1, width), std::max(1, height));
    return int(std::clamp(fit, std::size_t(1), std::size_t(std::max(1, workers))));
}

int defaultPictureWorkers() {
    const unsigned cores = std::thread::hardware_concurrency();
    return int(std::clamp(cores, 1u, 8u));
}

namespace {

// Under a limit on the address space (ulimit -v) the drawing takes what the limit leaves: the
// rest of the program (its libraries, the play's messages, the animation being made) about
// this much, and each drawing thread its stack and its allocator's arena besides its frames.
constexpr std::size_t kProgramBytes = std::size_t(96) << 20;
constexpr std::size_t kThreadBytes = std::size_t(64) << 20;

// The workers that fit the system's limit on the address space; throws OutputError when not
// one does (the drawing library does not survive every allocation that fails half way
// through a frame, so the pictures are refused before anything is played).
int workersWithinAddressSpace(const std::vector<Scenario>& scenarios, int workers) {
#ifndef _WIN32
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return workers;
    std::size_t largest = 0;
    Vector2 canvas;
    for (const Scenario& s : scenarios) {
        const std::size_t bytes = workerBytes(std::max(1, s.canvas.X), std::max(1, s.canvas.Y)) + kThreadBytes;
        if (bytes > largest) canvas = s.canvas;
        largest = std::max(largest, bytes);
    }
    const std::size_t room = limit.rlim_cur > kProgramBytes ? std::size_t(limit.rlim_cur) - kProgramBytes : 0;
    if (room < largest) {
        throw OutputError("cannot draw the pictures within the address space the system allows (ulimit -v " +
                          std::to_string(limit.rlim_cur >> 10) + "): frames of " + std::to_string(canvas.X) + " x " +
                          std::to_string(canvas.Y) + " need about " +
                          std::to_string((kProgramBytes + largest + (std::size_t(1) << 20) - 1) >> 20) + " MB");
    }
    return int(std::min<std::size_t>(std::size_t(workers), room / largest));
#else
    (void)scenarios;
    return workers;
#endif
}

}  // namespace

std::unique_ptr<PictureSink> makePictureWriter(const std::filesystem::path& dir, const std::vector<Scenario>& scenarios,
                                               std::ostream& notes, const PictureOptions& options) {
    PictureOptions fitted = options;
    fitted.workers = workersWithinAddressSpace(scenarios, options.workers);
    if (const std::string problem = loadPictureFonts(); !problem.empty()) {
        throw OutputError("cannot draw the pictures: " + problem);
    }
    return std::make_unique<PictureWriter>(dir, scenarios, notes, fitted);
}

}  // namespace sim
