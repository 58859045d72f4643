// The real window and dialog procedures that stand for the core's.
//
// The core's procedures take the boundary's 16-bit wParam and answer in 32
// bits; the real ones carry a pointer-wide WPARAM and LRESULT. A program
// exports one real procedure per core procedure (MAINWNDPROC,
// GETDIRDLGPROC), which forwards each message here, and binds it, so that
// RegisterClass and DialogBoxParam hand Windows that exported procedure.
//
// Nothing is lost on the way: the core sees the low word of wParam (for
// WM_COMMAND the control's identifier, as Windows 3.1 gave it); when it
// passes a message on to DefWindowProc, the real wParam of the message in
// hand goes to the real DefWindowProc, and the real result comes back to
// Windows in full when the core returns it unchanged.
//
// No windows.h here: the real types are spelt out, so that this header sits
// beside the core's headers in one file.
#pragma once

#include <cstdint>

#include "platform/platform.h"

struct HWND__;

namespace platform {
namespace win32 {

typedef HWND__* RealWindow;
typedef intptr_t (*RealWindowProc)(RealWindow, unsigned int, uintptr_t, intptr_t);
typedef intptr_t (*RealDialogProc)(RealWindow, unsigned int, uintptr_t, intptr_t);

// The bodies of the exported procedures.
intptr_t ForwardWindowMessage(WNDPROC core, RealWindow window, unsigned int message,
                              uintptr_t wParam, intptr_t lParam);
intptr_t ForwardDialogMessage(DLGPROC core, RealWindow dialog, unsigned int message,
                              uintptr_t wParam, intptr_t lParam);

// Names the real procedure for a core procedure. A class or dialog whose
// core procedure has none bound cannot be registered or created.
void BindWindowProc(WNDPROC core, RealWindowProc real);
void BindDialogProc(DLGPROC core, RealDialogProc real);

// For the back end: the bound real procedure of a core dialog procedure, or
// null.
RealDialogProc RealDialogProcFor(DLGPROC core);

}  // namespace win32
}  // namespace platform
