// Catching and giving back the signals that end a command.
#include "tools/instset/end_signals.h"

#include <cstring>

namespace instset {

// Every function here runs over this one table, so catching, restoring and blocking cover the same
// signals, and the index into it also selects the saved action.
const int kEndSignals[kEndSignalCount] = {SIGINT, SIGTERM, SIGHUP};

void CatchEndSignals(void (*handler)(int), EndSignalActions* found) {
    struct sigaction action;
    // The zeroed flags leave SA_RESTART out, so a blocking system call that a signal interrupts
    // can fail with EINTR.
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kEndSignalCount; ++i) {
        // A null new action only queries.
        sigaction(kEndSignals[i], nullptr, &found->action[i]);
        if (found->action[i].sa_handler != SIG_IGN) sigaction(kEndSignals[i], &action, nullptr);
    }
}

void RestoreEndSignals(const EndSignalActions& found) {
    for (int i = 0; i < kEndSignalCount; ++i) sigaction(kEndSignals[i], &found.action[i], nullptr);
}

void BlockEndSignals(sigset_t* previous) {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kEndSignals) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, previous);
}

}  // namespace instset
