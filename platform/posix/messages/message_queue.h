// The message queue of the POSIX layer, its timers and its clock: the
// pieces that GetMessage puts together. One thread, like the loader.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace platform {
namespace posix {

// Monotonic time in nanoseconds: the host's CLOCK_MONOTONIC, or the test
// clock while a test has set one.
int64_t ClockNow();

// A timer that is due at or before `now`: its window and identifier, and
// the timer is rescheduled one period on (missed periods are not made up,
// as on Windows). False when none is due.
bool TakeDueTimer(int64_t now, HWND filter, HWND* window, UINT* id);

// When the next timer falls due; false when no timer is set.
bool NextTimerDue(int64_t* when);

// Forgets every timer of a window (it is being destroyed).
void KillWindowTimers(HWND window);

// Forgets every posted message for a window (it is being destroyed).
void DropPostedMessages(HWND window);

// Every window class, window, posted message, timer and the quit flag
// forgotten (tests start from an empty layer).
void ResetMessageLayer();

}  // namespace posix
}  // namespace platform
