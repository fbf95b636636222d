#include "stop_signals.h"

#include <csignal>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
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
        {SIGSEGV, "SIGSEGV"}, {SIGABRT, "SIGABRT"}, {SIGFPE, "SIGFPE"},   {SIGILL, "SIGILL"},
        {SIGINT, "SIGINT"},   {SIGTERM, "SIGTERM"},
#ifndef _WIN32
        {SIGBUS, "SIGBUS"},   {SIGKILL, "SIGKILL"}, {SIGHUP, "SIGHUP"},   {SIGPIPE, "SIGPIPE"},
        {SIGTRAP, "SIGTRAP"}, {SIGSYS, "SIGSYS"},   {SIGQUIT, "SIGQUIT"}, {SIGALRM, "SIGALRM"},
        {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"}, {SIGXCPU, "SIGXCPU"}, {SIGXFSZ, "SIGXFSZ"},
        {SIGSTOP, "SIGSTOP"}, {SIGTSTP, "SIGTSTP"}, {SIGTTIN, "SIGTTIN"}, {SIGTTOU, "SIGTTOU"},
#endif
    };
    for (const Named& n : kNames) {
        if (n.number == signal) return n.name;
    }
    return "signal " + std::to_string(signal);
}

#ifdef _WIN32

namespace {

// The console's stops, as the POSIX signals they stand for: Ctrl-C and Ctrl-Break are a
// SIGINT, closing the console, logging off and shutting down a SIGTERM. The handler runs on
// a thread of its own that the system starts for it.
volatile LONG stopsHeld = 0;

int signalFor(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? SIGINT : SIGTERM; }

BOOL WINAPI noteConsoleStop(DWORD event) {
    const int signal = signalFor(event);
    if (!stopsHeld) {
        const std::string text = "veltrane-sim: stopped by " + signalName(signal) + "; nothing was written\n";
        DWORD wrote = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), DWORD(text.size()), &wrote, nullptr);
        TerminateProcess(GetCurrentProcess(), UINT(stoppedStatus(signal)));
    }
    if (receivedStop == 0) receivedStop = signal;
    // After a close, a log-off or a shut-down the system ends the process once the handler
    // returns (or after a few seconds): the handler waits for the program to remove what it
    // made and end on its own.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) Sleep(INFINITE);
    return TRUE;
}

}  // namespace

void holdStopSignals() { InterlockedExchange(&stopsHeld, 1); }

void catchStopSignals() { SetConsoleCtrlHandler(noteConsoleStop, TRUE); }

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

}  // namespace

void holdStopSignals() { stopsHeld = 1; }

void catchStopSignals() {
    struct sigaction action {};
    action.sa_handler = noteStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a wait in progress returns
    for (int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

#endif

}  // namespace sim
