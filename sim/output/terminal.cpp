/*
 * Escapes text for display, tells whether standard error is lost, and draws the one progress line
 * on it. Progress holds the state of that line: begin() resets it for a run, update() and
 * pictures() store new figures and call show() when a redraw is due, and clear() wipes what show()
 * drew. ConsoleEcho shares the Progress object and clears its line before printing, so that a
 * console line starts at the left edge.
 */
#include "terminal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#ifdef _WIN32
#include <io.h>
#define VELTRANE_ISATTY(fd) _isatty(fd)
#else
#include <poll.h>
#include <sys/stat.h>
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
// The length of the UTF-8 sequence at the start of `text`, or 0 when it is not one.
std::size_t utf8Length(std::string_view text) {
    // `text` must hold at least one byte, since the lead byte is read without a check.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    // 0xc0 and 0xc1 could only start overlong forms, and leads above 0xf4 lie past U+10FFFF, so
    // they keep length 0.
    if (lead >= 0xc2 && lead <= 0xdf) length = 2;
    if (lead >= 0xe0 && lead <= 0xef) length = 3;
    if (lead >= 0xf0 && lead <= 0xf4) length = 4;
    if (length == 0 || text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0) != 0x80) return 0;
    }
    return length;
}

}  // namespace

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        char buffer[8];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7f) {
            std::snprintf(buffer, sizeof buffer, "\\u%04x", unsigned(c));
            out += buffer;
        } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            // The C1 controls, U+0080 to U+009F, which some terminals obey too.
            std::snprintf(buffer, sizeof buffer, "\\u%04x", unsigned(static_cast<unsigned char>(text[++i])));
            out += buffer;
        } else {
            out += char(c);
        }
    }
    return out;
}

std::string terminalSafe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char escape[8];
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Newlines and tabs are escaped too ("\n" gives "\x0a"), so the result stays on one line.
        if (c < 0x20 || c == 0x7f) {
            std::snprintf(escape, sizeof escape, "\\x%02x", unsigned(c));
            out += escape;
            ++i;
            continue;
        }
        if (c < 0x80) {
            out += char(c);
            ++i;
            continue;
        }
        const std::size_t length = utf8Length(text.substr(i));
        if (length == 0) {
            // Not UTF-8: a lone byte, which a terminal may take for a C1 control.
            std::snprintf(escape, sizeof escape, "\\x%02x", unsigned(c));
            out += escape;
            // Only the bad byte is consumed, so the scan picks up again at the next one: c3 41
            // gives "\xc3A".
            ++i;
        } else if (length == 2 && c == 0xc2 && static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(static_cast<unsigned char>(text[i + 1])));
            out += escape;
            i += 2;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

bool standardErrorLost() {
    // Both are asked because the C++ stream and the C stream keep separate error flags; show()
    // writes through the C one.
    if (std::cerr.fail() || std::ferror(stderr)) return true;
#ifdef __linux__
    // The sending end of a pipe polls as an error once no reader is left.
    struct stat info {};
    if (::fstat(2, &info) != 0 || !S_ISFIFO(info.st_mode)) return false;
    pollfd error{2, POLLOUT, 0};
    // The zero timeout makes this a look, not a wait. A pipe that is merely full has no POLLERR
    // and does not count as lost.
    return ::poll(&error, 1, 0) == 1 && (error.revents & POLLERR) != 0;
#else
    return false;
#endif
}

// An unset TERM does not rule a terminal out; only the exact value "dumb" does.
bool rewritesLines(bool terminal, const char* term) { return terminal && !(term && std::strcmp(term, "dumb") == 0); }

Progress::Progress() : terminal_(rewritesLines(VELTRANE_ISATTY(2) != 0, std::getenv("TERM"))) {}

void Progress::begin(const std::string& scenario, double duration) {
    scenario_ = scenario;
    duration_ = duration;
    // One interval before zero, so that update(0.0) already draws: 0 - (-1) is not below 1.
    lastShown_ = -kProgressInterval;
    // A run of exactly 5 seconds stays inactive. pictures() looks at terminal_ instead, so a short
    // run can still show its pictures.
    active_ = terminal_ && duration > kMinProgressDuration;
    picturesWritten_ = 0;
    picturesTotal_ = 0;
}

void Progress::update(double t) {
    if (!active_ || t - lastShown_ < kProgressInterval) return;
    // Set before show(), which prints it as the time reached. The next update is due an interval
    // after this `t`, not at a fixed multiple.
    lastShown_ = t;
    show();
}

void Progress::pictures(const std::string& scenario, std::size_t written, std::size_t total) {
    if (!terminal_) return;
    // A total of 0, as begin() leaves it, also marks a first call. Called for 1 to 10 of 10
    // pictures, this draws at 1, 4, 8 and 10.
    const bool first = scenario != scenario_ || picturesTotal_ == 0;
    scenario_ = scenario;
    picturesWritten_ = written;
    picturesTotal_ = total;
    // A line for every picture would flicker; one for every few is plenty.
    if (first || written == total || written % kPicturesPerUpdate == 0) show();
}

void Progress::show() {
    const std::string scenario = terminalSafe(scenario_);
    // While the play is active its time stays on the line, with pictures added; otherwise only
    // pictures are shown.
    if (active_) {
        std::fprintf(stderr, "\r%s: %.0f of %.0f s", scenario.c_str(), lastShown_, duration_);
        if (picturesTotal_ > 0) std::fprintf(stderr, ", %zu of %zu pictures", picturesWritten_, picturesTotal_);
    } else {
        std::fprintf(stderr, "\r%s: %zu of %zu pictures written", scenario.c_str(), picturesWritten_, picturesTotal_);
    }
    // Erases what a longer earlier line left to the right of the cursor.
    std::fprintf(stderr, "\033[K");
    std::fflush(stderr);
    shown_ = true;
}

void Progress::clear() {
    // shown_ is set only by show(), which is reached only on a capable terminal, so pipes and logs
    // get no control codes from here.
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
