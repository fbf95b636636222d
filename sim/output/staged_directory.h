// A directory of outputs that is replaced as a whole or not at all. Everything is written
// into a fresh hidden directory inside the target, and moved into place only when the
// whole call succeeded: the files of an earlier call that this one writes again, or that
// only an earlier call wrote (frames of a longer run), go, and a failure leaves the target
// as it was.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace sim {

class StagedDirectory {
public:
    // Creates `target` when missing, and the staging directory in it; throws OutputError.
    explicit StagedDirectory(const std::filesystem::path& target);
    // Removes the staging directory with whatever is in it, and the target if this call
    // created it and it stayed empty.
    ~StagedDirectory();
    StagedDirectory(const StagedDirectory&) = delete;
    StagedDirectory& operator=(const StagedDirectory&) = delete;

    const std::filesystem::path& staging() const { return staging_; }

    // Moves every staged file to its place under the target. In each directory that
    // receives files, the files for which `earlier` is true are removed first. Empty on
    // success, otherwise what went wrong.
    std::string commit(const std::function<bool(const std::string& fileName)>& earlier);

    // `text` with the staging directory's path shown as the target's.
    std::string shown(std::string text) const;

private:
    std::filesystem::path target_;
    std::filesystem::path staging_;
    bool createdTarget_ = false;
};

}  // namespace sim
