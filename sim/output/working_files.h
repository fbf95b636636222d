// The program's working files beside its outputs: a staging directory inside --out, a
// temporary file beside the trace. Both are named ".veltrane-sim-PID" (the directory) or
// ".veltrane-sim-PID.tmp" (the file), with "-K" after the PID when that name is taken, and
// both are locked (flock) for as long as the run that made them lives. A run killed
// outright (SIGKILL, a power cut) leaves them behind; the next run that writes into the same
// directory removes those whose lock is free and whose process is gone, and leaves a live
// run's alone.
//
// A staging directory holds this call's files in "new" and, while they are put in place, the
// earlier files they replace in "old". A dead run's directory with files in "old" was killed
// while putting its files in place: it holds an earlier call's files, and is kept for a
// person to look at.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace sim {

// ".veltrane-sim-PID", or ".veltrane-sim-PID-K" for K > 0: short, whatever the output's own
// name, so that a working name never runs past the system's limit on a name's length.
std::string workingName(int attempt);
inline constexpr const char* kStagedFiles = "new";
inline constexpr const char* kEarlierFiles = "old";

// Whether `name` is one of the working names above (a directory's, or with ".tmp" a file's);
// the PID it carries in `pid`.
bool isWorkingName(const std::string& name, long& pid);

// A lock held on an open file or directory until destroyed; taking it never waits.
class WorkingLock {
public:
    WorkingLock() = default;
    // Locks the directory at `path` (opened for the purpose). Without locks on this system,
    // or when the lock cannot be had, holds nothing.
    explicit WorkingLock(const std::filesystem::path& directory);
    ~WorkingLock();
    WorkingLock(WorkingLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    WorkingLock& operator=(WorkingLock&& other) noexcept;
    WorkingLock(const WorkingLock&) = delete;
    WorkingLock& operator=(const WorkingLock&) = delete;

private:
    int fd_ = -1;
};

// Holds the locks that a run takes on the directories it puts its files in place in, for as
// long as it does: two runs that write into one directory put theirs in place one after the
// other, never mixed. Taking them waits for another run's commit to end.
class CommitLocks {
public:
    // Locks each of `directories` (the same directory once), always in the same order.
    // Without locks on this system, holds nothing. Empty `problem` when all are held;
    // otherwise the system's reason (a stop signal ends the wait: "Interrupted system call").
    CommitLocks(std::vector<std::filesystem::path> directories, std::string& problem);
    ~CommitLocks();
    CommitLocks(const CommitLocks&) = delete;
    CommitLocks& operator=(const CommitLocks&) = delete;

private:
    std::vector<int> fds_;
};

// Locks a file through a descriptor the caller keeps open (the lock goes with it).
void lockOpenFile(int fd);

// Removes from `dir` the working files and directories of runs that are gone. Whatever
// cannot be removed stays; nothing else in `dir` is touched.
void removeDeadRunsLeftovers(const std::filesystem::path& dir);

}  // namespace sim
