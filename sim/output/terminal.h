// What a person at the terminal sees: the plugin's console lines on standard output, and a
// progress line on standard error while a long scenario plays and while its pictures are written.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

#include "frame_sink.h"

namespace sim {

// A single line on standard error that rewrites itself; silent unless standard error is a
// terminal, so that logs and pipes never see it.
class Progress {
public:
    Progress();
    // Shows progress for runs longer than a few seconds only.
    void begin(const std::string& scenario, double duration);
    void update(double t);
    // Pictures of a run written so far, while they are being written.
    void pictures(const std::string& scenario, std::size_t written, std::size_t total);
    // Wipes the line, so that other output starts at the left edge.
    void clear();
    void end() { clear(); active_ = false; }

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
