// A directory of outputs that is replaced as a whole or not at all. Everything is written
// into a fresh hidden working directory inside the target, and moved into place only when
// the whole call succeeded: the files of an earlier call that this one writes again, or
// that only an earlier call wrote (frames of a longer run), go, and a failure at any step
// leaves every file of the target as it was.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "working_files.h"

namespace sim {

class StagedDirectory {
public:
    // Creates `target` (and the directories above it) when missing, removes what dead runs
    // left in it, and makes the working directory; throws OutputError.
    explicit StagedDirectory(const std::filesystem::path& target);
    // Removes the working directory with whatever is in it and, unless this call's files
    // were put in place, the directories the constructor created.
    ~StagedDirectory();
    StagedDirectory(const StagedDirectory&) = delete;
    StagedDirectory& operator=(const StagedDirectory&) = delete;

    const std::filesystem::path& target() const { return target_; }
    // Where this call's files are written, in the layout they take under the target.
    const std::filesystem::path& staging() const { return staging_; }

    // Moves every staged file to its place under the target. In each directory that
    // receives files, the files for which `earlier` is true are taken away first. When any
    // step fails, every step before it is undone. Empty on success, otherwise what went
    // wrong.
    std::string commit(const std::function<bool(const std::string& fileName)>& earlier);
    // Undoes a commit that succeeded (an output committed after it failed): this call's
    // files out again, the earlier ones back. Empty when everything was put back.
    std::string rollback();

    // `text` with the staging directory's path shown as the target's.
    std::string shown(std::string text) const;

private:
    struct Move {
        std::filesystem::path from;
        std::filesystem::path to;
    };

    std::string placeDirectories(const std::vector<std::filesystem::path>& dirs);
    std::string takeEarlierAway(const std::vector<std::filesystem::path>& files,
                                const std::function<bool(const std::string&)>& earlier);
    std::string putInPlace(const std::vector<std::filesystem::path>& files);
    void removeCreated(std::vector<std::filesystem::path>& dirs);

    std::filesystem::path target_;
    std::filesystem::path work_;     // the working directory
    std::filesystem::path staging_;  // in it, this call's files
    std::filesystem::path aside_;    // in it, the earlier files while a commit runs
    WorkingLock lock_;
    std::vector<std::filesystem::path> createdByCall_;    // the target and above, outermost first
    std::vector<std::filesystem::path> createdByCommit_;  // under the target, outermost first
    std::vector<Move> moves_;                             // what commit() did, in order
    bool committed_ = false;
    bool keepWork_ = false;  // it holds earlier files that could not be put back
};

}  // namespace sim
