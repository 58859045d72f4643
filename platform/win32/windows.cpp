// The window class, windows, their placement and the focus on the real API,
// and the forwarding of real messages to the core's procedures.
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

// The windows made by CreateWindow, for the end of the run.
const int kMaxWindows = 8;
::HWND programWindows[kMaxWindows];

void NoteProgramWindow(::HWND window) {
    if (window == nullptr) return;
    for (::HWND& slot : programWindows)
        if (slot == nullptr || !::IsWindow(slot)) {
            slot = window;
            return;
        }
}

// A message another thread sent while EndOfRunRequested looks at the
// queue, inside a step of the core's: the core does not see it (it would
// run a handler inside that step), Windows' default answers it, and one
// that asks the program to end (a close, the end of the session) becomes
// the request that ends the step.
::LRESULT HeldBack(::HWND window, ::UINT message, ::WPARAM wParam, ::LPARAM lParam) {
    switch (message) {
        case WM_CLOSE:
            RequestEndOfRun();
            return 0;
        case WM_QUERYENDSESSION:
            RequestEndOfRun();
            return TRUE;
        case WM_ENDSESSION:
            if (wParam) RequestEndOfRun();
            return 0;
        default:
            return ::DefWindowProcA(window, message, wParam, lParam);
    }
}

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

void DestroyProgramWindows() {
    for (::HWND& slot : programWindows) {
        ::HWND window = slot;
        slot = nullptr;
        if (window != nullptr && ::IsWindow(window)) ::DestroyWindow(window);
    }
}

intptr_t ForwardWindowMessage(WNDPROC core, RealWindow window, unsigned int message,
                              uintptr_t wParam, intptr_t lParam) {
    if (lookingForEnd) return HeldBack(window, message, wParam, lParam);
    // The session ends: the system may end the process as soon as this
    // message is answered, so the run ends before (the files are removed),
    // unless a handler of the core's is running (a modal loop inside the
    // start): that one ends first, and the next GetMessage ends the run.
    if (message == WM_ENDSESSION && wParam) {
        RequestEndOfRun();
        if (innermost == nullptr) CarryOutEndOfRun();
        return 0;
    }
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
    ::HWND window = ::CreateWindowExA(0, className, windowName, style, x, y, width, height,
                                      Real(parent), reinterpret_cast<::HMENU>(menu), Real(instance),
                                      param);
    win32::NoteProgramWindow(window);
    return Ours(window);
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

HCURSOR LoadCursor(HINSTANCE instance, const char* name) {
    return reinterpret_cast<HCURSOR>(::LoadCursorA(Real(instance), name));
}

HGDIOBJ GetStockObject(int object) { return reinterpret_cast<HGDIOBJ>(::GetStockObject(object)); }

int GetSystemMetrics(int index) { return ::GetSystemMetrics(index); }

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

HWND SetFocus(HWND window) { return Ours(::SetFocus(Real(window))); }

}  // namespace platform
