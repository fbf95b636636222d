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
}  // namespace

Progress::Progress() : terminal_(VELTRANE_ISATTY(2) != 0) {}

void Progress::begin(const std::string& scenario, double duration) {
    scenario_ = scenario;
    duration_ = duration;
    lastShown_ = -kProgressInterval;
    active_ = terminal_ && duration > kMinProgressDuration;
}

void Progress::update(double t) {
    if (!active_ || t - lastShown_ < kProgressInterval) return;
    lastShown_ = t;
    std::fprintf(stderr, "\r%s: %.0f of %.0f s\033[K", scenario_.c_str(), t, duration_);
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
