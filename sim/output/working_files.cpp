#include "working_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <charconv>
#include <string_view>
#include <system_error>
#include <vector>

#include <fcntl.h>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#define VELTRANE_GETPID _getpid
#else
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#define VELTRANE_GETPID getpid
#endif

namespace fs = std::filesystem;

namespace sim {

namespace {

constexpr std::string_view kPrefix = ".veltrane-sim-";
constexpr std::string_view kFileSuffix = ".tmp";

// A run of decimal digits, at least one, without a sign.
bool digits(std::string_view text, long* value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
    long parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error != std::errc() || end != text.data() + text.size()) return false;
    if (value) *value = parsed;
    return true;
}

#ifndef _WIN32
// Whether a process of this number runs; a process of another user's counts as running.
bool processRuns(long pid) {
    if (pid <= 0 || pid == long(VELTRANE_GETPID())) return pid > 0;
    return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

// Whether whoever made `entry` holds its lock no longer: the lock is free when taken here
// (and dropped again when `fd` closes).
bool lockIsFree(const fs::path& entry, bool directory) {
    const int fd =
        ::open(entry.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (directory ? O_DIRECTORY : 0));
    if (fd < 0) return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}
#endif

}  // namespace

std::string workingName(int attempt) {
    std::string name = std::string(kPrefix) + std::to_string(VELTRANE_GETPID());
    if (attempt > 0) name += "-" + std::to_string(attempt);
    return name;
}

bool isWorkingName(const std::string& name, long& pid) {
    std::string_view rest(name);
    if (rest.substr(0, kPrefix.size()) != kPrefix) return false;
    rest.remove_prefix(kPrefix.size());
    if (rest.size() >= kFileSuffix.size() && rest.substr(rest.size() - kFileSuffix.size()) == kFileSuffix) {
        rest.remove_suffix(kFileSuffix.size());
    }
    const std::size_t dash = rest.find('-');
    if (dash != std::string_view::npos && !digits(rest.substr(dash + 1), nullptr)) return false;
    return digits(rest.substr(0, dash), &pid);
}

WorkingLock::WorkingLock(const fs::path& directory) {
#ifndef _WIN32
    fd_ = ::open(directory.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
#else
    (void)directory;
#endif
}

WorkingLock::~WorkingLock() {
    if (fd_ >= 0) ::close(fd_);
}

WorkingLock& WorkingLock::operator=(WorkingLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

CommitLocks::CommitLocks(std::vector<fs::path> directories, std::string& problem) {
#ifndef _WIN32
    std::error_code ec;
    for (fs::path& dir : directories) {
        const fs::path canonical = fs::weakly_canonical(dir.empty() ? fs::path(".") : dir, ec);
        if (!ec) dir = canonical;
    }
    std::sort(directories.begin(), directories.end());
    directories.erase(std::unique(directories.begin(), directories.end()), directories.end());
    for (const fs::path& dir : directories) {
        const int fd = ::open(dir.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
            problem = "cannot lock " + dir.string() + " to put the files in place: " + std::strerror(errno);
            if (fd >= 0) ::close(fd);
            return;
        }
        fds_.push_back(fd);
    }
#else
    (void)directories;
    (void)problem;
#endif
}

CommitLocks::~CommitLocks() {
#ifndef _WIN32
    for (int fd : fds_) ::close(fd);
#endif
}

void lockOpenFile(int fd) {
#ifndef _WIN32
    (void)::flock(fd, LOCK_EX | LOCK_NB);
#else
    (void)fd;
#endif
}

void removeDeadRunsLeftovers(const fs::path& dir) {
#ifndef _WIN32
    std::error_code ec;
    std::vector<fs::path> dead;
    for (auto it = fs::directory_iterator(dir.empty() ? fs::path(".") : dir, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        long pid = 0;
        const std::string name = it->path().filename().string();
        if (!isWorkingName(name, pid)) continue;
        // Only what this program makes: a directory, or a regular file named ".tmp"; never
        // what a link points to.
        const fs::file_status status = it->symlink_status(ec);
        if (ec) break;
        const bool file = name.size() > kFileSuffix.size() && name.ends_with(kFileSuffix);
        if (file ? !fs::is_regular_file(status) : !fs::is_directory(status)) continue;
        // Both must tell that the run is gone: a live run holds the lock, and a run that has
        // made its directory and not yet locked it still has its process.
        if (!lockIsFree(it->path(), !file) || processRuns(pid)) continue;
        if (!file && !fs::is_empty(it->path() / kEarlierFiles, ec) && !ec) continue;
        ec.clear();
        dead.push_back(it->path());
    }
    for (const fs::path& path : dead) fs::remove_all(path, ec);
#else
    (void)dir;
#endif
}

}  // namespace sim
