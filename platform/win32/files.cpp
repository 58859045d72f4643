// File and directory operations on the C runtime's low-level calls: errno
// and its texts are the runtime's own.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <direct.h>

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/run_records.h"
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
    return ToHandle(_open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT));
}

FileHandle FileCreateNew(const char* path) {
    // _O_EXCL is CREATE_NEW: anything by that name, a symbolic link
    // included, makes it fail, so no link is followed.
    return ToHandle(_open(path, _O_RDWR | _O_BINARY | _O_CREAT | _O_EXCL | _O_NOINHERIT,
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
    size_t length = std::strlen(path);
    size_t kept = length;
    while (kept > 0 && (path[kept - 1] == '\\' || path[kept - 1] == '/')) --kept;
    bool trailing = kept < length;
    if (trailing && (kept == 0 || path[kept - 1] == ':')) ++kept;  // a root keeps one
    std::string named(path, kept);
    struct _stat64 st;
    if (_stat64(named.c_str(), &st) != 0) return -1;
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

PrivateDirectorySecurity::PrivateDirectorySecurity() {
    ::HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    ::DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size > 0 && size <= sizeof user_) ok_ = ::GetTokenInformation(token, TokenUser, user_, size, &size) != 0;
    ::CloseHandle(token);
    if (!ok_) return;
    ::DWORD systemSize = sizeof system_;
    ::DWORD adminsSize = sizeof admins_;
    ::PSID userSid = reinterpret_cast<::TOKEN_USER*>(user_)->User.Sid;
    ok_ = ::CreateWellKnownSid(WinLocalSystemSid, nullptr, system_, &systemSize) &&
          ::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins_, &adminsSize) &&
          ::InitializeAcl(reinterpret_cast<::PACL>(acl_), sizeof acl_, ACL_REVISION);
    // Full access, passed on to the files and folders made inside.
    const ::DWORD inherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    for (::PSID sid : {userSid, static_cast<::PSID>(system_), static_cast<::PSID>(admins_)})
        ok_ = ok_ && ::AddAccessAllowedAceEx(reinterpret_cast<::PACL>(acl_), ACL_REVISION, inherit,
                                             FILE_ALL_ACCESS, sid);
    ok_ = ok_ && ::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
          ::SetSecurityDescriptorDacl(&descriptor_, TRUE, reinterpret_cast<::PACL>(acl_), FALSE) &&
          ::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
}

}  // namespace win32

int MakeDirectory(const char* path) {
    win32::PrivateDirectorySecurity security;
    // A directory that cannot be made private is not made at all.
    if (security.Attributes() == nullptr) {
        errno = EACCES;
        return -1;
    }
    if (!::CreateDirectoryA(path, security.Attributes())) {
        errno = ErrnoOfCreation(::GetLastError());
        return -1;
    }
    win32::NoteWorkDirectoryMade(path);
    return 0;
}

// The work directory keeps other users out by its own access control list
// (MakeDirectory), whatever its parent's lets them do there; the parent's
// list is not read.
bool IsPrivateParent(const char*) { return true; }

int RemoveFile(const char* path) { return _unlink(path); }

int RemoveDirectory(const char* path) {
    win32::DirectoryIdentity identity = win32::IdentityOfDirectory(path);
    int removed = _rmdir(path);
    if (removed == 0) win32::NoteWorkDirectoryRemoved(identity);
    return removed;
}

int SetFileModificationTime(const char* path, int64_t secondsUtc) {
    // Only the modification time, as on the POSIX side (_utime would set the
    // access time too); a link is not followed.
    ::HANDLE file = ::CreateFileA(path, FILE_WRITE_ATTRIBUTES,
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

namespace {

// The full path of a wide path by the system's rules; false when there is
// none.
bool FullPathOf(const std::wstring& path, std::wstring* full) {
    ::DWORD n = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return false;
    std::vector<wchar_t> buffer(n + 1, L'\0');
    ::DWORD got = ::GetFullPathNameW(path.c_str(), n + 1, buffer.data(), nullptr);
    if (got == 0 || got > n) return false;
    full->assign(buffer.data(), got);
    return true;
}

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
    } else if (!FullPathOf(typed, &full)) {
        errno = EINVAL;
        return 0;
    }
    if (full.compare(0, 4, L"\\\\?\\") == 0 || full.compare(0, 4, L"\\\\.\\") == 0) {
        std::wstring plain = full.substr(4);
        std::wstring resolved;
        if (!IsDrivePath(plain) || !FullPathOf(plain, &resolved) || resolved != plain) {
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

int ResolveFullPath(char* out, size_t capacity, const char* path) {
    if (capacity == 0) return 0;
    out[0] = '\0';
    if (capacity > MAXDWORD) capacity = MAXDWORD;
    ::DWORD n = ::GetFullPathNameA(path, static_cast<::DWORD>(capacity), out, nullptr);
    // A result that does not fit comes back as the size it would need.
    if (n == 0 || n >= capacity) {
        out[0] = '\0';
        return 0;
    }
    return 1;
}

}  // namespace platform
