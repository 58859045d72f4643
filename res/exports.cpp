// The loader's exported procedures, MAINWNDPROC (ordinal 1) and
// GETDIRDLGPROC (ordinal 2) in loader.def: the real procedures Windows
// calls for the class "ZefLoader" and the dialog LOADERDIR, forwarding each
// message to the core's procedure of that name. They belong to the program
// (beside its module definition and resources); the Win32 back end gives
// the forwarding they use (platform/win32/forwarding.h).
#include "loader/driver.h"
#include "platform/win32/forwarding.h"
#include "workdir/workdir.h"

using platform::win32::RealWindow;

extern "C" intptr_t LoaderMainWndProc(RealWindow window, unsigned int message, uintptr_t wParam,
                                      intptr_t lParam) {
    return platform::win32::ForwardWindowMessage(MAINWNDPROC, window, message, wParam, lParam);
}

extern "C" intptr_t LoaderGetDirDlgProc(RealWindow dialog, unsigned int message,
                                        uintptr_t wParam, intptr_t lParam) {
    return platform::win32::ForwardDialogMessage(GETDIRDLGPROC, dialog, message, wParam, lParam);
}

namespace {

// Bound before WinMain runs.
struct Bindings {
    Bindings() {
        platform::win32::BindWindowProc(MAINWNDPROC, LoaderMainWndProc);
        platform::win32::BindDialogProc(GETDIRDLGPROC, LoaderGetDirDlgProc);
    }
} bindings;

}  // namespace
