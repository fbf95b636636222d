// The play process on POSIX systems: posix_spawn of the program itself into a process group
// of its own, a pipe for what it sends, and the call record in a memory file both map.
#include "play_process.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include "play_messages.h"
#include "sim/output/stop_signals.h"

extern char** environ;

namespace sim {

namespace {

// Where the play process finds its channel and its record.
constexpr int kChannelFd = 3;
constexpr int kRecordFd = 4;
// Descriptors are moved up out of the way before they are put at those numbers, so that
// none is already there (putting a descriptor on itself would keep it close-on-exec).
constexpr int kAboveChannel = kRecordFd + 1;
// The pipe holds this much, where the system allows it, so that a play that sends a large
// frame seldom waits for the simulator.
constexpr int kPipeBytes = 1 << 20;
constexpr std::size_t kReadBytes = 1 << 18;

std::string reason(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// A descriptor at kAboveChannel or higher, closed on exec; the original is closed.
Descriptor movedUp(int fd) {
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, kAboveChannel);
    ::close(fd);
    return Descriptor(moved);
}

// The call record in a memory file: shared by the processes that map it.
int recordFile() {
#ifdef __linux__
    return ::memfd_create("veltrane-call-record", MFD_CLOEXEC);
#else
    char name[64];
    std::snprintf(name, sizeof name, "/veltrane-sim-%ld", long(::getpid()));
    const int fd = ::shm_open(name, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) ::shm_unlink(name);
    if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
#endif
}

CallRecord* mapRecord(int fd) {
    void* memory = ::mmap(nullptr, sizeof(CallRecord), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return memory == MAP_FAILED ? nullptr : static_cast<CallRecord*>(memory);
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t wrote = ::write(fd, data, size);
        if (wrote < 0) {
            if (errno == EINTR && !stopSignal()) continue;
            return false;
        }
        data += wrote;
        size -= std::size_t(wrote);
    }
    return true;
}

#ifdef __linux__
// The processes whose parent is this one: the play, and what the plugin started that lost
// its parent and came to this process, its subreaper.
std::vector<pid_t> children() {
    std::vector<pid_t> found;
    const pid_t self = ::getpid();
    DIR* proc = ::opendir("/proc");
    if (!proc) return found;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        std::FILE* stat = std::fopen(path, "re");
        if (!stat) continue;
        char line[512];
        const bool read = std::fgets(line, sizeof line, stat) != nullptr;
        std::fclose(stat);
        // pid (name) state ppid ...: the name may hold anything but ends at the last ')'.
        const char* close = read ? std::strrchr(line, ')') : nullptr;
        char state = 0;
        long parent = 0;
        if (close && std::sscanf(close + 1, " %c %ld", &state, &parent) == 2 && parent == self) found.push_back(pid_t(pid));
    }
    ::closedir(proc);
    return found;
}

// Ends every process that has come to this one, round after round, as the processes they
// started come to it in turn once they are ended.
void endOrphans() {
    int asSubreaper = 0;
    if (::prctl(PR_GET_CHILD_SUBREAPER, &asSubreaper) != 0 || !asSubreaper) return;
    for (std::vector<pid_t> found = children(); !found.empty(); found = children()) {
        for (const pid_t pid : found) ::kill(pid, SIGKILL);
        for (const pid_t pid : found) {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
}
#else
void endOrphans() {}
#endif

PlayState fromWaitStatus(int status) {
    PlayState state;
    state.what = PlayState::What::Ended;
    if (WIFSIGNALED(status)) {
        state.signalled = true;
        state.signal = WTERMSIG(status);
    } else if (WIFEXITED(status)) {
        state.exitStatus = WEXITSTATUS(status);
    }
    return state;
}

class PosixPlayProcess final : public PlayProcess {
public:
    PosixPlayProcess(pid_t pid, Descriptor requests, Descriptor messages, Descriptor recordFd, CallRecord* record)
        : pid_(pid),
          requests_(std::move(requests)),
          messages_(std::move(messages)),
          recordFd_(std::move(recordFd)),
          record_(record) {}

    ~PosixPlayProcess() override {
        if (!reaped_) end();
        record_->~CallRecord();
        ::munmap(record_, sizeof(CallRecord));
    }

    CallRecord& record() override { return *record_; }

    void letPlay() override {
        const char go = kLetPlay;
        if (requests_.get() >= 0) writeAll(requests_.get(), &go, 1);
        requests_.reset();
    }

    Read read(std::string& into, int waitMs) override {
        if (messages_.get() < 0) {
            ::poll(nullptr, 0, waitMs);
            return Read::Closed;
        }
        pollfd wait{messages_.get(), POLLIN, 0};
        const int ready = ::poll(&wait, 1, waitMs);
        if (ready <= 0) return Read::Quiet;  // nothing in time, or a signal
        const std::size_t had = into.size();
        into.resize(had + kReadBytes);
        const ssize_t got = ::read(messages_.get(), into.data() + had, kReadBytes);
        into.resize(had + std::size_t(got > 0 ? got : 0));
        if (got > 0) return Read::Data;
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) return Read::Quiet;
        messages_.reset();
        return Read::Closed;
    }

    PlayState state() override {
        if (reaped_) return final_;
        // Looked at without reaping: until it is reaped, the group keeps its number, so that
        // what the plugin started can still be ended through it.
        siginfo_t info{};
        if (::waitid(P_PID, id_t(pid_), &info, WEXITED | WSTOPPED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) {
            return {};
        }
        PlayState state;
        if (info.si_code == CLD_STOPPED) {
            state.what = PlayState::What::Stopped;
            state.signal = info.si_status;
        } else {
            state.what = PlayState::What::Ended;
            state.signalled = info.si_code != CLD_EXITED;
            (state.signalled ? state.signal : state.exitStatus) = info.si_status;
        }
        return state;
    }

    PlayState end() override {
        if (reaped_) return final_;
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        // What left the play's group (a daemon, a tool in a session of its own) came to this
        // process once its parent was ended.
        endOrphans();
        reaped_ = true;
        final_ = fromWaitStatus(status);
        return final_;
    }

private:
    pid_t pid_;
    Descriptor requests_;
    Descriptor messages_;
    Descriptor recordFd_;
    CallRecord* record_;
    bool reaped_ = false;
    PlayState final_;
};

}  // namespace

std::string describeEnd(const PlayState& state) {
    const char* description = ::strsignal(state.signal);
    const std::string signal = signalName(state.signal) + (description ? std::string(" (") + description + ")" : "");
    if (state.what == PlayState::What::Stopped) return "its process was stopped by " + signal;
    if (state.signalled) return "killed by " + signal;
    return "ended the process with exit status " + std::to_string(state.exitStatus);
}

std::unique_ptr<PlayProcess> PlayProcess::start(const std::filesystem::path& program, const std::string& request,
                                                std::string& problem) {
#ifdef __linux__
    // What the play starts and leaves behind comes to this process, not to the system's
    // first, so that it can be found and ended with the play.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
#endif
    int messages[2], requests[2];
    if (::pipe2(messages, O_CLOEXEC) != 0) {
        problem = reason("cannot start the play", errno);
        return nullptr;
    }
    Descriptor messagesIn(messages[0]);
    Descriptor messagesOut = movedUp(messages[1]);
    if (::pipe2(requests, O_CLOEXEC) != 0) {
        problem = reason("cannot start the play", errno);
        return nullptr;
    }
    Descriptor requestIn = movedUp(requests[0]);
    Descriptor requestOut(requests[1]);
    Descriptor recordFd = movedUp(recordFile());
    CallRecord* record = nullptr;
    if (messagesOut.get() < 0 || requestIn.get() < 0 || recordFd.get() < 0 ||
        ::ftruncate(recordFd.get(), sizeof(CallRecord)) != 0 || !(record = mapRecord(recordFd.get()))) {
        problem = reason("cannot start the play", errno);
        return nullptr;
    }
    new (record) CallRecord;
#ifdef F_SETPIPE_SZ
    ::fcntl(messagesIn.get(), F_SETPIPE_SZ, kPipeBytes);
#endif

    // The play's standard input is the request; what the plugin prints on its standard
    // output or error goes to standard error, never into an output; nothing else is open.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, requestIn.get(), 0);
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
    posix_spawn_file_actions_adddup2(&actions, messagesOut.get(), kChannelFd);
    posix_spawn_file_actions_adddup2(&actions, recordFd.get(), kRecordFd);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    posix_spawn_file_actions_addclosefrom_np(&actions, kRecordFd + 1);
#endif
    // A group of its own: a plugin that signals its group reaches only its play, and
    // everything it starts is ended with the play.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGTTOU, SIGTTIN, SIGTSTP}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const std::string path = program.string();
    const std::string channel = std::to_string(kChannelFd), recordArg = std::to_string(kRecordFd);
    const std::string simulator = std::to_string(long(::getpid()));
    char* const argv[] = {const_cast<char*>(path.c_str()),    const_cast<char*>(kPlayModeArgument),
                          const_cast<char*>(channel.c_str()), const_cast<char*>(recordArg.c_str()),
                          const_cast<char*>(simulator.c_str()), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        record->~CallRecord();
        ::munmap(record, sizeof(CallRecord));
        problem = reason("cannot start the play", spawned);
        return nullptr;
    }
    messagesOut.reset();
    requestIn.reset();
    // A play that ends before it has read its request is seen by the watcher: its end says why.
    writeAll(requestOut.get(), request.data(), request.size());
    return std::make_unique<PosixPlayProcess>(pid, std::move(requestOut), std::move(messagesIn), std::move(recordFd),
                                              record);
}

// ---------------------------------------------------------------------------------------

namespace {

class PosixPlayChannel final : public PlayChannel {
public:
    PosixPlayChannel(int channel, CallRecord* record) : channel_(channel), record_(record) {}

    CallRecord& record() override { return *record_; }

    bool write(const std::string& bytes) override { return writeAll(channel_, bytes.data(), bytes.size()); }

private:
    int channel_;
    CallRecord* record_;
};

bool descriptorNumber(const char* text, int& fd) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || n < 0 || n > INT_MAX) return false;
    fd = int(n);
    return ::fcntl(fd, F_GETFD) >= 0;
}

}  // namespace

std::unique_ptr<PlayChannel> PlayChannel::open(const char* channel, const char* record) {
    int channelFd = -1, recordFd = -1;
    struct stat info {};
    if (!descriptorNumber(channel, channelFd) || !descriptorNumber(record, recordFd) ||
        ::fstat(recordFd, &info) != 0 || info.st_size != off_t(sizeof(CallRecord))) {
        return nullptr;
    }
    CallRecord* mapped = mapRecord(recordFd);
    ::close(recordFd);  // the mapping stays
    if (!mapped) return nullptr;
    ::fcntl(channelFd, F_SETFD, FD_CLOEXEC);
    return std::make_unique<PosixPlayChannel>(channelFd, mapped);
}

}  // namespace sim
