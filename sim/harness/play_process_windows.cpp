// The play process on Windows: CreateProcess of the program itself, suspended until it is in
// a job object of its own (so that everything it starts ends with it), an anonymous pipe for
// what it sends, another for the request on its standard input, and the call record in a
// section of the paging file that both map. The play inherits exactly those handles and the
// simulator's standard error, which stands for its standard output and error.
#include "play_process.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <cwchar>
#include <new>
#include <vector>

#include <windows.h>

#include "play_messages.h"
#include "sim/output/stop_signals.h"

namespace sim {

namespace {

// The pipe holds this much, so that a play that sends a large frame seldom waits for the
// simulator.
constexpr DWORD kPipeBytes = 1 << 20;
constexpr DWORD kReadBytes = 1 << 18;
// Anonymous pipes cannot be waited on: the watcher looks at the pipe this often while it waits.
constexpr DWORD kLookIntervalMs = 2;
// The exit code of a play that the simulator ended.
constexpr UINT kEndedBySimulator = 1;
// STATUS_FATAL_APP_EXIT.
constexpr std::uint32_t kFatalAppExit = 0x40000015;

std::string reason(const char* what, DWORD error) {
    char* text = nullptr;
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), reinterpret_cast<char*>(&text), 0,
                       nullptr);
    std::string said = length > 0 && text ? std::string(text, length) : "";
    if (text) LocalFree(text);
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == '.' || said.back() == ' ')) {
        said.pop_back();
    }
    return std::string(what) + ": " + (said.empty() ? "system error" : said) + " (error " + std::to_string(error) + ")";
}

// A handle closed when it goes.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~Handle() { reset(); }
    Handle(Handle&& other) noexcept : h_(other.h_) { other.h_ = nullptr; }
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            h_ = other.h_;
            other.h_ = nullptr;
        }
        return *this;
    }
    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }
    void reset() {
        if (h_) CloseHandle(h_);
        h_ = nullptr;
    }

private:
    HANDLE h_ = nullptr;
};

// A copy of `h` that a child process may inherit; the original is left as it was.
Handle inheritableCopy(HANDLE h) {
    HANDLE copy = nullptr;
    if (!h || h == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
        return Handle();
    }
    return Handle(copy);
}

// The play's standard output and error: this process's standard error, or the null device
// when it has none.
Handle playOutput() {
    if (Handle err = inheritableCopy(GetStdHandle(STD_ERROR_HANDLE))) return err;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return Handle(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                              nullptr));
}

// One argument of a command line, quoted so that the C runtime's parser (and
// CommandLineToArgvW) gives it back as it was.
void appendQuoted(std::wstring& line, const std::wstring& argument) {
    if (!line.empty()) line += L' ';
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    for (auto it = argument.begin();; ++it) {
        std::size_t backslashes = 0;
        while (it != argument.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == argument.end()) {
            // Doubled, so that the closing quote stays a quote.
            line.append(backslashes * 2, L'\\');
            break;
        }
        if (*it == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        line += *it;
    }
    line += L'"';
}

std::wstring handleNumber(HANDLE h) {
    return std::to_wstring(static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(h)));
}

bool writeAll(HANDLE h, const char* data, std::size_t size) {
    while (size > 0) {
        DWORD wrote = 0;
        const DWORD chunk = size > (1u << 30) ? (1u << 30) : DWORD(size);
        if (!WriteFile(h, data, chunk, &wrote, nullptr)) return false;
        data += wrote;
        size -= wrote;
    }
    return true;
}

CallRecord* mapRecord(HANDLE section) {
    return static_cast<CallRecord*>(MapViewOfFile(section, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(CallRecord)));
}

// A job that ends every process in it when the last handle to it closes, the simulator's
// included: a simulator that is killed outright takes its play down with it.
Handle playJob() {
    Handle job(CreateJobObjectW(nullptr, nullptr));
    if (!job) return job;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return job;
}

PlayState endedWith(DWORD code) {
    PlayState state;
    state.what = PlayState::What::Ended;
    state.exitStatus = int(code);
    return state;
}

class WindowsPlayProcess final : public PlayProcess {
public:
    WindowsPlayProcess(Handle process, Handle job, Handle requests, Handle messages, Handle section, CallRecord* record)
        : process_(std::move(process)),
          job_(std::move(job)),
          requests_(std::move(requests)),
          messages_(std::move(messages)),
          section_(std::move(section)),
          record_(record) {}

    ~WindowsPlayProcess() override {
        if (!reaped_) end();
        record_->~CallRecord();
        UnmapViewOfFile(record_);
    }

    CallRecord& record() override { return *record_; }

    void letPlay() override {
        const char go = kLetPlay;
        if (requests_) writeAll(requests_.get(), &go, 1);
        requests_.reset();
    }

