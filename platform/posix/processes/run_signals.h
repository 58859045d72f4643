// The signals that end a run: every signal whose default action ends the
// process and that comes from outside it (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, SIGUSR1, SIGUSR2, the timer signals, the real-time signals; the
// list is in run_signals.cpp), not those of a fault in the process itself
// (SIGSEGV and its kin), and not SIGKILL or SIGSTOP. Their handler
// only notes the signal and wakes whoever waits, through a pipe; the
// message loop then ends the run the way the monitor does (the main window
// is destroyed, so the extracted files are removed), and a modal loop that
// is open (the prompt, a message box) ends first, as Cancel.
//
// Handlers are installed without SA_RESTART, so a blocking read of the
// terminal returns EINTR and its loop can look at EndRequested().
#pragma once

namespace platform {
namespace posix {

// Installs the handlers. A signal that the process inherited as ignored
// (nohup) stays ignored. SIGPIPE is ignored, so a closed standard error
// cannot kill the loader before it has cleaned up; so is SIGXFSZ, so a
// write past the file-size limit fails and is reported.
void InstallEndSignals();

// True once an ending signal has arrived, or the program has asked for
// the end itself (RequestEnd).
bool EndRequested();

// The program's own request to end, noted as an ending signal is (the
// pipe becomes readable), without a signal number. Async-signal-safe.
void RequestEnd();

// The number of the signal that arrived first, 0 when none.
int EndSignalNumber();

// The package's exit status once WinMain has returned status: a run ended
// by a signal says so as shells do, 128 + its number; an installation
// (install) that the program itself asked to end (the user's Cancel in
// the progress window, RequestEnd) ends as a cancelled one does, 4;
// otherwise status.
int StatusOfEndedRun(int status, bool install);

// A descriptor that is readable once an ending signal has arrived (it
// stays readable), for poll() beside other descriptors; -1 before
// InstallEndSignals.
int EndSignalFd();

// SIGCHLD, for WinExec, which waits for the programs it started: the
// handler only makes a descriptor of its own readable (ChildSignalFd), and
// is installed with SA_RESTART and SA_NOCLDSTOP, so that blocking calls
// elsewhere carry on. Installed once. A SIGCHLD that the loader inherited
// as ignored is ignored again in the programs it starts.
void InstallChildSignal();

// Readable once a child has ended since the last DrainChildSignal; -1
// before InstallChildSignal.
int ChildSignalFd();
void DrainChildSignal();

// In a child between fork and exec: every signal back to its default
// disposition and unblocked, as a freshly started program expects
// (SIG_IGN would otherwise be inherited across exec).
void ResetSignalsForChild();

// Forgets an arrived signal (tests only; a run never takes one back).
void ClearEndRequest();

}  // namespace posix
}  // namespace platform
