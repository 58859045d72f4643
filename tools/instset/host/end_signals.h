// What ends a command from outside: on POSIX the signals SIGINT, SIGTERM
// and SIGHUP; on Windows the console's control events Ctrl-C, Ctrl-Break
// and the closing of the console, handed on as SIGINT, SIGBREAK and
// SIGTERM. Caught while a command has something to clean up, and given
// back afterwards.
//
// A POSIX handler runs as a signal handler (async-signal-safe calls only);
// a Windows handler runs on a thread of its own that the system starts,
// while the main thread goes on. Either way nothing is handled while the
// main thread holds the events off: on Windows the handler's thread waits
// until they are let through again, so what the main thread does between
// BlockEndSignals and UnblockEndSignals is never raced by the handler.
#pragma once

#include <string>

namespace instset {
namespace host {

// Catches the end signals with handler, keeping what the command found.
// One that was ignored when the command started (nohup; on Windows Ctrl-C
// in a process started in a process group of its own) stays ignored.
void CatchEndSignals(void (*handler)(int));

// Gives them back what CatchEndSignals found; one that came meanwhile and
// was held off then takes its course (it ends the process).
void RestoreEndSignals();

// Holds them off, and lets them through again; the calls nest.
void BlockEndSignals();
void UnblockEndSignals();

// While it lives the end signals are held off.
class EndSignalsHeld {
public:
    EndSignalsHeld() { BlockEndSignals(); }
    ~EndSignalsHeld() { UnblockEndSignals(); }
    EndSignalsHeld(const EndSignalsHeld&) = delete;
    EndSignalsHeld& operator=(const EndSignalsHeld&) = delete;
};

// Ends the process as the signal would have ended it (on Windows with the
// exit code of an interrupted console program), output flushed. Safe in
// the handler.
[[noreturn]] void DieOfEndSignal(int signal);

// The signal's name for a message ("Interrupt", "Ctrl-Break", ...).
std::string EndSignalName(int signal);

// Removes a file from inside the handler.
void RemoveFileInHandler(const char* path);

// Makes a write past the process's file-size limit fail (EFBIG) rather
// than end the process (SIGXFSZ ignored); nothing on Windows.
void LetFileSizeLimitFailWrites();

}  // namespace host
}  // namespace instset
