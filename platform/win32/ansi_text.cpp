// Wide texts of the system (paths, the environment, what the user typed)
// in the ANSI code page the loader works in.
#include <cerrno>
#include <cwchar>
#include <vector>

#include "platform/win32/win32.h"

namespace platform {
namespace win32 {

int ToAnsi(const wchar_t* text, char* buffer, int capacity, bool* exact) {
    *exact = true;
    if (capacity <= 0) return 0;
    buffer[0] = '\0';
    // No best fit: a character the code page lacks becomes the default
    // character ('?'), never a look-alike that names another file, and is
    // noted. A UTF-8 code page holds every character (and takes no flags).
    ::UINT codePage = ::GetACP();
    bool utf8 = codePage == CP_UTF8;
    ::BOOL usedDefault = FALSE;
    int n = ::WideCharToMultiByte(codePage, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, text, -1, buffer,
                                  capacity, nullptr, utf8 ? nullptr : &usedDefault);
    if (n <= 0) {  // does not fit
        buffer[0] = '\0';
        *exact = false;
        return 0;
    }
    if (usedDefault) *exact = false;
    // And back: only a text that returns as it was is exact (a best fit
    // that the flag did not stop would come back as another character).
    if (*exact && !utf8) {
        int wideLength = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, buffer, n, nullptr, 0);
        bool same = wideLength > 0;
        if (same) {
            wchar_t* back = new wchar_t[static_cast<size_t>(wideLength)];
            same = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, buffer, n, back, wideLength) ==
                       wideLength &&
                   std::wcscmp(back, text) == 0;
            delete[] back;
        }
        if (!same) *exact = false;
    }
    return n - 1;
}

int ToAnsiExactly(const wchar_t* text, char* buffer, int capacity) {
    bool exact = false;
    int n = ToAnsi(text, buffer, capacity, &exact);
    if (exact) return n;
    buffer[0] = '\0';
    return 0;
}

int PathToAnsi(const wchar_t* path, char* buffer, int capacity) {
    bool exact = false;
    int n = ToAnsi(path, buffer, capacity, &exact);
    if (exact) return n;
    // A name the code page cannot hold, or a path too long: the short form,
    // where the volume has one, names the same in fewer characters that
    // it can hold.
    std::vector<wchar_t> shortPath(32768, L'\0');
    ::DWORD got = ::GetShortPathNameW(path, shortPath.data(), static_cast<::DWORD>(shortPath.size()));
    if (got != 0 && got < shortPath.size()) {
        n = ToAnsi(shortPath.data(), buffer, capacity, &exact);
        if (exact) return n;
    }
    buffer[0] = '\0';
    std::vector<char> whole(std::wcslen(path) * 4 + 1, '\0');
    ToAnsi(path, whole.data(), static_cast<int>(whole.size()), &exact);
    errno = exact ? ENAMETOOLONG : EILSEQ;
    return 0;
}

}  // namespace win32
}  // namespace platform
