// Dialogs on the real dialog manager. The dialog template is the program's
// resource; Win32 needs no procedure instances.
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/forwarding.h"
#include "platform/win32/win32.h"

namespace platform {

using win32::Ours;
using win32::Real;

namespace {

// The text GetDlgItemText gave last, and the wide text it came from.
std::string typedAnsi;
std::wstring typedWide;

}  // namespace

namespace win32 {

bool TypedWideText(const char* text, std::wstring* wide) {
    if (typedAnsi.empty() || typedAnsi != text) return false;
    *wide = typedWide;
    return true;
}

}  // namespace win32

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
    buffer[0] = '\0';
    // What the user typed as Unicode, converted without best fit: a
    // character the code page cannot hold stays '?', so that the text
    // names no folder rather than a look-alike. A text longer than the
    // buffer is cut, as the ANSI call cuts it.
    ::HWND control = ::GetDlgItem(Real(dialog), item);
    if (control == nullptr) return 0;
    int length = ::GetWindowTextLengthW(control);
    if (length <= 0) return 0;
    std::vector<wchar_t> wide(static_cast<size_t>(length) + 1, L'\0');
    int got = ::GetWindowTextW(control, wide.data(), length + 1);
    if (got <= 0) return 0;
    std::vector<char> text(static_cast<size_t>(got) * 4 + 1, '\0');
    bool exact = false;
    int n = win32::ToAnsi(wide.data(), text.data(), static_cast<int>(text.size()), &exact);
    if (n <= 0) return 0;
    bool cut = n >= capacity;
    if (cut) n = capacity - 1;
    std::memcpy(buffer, text.data(), static_cast<size_t>(n));
    buffer[n] = '\0';
    // A whole text with characters the code page lacks is kept for the
    // resolution of a typed folder (ResolveTypedPath), which needs them.
    bool keep = !exact && !cut;
    typedAnsi = keep ? std::string(buffer) : std::string();
    typedWide = keep ? std::wstring(wide.data()) : std::wstring();
    return n;
}

HWND GetDlgItem(HWND dialog, int item) { return Ours(::GetDlgItem(Real(dialog), item)); }

}  // namespace platform
