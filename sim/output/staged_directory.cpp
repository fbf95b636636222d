/*
 * Builds a set of output files out of sight and swaps it in for an earlier set. The constructor
 * makes the target and a locked working directory inside it, which holds one place for new files
 * and one for earlier ones set aside. commit() lists the staged files, makes their directories,
 * sets earlier files aside and then moves the new ones in. Each finished rename goes into moves_
 * and each directory made into a list of its own; rollback() works backwards through both, after a
 * failed step or after a commit that succeeded.
 */
#include "staged_directory.h"

#include <set>

#include "output_file.h"
#include "terminal.h"

namespace fs = std::filesystem;

namespace sim {

namespace {

// Paths come from the command line: shown with their control characters escaped.
std::string shownPath(const fs::path& path) { return terminalSafe(path.string()); }

// Words a condition this code found by itself, where no system call supplied an error code.
std::string reason(std::errc error) { return std::make_error_code(error).message(); }

// Looks at the entry itself and not through a link, so a link that leads nowhere still counts as
// occupying its name.
bool present(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

StagedDirectory::StagedDirectory(const fs::path& target) : target_(target) {
    std::error_code ec;
    if (present(target) && !fs::is_directory(target, ec)) {
        throw OutputError("cannot create " + shownPath(target) + ": " + reason(std::errc::not_a_directory));
    }
    // The missing directories, made one by one from the outermost, so that a call that fails
    // takes away exactly those it made.
    std::vector<fs::path> missing;
    // With a/b/c as target and only a present, this collects a/b/c and then a/b; the loop below
    // creates them in reverse.
    for (fs::path p = target; !p.empty() && !present(p); p = p.parent_path()) {
        missing.push_back(p);
        // A root is its own parent, so without this stop the loop would not end.
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // A false result without an error means the directory has appeared meanwhile; it is not
        // recorded, so cleanup leaves it to whoever made it.
        if (fs::create_directory(*it, ec)) createdByCall_.push_back(*it);
        if (ec) {
            // The destructor does not run for a constructor that throws, so each failure here has
            // to clean up by hand.
            removeCreated(createdByCall_);
            throw OutputError("cannot create " + shownPath(target) + ": " + ec.message());
        }
    }
    removeDeadRunsLeftovers(target);
    // A name already taken gives false without an error, and the next attempt adds "-1", "-2" and
    // so on. The cleanup above spares entries carrying this process's own number, so such a clash
    // can happen.
    for (int k = 0;; ++k) {
        work_ = target / workingName(k);
        if (fs::create_directory(work_, ec)) break;
        if (ec || k > 100) {
            const std::string problem = "cannot write in " + shownPath(target) + ": " + ec.message();
            work_.clear();
            removeCreated(createdByCall_);
            throw OutputError(problem);
        }
    }
    // Locked straight after creation: until then, only the running process number keeps another
    // run's cleanup away from it.
    lock_ = WorkingLock(work_);
    staging_ = work_ / kStagedFiles;
    aside_ = work_ / kEarlierFiles;
    if (!fs::create_directory(staging_, ec)) {
        // The message is composed first because remove_all overwrites ec.
        const std::string problem = "cannot write in " + shownPath(target) + ": " + ec.message();
        fs::remove_all(work_, ec);
        work_.clear();
        removeCreated(createdByCall_);
        throw OutputError(problem);
    }
}

StagedDirectory::~StagedDirectory() {
    std::error_code ec;
    // The working directory goes first, since the target cannot be removed while it still holds
    // it.
    if (!work_.empty() && !keepWork_) fs::remove_all(work_, ec);
    if (!committed_) removeCreated(createdByCall_);
}

void StagedDirectory::removeCreated(std::vector<fs::path>& dirs) {
    // Innermost first; one that holds something now (another program's file) stays, and so
    // do those above it.
    std::error_code ec;
    // fs::remove deletes a directory only when it is empty, which is what ends this loop at one in
    // use.
    for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) {
        if (!fs::remove(*it, ec) || ec) break;
    }
    dirs.clear();
}

// The order of the steps matters: directories must exist before files enter them, and earlier
// files must be gone because putInPlace() refuses an occupied name.
std::string StagedDirectory::commit(const std::function<bool(const std::string&)>& earlier) {
    // Directories in the order met, each after the one holding it; the files, in order.
    std::vector<fs::path> dirs{fs::path()};
    // Paths are relative to staging_, and the empty one in dirs is the target itself. A staged
    // run/frame-00000.png adds run to dirs and the whole relative path to files.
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
    if (ec) return "cannot read " + shownPath(staging_) + ": " + ec.message();

    // Both records outlive a successful commit, because a later rollback() needs them; only the
    // next commit starts them afresh.
    moves_.clear();
    createdByCommit_.clear();
    std::string problem = placeDirectories(dirs);
    if (problem.empty()) problem = takeEarlierAway(files, earlier);
    if (problem.empty()) problem = putInPlace(files);
    if (!problem.empty()) {
        if (const std::string undone = rollback(); !undone.empty()) problem += "; " + undone;
        return problem;
    }
    committed_ = true;
    return {};
}

std::string StagedDirectory::placeDirectories(const std::vector<fs::path>& dirs) {
    std::error_code ec;
    for (const fs::path& dir : dirs) {
        const fs::path place = dir.empty() ? target_ : target_ / dir;
        // This check follows links, so a link to a directory serves as the directory.
        if (fs::is_directory(place, ec)) continue;
        // A file, or a link to nothing or to something other than a directory.
        if (present(place)) return "cannot create " + shownPath(place) + ": " + reason(std::errc::not_a_directory);
        // False without an error means something took the name after the check above.
        if (!fs::create_directory(place, ec) || ec) {
            return "cannot create " + shownPath(place) + ": " + (ec ? ec.message() : reason(std::errc::file_exists));
        }
        createdByCommit_.push_back(place);
    }
    return {};
}

std::string StagedDirectory::takeEarlierAway(const std::vector<fs::path>& files,
                                             const std::function<bool(const std::string&)>& earlier) {
    // Only directories that receive files are cleared.
    std::set<fs::path> receiving;
    // frame-00000.png yields the empty path, hence the target; a staged directory without files of
    // its own is not listed, and its earlier files stay.
    for (const fs::path& file : files) receiving.insert(file.parent_path());
    std::error_code ec;
    for (const fs::path& dir : receiving) {
        const fs::path place = dir.empty() ? target_ : target_ / dir;
        // Names are gathered before anything is renamed, because changing a directory during
        // iteration leaves open what the iterator will see.
        std::vector<std::string> names;
        for (auto it = fs::directory_iterator(place, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const std::string name = it->path().filename().string();
            // Kept apart from ec, so that an entry whose type cannot be read is passed over
            // instead of ending the loop.
            std::error_code kind;
            if (earlier(name) && it->is_regular_file(kind)) names.push_back(name);
        }
        if (ec) return "cannot read " + shownPath(place) + ": " + ec.message();
        // Repeats the target's layout, so that equal names from two directories do not collide.
        const fs::path aside = aside_ / dir;
        fs::create_directories(aside, ec);
        if (ec) return "cannot write in " + shownPath(target_) + ": " + ec.message();
        for (const std::string& name : names) {
            fs::rename(place / name, aside / name, ec);
            if (ec) return "cannot replace " + shownPath(place / name) + ": " + ec.message();
            // Recorded only once the rename has succeeded, so that rollback() reverses nothing
            // that did not happen.
            moves_.push_back({place / name, aside / name});
        }
    }
    return {};
}

// Checks each destination first, because a rename can silently replace an existing file.
std::string StagedDirectory::putInPlace(const std::vector<fs::path>& files) {
    std::error_code ec;
    for (const fs::path& file : files) {
        const fs::path to = target_ / file;
        // What stands there now is not an earlier picture (a directory, a pipe): it stays.
        if (present(to)) {
            return "cannot write " + shownPath(to) + ": " +
                   reason(fs::is_directory(to, ec) ? std::errc::is_a_directory : std::errc::file_exists);
        }
        fs::rename(staging_ / file, to, ec);
        if (ec) return "cannot write " + shownPath(to) + ": " + ec.message();
        moves_.push_back({staging_ / file, to});
    }
    return {};
}

std::string StagedDirectory::rollback() {
    std::string problems;
    std::error_code ec;
    // Backwards, so that this call's frame-00000.png leaves the name before the earlier file
    // returns to it.
    for (auto it = moves_.rbegin(); it != moves_.rend(); ++it) {
        fs::rename(it->to, it->from, ec);
        if (!ec) continue;
        // A source under staging_ marks a file of this call; otherwise the source is a place in
        // the target and the file now lies in aside_.
        if (it->from.native().rfind(staging_.native(), 0) == 0) {
            // This call's file: gone is as good as back.
            fs::remove(it->to, ec);
        } else {
            // An earlier file that cannot go back: it stays where it is, and is named.
            keepWork_ = true;
            problems += (problems.empty() ? "" : "; ") + std::string("cannot put back ") + shownPath(it->from) + " (" +
                        ec.message() + "), it is in " + shownPath(it->to);
        }
    }
    moves_.clear();
    // Only now, since directories can be removed only after the files have left them.
    removeCreated(createdByCommit_);
    // Lets the destructor take away the directories the constructor made.
    committed_ = false;
    return problems;
}

std::string StagedDirectory::shown(std::string text) const {
    const std::string from = staging_.string();
    const std::string to = shownPath(target_);
    // An empty search text would match everywhere and the loop would never finish.
    if (from.empty()) return text;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

}  // namespace sim