    Read read(std::string& into, int waitMs) override {
        const std::int64_t until = steadyNanos() + std::int64_t(waitMs) * 1'000'000;
        for (;;) {
            if (!messages_) {
                Sleep(DWORD(waitMs));
                return Read::Closed;
            }
            DWORD available = 0;
            if (!PeekNamedPipe(messages_.get(), nullptr, 0, nullptr, &available, nullptr)) {
                // Every holder of the sending end is gone (ERROR_BROKEN_PIPE), and what they
                // sent has been read.
                messages_.reset();
                return Read::Closed;
            }
            if (available > 0) {
                const std::size_t had = into.size();
                const DWORD wanted = available < kReadBytes ? available : kReadBytes;
                into.resize(had + wanted);
                DWORD got = 0;
                const BOOL ok = ReadFile(messages_.get(), into.data() + had, wanted, &got, nullptr);
                into.resize(had + (ok ? got : 0));
                if (ok && got > 0) return Read::Data;
                messages_.reset();
                return Read::Closed;
            }
            if (stopSignal() || steadyNanos() >= until) return Read::Quiet;
            Sleep(kLookIntervalMs);
        }
    }

    PlayState state() override {
        if (reaped_) return final_;
        if (WaitForSingleObject(process_.get(), 0) != WAIT_OBJECT_0) return {};
        DWORD code = 0;
        GetExitCodeProcess(process_.get(), &code);
        return endedWith(code);
    }

    PlayState end() override {
        if (reaped_) return final_;
        if (job_) TerminateJobObject(job_.get(), kEndedBySimulator);
        TerminateProcess(process_.get(), kEndedBySimulator);
        WaitForSingleObject(process_.get(), INFINITE);
        DWORD code = kEndedBySimulator;
        GetExitCodeProcess(process_.get(), &code);
        reaped_ = true;
        final_ = endedWith(code);
        return final_;
    }

private:
    Handle process_;
    Handle job_;
    Handle requests_;
    Handle messages_;
    Handle section_;
    CallRecord* record_;
    bool reaped_ = false;
    PlayState final_;
};

// The attribute list that limits what a process inherits to `handles`.
class InheritedHandles {
public:
    explicit InheritedHandles(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
            list_ = nullptr;
            return;
        }
        if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                       handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
            DeleteProcThreadAttributeList(list_);
            list_ = nullptr;
        }
    }
    ~InheritedHandles() {
        if (list_) DeleteProcThreadAttributeList(list_);
    }
    InheritedHandles(const InheritedHandles&) = delete;
    InheritedHandles& operator=(const InheritedHandles&) = delete;

    LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

private:
    std::vector<HANDLE> handles_;
    std::vector<unsigned char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

std::string describeEnd(const PlayState& state) {
    const auto code = static_cast<std::uint32_t>(state.exitStatus);
    struct Named {
        std::uint32_t code;
        const char* what;
    };
    // The exceptions a plugin's fault ends its process with, once the play's filter has
    // ended it with the exception's code.
    static const Named kCrashes[] = {
        {0xC0000005, "access violation"},
        {0xC0000006, "in-page error"},
        {0xC000001D, "illegal instruction"},
        {0xC0000025, "noncontinuable exception"},
        {0xC000008C, "array bounds exceeded"},
        {0xC000008D, "floating-point denormal operand"},
        {0xC000008E, "floating-point division by zero"},
        {0xC000008F, "floating-point inexact result"},
        {0xC0000090, "floating-point invalid operation"},
        {0xC0000091, "floating-point overflow"},
        {0xC0000092, "floating-point stack check"},
        {0xC0000093, "floating-point underflow"},
        {0xC0000094, "integer division by zero"},
        {0xC0000095, "integer overflow"},
        {0xC0000096, "privileged instruction"},
        {0xC00000FD, "stack overflow"},
        {0xC0000374, "heap corruption"},
        {0xC0000409, "stack buffer overrun or fast fail"},
        {0xC0000417, "invalid parameter passed to the C runtime"},
        {0x80000002, "data type misalignment"},
        {0x80000003, "breakpoint"},
        {0x80000004, "single step"},
    };
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", unsigned(code));
    for (const Named& n : kCrashes) {
        if (n.code == code) return std::string("crashed: ") + n.what + " (" + hex + ")";
    }
    // The play ends itself with the system's code for a fatal application exit when the
    // plugin calls abort() (the C runtime's own end for it, exit code 3, reads as _exit(3)).
    if (code == kFatalAppExit) return std::string("aborted (abort(), ") + hex + ")";
    if ((code & 0xF0000000u) == 0xC0000000u) return std::string("crashed: exception ") + hex;
    return "ended the process with exit status " + std::to_string(code);
}

