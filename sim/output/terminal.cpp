#include "terminal.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#define VELTRANE_ISATTY(fd) _isatty(fd)
#else
#include <unistd.h>
#define VELTRANE_ISATTY(fd) isatty(fd)
#endif

namespace sim {

namespace {
// Runs shorter than this are over before a progress line would help.
constexpr double kMinProgressDuration = 5.0;
// Simulated seconds between two updates of the line.
constexpr double kProgressInterval = 1.0;
constexpr std::size_t kPicturesPerUpdate = 4;
}  // namespace

Progress::Progress() : terminal_(VELTRANE_ISATTY(2) != 0) {}

void Progress::begin(const std::string& scenario, double duration) {
    scenario_ = scenario;
    duration_ = duration;
    lastShown_ = -kProgressInterval;
    active_ = terminal_ && duration > kMinProgressDuration;
    picturesWritten_ = 0;
    picturesTotal_ = 0;
}

void Progress::update(double t) {
    if (!active_ || t - lastShown_ < kProgressInterval) return;
    lastShown_ = t;
    show();
}

void Progress::pictures(const std::string& scenario, std::size_t written, std::size_t total) {
    if (!terminal_) return;
    const bool first = scenario != scenario_ || picturesTotal_ == 0;
    scenario_ = scenario;
    picturesWritten_ = written;
    picturesTotal_ = total;
    // A line for every picture would flicker; one for every few is plenty.
    if (first || written == total || written % kPicturesPerUpdate == 0) show();
}

void Progress::show() {
    if (active_) {
        std::fprintf(stderr, "\r%s: %.0f of %.0f s", scenario_.c_str(), lastShown_, duration_);
        if (picturesTotal_ > 0) std::fprintf(stderr, ", %zu of %zu pictures", picturesWritten_, picturesTotal_);
    } else {
        std::fprintf(stderr, "\r%s: %zu of %zu pictures written", scenario_.c_str(), picturesWritten_, picturesTotal_);
    }
    std::fprintf(stderr, "\033[K");
    std::fflush(stderr);
    shown_ = true;
}

void Progress::clear() {
    if (!shown_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    shown_ = false;
}

void ConsoleEcho::log(double, const std::string& line) {
    progress_.clear();
    out_ << line << '\n';
}

}  // namespace sim
