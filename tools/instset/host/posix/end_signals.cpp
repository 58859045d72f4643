// The end signals on POSIX: SIGINT, SIGTERM and SIGHUP, caught by
// sigaction and held off by the signal mask.
#include "tools/instset/host/end_signals.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace instset {
namespace host {
namespace {

constexpr int kEndSignalCount = 3;
const int kEndSignals[kEndSignalCount] = {SIGINT, SIGTERM, SIGHUP};

struct sigaction gFound[kEndSignalCount];  // the actions the command found
sigset_t gMaskBefore;                      // the mask before the outermost block
int gBlockDepth = 0;

}  // namespace

void CatchEndSignals(void (*handler)(int)) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kEndSignalCount; ++i) {
        sigaction(kEndSignals[i], nullptr, &gFound[i]);
        if (gFound[i].sa_handler != SIG_IGN) sigaction(kEndSignals[i], &action, nullptr);
    }
}

void RestoreEndSignals() {
    for (int i = 0; i < kEndSignalCount; ++i) sigaction(kEndSignals[i], &gFound[i], nullptr);
}

void BlockEndSignals() {
    if (gBlockDepth++ > 0) return;
    sigset_t set;
    sigemptyset(&set);
    for (int s : kEndSignals) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &gMaskBefore);
}

void UnblockEndSignals() {
    if (gBlockDepth == 0 || --gBlockDepth > 0) return;
    sigprocmask(SIG_SETMASK, &gMaskBefore, nullptr);
}

void DieOfEndSignal(int signal) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    _exit(128 + signal);  // should the signal not end the process
}

std::string EndSignalName(int signal) { return strsignal(signal); }

void RemoveFileInHandler(const char* path) { unlink(path); }

void LetFileSizeLimitFailWrites() { signal(SIGXFSZ, SIG_IGN); }

}  // namespace host
}  // namespace instset
