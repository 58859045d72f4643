// The message queue on the real API: the core's messages carry the low
// word of the real wParam, and the real message goes back to Windows whole.
//
// A request to end from outside is a message: a close (taskkill without /F
// posts WM_CLOSE) or the end of the session (WM_QUERYENDSESSION, sent).
// Between two steps the message loop delivers it to the window; during a
// long step (the copy of a large file) EndOfRunRequested looks at the queue
// for it. Once one has been seen there, the step stops, and the next
// GetMessage ends the run before it hands out anything else: it destroys
// the program's windows, whose WM_DESTROY removes what was extracted, as
// an ending signal does on POSIX.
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

// Milliseconds between two looks at the queue during a step.
const ULONGLONG kLookInterval = 10;

// Whether the run's end has been carried out (the windows destroyed).
bool endOfRunCarriedOut = false;

}  // namespace

namespace win32 {

bool lookingForEnd = false;

bool EndOfRunCarriedOut() { return endOfRunCarriedOut; }

void CarryOutEndOfRun() {
    if (gEndOfRunRequested == 0 || endOfRunCarriedOut) return;
    endOfRunCarriedOut = true;
    DestroyProgramWindows();
}

}  // namespace win32

BOOL EndOfRunRequested() {
    if (gEndOfRunRequested != 0) return 1;
    // A close posted from outside waits in the queue, and stays there (the
    // look removes nothing, so no other message is taken out of its
    // order). Messages that other threads send (the end of the session)
    // are delivered by the look itself; while it runs, the window's
    // forwarding keeps them from the core (ForwardWindowMessage) and turns
    // the ending ones into this request.
    // A look costs a call to the system; one every few milliseconds is
    // soon enough for a request and keeps the copy's chunks cheap.
    static ULONGLONG lastLook = 0;
    ULONGLONG now = ::GetTickCount64();
    if (lastLook != 0 && now - lastLook < kLookInterval) return 0;
    lastLook = now == 0 ? 1 : now;
    ::MSG waiting;
    win32::lookingForEnd = true;
    ::BOOL close = ::PeekMessageA(&waiting, nullptr, WM_CLOSE, WM_CLOSE, PM_NOREMOVE | PM_NOYIELD);
    win32::lookingForEnd = false;
    if (close) gEndOfRunRequested = 1;
    return gEndOfRunRequested != 0 ? 1 : 0;
}

void RequestEndOfRun() { gEndOfRunRequested = 1; }

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostMessageA(Real(window), message, wParam, lParam);
}

BOOL GetMessage(MSG* msg, HWND window, UINT first, UINT last) {
    win32::CarryOutEndOfRun();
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
