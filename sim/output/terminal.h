// What a person at the terminal sees: the plugin's console lines on standard output, and a
// progress line on standard error while a long scenario plays and while its pictures are written.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include "frame_sink.h"

namespace sim {

// `text` as it may reach a terminal: every control character that a terminal obeys (C0,
// DEL, and C1 whether encoded as UTF-8 or as a lone byte) written as an escape, "\x1b" or
// "\u009b"; everything else, quotes, backslashes and other UTF-8 included, as it is. For
// messages and the progress line, which show names and paths given to the program.
std::string terminalSafe(std::string_view text);

// Text from a file or from the plugin as it may be shown in a message: control characters,
// quotes and backslashes escaped as in JSON, so that nothing in it can move a terminal's cursor.
std::string printable(std::string_view text);

// Whether standard error can no longer be written: a write to it failed (a reader that has
// gone, a full device), or, where the system tells (Linux), it is a pipe whose reader has
// gone, though nothing was written to it since. A run whose standard error is lost fails
// like one whose standard output is, though it cannot say so.
bool standardErrorLost();

// Whether a line may rewrite itself ("\r", "\033[K") on a stream: only on a terminal, and not
// on one that TERM calls "dumb" (`term` may be null).
bool rewritesLines(bool terminal, const char* term);

// A single line on standard error that rewrites itself; silent unless standard error is a
// terminal that can rewrite a line, so that logs, pipes and dumb terminals never see it.
// A play in a process of its own passes its progress on to the simulator, which shows it.
class Progress {
public:
    Progress();
    virtual ~Progress() = default;
    // Shows progress for runs longer than a few seconds only.
    virtual void begin(const std::string& scenario, double duration);
    virtual void update(double t);
    // Pictures of a run written so far, while they are being written.
    void pictures(const std::string& scenario, std::size_t written, std::size_t total);
    // Wipes the line, so that other output starts at the left edge.
    void clear();
    virtual void end() {
        clear();
        active_ = false;
    }

private:
    void show();

    bool terminal_;
    bool active_ = false;
    bool shown_ = false;
    std::string scenario_;
    double duration_ = 0.0;
    double lastShown_ = -1.0;
    std::size_t picturesWritten_ = 0;
    std::size_t picturesTotal_ = 0;
};

// Prints every console line of the plugin, exactly as logged, one per line.
class ConsoleEcho : public FrameSink {
public:
    ConsoleEcho(std::ostream& out, Progress& progress) : out_(out), progress_(progress) {}
    void log(double t, const std::string& line) override;
    bool failed() const override { return !out_; }

private:
    std::ostream& out_;
    Progress& progress_;
};

}  // namespace sim
