// Dialogs on the real dialog manager. The dialog template is the program's
// resource; Win32 needs no procedure instances.
#include "platform/win32/forwarding.h"
#include "platform/win32/win32.h"

namespace platform {

using win32::Ours;
using win32::Real;

DLGPROC MakeProcInstance(DLGPROC proc, HINSTANCE) { return proc; }

void FreeProcInstance(DLGPROC) {}

int DialogBoxParam(HINSTANCE instance, const char* templateName, HWND owner, DLGPROC proc,
                   LPARAM param) {
    // Windows gets the exported procedure that forwards to proc.
    win32::RealDialogProc real = win32::RealDialogProcFor(proc);
    if (real == nullptr) return -1;
    return static_cast<int>(
        ::DialogBoxParamA(Real(instance), templateName, Real(owner), real, param));
}

BOOL EndDialog(HWND dialog, int result) { return ::EndDialog(Real(dialog), result); }

void SetDlgItemText(HWND dialog, int item, const char* text) {
    ::SetDlgItemTextA(Real(dialog), item, text);
}

int GetDlgItemText(HWND dialog, int item, char* buffer, int capacity) {
    if (capacity <= 0) return 0;
    return static_cast<int>(::GetDlgItemTextA(Real(dialog), item, buffer, capacity));
}

HWND GetDlgItem(HWND dialog, int item) { return Ours(::GetDlgItem(Real(dialog), item)); }

}  // namespace platform
