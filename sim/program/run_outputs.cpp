#include "run_outputs.h"

#include <regex>

#include "sim/door/library_file.h"
#include "sim/output/working_files.h"

namespace sim {

bool isPictureFile(const std::string& name) {
    static const std::regex kNames(R"(frame-(\d{5}|[1-9]\d{5,})\.png|sheet\.png|expected-and-played\.png|animation\.webp|replay\.html)");
    return std::regex_match(name, kNames);
}

std::string overwritesAnInput(const Options& o, const std::filesystem::path& plugin) {
    if (!o.trace || o.traceToStandardOutput()) return {};
    const std::string trace = "--trace " + terminalSafe(*o.trace);
    for (const std::string& s : o.scenarios) {
        if (s != "-" && sameFile(*o.trace, s)) return trace + ": is the scenario " + terminalSafe(s);
    }
    if (sameFile(*o.trace, plugin)) return trace + ": is the plugin library";
    for (const std::filesystem::path& file : programFiles()) {
        if (sameFile(*o.trace, file)) return trace + ": is a file this program runs from, " + terminalSafe(file.string());
    }
    // With several scenarios, each one's pictures go into a directory of its own in --out.
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::absolute(*o.trace, ec).lexically_normal();
    const std::filesystem::path dir = file.parent_path();
    if (o.out && !ec && isPictureFile(file.filename().string()) &&
        samePlace(o.scenarios.size() > 1 ? dir.parent_path() : dir, *o.out)) {
        return trace + ": is one of the pictures that --out " + terminalSafe(*o.out) + " writes";
    }
    return {};
}

RunOutputs::RunOutputs(const Options& options, const std::vector<Scenario>& scenarios)
    : options_(options), echo_(standardOutput_.stream(), progress_), linesOut_(standardOutput_.stream()) {
    // The picture directory is made first, so that a trace may be written into it; the trace
    // file goes first at the end, so that a picture directory this call made and could not
    // fill is left empty and removed.
    if (options.out) outDir_ = std::make_unique<StagedDirectory>(*options.out);
    if (options.trace && !options.traceToStandardOutput()) traceFile_ = std::make_unique<OutputFile>(*options.trace);
    trace_ = std::make_unique<TraceWriter>(traceFile_ ? traceFile_->stream() : standardOutput_.stream());
    // With the trace on standard output, the console lines are in it and not printed again.
    if (!options.traceToStandardOutput()) sinks_.add(echo_);
    if (outDir_) {
        pictures_ = makePictureWriter(outDir_->staging(), scenarios, pictureNotes_,
                                      {options.pictureWorkers, &progress_, kPictureMemoryBudget});
        sinks_.add(*pictures_);
    }
    if (options.trace) sinks_.add(*trace_);
    sinks_.add(linesOut_);
}

RunOutputs::~RunOutputs() = default;

std::vector<std::string> RunOutputs::problems() {
    std::vector<std::string> problems;
    if (std::string problem = standardOutput_.finish(); !problem.empty()) problems.push_back(std::move(problem));
    if (traceFile_) traceFile_->stream().flush();
    if (traceFile_ && traceFile_->failed()) problems.push_back(traceFile_->commit());
    if (pictures_ && !pictures_->failure().empty()) problems.push_back(outDir_->shown(pictures_->failure()));
    return problems;
}

std::vector<std::string> RunOutputs::putInPlace() {
    std::vector<std::filesystem::path> places;
    if (outDir_) places.push_back(outDir_->target());
    if (traceFile_ && !traceFile_->replaced().empty()) places.push_back(traceFile_->replaced().parent_path());
    std::string locked;
    const CommitLocks locks(places, locked);
    if (!locked.empty()) return {locked};
    // A trace that cannot be put in place after the pictures were takes them out again.
    std::vector<std::string> problems;
    if (outDir_) {
        if (std::string problem = outDir_->commit(isPictureFile); !problem.empty()) problems.push_back(outDir_->shown(problem));
    }
    if (problems.empty() && traceFile_) {
        if (std::string problem = traceFile_->commit(); !problem.empty()) {
            problems.push_back(std::move(problem));
            if (outDir_) {
                if (std::string undone = outDir_->rollback(); !undone.empty()) problems.push_back(outDir_->shown(undone));
            }
        }
    }
    return problems;
}

std::string RunOutputs::notes() const {
    std::string notes;
    if (outDir_) notes += outDir_->shown(pictureNotes_.str());
    if (traceFile_) notes += "veltrane-sim: trace written to " + terminalSafe(*options_.trace) + "\n";
    return notes;
}

}  // namespace sim
