// The file operations of the platform boundary as instset's reader and
// extraction use them on Windows: the loader's paths are Windows paths in
// UTF-8 here, opened through the wide-character API, so that a name the
// ANSI code page cannot hold is read and created as it is. The loader's
// own back end (platform/win32) takes them in the ANSI code page. Beside
// them, the two services of the boundary that instset needs and that the
// back end keeps with what a tool has no use for: the end-of-run request
// (with the message queue), the message box and the progress window (with
// USER32).
#include "platform/platform.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#undef IDC_ARROW  // windows.h defines it again, the same resource number
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/instset/host/win32/wide.h"

// windows.h spells these as macros of the A or W functions.
#undef RemoveDirectory
#undef MessageBox

namespace platform {
namespace {

using instset::host::win32::SetErrnoFromLastError;
using instset::host::win32::WideOf;

FileHandle ToHandle(int fd) {
    if (fd < 0) return -1;
    if (fd > INT16_MAX) {
        _close(fd);
        errno = EMFILE;
        return -1;
    }
    return static_cast<FileHandle>(fd);
}

int32_t ToPosition(__int64 position) {
    if (position < 0) return -1;
    if (position > INT32_MAX) {
        errno = EFBIG;
        return -1;
    }
    return static_cast<int32_t>(position);
}

bool Wide(const char* path, std::wstring* wide) { return WideOf(path, wide); }

volatile LONG gEndOfRunRequested = 0;

}  // namespace

FileHandle FileOpenRead(const char* path) {
    std::wstring wide;
    if (!Wide(path, &wide)) return -1;
    return ToHandle(_wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT));
}

FileHandle FileCreateNew(const char* path) {
    std::wstring wide;
    if (!Wide(path, &wide)) return -1;
    // _O_EXCL is CREATE_NEW: anything by that name, a link included, makes
    // it fail, so no link is followed.
    return ToHandle(_wopen(wide.c_str(), _O_RDWR | _O_BINARY | _O_CREAT | _O_EXCL | _O_NOINHERIT,
                           _S_IREAD | _S_IWRITE));
}

int32_t FileRead(FileHandle h, void* buffer, uint32_t count) {
    if (count > INT_MAX) count = INT_MAX;
    return _read(h, buffer, count);
}

int32_t FileWrite(FileHandle h, const void* buffer, uint32_t count) {
    if (count > INT_MAX) count = INT_MAX;
    if (count == 0) return 0;
    int n = _write(h, buffer, count);
    if (n >= 0 && static_cast<uint32_t>(n) < count) errno = ENOSPC;
    return n;
}

int32_t FileSeekFromEnd(FileHandle h, int32_t offset) { return ToPosition(_lseeki64(h, offset, SEEK_END)); }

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
    if ((path[0] != '\0' && path[1] == ':' && path[2] == '\0') || std::strpbrk(path, "?*") != nullptr) {
        errno = ENOENT;
        return -1;
    }
    std::wstring wide;
    if (!Wide(path, &wide)) return -1;
    // A directory named with a trailing backslash is that directory; a
    // drive root keeps its backslash.
    size_t kept = wide.size();
    while (kept > 0 && (wide[kept - 1] == L'\\' || wide[kept - 1] == L'/')) --kept;
    const bool trailing = kept < wide.size();
    if (trailing && (kept == 0 || wide[kept - 1] == L':')) ++kept;
    const std::wstring named = wide.substr(0, kept);
    DWORD attributes = ::GetFileAttributesW(named.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        SetErrnoFromLastError();
        return -1;
    }
    const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (trailing && !directory && kept < wide.size()) {
        errno = ENOTDIR;
        return -1;
    }
    status->isDirectory = directory;
    return 0;
}

int MakeDirectory(const char* path) {
    std::wstring wide;
    if (!Wide(path, &wide)) return -1;
    return _wmkdir(wide.c_str());
}

bool IsPrivateParent(const char*) { return true; }

int RemoveFile(const char* path) {
    std::wstring wide;
    if (!Wide(path, &wide)) return -1;
    return _wunlink(wide.c_str());
}

int RemoveDirectory(const char* path) {
    std::wstring wide;
    if (!Wide(path, &wide)) return -1;
    return _wrmdir(wide.c_str());
}

int SetFileModificationTime(const char* path, int64_t secondsUtc) {
    std::wstring wide;
    if (!Wide(path, &wide)) return -1;
    // Only the modification time; a link is not followed.
    ::HANDLE file = ::CreateFileW(wide.c_str(), FILE_WRITE_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        SetErrnoFromLastError();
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

int ResolveFullPath(char* out, size_t capacity, const char* path) {
    if (capacity == 0) return 0;
    out[0] = '\0';
    std::wstring wide;
    if (!Wide(path, &wide)) return 0;
    wchar_t full[MAX_PATH * 2];
    DWORD n = ::GetFullPathNameW(wide.c_str(), MAX_PATH * 2, full, nullptr);
    if (n == 0 || n >= MAX_PATH * 2) return 0;
    std::string utf8 = instset::host::win32::Utf8Of(full, n);
    if (utf8.empty() || utf8.size() >= capacity) return 0;
    std::memcpy(out, utf8.c_str(), utf8.size() + 1);
    return 1;
}

BOOL EndOfRunRequested() { return gEndOfRunRequested != 0 ? 1 : 0; }

void RequestEndOfRun() { ::InterlockedExchange(&gEndOfRunRequested, 1); }

int MessageBox(HWND, const char* text, const char* caption, UINT) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    return IDOK;
}

// instset extract reports what it did when it is done; it shows no
// progress on the way.
void ShowExtractProgress(const char*, const char*, int64_t, int64_t) {}
void EndExtractProgress() {}

}  // namespace platform
