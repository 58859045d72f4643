// The signals that end a command (SIGINT, SIGTERM, SIGHUP): caught while a
// command has something to clean up, and given back afterwards.
#pragma once

#include <signal.h>

namespace instset {

constexpr int kEndSignalCount = 3;
extern const int kEndSignals[kEndSignalCount];

// The actions the command found for the three.
struct EndSignalActions {
    struct sigaction action[kEndSignalCount];
};

// Catches the three with handler, keeping in *found the actions they had.
// One that was ignored when the command started (nohup) stays ignored.
void CatchEndSignals(void (*handler)(int), EndSignalActions* found);

// Gives the three back the actions CatchEndSignals found.
void RestoreEndSignals(const EndSignalActions& found);

// Holds the three off (blocked); *previous gets the mask before.
void BlockEndSignals(sigset_t* previous);

}  // namespace instset
