// Ending signals through a self-pipe.
#include "platform/posix/processes/run_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace posix {
namespace {

// Every signal whose default action ends the process, when it comes from
// outside: the user's keys (SIGINT, SIGQUIT), the end of the session
// (SIGHUP), a request to end (SIGTERM), and those nobody means for the
// loader (the user signals, the timers it never sets, SIGIO, SIGPWR,
// SIGSTKFLT, the real-time signals). Not here: the signals that report a
// fault of the process itself (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT,
// SIGSYS, SIGTRAP), whose state nothing may trust, so no clean-up runs
// through the message loop after them; SIGPIPE and SIGXFSZ, which the
// loader ignores (a write then fails with EPIPE or EFBIG and is reported
// as such); SIGKILL and SIGSTOP, which nobody can catch.
const int kFixedEndSignals[] = {SIGINT,    SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,  SIGALRM,
                                SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGPWR,  SIGSTKFLT};

// Calls f for each ending signal.
template <typename F>
void ForEachEndSignal(F f) {
    for (int number : kFixedEndSignals) f(number);
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) f(number);
}

volatile sig_atomic_t gEndSignal = 0;
volatile sig_atomic_t gEndAsked = 0;  // RequestEnd
bool gPipeSignalWasIgnored = false;
bool gFileSizeSignalWasIgnored = false;
int gPipe[2] = {-1, -1};

bool gChildSignalInstalled = false;
bool gChildSignalWasIgnored = false;
int gChildPipe[2] = {-1, -1};

// Makes a self-pipe readable for whoever waits on it; errno is kept.
// Async-signal-safe.
void Wake(int writeEnd) {
    int saved = errno;
    if (writeEnd >= 0) {
        char byte = 1;
        // Non-blocking: once one byte waits, a full pipe changes nothing.
        ssize_t ignored = write(writeEnd, &byte, 1);
        (void)ignored;
    }
    errno = saved;
}

void OnEndSignal(int number) {
    if (gEndSignal == 0) gEndSignal = number;
    Wake(gPipe[1]);
}

void OnChildSignal(int) { Wake(gChildPipe[1]); }

}  // namespace

void InstallEndSignals() {
    if (gPipe[0] < 0 && pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) gPipe[0] = gPipe[1] = -1;

    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction oldPipe = {};
    sigaction(SIGPIPE, &ignore, &oldPipe);
    gPipeSignalWasIgnored = oldPipe.sa_handler == SIG_IGN;
    // A write past the file-size limit fails (EFBIG) and is reported,
    // rather than kill the loader with its work directory left.
    struct sigaction oldFileSize = {};
    sigaction(SIGXFSZ, &ignore, &oldFileSize);
    gFileSizeSignalWasIgnored = oldFileSize.sa_handler == SIG_IGN;

    struct sigaction action = {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    ForEachEndSignal([&](int number) { sigaddset(&action.sa_mask, number); });
    action.sa_flags = 0;  // no SA_RESTART: blocking reads return EINTR
    ForEachEndSignal([&](int number) {
        struct sigaction old = {};
        if (sigaction(number, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
        sigaction(number, &action, nullptr);
    });
}

bool EndRequested() { return gEndSignal != 0 || gEndAsked != 0; }

int StatusOfEndedRun(int status, bool install) {
    if (int signal = EndSignalNumber()) return 128 + signal;
    const int kCancelledStatus = 4;
    if (install && EndRequested()) return kCancelledStatus;
    return status;
}

void RequestEnd() {
    gEndAsked = 1;
    Wake(gPipe[1]);
}

int EndSignalNumber() { return gEndSignal; }

int EndSignalFd() { return gPipe[0]; }

void InstallChildSignal() {
    // Installed again when something else has set another disposition
    // since (SIG_IGN would have the kernel reap every child unasked).
    struct sigaction current = {};
    if (gChildSignalInstalled && sigaction(SIGCHLD, nullptr, &current) == 0 &&
        current.sa_handler == OnChildSignal)
        return;
    if (gChildPipe[0] < 0 && pipe2(gChildPipe, O_CLOEXEC | O_NONBLOCK) != 0) gChildPipe[0] = gChildPipe[1] = -1;
    struct sigaction action = {};
    action.sa_handler = OnChildSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    struct sigaction old = {};
    if (sigaction(SIGCHLD, &action, &old) != 0) return;
    gChildSignalWasIgnored = old.sa_handler == SIG_IGN;
    gChildSignalInstalled = true;
}

int ChildSignalFd() { return gChildPipe[0]; }

void DrainChildSignal() {
    if (gChildPipe[0] < 0) return;
    char bytes[16];
    while (read(gChildPipe[0], bytes, sizeof bytes) > 0) {
    }
}

void ResetSignalsForChild() {
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int number = 1; number < NSIG; ++number) {
        if (number == SIGKILL || number == SIGSTOP) continue;
        // A signal the loader inherited as ignored stays so for its
        // children too (nohup reaches the setup program); SIGPIPE
        // and SIGXFSZ the loader ignores for itself only, and SIGCHLD it
        // handles.
        struct sigaction old = {};
        if (sigaction(number, nullptr, &old) != 0) continue;
        bool inherited = old.sa_handler == SIG_IGN;
        if (number == SIGPIPE) inherited = gPipeSignalWasIgnored;
        if (number == SIGXFSZ) inherited = gFileSizeSignalWasIgnored;
        if (number == SIGCHLD && gChildSignalInstalled) inherited = gChildSignalWasIgnored;
        if (inherited) {
            // Set again: it may be handled in the loader.
            struct sigaction ignore = {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            sigaction(number, &ignore, nullptr);
            continue;
        }
        sigaction(number, &standard, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

void ClearEndRequest() {
    gEndSignal = 0;
    gEndAsked = 0;
    if (gPipe[0] >= 0) {
        char bytes[16];
        while (read(gPipe[0], bytes, sizeof bytes) > 0) {
        }
    }
}

}  // namespace posix
}  // namespace platform
