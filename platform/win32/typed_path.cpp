// A folder the user typed in the prompt, resolved to a full path in the
// ANSI code page: from the wide text the dialog item holds, so that a
// name the code page cannot hold still leads to its folder.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/win32.h"

namespace platform {
namespace {

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// "X:\..." from its start.
bool IsDrivePath(const std::wstring& path) {
    return path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == L':' && path[2] == L'\\';
}

}  // namespace

int ResolveTypedPath(char* path, int capacity) {
    if (capacity <= 0 || path[0] == '\0') return 1;  // nothing typed: names no folder
    std::wstring typed;
    if (!win32::TypedWideText(path, &typed)) {
        int n = ::MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
        if (n <= 0) {
            errno = EILSEQ;
            return 0;
        }
        std::vector<wchar_t> wide(static_cast<size_t>(n), L'\0');
        ::MultiByteToWideChar(CP_ACP, 0, path, -1, wide.data(), n);
        typed = wide.data();
    }
    // "\\?\" and "\\.\" lead past the rules of a Windows path (to a
    // device, or to names those rules would change): a folder named so is
    // taken in its plain form only where that means the same folder. A
    // "\\?\" path is the system's as it stands (Windows resolves nothing
    // in it); the rest is resolved first.
    std::wstring full;
    if (typed.compare(0, 4, L"\\\\?\\") == 0) {
        full = typed;
    } else if (!win32::FullPathOf(typed, &full)) {
        errno = EINVAL;
        return 0;
    }
    if (full.compare(0, 4, L"\\\\?\\") == 0 || full.compare(0, 4, L"\\\\.\\") == 0) {
        std::wstring plain = full.substr(4);
        std::wstring resolved;
        if (!IsDrivePath(plain) || !win32::FullPathOf(plain, &resolved) || resolved != plain) {
            errno = EINVAL;
            return 0;
        }
        full = plain;
    }
    // The loader's paths hold at most 260 characters.
    const int room = capacity < kPathCapacity ? capacity : kPathCapacity;
    std::vector<char> ansi(static_cast<size_t>(room), '\0');
    if (win32::PathToAnsi(full.c_str(), ansi.data(), room) <= 0) return 0;
    std::memcpy(path, ansi.data(), std::strlen(ansi.data()) + 1);
    return 1;
}

}  // namespace platform