std::unique_ptr<PlayProcess> PlayProcess::start(const std::filesystem::path& program, const std::string& request,
                                                std::string& problem) {
    // Every handle is made uninheritable; the play's ends become inheritable copies, passed on
    // by name and closed here once the play has them.
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, nullptr, kPipeBytes)) {
        problem = reason("cannot start the play", GetLastError());
        return nullptr;
    }
    Handle messagesIn(readEnd), messagesOutHere(writeEnd);
    if (!CreatePipe(&readEnd, &writeEnd, nullptr, 0)) {
        problem = reason("cannot start the play", GetLastError());
        return nullptr;
    }
    Handle requestInHere(readEnd), requestOut(writeEnd);
    Handle section(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(CallRecord), nullptr));
    Handle messagesOut = inheritableCopy(messagesOutHere.get());
    Handle requestIn = inheritableCopy(requestInHere.get());
    Handle recordForPlay = inheritableCopy(section.get());
    Handle output = playOutput();
    messagesOutHere.reset();
    requestInHere.reset();
    CallRecord* record = nullptr;
    if (!section || !messagesOut || !requestIn || !recordForPlay || !output || !(record = mapRecord(section.get()))) {
        problem = reason("cannot start the play", GetLastError());
        return nullptr;
    }
    new (record) CallRecord;
    auto unmap = [record] {
        record->~CallRecord();
        UnmapViewOfFile(record);
    };

    std::wstring commandLine;
    appendQuoted(commandLine, program.wstring());
    appendQuoted(commandLine, std::wstring(kPlayModeArgument, kPlayModeArgument + std::strlen(kPlayModeArgument)));
    appendQuoted(commandLine, handleNumber(messagesOut.get()));
    appendQuoted(commandLine, handleNumber(recordForPlay.get()));

    InheritedHandles inherited({messagesOut.get(), recordForPlay.get(), requestIn.get(), output.get()});
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = requestIn.get();
    startup.StartupInfo.hStdOutput = output.get();
    startup.StartupInfo.hStdError = output.get();
    startup.lpAttributeList = inherited.list();
    // Suspended until it is in its job; a process group of its own, so that the console's
    // Ctrl-C reaches the simulator only, which ends the play itself.
    DWORD flags = CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP;
    if (inherited.list()) flags |= EXTENDED_STARTUPINFO_PRESENT;
    PROCESS_INFORMATION started{};
    const std::wstring path = program.wstring();
    std::wstring mutableLine = commandLine;
    bool created = CreateProcessW(path.c_str(), mutableLine.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                                  &startup.StartupInfo, &started);
    if (!created && (flags & EXTENDED_STARTUPINFO_PRESENT) && GetLastError() == ERROR_INVALID_PARAMETER) {
        // A system that takes no list of handles (or not a console's among them): the play
        // inherits every inheritable handle, ours above and whatever else this process has
        // made inheritable.
        mutableLine = commandLine;
        startup.StartupInfo.cb = sizeof startup.StartupInfo;
        created = CreateProcessW(path.c_str(), mutableLine.data(), nullptr, nullptr, TRUE,
                                 flags & ~DWORD(EXTENDED_STARTUPINFO_PRESENT), nullptr, nullptr, &startup.StartupInfo,
                                 &started);
    }
    if (!created) {
        problem = reason("cannot start the play", GetLastError());
        unmap();
        return nullptr;
    }
    Handle process(started.hProcess), thread(started.hThread);
    // A simulator that already runs in a job which allows none inside it plays without one:
    // the play is still ended, but what the plugin starts may outlive it.
    Handle job = playJob();
    if (job && !AssignProcessToJobObject(job.get(), process.get())) job.reset();
    ResumeThread(thread.get());
    messagesOut.reset();
    requestIn.reset();
    recordForPlay.reset();
    output.reset();
    // A play that ends before it has read its request is seen by the watcher: its end says why.
    writeAll(requestOut.get(), request.data(), request.size());
    return std::make_unique<WindowsPlayProcess>(std::move(process), std::move(job), std::move(requestOut),
                                                std::move(messagesIn), std::move(section), record);
}

// ---------------------------------------------------------------------------------------

namespace {

class WindowsPlayChannel final : public PlayChannel {
public:
    WindowsPlayChannel(HANDLE channel, CallRecord* record) : channel_(channel), record_(record) {}

    CallRecord& record() override { return *record_; }

    bool write(const std::string& bytes) override { return writeAll(channel_, bytes.data(), bytes.size()); }

private:
    HANDLE channel_;
    CallRecord* record_;
};

bool handleFrom(const char* text, HANDLE& h) {
    char* end = nullptr;
    const unsigned long long n = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0' || text[0] == '-' || n == 0) return false;
    h = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(n));
    DWORD flags = 0;
    return GetHandleInformation(h, &flags) != 0;
}

}  // namespace

std::unique_ptr<PlayChannel> PlayChannel::open(const char* channel, const char* record) {
    HANDLE channelHandle = nullptr, section = nullptr;
    if (!handleFrom(channel, channelHandle) || !handleFrom(record, section) ||
        GetFileType(channelHandle) != FILE_TYPE_PIPE) {
        return nullptr;
    }
    CallRecord* mapped = mapRecord(section);
    MEMORY_BASIC_INFORMATION region{};
    if (mapped && (VirtualQuery(mapped, &region, sizeof region) == 0 || region.RegionSize < sizeof(CallRecord))) {
        UnmapViewOfFile(mapped);
        mapped = nullptr;
    }
    CloseHandle(section);  // the view stays
    if (!mapped) return nullptr;
    // Nothing the plugin starts inherits the channel.
    SetHandleInformation(channelHandle, HANDLE_FLAG_INHERIT, 0);
    return std::make_unique<WindowsPlayChannel>(channelHandle, mapped);
}

}  // namespace sim
