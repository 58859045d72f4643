// The window class, windows, the message queue and timers on the real API,
// and the forwarding of real messages to the core's procedures.
#include <csignal>
#include <type_traits>

#include "platform/win32/forwarding.h"
#include "platform/win32/win32.h"

namespace platform {
namespace win32 {
namespace {

static_assert(std::is_same<::WNDPROC, RealWindowProc>::value, "real window procedure type");
static_assert(std::is_same<::DLGPROC, RealDialogProc>::value, "real dialog procedure type");

// One real message in the hands of a core procedure; innermost first.
struct MessageFrame {
    MessageFrame* outer;
    ::HWND window;
    ::UINT message;
    ::WPARAM wParam;
    ::LPARAM lParam;
    bool defaultRan;
    ::LRESULT defaultResult;
};
MessageFrame* innermost = nullptr;

// The bound procedures: a program has one window class and one dialog.
const int kMaxBindings = 4;
struct WindowBinding {
    WNDPROC core;
    RealWindowProc real;
};
struct DialogBinding {
    DLGPROC core;
    RealDialogProc real;
};
WindowBinding windowBindings[kMaxBindings];
DialogBinding dialogBindings[kMaxBindings];

// The message GetMessage handed out last, with its real wParam.
::MSG lastMessage;

// Set by RequestEndOfRun, which may run in a signal handler.
volatile std::sig_atomic_t gEndOfRunRequested = 0;

WPARAM Narrow(::WPARAM wParam) { return static_cast<WPARAM>(wParam & 0xFFFF); }

bool SameMessage(const MessageFrame& frame, ::HWND window, ::UINT message, WPARAM wParam,
                 LPARAM lParam) {
    return frame.window == window && frame.message == message && Narrow(frame.wParam) == wParam &&
           frame.lParam == lParam;
}

}  // namespace

void BindWindowProc(WNDPROC core, RealWindowProc real) {
    for (WindowBinding& b : windowBindings)
        if (b.core == nullptr || b.core == core) {
            b = WindowBinding{core, real};
            return;
        }
}

void BindDialogProc(DLGPROC core, RealDialogProc real) {
    for (DialogBinding& b : dialogBindings)
        if (b.core == nullptr || b.core == core) {
            b = DialogBinding{core, real};
            return;
        }
}

RealDialogProc RealDialogProcFor(DLGPROC core) {
    for (const DialogBinding& b : dialogBindings)
        if (b.core != nullptr && b.core == core) return b.real;
    return nullptr;
}

intptr_t ForwardWindowMessage(WNDPROC core, RealWindow window, unsigned int message,
                              uintptr_t wParam, intptr_t lParam) {
    MessageFrame frame{innermost, window, message, wParam, lParam, false, 0};
    innermost = &frame;
    LRESULT result = core(Ours(window), message, Narrow(wParam), lParam);
    innermost = frame.outer;
    // The real default answer, when the core handed it back unchanged.
    if (frame.defaultRan && result == static_cast<LRESULT>(frame.defaultResult))
        return frame.defaultResult;
    return result;
}

intptr_t ForwardDialogMessage(DLGPROC core, RealWindow dialog, unsigned int message,
                              uintptr_t wParam, intptr_t lParam) {
    // The dialog manager does the defaults for a zero answer; the core
    // never calls DefWindowProc from a dialog procedure.
    return core(Ours(dialog), message, Narrow(wParam), lParam);
}

}  // namespace win32

using win32::Ours;
using win32::Real;

int RegisterClass(const WNDCLASS* windowClass) {
    win32::RealWindowProc real = nullptr;
    for (const win32::WindowBinding& b : win32::windowBindings)
        if (b.core != nullptr && b.core == windowClass->lpfnWndProc) real = b.real;
    if (real == nullptr) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    ::WNDCLASSA wc = {};
    wc.style = windowClass->style;
    wc.lpfnWndProc = real;
    wc.cbClsExtra = windowClass->cbClsExtra;
    wc.cbWndExtra = windowClass->cbWndExtra;
    wc.hInstance = Real(windowClass->hInstance);
    wc.hIcon = reinterpret_cast<::HICON>(windowClass->hIcon);
    wc.hCursor = reinterpret_cast<::HCURSOR>(windowClass->hCursor);
    wc.hbrBackground = reinterpret_cast<::HBRUSH>(windowClass->hbrBackground);
    wc.lpszMenuName = windowClass->lpszMenuName;
    wc.lpszClassName = windowClass->lpszClassName;
    return ::RegisterClassA(&wc);
}

HWND CreateWindow(const char* className, const char* windowName, DWORD style, int x, int y,
                  int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                  void* param) {
    return Ours(::CreateWindowExA(0, className, windowName, style, x, y, width, height,
                                  Real(parent), reinterpret_cast<::HMENU>(menu), Real(instance),
                                  param));
}

// A request to end arrives as a message (WM_CLOSE, WM_ENDSESSION) between
// two steps of the run, never during one; only the program's own
// RequestEndOfRun ends a step.
BOOL EndOfRunRequested() { return win32::gEndOfRunRequested != 0 ? 1 : 0; }

void RequestEndOfRun() { win32::gEndOfRunRequested = 1; }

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
    win32::lastMessage = real;
    msg->hwnd = Ours(real.hwnd);
    msg->message = real.message;
    msg->wParam = win32::Narrow(real.wParam);
    msg->lParam = real.lParam;
    return got;
}

