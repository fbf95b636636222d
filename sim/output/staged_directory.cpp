#include "staged_directory.h"

#include <vector>

#ifdef _WIN32
#include <process.h>
#define VELTRANE_GETPID _getpid
#else
#include <unistd.h>
#define VELTRANE_GETPID getpid
#endif

#include "output_file.h"

namespace fs = std::filesystem;

namespace sim {

StagedDirectory::StagedDirectory(const fs::path& target) : target_(target) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(target, ec)) && !fs::is_directory(target, ec)) {
        throw OutputError("cannot create " + target.string() + ": " + std::make_error_code(std::errc::not_a_directory).message());
    }
    createdTarget_ = fs::create_directories(target, ec);
    if (ec) throw OutputError("cannot create " + target.string() + ": " + ec.message());
    const std::string stem = ".veltrane-sim-" + std::to_string(VELTRANE_GETPID());
    for (int k = 0;; ++k) {
        staging_ = target / (stem + (k ? "-" + std::to_string(k) : ""));
        if (fs::create_directory(staging_, ec)) break;
        if (ec || k > 100) {
            const std::string problem = "cannot write in " + target.string() + ": " + ec.message();
            staging_.clear();
            if (createdTarget_) fs::remove(target, ec);
            throw OutputError(problem);
        }
    }
}

StagedDirectory::~StagedDirectory() {
    std::error_code ec;
    if (!staging_.empty()) fs::remove_all(staging_, ec);
    if (createdTarget_ && fs::is_empty(target_, ec)) fs::remove(target_, ec);
}

std::string StagedDirectory::commit(const std::function<bool(const std::string&)>& earlier) {
    // Directories first (a staged one may hold only directories), then the files, so that a
    // directory where a file is due fails before anything has moved.
    std::vector<fs::path> dirs{fs::path()};
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(staging_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path relative = fs::relative(it->path(), staging_, ec);
        if (it->is_directory(ec)) {
            dirs.push_back(relative);
        } else {
            files.push_back(relative);
        }
    }
    if (ec) return "cannot read " + staging_.string() + ": " + ec.message();
    for (const fs::path& file : files) {
        if (fs::is_directory(target_ / file, ec)) {
            return "cannot write " + (target_ / file).string() + ": " +
                   std::make_error_code(std::errc::is_a_directory).message();
        }
    }
    for (const fs::path& dir : dirs) {
        const fs::path place = target_ / dir;
        fs::create_directories(place, ec);
        if (ec) return "cannot create " + place.string() + ": " + ec.message();
        // Only directories that receive files are cleared.
        bool receives = false;
        for (const fs::path& file : files) receives = receives || file.parent_path() == dir;
        if (!receives) continue;
        for (const auto& entry : fs::directory_iterator(place, ec)) {
            if (entry.is_regular_file(ec) && earlier(entry.path().filename().string())) fs::remove(entry.path(), ec);
            if (ec) return "cannot remove " + entry.path().string() + ": " + ec.message();
        }
        if (ec) return "cannot read " + place.string() + ": " + ec.message();
    }
    for (const fs::path& file : files) {
        fs::rename(staging_ / file, target_ / file, ec);
        if (ec) return "cannot write " + (target_ / file).string() + ": " + ec.message();
    }
    return {};
}

std::string StagedDirectory::shown(std::string text) const {
    const std::string from = staging_.string();
    const std::string to = target_.string();
    if (from.empty()) return text;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

}  // namespace sim
