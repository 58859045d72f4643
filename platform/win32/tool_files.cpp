// The file services' part that is a tool's (instset.exe): its paths are
// Windows paths in UTF-8, so that a name the ANSI code page cannot hold is
// read and created as it is, and the directories it makes get the
// system's default security, as any program's do.
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "platform/win32/program_files.h"
#include "platform/win32/win32.h"

namespace platform {
namespace win32 {

bool WidePathOf(const char* path, std::wstring* wide) {
    wide->clear();
    const size_t length = std::strlen(path);
    if (length == 0) return true;
    if (length > INT_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    const int count = static_cast<int>(length);
    int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, count, nullptr, 0);
    if (n <= 0) {
        errno = EILSEQ;
        return false;
    }
    wide->assign(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, count, &(*wide)[0], n);
    return true;
}

int ProgramPathOf(const wchar_t* path, char* buffer, int capacity) {
    if (capacity <= 0) return 0;
    buffer[0] = '\0';
    // An unpaired surrogate has no UTF-8 form: such a name is refused, not
    // turned into U+FFFD, which would name another file.
    int n = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, path, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) {
        errno = EILSEQ;
        return 0;
    }
    if (n > capacity) {
        errno = ENAMETOOLONG;
        return 0;
    }
    ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, path, -1, buffer, capacity, nullptr, nullptr);
    return n - 1;
}

int MakeProgramDirectory(const char*, const std::wstring& wide) { return CreateDirectoryWith(wide, nullptr); }

int RemoveProgramDirectory(const char*, const std::wstring& wide) { return RemoveEmptyDirectory(wide); }

}  // namespace win32
}  // namespace platform
