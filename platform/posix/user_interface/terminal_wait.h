// Waiting for the user at the terminal, in the modal loops (the dialog's
// line, a message box): the wait ends on a key, on an ending signal, and,
// while the dialog edits its line, on the job-control signals it must
// answer itself: a stop (Ctrl-Z), a continue (fg) and a window resize.
//
// The job-control handlers only note the signal and make a pipe readable;
// the dialog acts on them in its own time, between keys, so no terminal or
// line-editor code runs inside a handler.
#pragma once

namespace platform {
namespace posix {

enum class TerminalWait {
    Input,      // fd is readable (or at its end, or in error)
    Timeout,
    End,        // an ending signal has arrived (EndRequested())
    JobSignal,  // wakeFd is readable
};

// Waits until fd is readable, an ending signal has arrived or wakeFd is
// readable (-1: none), for at most timeoutMs (-1: no limit). Other signals
// that interrupt the wait do not end it. An ending signal that has already
// arrived is answered at once.
TerminalWait WaitForTerminal(int fd, int timeoutMs, int wakeFd);

// While one lives, SIGTSTP, SIGCONT and SIGWINCH are noted for the dialog;
// the handlers it found are put back when it goes. A SIGTSTP that the
// process inherited as ignored stays ignored. One at a time.
class JobSignals {
public:
    static constexpr unsigned kStop = 1;
    static constexpr unsigned kContinue = 2;
    static constexpr unsigned kResize = 4;

    JobSignals();
    ~JobSignals();
    JobSignals(const JobSignals&) = delete;
    JobSignals& operator=(const JobSignals&) = delete;

    // Readable while noted signals wait to be taken.
    int Fd() const;

    // The signals noted since the last call (kStop | kContinue | kResize).
    unsigned Take();

    // Stops this process, and only this one, as SIGTSTP's default action
    // would; returns once it is continued (at once where the system
    // discards the stop, in an orphaned process group).
    void StopNow();

private:
    bool installed_ = false;
};

}  // namespace posix
}  // namespace platform
