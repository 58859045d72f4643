// File and directory operations on the C runtime's low-level calls and
// the wide-character API: errno and its texts are the runtime's own. The
// program's paths reach the system through its code page
// (program_files.h): the loader's ANSI one, a tool's UTF-8.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <direct.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/program_files.h"
#include "platform/win32/win32.h"

namespace platform {
namespace {

// Handles are 16-bit; the runtime's descriptors are small, but a larger one
// is refused rather than cut.
FileHandle ToHandle(int fd) {
    if (fd < 0) return -1;
    if (fd > INT16_MAX) {
        _close(fd);
        errno = EMFILE;
        return -1;
    }
    return static_cast<FileHandle>(fd);
}

// A position beyond a signed 32-bit number is a failure.
int32_t ToPosition(__int64 position) {
    if (position < 0) return -1;
    if (position > INT32_MAX) {
        errno = EFBIG;
        return -1;
    }
    return static_cast<int32_t>(position);
}

bool IsBareDrive(const char* path) {
    return path[0] != '\0' && path[1] == ':' && path[2] == '\0';
}

// The runtime's status query takes ? and * as a search pattern.
bool HasWildcard(const char* path) { return std::strpbrk(path, "?*") != nullptr; }

}  // namespace

FileHandle FileOpenRead(const char* path) {
    std::wstring wide;
    if (!win32::WidePathOf(path, &wide)) return -1;
    return ToHandle(_wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT));
}

FileHandle FileCreateNew(const char* path) {
    std::wstring wide;
    if (!win32::WidePathOf(path, &wide)) return -1;
    // _O_EXCL is CREATE_NEW: anything by that name, a symbolic link
    // included, makes it fail, so no link is followed.
    return ToHandle(_wopen(wide.c_str(), _O_RDWR | _O_BINARY | _O_CREAT | _O_EXCL | _O_NOINHERIT,
                           _S_IREAD | _S_IWRITE));
}

int32_t FileRead(FileHandle h, void* buffer, uint32_t count) {
    // _read takes an unsigned int but answers in an int.
    if (count > INT_MAX) count = INT_MAX;
    return _read(h, buffer, count);
}

int32_t FileWrite(FileHandle h, const void* buffer, uint32_t count) {
    if (count > INT_MAX) count = INT_MAX;
    if (count == 0) return 0;
    int n = _write(h, buffer, count);
    // A short count means the disk took no more; the runtime leaves errno
    // as it was then.
    if (n >= 0 && static_cast<uint32_t>(n) < count) errno = ENOSPC;
    return n;
}

int32_t FileSeekFromEnd(FileHandle h, int32_t offset) {
    return ToPosition(_lseeki64(h, offset, SEEK_END));
}

int32_t FileSeekTo(FileHandle h, int32_t offset) {
    if (offset < 0) {
        errno = EINVAL;
        return -1;
    }
    return ToPosition(_lseeki64(h, offset, SEEK_SET));
}

int32_t FileTell(FileHandle h) { return ToPosition(_telli64(h)); }

int FileClose(FileHandle h) { return _close(h); }

int GetPathStatus(const char* path, PathStatus* status) {
    if (IsBareDrive(path) || HasWildcard(path)) {
        errno = ENOENT;
        return -1;
    }
    // The runtime's status query fails for a directory named with a
    // trailing backslash ("C:\TEMP\", as Windows' own temporary path is
    // named): the separators at the end are dropped, and what remains must
    // then be a directory. A drive root ("C:\") keeps its backslash.
    std::wstring wide;
    if (!win32::WidePathOf(path, &wide)) return -1;
    size_t length = wide.size();
    size_t kept = length;
    while (kept > 0 && (wide[kept - 1] == L'\\' || wide[kept - 1] == L'/')) --kept;
    bool trailing = kept < length;
    if (trailing && (kept == 0 || wide[kept - 1] == L':')) ++kept;  // a root keeps one
    std::wstring named(wide, 0, kept);
    struct _stat64 st;
    if (_wstat64(named.c_str(), &st) != 0) return -1;
    bool directory = (st.st_mode & _S_IFDIR) != 0;
    if (trailing && !directory && kept < length) {  // "FILE.TXT\" names no file
        errno = ENOTDIR;
        return -1;
    }
    status->isDirectory = directory;
    return 0;
}

