#include "play_child.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

#include <csignal>

#ifndef _WIN32
#include <cerrno>
#include <thread>

#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>
#else
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

#include "memory_reserve.h"
#include "play_messages.h"
#include "play_process.h"
#include "sim/door/plugin_exports.h"
#include "sim/match/runner.h"
#include "sim/match/scene.h"
#include "world/world.h"

namespace sim {

namespace {

// Kept aside so that running out of memory can still be reported.
constexpr std::size_t kMemoryAside = 4 * 1024 * 1024;

PlayChannel* channel = nullptr;

#ifndef _WIN32
// How often the play looks whether its simulator is still there.
constexpr int kSimulatorWatchMs = 20;

pid_t playPid = 0;
// Where a copy of the play that the plugin forked notes its calls: its own memory, never the
// record the simulator watches.
CallRecord copysRecord;

// Whether this process is the play, not a copy the plugin forked: a copy sends nothing and
// leaves the record alone.
bool isThePlay() { return ::getpid() == playPid; }

void knowThePlay() {
    playPid = ::getpid();
    ::pthread_atfork(nullptr, nullptr, [] { useCallRecord(copysRecord); });
}

// The simulator's process number, as it passed it on: a positive number, or 0.
pid_t simulatorNamed(const char* text) {
    char* end = nullptr;
    errno = 0;
    const long long n = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || n <= 0 || pid_t(n) != n) return 0;
    return pid_t(n);
}

// A play whose simulator is gone has no one to report to: it ends its whole group, what the
// plugin started included, whatever the plugin is doing. The play is the simulator's child
// until then; once the simulator is gone its parent is another process (the system's first,
// or a subreaper above the simulator), whatever number the simulator had.
void endWithTheSimulator(pid_t simulator) {
    if (::getppid() != simulator) std::_Exit(1);
    std::thread([simulator] {
        for (;;) {
            ::poll(nullptr, 0, kSimulatorWatchMs);
            if (::getppid() != simulator) {
                ::kill(0, SIGKILL);
                std::_Exit(1);
            }
        }
    }).detach();
}

// Reads `size` bytes of standard input, however long it takes: a signal caught by a handler
// of the plugin does not end the wait.
bool readInput(void* into, std::size_t size) {
    char* at = static_cast<char*>(into);
    while (size > 0) {
        const ssize_t got = ::read(0, at, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        at += got;
        size -= std::size_t(got);
    }
    return true;
}
#else
bool isThePlay() { return true; }

bool readInput(void* into, std::size_t size) { return std::fread(into, 1, size, stdin) == size; }
#endif

// Ends the play process at once: no destructor, no buffered stream, nothing the plugin may
// hold a lock on. A copy of the play that the plugin forked leaves the record alone.
[[noreturn]] void endNow(PlayEnding why, int status) {
    if (why != PlayEnding::Playing && isThePlay()) {
        channel->record().ending.store(std::uint8_t(why), std::memory_order_release);
    }
    std::_Exit(status);
}

// The plugin sent more than the simulator takes: the play ends as its failure, saying what
// it sent and the limit.
[[noreturn]] void endFlooded(const std::string& what) {
    CallRecord& record = channel->record();
    if (isThePlay()) {
        const std::size_t n = std::min(what.size(), sizeof record.thrown - 1);
        what.copy(record.thrown, n);
        record.thrown[n] = '\0';
    }
    endNow(PlayEnding::Flooded, 1);
}

std::string figure(std::size_t n) { return std::to_string(n); }

// Sends the message `build` makes.
template <class Build>
void send(Build&& build) {
    std::string message;
    try {
        message = build();
    } catch (const MessageTooLarge& e) {
        endFlooded("sent a message of " + figure(e.bytes) + " bytes or more, more than the " +
                   figure(kMostMessageBytes) + " one message may hold");
    }
    if (!channel->send(message)) endNow(PlayEnding::ChannelLost, 1);
}

// An exception out of the plugin, already noted in the call record.
void endOnThrow() { endNow(PlayEnding::Threw, 0); }

#ifndef _WIN32
// exit() called by the plugin: the play ends at once with the status asked for, before the
// destructors of a process in the middle of a play run.
void endOnExit(int status, void*) { std::_Exit(status); }
#else
// STATUS_FATAL_APP_EXIT: how the play ends when the plugin calls abort().
constexpr UINT kFatalAppExit = 0x40000015;

// A fault of the plugin ends the play at once with the exception's code: no dialog, no
// debugger started, no crash dump written over the console.
LONG WINAPI endOnException(EXCEPTION_POINTERS* exception) {
    TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_CONTINUE_SEARCH;
}

extern "C" void endOnAbort(int) { TerminateProcess(GetCurrentProcess(), kFatalAppExit); }

// The console's Ctrl-C and Ctrl-Break are the simulator's to act on: it ends the play.
BOOL WINAPI leaveStopsToSimulator(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

// Stack kept for the handler below once the plugin's calls have used up the rest.
constexpr ULONG kStackForOverflow = 64 * 1024;

// A stack overflow leaves the thread too little stack for the unhandled-exception filter:
// this handler, called first and on the stack kept for it, ends the play with the code.
LONG WINAPI endOnStackOverflow(EXCEPTION_POINTERS* exception) {
    if (exception->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW) {
        TerminateProcess(GetCurrentProcess(), EXCEPTION_STACK_OVERFLOW);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

void endFaultsQuietly() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    ULONG stackForOverflow = kStackForOverflow;
    SetThreadStackGuarantee(&stackForOverflow);
    AddVectoredExceptionHandler(1, endOnStackOverflow);
    SetUnhandledExceptionFilter(endOnException);
    // The C runtime's abort() raises SIGABRT before it writes or reports anything (msvcrt
    // has no _set_abort_behavior).
    std::signal(SIGABRT, endOnAbort);
    SetConsoleCtrlHandler(leaveStopsToSimulator, TRUE);
}
#endif

// Everything the play records, sent to the simulator as it happens.
class SentToSimulator : public FrameSink {
public:
    explicit SentToSimulator(const PlayRequest& request) : request_(request) {}

    void beginRun(const RunInfo& info) override {
        send([&] { return runBeginMessage(info); });
    }
    void log(double t, const std::string& line) override {
        if (line.size() > kMostLineBytes) {
            endFlooded("logged a console line of " + figure(line.size()) + " bytes, more than the " +
                       figure(kMostLineBytes) + " one line may hold");
        }
        send([&] { return logMessage(t, channel->record().frame, line); });
    }
    void hook(double t, std::string_view eventName, const HookValue& value) override {
        if (request_.hooksAndFrames) send([&] { return hookMessage(t, channel->record().frame, eventName, value); });
    }
    void frame(int n, double t, const host::Canvas& canvas) override {
        if (!request_.hooksAndFrames) return;
        if (canvas.ops.size() > kMostCanvasCalls) {
            endFlooded("drew " + figure(canvas.ops.size()) + " canvas calls in one frame, more than the " +
                       figure(kMostCanvasCalls) + " one frame may hold");
        }
        if (!request_.scenes) {
            send([&] { return frameMessage(n, t, canvas, nullptr); });
            return;
        }
        const Scene scene = sceneFromWorld(host::world());
        send([&] { return frameMessage(n, t, canvas, &scene); });
    }
    void endRun() override {
        send([] { return runEndMessage(); });
    }

private:
    const PlayRequest& request_;
};

// The progress of a long scenario, sent at each whole second of match time: the simulator's
// line shows no more.
class ProgressSent : public Progress {
public:
    void begin(const std::string& scenario, double duration) override {
        next_ = 0.0;
        send([&] { return progressBeginMessage(scenario, duration); });
    }
    void update(double t) override {
        if (t < next_) return;
        next_ = std::floor(t) + 1.0;
        send([&] { return progressAtMessage(t); });
    }
    void end() override {
        send([] { return progressEndMessage(); });
    }

private:
    double next_ = 0.0;
};

// The request on standard input: its length, then its body. False when it cannot be read.
bool readRequest(PlayRequest& request) {
    std::int64_t length = 0;
    if (!readInput(&length, sizeof length) || length < 0 || std::uint64_t(length) > SIZE_MAX / 2) return false;
    std::string body(std::size_t(length), '\0');
    if (length > 0 && !readInput(body.data(), body.size())) return false;
    return decodeRequest(body, request);
}

// Whether the simulator lets the play go on once it knows the hooks.
bool letPlay() {
    char go = 0;
    return readInput(&go, 1) && go == kLetPlay;
}

PlayReport play(const std::vector<Scenario>& scenarios, const PlayRequest& request) {
    SentToSimulator sent(request);
    ProgressSent progress;
    for (std::size_t i = 0; i < scenarios.size(); ++i) {
        noteScenario(int(i));
        runScenario(scenarios[i], request.plugin, sent, request.progress ? &progress : nullptr);
    }
    return {};
}

// The plugin loaded once to learn its hooks, which the simulator checks the scenarios
// against; then, if it lets the play go on, every scenario in turn.
PlayReport learnAndPlay(const PlayRequest& request) {
    std::vector<Scenario> scenarios;
    try {
        for (const ScenarioFile& file : request.scenarios) scenarios.push_back(parseScenario(file));
    } catch (const ScenarioError& e) {
        return {2, {e.what()}};
    }
    if (scenarios.empty()) return {1, {"the play was asked for no scenario"}};
    try {
        SentToSimulator lines(request);
        const std::vector<std::string> hooks = pluginHooks(scenarios.front(), request.plugin, &lines);
        send([&] { return hooksMessage(hooks); });
        if (!letPlay()) endNow(PlayEnding::Reported, 0);
        return play(scenarios, request);
    } catch (const PluginLoadError& e) {
        return {3, {e.what()}};
    } catch (const std::bad_alloc&) {
        // Once the plugin runs, the play holds little beyond one frame: memory that runs out
        // is the plugin's.
        if (channel->record().lastEntry != PluginEntry::None) endNow(PlayEnding::OutOfMemory, 1);
        return {1, {"out of memory while preparing the play"}};
    }
}

}  // namespace

bool PlayChannel::send(const std::string& bytes) {
    if (!isThePlay()) return true;
    CallRecord& r = record();
    const std::int64_t since = steadyNanos();
    r.sendingSinceNanos.store(since, std::memory_order_release);
    const bool sent = write(bytes);
    r.sendWaitNanos.fetch_add(steadyNanos() - since, std::memory_order_relaxed);
    r.sendingSinceNanos.store(0, std::memory_order_release);
    return sent;
}

int playProcessMain(int argc, char** argv) {
#ifndef _WIN32
    // The mode, the channel, the record and the simulator's process number.
    const pid_t simulator = argc == 5 ? simulatorNamed(argv[4]) : 0;
    std::unique_ptr<PlayChannel> opened = simulator > 0 ? PlayChannel::open(argv[2], argv[3]) : nullptr;
#else
    std::unique_ptr<PlayChannel> opened = argc == 4 ? PlayChannel::open(argv[2], argv[3]) : nullptr;
#endif
    if (!opened) {
        std::fprintf(stderr, "veltrane-sim: %s is the simulator's own way of starting a play\n", kPlayModeArgument);
        return 1;
    }
    channel = opened.get();
    // What the plugin prints goes out as it prints it: nothing waits in a buffer that the
    // play would have to flush at its end.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
#ifdef _WIN32
    // The request is read as bytes.
    _setmode(_fileno(stdin), _O_BINARY);
    endFaultsQuietly();
#else
    knowThePlay();
    endWithTheSimulator(simulator);
    // A reader of the simulator's standard error that has gone is the simulator's to find:
    // what the plugin prints there fails, and does not end the play.
    std::signal(SIGPIPE, SIG_IGN);
    // A crash is reported, not dumped.
    const struct rlimit noCore {0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::on_exit(endOnExit, nullptr);
#endif
    keepMemoryAside(kMemoryAside);
    useCallRecord(channel->record());
    onPluginThrow(endOnThrow);

    PlayReport report;
    try {
        PlayRequest request;
        report = readRequest(request) ? learnAndPlay(request)
                                      : PlayReport{1, {"the play could not read what it was asked to play"}};
    } catch (const std::bad_alloc&) {
        report = {1, {"out of memory while preparing the play"}};
    }
    send([&] { return reportMessage(report); });
    endNow(PlayEnding::Reported, 0);
}

}  // namespace sim
