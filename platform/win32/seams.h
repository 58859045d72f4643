// Test seams of the Win32 back end: the one place where tests reach past
// the real API. Each seam is inert until a test sets it. Tests link
// seams.cpp (target property LOADER_TEST_SEAMS); loader.exe links
// no_seams.cpp, which has no way to set one.
#pragma once

namespace platform {
namespace win32 {
namespace seams {

// The two ways WinExec starts a program: CreateProcess, and, when Windows
// answers that the program needs administrator rights, the shell's "runas".
enum class Start { Direct, Elevated };

// The next start of that kind fails with this Win32 error code, without
// reaching Windows. Wine never asks for elevation, so this is how a test
// meets ERROR_ELEVATION_REQUIRED and the user's refusal.
void FailNextStart(Start start, unsigned long error);

// Starts of that kind tried since the last Reset, failed ones included.
int StartsTried(Start start);

void Reset();

// The period a window timer gets for the one asked for. In a test program
// whose environment sets LOADER_TEST_TIMER_DIVISOR=N (a loader built with
// the seams, run by a scenario), every period is divided by N (at least
// 1 ms), so that a wait of an hour runs in seconds; otherwise as asked.
unsigned int TimerPeriod(unsigned int milliseconds);

// The time after which the progress of an extraction is shown: in a test
// program whose environment sets LOADER_TEST_PROGRESS_AFTER_MS, that many
// milliseconds; otherwise as shipped.
unsigned int ProgressDelay(unsigned int milliseconds);

// A slow disk, where LOADER_TEST_PROGRESS_HOLD=N is set in a test program:
// true for the Nth update of the progress window, at which the copy
// stands still until the window is cancelled or closed. Always false
// otherwise.
bool HoldsProgressAt(int update);

// For the back end, before each start: counts it, and answers the error
// to fail it with, or 0 to go ahead.
unsigned long StartFault(Start start);

}  // namespace seams
}  // namespace win32
}  // namespace platform
