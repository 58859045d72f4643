// The end signals on Windows: the console's control events, caught by
// SetConsoleCtrlHandler. The system runs the handler on a thread of its
// own; holding the events off is a lock the main thread takes, which the
// handler's thread takes too before it hands an event on.
#include "tools/instset/host/end_signals.h"

#include <windows.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "tools/instset/host/win32/console_output.h"
#include "tools/instset/host/win32/wide.h"

namespace instset {
namespace host {
namespace {

// A console program ended by Ctrl-C ends with this code.
const UINT kInterruptedExitCode = 0xC000013Au;

struct Lock {
    Lock() { ::InitializeCriticalSection(&section); }
    CRITICAL_SECTION section;
};

Lock& TheLock() {
    static Lock lock;
    return lock;
}

void (*volatile gHandler)(int) = nullptr;
bool gRegistered = false;

int SignalOf(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
            return SIGINT;
        case CTRL_BREAK_EVENT:
            return SIGBREAK;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            return SIGTERM;
        default:
            return 0;
    }
}

BOOL WINAPI OnControlEvent(DWORD event) {
    const int signal = SignalOf(event);
    if (signal == 0) return FALSE;
    // Waits while the main thread holds the events off.
    ::EnterCriticalSection(&TheLock().section);
    void (*handler)(int) = gHandler;
    if (handler != nullptr) handler(signal);
    ::LeaveCriticalSection(&TheLock().section);
    // Given back meanwhile: the event takes its course (the default
    // handler ends the process).
    if (handler == nullptr) return FALSE;
    // The system ends the process once the handler of a closed console
    // returns: this one waits, so that the main thread can clean up and
    // end it first.
    if (signal == SIGTERM) ::Sleep(INFINITE);
    return TRUE;
}

}  // namespace

void CatchEndSignals(void (*handler)(int)) {
    TheLock();
    gHandler = handler;
    // Ctrl-C ignored from the start (a process group of its own) stays
    // ignored: the system then calls no handler for it.
    if (!gRegistered) gRegistered = ::SetConsoleCtrlHandler(OnControlEvent, TRUE) != 0;
}

void RestoreEndSignals() {
    ::EnterCriticalSection(&TheLock().section);
    gHandler = nullptr;
    ::LeaveCriticalSection(&TheLock().section);
}

void BlockEndSignals() { ::EnterCriticalSection(&TheLock().section); }

void UnblockEndSignals() { ::LeaveCriticalSection(&TheLock().section); }

void DieOfEndSignal(int) {
    win32::FinishConsoleOutput();
    // Not ExitProcess: the runtime's exit would wait for locks that the
    // main thread may hold, from the handler's thread.
    ::TerminateProcess(::GetCurrentProcess(), kInterruptedExitCode);
    ::ExitProcess(kInterruptedExitCode);
}

std::string EndSignalName(int signal) {
    switch (signal) {
        case SIGINT:
            return "Ctrl-C";
        case SIGBREAK:
            return "Ctrl-Break";
        default:
            return "the console closed";
    }
}

void RemoveFileInHandler(const char* path) {
    std::wstring wide;
    if (win32::WideOf(path, &wide)) ::DeleteFileW(wide.c_str());
}

void LetFileSizeLimitFailWrites() {}

}  // namespace host
}  // namespace instset
