// The picture writer: a sink that draws every captured frame to a PNG, and at the end of a
// run puts the run's frames on a contact sheet and into an animation.
#include <cstdio>
#include <set>

#include "animation.h"
#include "backdrop.h"
#include "cairo_handles.h"
#include "canvas_replay.h"
#include "contact_sheet.h"
#include "host/world.h"
#include "pictures.h"
#include "png_file.h"
#include "scene.h"

namespace sim {

namespace {

constexpr const char* kSheetName = "sheet.png";
constexpr const char* kAnimationName = "animation.gif";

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

class PictureWriter final : public PictureSink {
public:
    PictureWriter(std::filesystem::path dir, int runs, std::ostream& notes)
        : dir_(std::move(dir)), ownDirectories_(runs > 1), notes_(notes) {}

    const std::string& failure() const override { return failure_; }

    void beginRun(const RunInfo& info) override {
        pictures_.clear();
        name_ = info.scenario;
        description_ = info.description;
        runDir_ = dir_;
        if (ownDirectories_) {
            // Two scenarios of one name do not share a directory.
            std::string name = directoryName(info.scenario);
            for (int k = 2; usedNames_.count(name); ++k) name = directoryName(info.scenario) + "-" + std::to_string(k);
            usedNames_.insert(name);
            runDir_ /= name;
            std::error_code ec;
            std::filesystem::create_directories(runDir_, ec);
            if (ec) fail("cannot create " + runDir_.string() + ": " + ec.message());
        }
    }

    void frame(int n, double t, const host::Canvas& canvas) override {
        if (!failure_.empty()) return;
        const SurfaceHandle surface{cairo_image_surface_create(CAIRO_FORMAT_RGB24, canvas.size.X, canvas.size.Y)};
        const ContextHandle context{cairo_create(surface.get())};
        paintBackdrop(context.get(), canvas, sceneFromWorld(host::world()));
        replayCanvas(context.get(), canvas.ops);
        if (const cairo_status_t status = cairo_status(context.get()); status != CAIRO_STATUS_SUCCESS) {
            fail("cannot draw frame " + std::to_string(n) + ": " + cairo_status_to_string(status));
            return;
        }
        cairo_surface_flush(surface.get());
        const std::filesystem::path file = runDir_ / frameFileName(n);
        if (const std::string problem = writePng(surface.get(), file); !problem.empty()) {
            fail(problem);
            return;
        }
        pictures_.push_back({file, n, t});
        frameWidth_ = canvas.size.X;
    }

    void endRun() override {
        if (!failure_.empty()) return;
        if (pictures_.empty()) {
            notes_ << "veltrane-sim: no frames captured, no pictures in " << runDir_.string() << '\n';
            return;
        }
        notes_ << "veltrane-sim: " << pictures_.size() << (pictures_.size() == 1 ? " frame" : " frames") << " drawn in "
               << runDir_.string() << " (" << pictures_.front().file.filename().string();
        if (pictures_.size() > 1) notes_ << " to " << pictures_.back().file.filename().string();
        notes_ << ")\n";

        const std::filesystem::path sheet = runDir_ / kSheetName;
        if (const std::string problem = writeContactSheet(pictures_, name_, description_, sheet); !problem.empty()) {
            fail(problem);
            return;
        }
        notes_ << "veltrane-sim: contact sheet " << sheet.string() << '\n';

        const AnimationOutcome animation = makeAnimation(pictures_, frameWidth_, runDir_, kAnimationName);
        if (animation.status == AnimationOutcome::Status::Failed) {
            // The converter ran and made nothing: the call fails, naming it.
            fail(animation.message);
            return;
        }
        if (animation.status == AnimationOutcome::Status::Made) {
            notes_ << "veltrane-sim: animation " << (runDir_ / kAnimationName).string() << '\n';
        } else {
            notes_ << "veltrane-sim: " << animation.message << '\n';
        }
        notes_.flush();
    }

private:
    void fail(std::string problem) {
        if (failure_.empty()) failure_ = std::move(problem);
    }

    std::filesystem::path dir_;
    bool ownDirectories_;
    std::ostream& notes_;
    std::set<std::string> usedNames_;
    std::filesystem::path runDir_;
    std::string name_;
    std::string description_;
    std::vector<FramePicture> pictures_;
    int frameWidth_ = 0;
    std::string failure_;
};

}  // namespace

bool picturesAvailable() { return true; }

std::unique_ptr<PictureSink> makePictureWriter(const std::filesystem::path& dir, int runs, std::ostream& notes) {
    return std::make_unique<PictureWriter>(dir, runs, notes);
}

}  // namespace sim
