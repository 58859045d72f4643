// Waits at the terminal and the job-control signals of the dialog.
#include "platform/posix/user_interface/terminal_wait.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/posix/processes/run_signals.h"

namespace platform {
namespace posix {
namespace {

const int kJobSignals[] = {SIGTSTP, SIGCONT, SIGWINCH};
const unsigned kJobBits[] = {JobSignals::kStop, JobSignals::kContinue, JobSignals::kResize};
const int kJobSignalCount = 3;

// One flag per signal, so that a handler never does a read-modify-write
// that the loop could race with.
volatile sig_atomic_t gNoted[kJobSignalCount] = {0, 0, 0};
int gPipe[2] = {-1, -1};
struct sigaction gPrevious[kJobSignalCount];
bool gInstalled[kJobSignalCount] = {false, false, false};
bool gActive = false;

void OnJobSignal(int number) {
    int saved = errno;
    for (int i = 0; i < kJobSignalCount; ++i)
        if (kJobSignals[i] == number) gNoted[i] = 1;
    if (gPipe[1] >= 0) {
        char byte = 1;
        // Non-blocking: once one byte waits, a full pipe changes nothing.
        ssize_t ignored = write(gPipe[1], &byte, 1);
        (void)ignored;
    }
    errno = saved;
}

void DrainPipe() {
    if (gPipe[0] < 0) return;
    char bytes[64];
    while (read(gPipe[0], bytes, sizeof bytes) > 0) {
    }
}

}  // namespace

TerminalWait WaitForTerminal(int fd, int timeoutMs, int wakeFd) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        if (EndRequested()) return TerminalWait::End;
        int wait = -1;
        if (timeoutMs >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        // A negative descriptor is left out by poll.
        struct pollfd fds[3] = {{fd, POLLIN, 0}, {EndSignalFd(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
        int n = poll(fds, 3, wait);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return TerminalWait::Input;  // the read that follows reports the fault
        }
        if (EndRequested()) return TerminalWait::End;
        if (fds[2].revents != 0) return TerminalWait::JobSignal;
        if (fds[0].revents != 0) return TerminalWait::Input;
        if (n == 0) return TerminalWait::Timeout;
    }
}

JobSignals::JobSignals() {
    if (gActive) return;
    if (gPipe[0] < 0 && pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) gPipe[0] = gPipe[1] = -1;
    DrainPipe();
    for (int i = 0; i < kJobSignalCount; ++i) gNoted[i] = 0;

    struct sigaction action = {};
    action.sa_handler = OnJobSignal;
    sigemptyset(&action.sa_mask);
    // Restarted: the dialog learns of the signal through the pipe, and the
    // line editor's own writes and terminal calls are left undisturbed.
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kJobSignalCount; ++i) {
        gInstalled[i] = false;
        if (sigaction(kJobSignals[i], nullptr, &gPrevious[i]) != 0) continue;
        // Ctrl-Z was meant to do nothing to this process (a shell without
        // job control, nohup-like starters).
        if (kJobSignals[i] == SIGTSTP && gPrevious[i].sa_handler == SIG_IGN) continue;
        gInstalled[i] = sigaction(kJobSignals[i], &action, nullptr) == 0;
    }
    gActive = installed_ = true;
}

JobSignals::~JobSignals() {
    if (!installed_) return;
    for (int i = 0; i < kJobSignalCount; ++i)
        if (gInstalled[i]) sigaction(kJobSignals[i], &gPrevious[i], nullptr);
    gActive = false;
    // A stop that came after the last key is not lost: it goes to whatever
    // the process had before, now that the terminal is the user's again.
    bool stopPending = (Take() & kStop) != 0;
    if (stopPending) raise(SIGTSTP);
}

int JobSignals::Fd() const { return installed_ ? gPipe[0] : -1; }

unsigned JobSignals::Take() {
    // The pipe first: a signal noted after this still finds its byte there.
    DrainPipe();
    unsigned taken = 0;
    for (int i = 0; i < kJobSignalCount; ++i) {
        if (gNoted[i] != 0) {
            gNoted[i] = 0;
            taken |= kJobBits[i];
        }
    }
    return taken;
}

void JobSignals::StopNow() {
    // SIGTSTP's default action, for this process only: a stop signal sent
    // to the process group would stop (or, from a handler, kill) others.
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    struct sigaction ours = {};
    sigaction(SIGTSTP, &standard, &ours);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigset_t before;
    sigprocmask(SIG_UNBLOCK, &stop, &before);
    raise(SIGTSTP);  // stopped here until SIGCONT
    sigprocmask(SIG_SETMASK, &before, nullptr);
    sigaction(SIGTSTP, &ours, nullptr);
}

}  // namespace posix
}  // namespace platform
