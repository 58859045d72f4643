// Text between UTF-8 and UTF-16, and Windows errors as errno.
#include "tools/instset/host/win32/wide.h"

#include <windows.h>

#include <cerrno>

namespace instset {
namespace host {
namespace win32 {

bool WideOf(const std::string& utf8, std::wstring* wide) {
    wide->clear();
    // MultiByteToWideChar treats a length of 0 as an error, so an empty text is answered here, as
    // a success.
    if (utf8.empty()) return true;
    if (utf8.size() > 0x7FFFFFFF) {
        errno = ENAMETOOLONG;
        return false;
    }
    const int length = static_cast<int>(utf8.size());
    // The first call only measures, the second fills. As the length is passed explicitly, no
    // terminating NUL is counted and an embedded one is kept. Two bytes for é give one unit; a
    // four-byte character gives two.
    int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
    if (n <= 0) {
        errno = EILSEQ;
        return false;
    }
    wide->resize(static_cast<size_t>(n));
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, &(*wide)[0], n);
    return true;
}

// Has no way to report an error: a length of 0, one beyond the system's int, and a failed
// conversion all give an empty string.
std::string Utf8Of(const wchar_t* wide, size_t length) {
    std::string utf8;
    if (length == 0 || length > 0x7FFFFFFF) return utf8;
    const int count = static_cast<int>(length);
    int n = ::WideCharToMultiByte(CP_UTF8, 0, wide, count, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return utf8;
    utf8.resize(static_cast<size_t>(n));
    ::WideCharToMultiByte(CP_UTF8, 0, wide, count, &utf8[0], n, nullptr, nullptr);
    return utf8;
}

std::string Utf8Of(const std::wstring& wide) { return Utf8Of(wide.data(), wide.size()); }

// Callers branch on the result, so errors that call for the same reaction share a number: a
// missing file, directory, drive or network share is ENOENT, and a file held open by someone else
// is EACCES, like a denied right.
void SetErrnoFrom(unsigned long windowsError) {
    switch (windowsError) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_DIRECTORY:
            errno = ENOENT;
            break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
        case ERROR_CURRENT_DIRECTORY:
            errno = EACCES;
            break;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            errno = EEXIST;
            break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            errno = ENOSPC;
            break;
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_BUFFER_OVERFLOW:
            errno = ENAMETOOLONG;
            break;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_PARAMETER:
            errno = EINVAL;
            break;
        case ERROR_TOO_MANY_OPEN_FILES:
            errno = EMFILE;
            break;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            errno = ENOMEM;
            break;
        case ERROR_DIR_NOT_EMPTY:
            errno = ENOTEMPTY;
            break;
        case ERROR_NOT_SAME_DEVICE:
            errno = EXDEV;
            break;
        case ERROR_NOT_SUPPORTED:
        case ERROR_CALL_NOT_IMPLEMENTED:
            errno = ENOSYS;
            break;
        // Whatever has no case above becomes EIO, so errno is set on every path.
        default:
            errno = EIO;
            break;
    }
}

// Has to follow the failed call directly, since another system call in between may replace the
// thread's last error.
void SetErrnoFromLastError() { SetErrnoFrom(::GetLastError()); }

}  // namespace win32
}  // namespace host
}  // namespace instset
