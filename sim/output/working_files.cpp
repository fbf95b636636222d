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
#include <windows.h>

#include <cwchar>
#include <utility>

#include "stop_signals.h"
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

#ifdef _WIN32
// Whether a process of this number runs; one that cannot be looked at counts as running.
bool processRuns(long pid) {
    if (pid <= 0 || pid == long(GetCurrentProcessId())) return pid > 0;
    const HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process) return GetLastError() != ERROR_INVALID_PARAMETER;
    const bool runs = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return runs;
}

// A working file's lock is one byte far beyond anything the file holds: Windows enforces a
// lock on reads and writes, and this one stands in the way of neither.
bool lockFile(HANDLE file) {
    OVERLAPPED at{};
    at.OffsetHigh = 0x7FFFFFFF;
    return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

// A directory has no bytes to lock: a run holds its working directory open, shared with
// everyone but one who asks to have it alone, and such an open succeeds only once no run
// holds it.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
HANDLE openDirectory(const fs::path& dir, DWORD share) {
    return CreateFileW(dir.c_str(), FILE_LIST_DIRECTORY, share, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Whether whoever made `entry` holds its lock no longer: the lock can be had here (and is
// dropped again at once).
bool lockIsFree(const fs::path& entry, bool directory) {
    const HANDLE h = directory ? openDirectory(entry, 0)
                               : CreateFileW(entry.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                             FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool free = directory || lockFile(h);
    CloseHandle(h);
    return free;
}

std::string systemReason(DWORD error) { return std::error_code(int(error), std::system_category()).message(); }

// The name of the mutex that serialises the commits into `dir`, from the directory's
// identity (its volume and file number): the same however the directory is named. Empty,
// with `error`, when the directory cannot be looked at.
std::wstring commitMutexName(const fs::path& dir, DWORD& error) {
    const HANDLE h = openDirectory(dir.empty() ? fs::path(".") : dir, kShareAll);
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info);
    error = GetLastError();
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (!known) return {};
    wchar_t name[80];
    std::swprintf(name, sizeof name / sizeof name[0], L"Local\\veltrane-sim-commit-%08lx-%08lx%08lx",
                  info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow);
    return name;
}
#else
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
    // Held as a descriptor of the C runtime, which closes the handle with it.
    const HANDLE h = openDirectory(directory, kShareAll);
    if (h == INVALID_HANDLE_VALUE) return;
    fd_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_NOINHERIT);
    if (fd_ < 0) CloseHandle(h);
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
    // A mutex named after each directory, taken in the same order by every run (a mutex
    // leaves nothing in the directory, and goes when the last run holding it does). Handles
    // fit in 32 bits, so that they are kept as the numbers the POSIX descriptors are.
    std::vector<std::pair<std::wstring, fs::path>> named;
    for (const fs::path& dir : directories) {
        DWORD error = 0;
        named.emplace_back(commitMutexName(dir, error), dir);
        if (named.back().first.empty()) {
            problem = "cannot lock " + dir.string() + " to put the files in place: " + systemReason(error);
            return;
        }
    }
    const auto sameName = [](const auto& a, const auto& b) { return a.first == b.first; };
    std::sort(named.begin(), named.end());
    named.erase(std::unique(named.begin(), named.end(), sameName), named.end());
    for (const auto& [name, dir] : named) {
        const HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
        // A mutex abandoned by a run that died is taken as free.
        DWORD waited = mutex ? WAIT_TIMEOUT : WAIT_FAILED;
        while (waited == WAIT_TIMEOUT && !stopSignal()) waited = WaitForSingleObject(mutex, 50);
        if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
            const std::string why = waited == WAIT_TIMEOUT ? std::strerror(EINTR) : systemReason(GetLastError());
            problem = "cannot lock " + dir.string() + " to put the files in place: " + why;
            if (mutex) CloseHandle(mutex);
            return;
        }
        fds_.push_back(int(HandleToLong(mutex)));
    }
#endif
}

CommitLocks::~CommitLocks() {
#ifndef _WIN32
    for (int fd : fds_) ::close(fd);
#else
    for (int held : fds_) {
        ReleaseMutex(LongToHandle(held));
        CloseHandle(LongToHandle(held));
    }
#endif
}

void lockOpenFile(int fd) {
#ifndef _WIN32
    (void)::flock(fd, LOCK_EX | LOCK_NB);
#else
    (void)lockFile(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)));
#endif
}

void removeDeadRunsLeftovers(const fs::path& dir) {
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
}

}  // namespace sim
