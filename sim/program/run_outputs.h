// What one call writes: the console lines on standard output, the trace, the pictures of
// --out, and the progress line. Everything the play sends goes to sinks() as it comes; the
// files are made in working places and put in place only when the whole call succeeded.
#pragma once

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "command_line.h"
#include "sim/match/scenario.h"
#include "sim/output/frame_sink.h"
#include "sim/output/output_file.h"
#include "sim/output/staged_directory.h"
#include "sim/output/terminal.h"
#include "sim/output/trace.h"
#include "sim/picture/pictures.h"

namespace sim {

// The files that --out writes: an earlier call's files of these names are replaced, or
// removed when this call does not write them again. Frames are numbered with five digits
// at least, without a leading zero past five ("frame-00042.png", "frame-123456.png"), and the
// picture of a frame that differs from --expect's ("expected-and-played.png"); any
// other name ("frame-7.png", "animation.gif") is a user's and stays.
bool isPictureFile(const std::string& name);

// An output that would replace one of the inputs, a file the program runs from, or one of
// the pictures: why, or empty.
std::string overwritesAnInput(const Options& options, const std::filesystem::path& plugin);

class RunOutputs {
public:
    // Makes the working places of the outputs the options ask for; throws OutputError.
    RunOutputs(const Options& options, const std::vector<Scenario>& scenarios);
    ~RunOutputs();
    RunOutputs(const RunOutputs&) = delete;
    RunOutputs& operator=(const RunOutputs&) = delete;

    FrameSink& sinks() { return sinks_; }
    // The lines of the trace as its sink builds them; null without --trace.
    const TraceLines* traceLines() const { return options_.trace ? &trace_->lines() : nullptr; }
    Progress& progress() { return progress_; }
    // Where this call's pictures are written before they are put in place; null without --out.
    const std::filesystem::path* pictureDirectory() const { return outDir_ ? &outDir_->staging() : nullptr; }

    // What went wrong with the outputs while they were written, each as one line; empty
    // when every output is complete.
    std::vector<std::string> problems();
    // Puts every output in place, or none: the problems, empty on success. Two calls that
    // write into one directory put their files in place one after the other.
    std::vector<std::string> putInPlace();
    // Where the outputs went, for the person who asked: lines for standard error.
    std::string notes() const;

private:
    // Flushes standard output after each console line, so that the lines logged before the
    // plugin fails are out whatever becomes of the play.
    class LinesOut : public FrameSink {
    public:
        explicit LinesOut(std::ostream& out) : out_(out) {}
        void log(double, const std::string&) override { out_.flush(); }

    private:
        std::ostream& out_;
    };

    const Options& options_;
    Progress progress_;
    StandardOutput standardOutput_;
    std::unique_ptr<StagedDirectory> outDir_;
    std::unique_ptr<OutputFile> traceFile_;
    ConsoleEcho echo_;
    std::unique_ptr<TraceWriter> trace_;
    LinesOut linesOut_;
    std::ostringstream pictureNotes_;
    std::unique_ptr<PictureSink> pictures_;
    SinkList sinks_;
};

}  // namespace sim
