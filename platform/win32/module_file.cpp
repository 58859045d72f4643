// The path of the program's own file.
#include <cerrno>
#include <algorithm>
#include <cstring>
#include <cwchar>

#include "platform/win32/win32.h"

namespace platform {

// The buffers the core hands to GetModuleFileName and its kin are as long
// as the system's own.
static_assert(kWindowsPathBuffer == MAX_PATH, "a Windows path buffer holds MAX_PATH bytes");

namespace {

// The program file's path as the system names it (Unicode, up to the
// longest path Windows has); false when there is none or it does not fit.
bool WidePath(HINSTANCE instance, wchar_t* path, ::DWORD capacity) {
    ::DWORD n = ::GetModuleFileNameW(win32::Real(instance), path, capacity);
    return n != 0 && n < capacity;
}

wchar_t widePath[32768];
wchar_t shortPath[32768];

// The last name GetModuleHostName gave that did not convert exactly.
std::string lossyAnsi;
std::wstring lossyWide;

}  // namespace

int GetModuleFileName(HINSTANCE instance, char* buffer, int capacity) {
    if (capacity <= 0) return 0;
    buffer[0] = '\0';
    if (!WidePath(instance, widePath, sizeof widePath / sizeof widePath[0])) {
        errno = ENOENT;
        return 0;
    }
    bool exact = false;
    int length = win32::ToAnsi(widePath, buffer, capacity, &exact);
    if (length > 0 && exact) return length;
    if (length > 0) {
        // A name the ANSI code page cannot hold: the short (8.3) form of
        // the path, where the volume has one, names the same file in
        // characters it can. Never a near form, which may name another
        // file.
        ::DWORD n = ::GetShortPathNameW(widePath, shortPath, sizeof shortPath / sizeof shortPath[0]);
        if (n != 0 && n < sizeof shortPath / sizeof shortPath[0]) {
            length = win32::ToAnsiExactly(shortPath, buffer, capacity);
            if (length > 0) return length;
        }
        buffer[0] = '\0';
        errno = EILSEQ;
        return 0;
    }
    buffer[0] = '\0';
    errno = ENAMETOOLONG;
    return 0;
}

int GetModuleHostName(HINSTANCE instance, char* buffer, int capacity) {
    if (capacity <= 0) return 0;
    buffer[0] = '\0';
    if (!WidePath(instance, widePath, sizeof widePath / sizeof widePath[0])) return 0;
    // The name for the report: a character the code page lacks shows as
    // '?', never as a look-alike. A name longer than capacity is cut.
    static char path[32768 * 4];
    bool exact = false;
    int n = win32::ToAnsi(widePath, path, sizeof path, &exact);
    if (n <= 0) return 0;
    int length = n < capacity ? n : capacity - 1;
    std::memcpy(buffer, path, static_cast<size_t>(length));
    buffer[length] = '\0';
    lossyAnsi.clear();
    lossyWide.clear();
    if (!exact) {
        lossyAnsi = buffer;
        lossyWide.assign(widePath, std::min(std::wcslen(widePath), static_cast<size_t>(length)));
    }
    return length;
}

namespace win32 {

void LossyHostName(std::string* ansi, std::wstring* wide) {
    *ansi = lossyAnsi;
    *wide = lossyWide;
}

}  // namespace win32

}  // namespace platform
