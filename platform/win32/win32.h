// The real Windows API beside the platform boundary, for the back end's own
// files. The boundary comes first: windows.h defines most of its names as
// macros (WM_CREATE, IDOK, MessageBox -> MessageBoxA, MakeProcInstance as
// a function-like macro), which would rename or break the boundary's
// declarations. After windows.h the macros that spell a boundary function
// are undone, so that `platform::MessageBox` stays that name; the real
// functions are called by their A names or with ::.
#pragma once

#include <string>

#include "platform/platform.h"

#undef IDC_ARROW  // windows.h defines it again, the same resource number

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// The answer of CreateProcess for a program whose manifest asks for
// administrator rights; mingw-w64's winerror.h lacks it.
#ifndef ERROR_ELEVATION_REQUIRED
#define ERROR_ELEVATION_REQUIRED 740L
#endif

#undef CreateWindow
#undef DefWindowProc
#undef DialogBoxParam
#undef DispatchMessage
#undef FreeProcInstance
#undef GetDlgItemText
#undef GetMessage
#undef GetModuleFileName
#undef GetModuleHandle
#undef GetPrivateProfileInt
#undef GetWindowsDirectory
#undef LoadCursor
#undef MakeProcInstance
#undef MessageBox
#undef PostMessage
#undef RegisterClass
#undef RemoveDirectory
#undef SetDlgItemText
#undef WritePrivateProfileString
#undef wsprintf

namespace platform {
namespace win32 {

// Handles are the real ones, behind the boundary's opaque types.
inline ::HWND Real(HWND window) { return reinterpret_cast<::HWND>(window); }
inline HWND Ours(::HWND window) { return reinterpret_cast<HWND>(window); }
inline ::HINSTANCE Real(HINSTANCE instance) { return reinterpret_cast<::HINSTANCE>(instance); }

// An answer of the ...A calls that fills a caller's buffer: the length,
// or, when the text did not fit, the size it would need. Only a text that
// fits counts; otherwise the buffer is left empty.
inline int FittedLength(unsigned long n, char* buffer, int capacity) {
    if (n == 0 || n >= static_cast<unsigned long>(capacity)) {
        buffer[0] = '\0';
        return 0;
    }
    return static_cast<int>(n);
}

// A wide text of the system in the ANSI code page, converted without best
// fit: a character the code page cannot hold becomes '?' and clears
// *exact. Returns the length; 0 (and an empty buffer, *exact false) when
// it does not fit capacity.
int ToAnsi(const wchar_t* text, char* buffer, int capacity, bool* exact);

// The same, only when every character converts as it is and it fits: the
// length, else 0 and an empty buffer.
int ToAnsiExactly(const wchar_t* text, char* buffer, int capacity);

// A path of the system in the ANSI code page: as it is where every
// character converts exactly, else its short (8.3) form where the volume
// has one that converts exactly (never a near form, which may name another
// file). The length; 0 and an empty buffer otherwise, with errno EILSEQ
// (no such form) or ENAMETOOLONG (it does not fit capacity).
int PathToAnsi(const wchar_t* path, char* buffer, int capacity);

// The full path of a wide path by the system's rules; false when there is
// none (files.cpp).
bool FullPathOf(const std::wstring& path, std::wstring* full);

// The wide text behind the ANSI text GetDlgItemText last gave, when text is
// that one; false otherwise (the text then is taken from the code page).
bool TypedWideText(const char* text, std::wstring* wide);

// The program file's name as GetModuleHostName last gave it with '?' for
// characters the code page lacks (ansi), and as the system names it
// (wide), for a message box that shows it; both empty when the name it
// gave was exact, or none was given.
void LossyHostName(std::string* ansi, std::wstring* wide);

// True while EndOfRunRequested looks at the queue: a message sent from
// another thread then is delivered inside a step of the core's, and goes
// to the core no further (message_queue.cpp, windows.cpp).
extern bool lookingForEnd;

// Ends the run once an end has been requested (RequestEndOfRun, or a close
// or end of session seen by EndOfRunRequested): destroys the program's
// windows, whose WM_DESTROY removes what was extracted. Does it once;
// nothing when no end was requested.
void CarryOutEndOfRun();

// True once CarryOutEndOfRun has ended the run: a close or an end of the
// session that came during a step, which cancelled it.
bool EndOfRunCarriedOut();

// Destroys every window the program made by CreateWindow that still exists.
void DestroyProgramWindows();

// The access control list the loader's MakeDirectory gives a directory
// (loader_files.cpp; a tool's directories get the system's): only the user,
// SYSTEM and the Administrators, with full access, passed on to the files
// and folders made in it, and nothing taken from the parent (protected).
// Whatever the parent lets other users do, they can neither read nor
// change the work directory's files between their extraction and the
// setup program's start.
class PrivateDirectorySecurity {
public:
    PrivateDirectorySecurity();
    // Null when the list could not be made.
    ::SECURITY_ATTRIBUTES* Attributes() { return ok_ ? &attributes_ : nullptr; }

private:
    bool ok_ = false;
    alignas(8) unsigned char user_[sizeof(::TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    alignas(8) unsigned char system_[SECURITY_MAX_SID_SIZE];
    alignas(8) unsigned char admins_[SECURITY_MAX_SID_SIZE];
    alignas(8) unsigned char acl_[sizeof(::ACL) + 3 * (sizeof(::ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE)];
    ::SECURITY_DESCRIPTOR descriptor_;
    ::SECURITY_ATTRIBUTES attributes_;
};

// The boundary's wParam: the low word of the real one.
inline WPARAM Narrow(::WPARAM wParam) { return static_cast<WPARAM>(wParam & 0xFFFF); }

}  // namespace win32
}  // namespace platform