namespace {

// The real message behind one of ours: the one GetMessage handed out, with
// its full wParam, or else one made from ours.
const ::MSG* RealMessage(const MSG* msg, ::MSG* made) {
    const ::MSG& last = win32::lastMessage;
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

BOOL TranslateMessage(const MSG* msg) {
    ::MSG made;
    return ::TranslateMessage(RealMessage(msg, &made));
}

LRESULT DispatchMessage(const MSG* msg) {
    ::MSG made;
    return static_cast<LRESULT>(::DispatchMessageA(RealMessage(msg, &made)));
}

LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    win32::MessageFrame* frame = win32::innermost;
    if (frame != nullptr && win32::SameMessage(*frame, Real(window), message, wParam, lParam)) {
        frame->defaultResult = ::DefWindowProcA(frame->window, message, frame->wParam, lParam);
        frame->defaultRan = true;
        return static_cast<LRESULT>(frame->defaultResult);
    }
    return static_cast<LRESULT>(::DefWindowProcA(Real(window), message, wParam, lParam));
}

BOOL DestroyWindow(HWND window) { return ::DestroyWindow(Real(window)); }

void PostQuitMessage(int exitCode) { ::PostQuitMessage(exitCode); }

HCURSOR LoadCursor(HINSTANCE instance, const char* name) {
    return reinterpret_cast<HCURSOR>(::LoadCursorA(Real(instance), name));
}

HGDIOBJ GetStockObject(int object) { return reinterpret_cast<HGDIOBJ>(::GetStockObject(object)); }

UINT SetTimer(HWND window, UINT id, UINT milliseconds, TIMERPROC proc) {
    // The loader's timers have no procedure: their ticks are WM_TIMER
    // messages. A procedure of the boundary's shape cannot be handed on.
    if (proc != nullptr) return 0;
    return static_cast<UINT>(::SetTimer(Real(window), id, milliseconds, nullptr));
}

BOOL KillTimer(HWND window, UINT id) { return ::KillTimer(Real(window), id); }

uintptr_t GetWindowWord(HWND window, int index) {
    // The owner window, which Windows 3.1 kept in this word.
    if (index == GWW_HWNDPARENT) return reinterpret_cast<uintptr_t>(::GetWindow(Real(window), GW_OWNER));
    return ::GetWindowWord(Real(window), index);
}

BOOL IsWindow(HWND window) { return ::IsWindow(Real(window)); }

void GetWindowRect(HWND window, RECT* rect) {
    ::RECT real = {0, 0, 0, 0};
    ::GetWindowRect(Real(window), &real);
    *rect = RECT{real.left, real.top, real.right, real.bottom};
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
    return ::MoveWindow(Real(window), x, y, width, height, repaint);
}

}  // namespace platform
