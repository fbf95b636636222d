#include "isolated_play.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <new>
#include <sstream>

#include "plugin_call.h"
#include "sim/input/json_document.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#endif

namespace sim {

namespace {

volatile std::sig_atomic_t receivedStop = 0;

}  // namespace

int stopSignal() { return int(receivedStop); }

int stoppedStatus(int signal) { return 128 + signal; }

std::string signalName(int signal) {
    struct Named {
        int number;
        const char* name;
    };
    static const Named kNames[] = {
        {SIGSEGV, "SIGSEGV"}, {SIGABRT, "SIGABRT"}, {SIGFPE, "SIGFPE"}, {SIGILL, "SIGILL"},
        {SIGINT, "SIGINT"},   {SIGTERM, "SIGTERM"},
#ifndef _WIN32
        {SIGBUS, "SIGBUS"},   {SIGKILL, "SIGKILL"}, {SIGHUP, "SIGHUP"}, {SIGPIPE, "SIGPIPE"},
        {SIGTRAP, "SIGTRAP"}, {SIGSYS, "SIGSYS"},   {SIGQUIT, "SIGQUIT"}, {SIGALRM, "SIGALRM"},
        {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"}, {SIGXCPU, "SIGXCPU"}, {SIGXFSZ, "SIGXFSZ"},
#endif
    };
    for (const Named& n : kNames) {
        if (n.number == signal) return n.name;
    }
    return "signal " + std::to_string(signal);
}

#ifdef _WIN32

void catchStopSignals() {}
void holdStopSignals() {}

namespace {
std::vector<std::string> sentHere;
}  // namespace

void sendToWatcher(const std::string& text) { sentHere.push_back(text); }

PlayOutcome playIsolated(const std::function<PlayReport()>& play, const PlaySettings&) {
    sentHere.clear();
    PlayOutcome outcome;
    outcome.report = play();
    outcome.sent = std::move(sentHere);
    return outcome;
}

#else

namespace {

// Until outputs are prepared a stop signal ends the program at once: there is nothing to
// remove yet, and a read that waits for input would not see a noted stop.
volatile std::sig_atomic_t stopsHeld = 0;

struct StopMessage {
    int signal;
    const char* text;
};
constexpr StopMessage kStopMessages[] = {
    {SIGINT, "veltrane-sim: stopped by SIGINT; nothing was written\n"},
    {SIGTERM, "veltrane-sim: stopped by SIGTERM; nothing was written\n"},
    {SIGHUP, "veltrane-sim: stopped by SIGHUP; nothing was written\n"},
};

extern "C" void noteStop(int signal) {
    if (!stopsHeld) {
        for (const StopMessage& m : kStopMessages) {
            if (m.signal == signal) (void)!::write(2, m.text, std::strlen(m.text));
        }
        ::_exit(stoppedStatus(signal));
    }
    if (receivedStop == 0) receivedStop = signal;
}

// How often the watching process looks at the call record while nothing else happens, and
// at the child once its pipe is closed where the child's end cannot be waited for.
constexpr int kWatchIntervalMs = 50;
constexpr int kReapIntervalMs = 2;

// What each of the child's messages starts with: a line sent on the way, and the last one.
enum class Sent : std::uint32_t { Line = 0x4c494e45, Report = 0x52455054, Thrown = 0x54485257 };

int reportChannel = -1;  // in the child: where the messages go

bool writeAll(int fd, const void* data, std::size_t size) {
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t wrote = ::write(fd, next, size);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        next += wrote;
        size -= std::size_t(wrote);
    }
    return true;
}

// The message: kind, status, count, then each text as its length and bytes.
std::string encode(Sent kind, const PlayReport& report) {
    std::string message;
    auto put = [&message](std::uint32_t v) { message.append(reinterpret_cast<const char*>(&v), sizeof v); };
    put(std::uint32_t(kind));
    put(std::uint32_t(report.status));
    put(std::uint32_t(report.texts.size()));
    for (const std::string& text : report.texts) {
        put(std::uint32_t(text.size()));
        message += text;
    }
    return message;
}

// Reads the message at `at` and moves past it; false when it is incomplete.
bool decode(const std::string& message, std::size_t& at, Sent& kind, PlayReport& report) {
    auto get = [&](std::uint32_t& v) {
        if (message.size() - at < sizeof v) return false;
        std::memcpy(&v, message.data() + at, sizeof v);
        at += sizeof v;
        return true;
    };
    std::uint32_t k = 0, status = 0, count = 0;
    if (!get(k) || !get(status) || !get(count)) return false;
    report = {int(status), {}};
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t size = 0;
        if (!get(size) || message.size() - at < size) return false;
        report.texts.emplace_back(message, at, size);
        at += size;
    }
    kind = Sent(k);
    return true;
}

[[noreturn]] void sendAndEnd(Sent kind, const PlayReport& report) {
    // What the plugin printed through the C library's streams, as an ending process would.
    std::fflush(nullptr);
    const std::string message = encode(kind, report);
    writeAll(reportChannel, message.data(), message.size());
    ::_exit(0);
}

// An exception out of the plugin, already noted in the call record.
void endOnThrow() { sendAndEnd(Sent::Thrown, {}); }

// exit() called by the plugin: the child ends at once with the status asked for, before
// the destructors of a process that is still playing (picture threads at work) run.
void endOnExit(int status, void*) {
    std::fflush(nullptr);
    ::_exit(status);
}

std::string seconds(std::int64_t nanos) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(3) << double(nanos) / 1e9;
    std::string s = text.str();
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

std::string place(const CallRecord& record, const PlaySettings& settings) {
    std::ostringstream text;
    if (record.scenario < 0 || std::size_t(record.scenario) >= settings.scenarios.size()) {
        text << "while being loaded to learn the functions it hooks";
    } else {
        text << "while playing " << settings.scenarios[std::size_t(record.scenario)] << " at "
             << seconds(record.matchNanos) << " s (frame " << record.frame << ")";
    }
    text << ", " << describeEntry(record);
    return text.str();
}

PlayOutcome reported(PlayReport report) { return {PlayOutcome::End::Reported, std::move(report), {}, 0, {}}; }
PlayOutcome pluginFailed(std::string failure) { return {PlayOutcome::End::PluginFailed, {}, std::move(failure), 0, {}}; }
PlayOutcome stoppedBy(int signal) { return {PlayOutcome::End::Stopped, {}, {}, signal, {}}; }

std::string failure(const CallRecord& record, const PlaySettings& settings, const std::string& what) {
    return "the plugin failed " + place(record, settings) + ": " + what;
}

// The record in memory that the child writes and this process reads.
class SharedRecord {
public:
    SharedRecord() {
        void* memory = ::mmap(nullptr, sizeof(CallRecord), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) throw std::bad_alloc();
        record_ = new (memory) CallRecord;
    }
    ~SharedRecord() {
        record_->~CallRecord();
        ::munmap(record_, sizeof(CallRecord));
    }
    SharedRecord(const SharedRecord&) = delete;
    SharedRecord& operator=(const SharedRecord&) = delete;
    CallRecord& operator*() const { return *record_; }

private:
    CallRecord* record_;
};

class Pipe {
public:
    Pipe() {
        if (::pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
    }
    ~Pipe() {
        closeEnd(0);
        closeEnd(1);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    bool open() const { return fds_[0] >= 0; }
    int end(int which) const { return fds_[which]; }
    void closeEnd(int which) {
        if (fds_[which] >= 0) ::close(fds_[which]);
        fds_[which] = -1;
    }

private:
    int fds_[2] = {-1, -1};
};

[[noreturn]] void beChild(const std::function<PlayReport()>& play, CallRecord& record, Pipe& pipe, pid_t watcher,
                          const sigset_t& unblocked) {
#ifdef __linux__
    // A child whose watcher is gone has no one to report to.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != watcher) ::_exit(1);
#else
    (void)watcher;
#endif
    // The watcher decides when to stop: the child ignores the signals that stop a run (held
    // back since before the fork, so that none reaches the watcher's handler here).
    for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, SIG_IGN);
    ::sigprocmask(SIG_SETMASK, &unblocked, nullptr);
    // A crash is reported, not dumped.
    const struct rlimit noCore {0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    pipe.closeEnd(0);
    reportChannel = pipe.end(1);
    useCallRecord(record);
    onPluginThrow(endOnThrow);
    ::on_exit(endOnExit, nullptr);
    PlayReport report;
    try {
        report = play();
    } catch (...) {
        report = {1, {"the play ended unexpectedly"}};
    }
    sendAndEnd(Sent::Report, report);
}

struct Descriptor {
    explicit Descriptor(int f) : fd(f) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd;
};

int openProcessDescriptor(pid_t process) {
#if defined(__linux__) && defined(SYS_pidfd_open)
    return int(::syscall(SYS_pidfd_open, process, 0));
#else
    (void)process;
    return -1;
#endif
}

void clearProgressLine() {
    if (::isatty(2)) std::fputs("\r\033[K", stderr);
}

}  // namespace

void sendToWatcher(const std::string& text) {
    if (reportChannel < 0) return;
    const std::string message = encode(Sent::Line, {0, {text}});
    writeAll(reportChannel, message.data(), message.size());
}

void holdStopSignals() { stopsHeld = 1; }

void catchStopSignals() {
    struct sigaction action {};
    action.sa_handler = noteStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a wait in progress returns
    for (int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

PlayOutcome playIsolated(const std::function<PlayReport()>& play, const PlaySettings& settings) {
    if (const int s = stopSignal()) return stoppedBy(s);
    SharedRecord shared;
    CallRecord& record = *shared;
    Pipe pipe;
    if (!pipe.open()) return reported({1, {std::string("cannot start the play: ") + std::strerror(errno)}});
    // Whatever this process holds in its buffers must not be written twice.
    std::fflush(nullptr);
    const pid_t watcher = ::getpid();
    sigset_t stops, unblocked;
    sigemptyset(&stops);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, s);
    ::sigprocmask(SIG_BLOCK, &stops, &unblocked);
    const pid_t child = ::fork();
    const int forkError = errno;
    if (child == 0) beChild(play, record, pipe, watcher, unblocked);
    ::sigprocmask(SIG_SETMASK, &unblocked, nullptr);
    if (child < 0) return reported({1, {std::string("cannot start the play: ") + std::strerror(forkError)}});
    pipe.closeEnd(1);
    const int in = pipe.end(0);

    std::string message;
    bool ended = false;  // the child has been reaped
    int status = 0;
    std::string watchdog;  // why the child was stopped, if it was
    auto reap = [&](bool wait) {
        while (!ended) {
            const pid_t done = ::waitpid(child, &status, wait ? 0 : WNOHANG);
            if (done == child) ended = true;
            if (done < 0 && errno == EINTR && wait) continue;
            return;
        }
    };
    auto stopChild = [&] {
        ::kill(child, SIGKILL);
        reap(true);
    };
    // Readable once the child has ended, so that the end is seen at once.
    const Descriptor childEnded(openProcessDescriptor(child));

    bool open = true;
    while (!ended) {
        if (const int s = stopSignal()) {
            stopChild();
            clearProgressLine();
            return stoppedBy(s);
        }
        pollfd waits[2];
        nfds_t count = 0;
        if (open) waits[count++] = {in, POLLIN, 0};
        if (childEnded.fd >= 0) waits[count++] = {childEnded.fd, POLLIN, 0};
        const int interval = open || childEnded.fd >= 0 ? kWatchIntervalMs : kReapIntervalMs;
        if (::poll(waits, count, interval) > 0 && open && waits[0].revents != 0) {
            char buffer[4096];
            const ssize_t got = ::read(in, buffer, sizeof buffer);
            if (got > 0) {
                message.append(buffer, std::size_t(got));
                continue;  // more may follow at once
            }
            if (got == 0) open = false;
        }
        reap(false);
        if (ended) break;
        // The watchdog: one call that has gone on for too long.
        const std::uint64_t calls = record.calls.load(std::memory_order_acquire);
        if (calls % 2 == 1) {
            const std::int64_t started = record.callStartedNanos.load(std::memory_order_relaxed);
            const auto limit = std::chrono::duration_cast<std::chrono::nanoseconds>(settings.callLimit).count();
            if (steadyNanos() - started > limit && record.calls.load(std::memory_order_acquire) == calls) {
                stopChild();
                watchdog = "stopped responding (the call had not returned after " + seconds(limit) +
                           " s; VELTRANE_PLUGIN_TIMEOUT sets the limit)";
            }
        }
    }
    // Whatever the child sent before it ended (a process it started may hold the pipe open).
    ::fcntl(in, F_SETFL, O_NONBLOCK);
    for (char buffer[4096];;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got <= 0) break;
        message.append(buffer, std::size_t(got));
    }

    // The lines sent on the way, then how the play ended, if the child said so.
    std::vector<std::string> sent;
    Sent kind = Sent::Line;
    PlayReport report;
    for (std::size_t at = 0; decode(message, at, kind, report) && kind == Sent::Line;) {
        sent.insert(sent.end(), report.texts.begin(), report.texts.end());
    }
    auto withSent = [&sent](PlayOutcome outcome) {
        // A child that did not end its own way may have left a progress line half written.
        if (outcome.end != PlayOutcome::End::Reported) clearProgressLine();
        outcome.sent = std::move(sent);
        return outcome;
    };
    if (!watchdog.empty()) return withSent(pluginFailed(failure(record, settings, watchdog)));
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        if (kind == Sent::Report) return withSent(reported(std::move(report)));
        if (kind == Sent::Thrown) {
            return withSent(pluginFailed(failure(record, settings, printable(std::string_view(record.thrown)))));
        }
    }
    if (const int s = stopSignal(); s && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
        return withSent(stoppedBy(s));
    }
    std::string what;
    if (WIFSIGNALED(status)) {
        const int s = WTERMSIG(status);
        const char* description = ::strsignal(s);
        what = "killed by " + signalName(s) + (description ? std::string(" (") + description + ")" : "");
    } else if (WIFEXITED(status)) {
        what = "ended the process with exit status " + std::to_string(WEXITSTATUS(status));
    } else {
        what = "ended the process";
    }
    return withSent(pluginFailed(failure(record, settings, what)));
}

#endif

}  // namespace sim
