// The message queue on the real API: the core's messages carry the low
// word of the real wParam, and the real message goes back to Windows whole.
#include <csignal>

#include "platform/win32/win32.h"

namespace platform {

using win32::Ours;
using win32::Real;

namespace {

// Set by RequestEndOfRun, which may run in a signal handler.
volatile std::sig_atomic_t gEndOfRunRequested = 0;

// The message GetMessage handed out last, with its real wParam.
::MSG lastMessage;

// The real message behind one of ours: the one GetMessage handed out, with
// its full wParam, or else one made from ours.
const ::MSG* RealMessage(const MSG* msg, ::MSG* made) {
    const ::MSG& last = lastMessage;
    if (last.hwnd == Real(msg->hwnd) && last.message == msg->message &&
        win32::Narrow(last.wParam) == msg->wParam && last.lParam == msg->lParam)
        return &last;
    *made = ::MSG{};
    made->hwnd = Real(msg->hwnd);
    made->message = msg->message;
    made->wParam = msg->wParam;
    made->lParam = msg->lParam;
    return made;
}

}  // namespace

// A request to end arrives as a message (WM_CLOSE, WM_ENDSESSION) between
// two steps of the run, never during one; only the program's own
// RequestEndOfRun ends a step.
BOOL EndOfRunRequested() { return gEndOfRunRequested != 0 ? 1 : 0; }

void RequestEndOfRun() { gEndOfRunRequested = 1; }

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostMessageA(Real(window), message, wParam, lParam);
}

BOOL GetMessage(MSG* msg, HWND window, UINT first, UINT last) {
    ::MSG real;
    ::BOOL got = ::GetMessageA(&real, Real(window), first, last);
    if (got == -1) {
        // An error (a bad window filter) ends the loop rather than spin.
        real = ::MSG{};
        real.message = WM_QUIT;
        got = 0;
    }
    lastMessage = real;
    msg->hwnd = Ours(real.hwnd);
    msg->message = real.message;
    msg->wParam = win32::Narrow(real.wParam);
    msg->lParam = real.lParam;
    return got;
}

void PostQuitMessage(int exitCode) { ::PostQuitMessage(exitCode); }

BOOL TranslateMessage(const MSG* msg) {
    ::MSG made;
    return ::TranslateMessage(RealMessage(msg, &made));
}

LRESULT DispatchMessage(const MSG* msg) {
    ::MSG made;
    return static_cast<LRESULT>(::DispatchMessageA(RealMessage(msg, &made)));
}

}  // namespace platform