namespace {

// The errno of a failed directory creation.
int ErrnoOfCreation(::DWORD error) {
    switch (error) {
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS: return EEXIST;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_DRIVE: return ENOENT;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        default: return EACCES;  // access denied, write-protected, and the rest
    }
}

}  // namespace

namespace win32 {

int CreateDirectoryWith(const std::wstring& wide, ::SECURITY_ATTRIBUTES* security) {
    if (!::CreateDirectoryW(wide.c_str(), security)) {
        errno = ErrnoOfCreation(::GetLastError());
        return -1;
    }
    return 0;
}

int RemoveEmptyDirectory(const std::wstring& wide) { return _wrmdir(wide.c_str()); }

}  // namespace win32

int MakeDirectory(const char* path) {
    std::wstring wide;
    if (!win32::WidePathOf(path, &wide)) return -1;
    return win32::MakeProgramDirectory(path, wide);
}

// The work directory keeps other users out by its own access control list
// (MakeDirectory), whatever its parent's lets them do there; the parent's
// list is not read.
bool IsPrivateParent(const char*) { return true; }

int RemoveFile(const char* path) {
    std::wstring wide;
    if (!win32::WidePathOf(path, &wide)) return -1;
    return _wunlink(wide.c_str());
}

int RemoveDirectory(const char* path) {
    std::wstring wide;
    if (!win32::WidePathOf(path, &wide)) return -1;
    return win32::RemoveProgramDirectory(path, wide);
}

int SetFileModificationTime(const char* path, int64_t secondsUtc) {
    std::wstring wide;
    if (!win32::WidePathOf(path, &wide)) return -1;
    // Only the modification time, as on the POSIX side (_utime would set the
    // access time too); a link is not followed.
    ::HANDLE file = ::CreateFileW(wide.c_str(), FILE_WRITE_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        errno = ::GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
        return -1;
    }
    // FILETIME counts 100 ns from 1601-01-01; 1970 is 11644473600 s later.
    uint64_t ticks = static_cast<uint64_t>(secondsUtc + 11644473600LL) * 10000000ULL;
    ::FILETIME written;
    written.dwLowDateTime = static_cast<::DWORD>(ticks & 0xFFFFFFFFu);
    written.dwHighDateTime = static_cast<::DWORD>(ticks >> 32);
    ::BOOL ok = secondsUtc >= -11644473600LL && ::SetFileTime(file, nullptr, nullptr, &written);
    ::CloseHandle(file);
    if (!ok) {
        errno = EINVAL;
        return -1;
    }
    return 0;
}

namespace win32 {

bool FullPathOf(const std::wstring& path, std::wstring* full) {
    ::DWORD n = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return false;
    std::vector<wchar_t> buffer(n + 1, L'\0');
    ::DWORD got = ::GetFullPathNameW(path.c_str(), n + 1, buffer.data(), nullptr);
    if (got == 0 || got > n) return false;
    full->assign(buffer.data(), got);
    return true;
}

}  // namespace win32

int ResolveFullPath(char* out, size_t capacity, const char* path) {
    if (capacity == 0) return 0;
    out[0] = '\0';
    std::wstring wide;
    std::wstring full;
    if (!win32::WidePathOf(path, &wide) || !win32::FullPathOf(wide, &full)) return 0;
    // A full path with a character the program's code page cannot hold
    // (from the working directory) is none: a near form names another file.
    const int room = capacity > INT_MAX ? INT_MAX : static_cast<int>(capacity);
    return win32::ProgramPathOf(full.c_str(), out, room) > 0 ? 1 : 0;
}

}  // namespace platform
