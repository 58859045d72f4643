// instset's host on Windows: the wide-character API with UTF-8 at the
// interface, the system's code page conversion, and Windows paths as the
// loader's paths.
#include "tools/instset/host/host.h"

#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

#include "tools/instset/host/win32/console_output.h"
#include "tools/instset/host/win32/wide.h"

// The Unicode command line as the runtime splits it (msvcrt exports it;
// the runtime's own wide start-up calls it so).
struct InstsetStartupInfo {
    int newMode;
};
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int expandWildcards,
                              InstsetStartupInfo* startupInfo);

namespace instset {
namespace host {

using win32::SetErrnoFromLastError;
using win32::Utf8Of;
using win32::WideOf;

const char kPathSeparators[] = "\\/";
const char kPathSeparator = '\\';
const char kHostBuildFromOwnBuild[] = "..";

namespace {

// Only StartProgram writes this, so StandardErrorIsTerminal answers false until start-up has run.
bool gStandardErrorIsConsole = false;

HANDLE Handle(File file) { return reinterpret_cast<HANDLE>(file); }
// The system's failure value becomes kNoFile here, so callers compare an opened file with kNoFile
// alone and never see INVALID_HANDLE_VALUE.
File Ours(HANDLE handle) { return handle == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<File>(handle); }

bool IsConsole(DWORD which) {
    DWORD mode = 0;
    // GetConsoleMode succeeds only on a console handle, so a stream redirected to a file, a pipe
    // or NUL gives false. The mode itself is not used.
    return ::GetConsoleMode(::GetStdHandle(which), &mode) != 0;
}

// FILETIME counts 100 ns from 1601-01-01; 1970 is 11644473600 s later.
int64_t SecondsOf(const FILETIME& time) {
    // The halves are joined unsigned, so the shift of the high half cannot run into a sign bit;
    // the result is signed because the subtraction below goes negative for times before 1970.
    const int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) |
                                               time.dwLowDateTime);
    // Fractions of a second are dropped: 116444736015000000 ticks give 11644473601 here and 1
    // after the subtraction.
    const int64_t since1601 = ticks / 10000000;
    return since1601 - 11644473600LL;
}

// Shared by both ways of asking for a status, so they agree on the details: a directory has size
// 0, nothing is marked executable, and only a non-directory with disk set is regular.
void Fill(DWORD attributes, uint64_t size, const FILETIME& written, bool disk, FileStatus* status) {
    status->isDirectory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    status->isRegular = disk && !status->isDirectory;
    status->executable = false;
    status->size = status->isDirectory ? 0 : size;
    status->modified = SecondsOf(written);
}

// A path for the wide API; false with errno set when it is no UTF-8.
bool Wide(const std::string& path, std::wstring* wide) {
    if (!WideOf(path, wide)) return false;
    return true;
}

}  // namespace

void StartProgram(int* argc, char*** argv) {
    // Both vectors are static because argv points into them after the return: pointers holds the
    // array itself, arguments the characters.
    static std::vector<std::string> arguments;
    static std::vector<char*> pointers;
    int count = 0;
    wchar_t** wide = nullptr;
    wchar_t** environment = nullptr;
    // A new mode of 0 keeps malloc returning null on failure instead of calling the new handler.
    InstsetStartupInfo startup = {0};
    // The 0 for expandWildcards leaves an argument such as *.c as it was typed. If the call fails,
    // the caller's argc and argv stay as they were.
    if (__wgetmainargs(&count, &wide, &environment, 0, &startup) == 0 && wide != nullptr) {
        arguments.clear();
        for (int i = 0; i < count; ++i) arguments.push_back(Utf8Of(wide[i], std::wcslen(wide[i])));
        pointers.clear();
        // Taken only after the last push_back to arguments, since growing that vector would move
        // the strings and leave these pointers dangling. The null added at the end keeps
        // argv[argc] null, as C programs expect.
        for (std::string& a : arguments) pointers.push_back(&a[0]);
        pointers.push_back(nullptr);
        *argc = count;
        *argv = pointers.data();
    }
    gStandardErrorIsConsole = IsConsole(STD_ERROR_HANDLE);
    win32::ShowOutputOnConsole();
}

bool StandardErrorIsTerminal() { return gStandardErrorIsConsole; }

std::string OwnProgramPath() {
    // GetModuleFileNameW does not say how much room it needs. It fills the buffer and returns its
    // size when the path is cut off, so only a result below the size is a whole path. The buffer
    // doubles from 260 up to 33280, the first size past the limit below, and then an empty string
    // reports failure.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return "";
        if (n < buffer.size()) return Utf8Of(buffer.data(), n);
        if (buffer.size() >= (1u << 15)) return "";
        buffer.resize(buffer.size() * 2);
    }
}

// Makes the path absolute by its text and the current directory alone; GetFullPathNameW does not
// check that anything exists there. On failure, why holds the message and absolute is left alone.
bool AbsolutePath(const std::string& path, std::string* absolute, std::string* why) {
    std::wstring wide;
    // WideOf succeeds on an empty text, so emptiness needs its own test.
    if (!Wide(path, &wide) || wide.empty()) {
        *why = wide.empty() && errno != EILSEQ ? "the path is empty" : "the path is not UTF-8";
        return false;
    }
    // With no buffer the call returns the size needed, counting the final NUL; the second call
    // returns the length without it. For C:\a that is 5, then 4.
    DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0) {
        SetErrnoFromLastError();
        *why = std::strerror(errno);
        return false;
    }
    std::vector<wchar_t> full(n + 1);
    DWORD got = ::GetFullPathNameW(wide.c_str(), n + 1, full.data(), nullptr);
    // A result above n means the path has outgrown the buffer between the two calls, as it can
    // when another thread changes the current directory.
    if (got == 0 || got > n) {
        SetErrnoFromLastError();
        *why = std::strerror(errno);
        return false;
    }
    *absolute = Utf8Of(full.data(), got);
    return true;
}

bool LoaderPathOfHostPath(const std::string& hostPath, std::string* loaderPath) {
    // A Windows path is a loader path, in UTF-8 here; it has to fit the
    // loader's 260 characters as bytes.
    if (hostPath.size() > static_cast<size_t>(platform::kMaxPathLength)) {
        errno = ENAMETOOLONG;
        return false;
    }
    *loaderPath = hostPath;
    for (char& c : *loaderPath)
        if (c == '/') c = '\\';
    return true;
}

bool HostPathOfLoaderPath(const char* loaderPath, std::string* hostPath) {
    *hostPath = loaderPath;
    return true;
}

bool StatusOf(const std::string& path, FileStatus* status, bool followLinks) {
    std::wstring wide;
    if (!Wide(path, &wide)) return false;
    // The attributes are read by name here, which describes a link itself and not its target.
    if (!followLinks) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
            SetErrnoFromLastError();
            return false;
        }
        const bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        Fill(data.dwFileAttributes,
             (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow, data.ftLastWriteTime,
             !link, status);
        // Fill has already refused to call the link regular, because it got !link for disk. With
        // this flag cleared too, a link is neither file nor directory, so a caller that descends
        // into directories does not go through it.
        if (link) status->isDirectory = false;
        return true;
    }
    // Opened for its attributes only: links followed, a directory too.
    HANDLE file = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        SetErrnoFromLastError();
        return false;
    }
    // Errors reach errno inside StatusOfFile, before the handle is closed.
    bool ok = StatusOfFile(Ours(file), status);
    ::CloseHandle(file);
    return ok;
}

bool IsLink(const std::string& path, std::string* target) {
    std::wstring wide;
    if (!Wide(path, &wide)) return false;
    DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
    target->clear();
    HANDLE file = ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return true;
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD n = ::GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
        if (n == 0) break;
        if (n < buffer.size()) {
            const wchar_t* start = buffer.data();
            // The final path comes as \\?\C:\...: the drive form is shown.
            if (n >= 6 && std::wcsncmp(start, L"\\\\?\\", 4) == 0 && start[5] == L':') start += 4;
            *target = Utf8Of(start, n - static_cast<DWORD>(start - buffer.data()));
            break;
        }
        buffer.resize(n + 1);
    }
    ::CloseHandle(file);
    return true;
}

// Tries a real open, so access rights and sharing conflicts count as well as existence. A
// directory gives false, because OpenRead does not pass the flag that opening one requires. On
// false, errno tells why.
bool CanRead(const std::string& path) {
    File file = OpenRead(path);
    if (file == kNoFile) return false;
    CloseFile(file);
    return true;
}

// Shares everything: others may write, rename or delete the file while it is open here.
File OpenRead(const std::string& path) {
    std::wstring wide;
    if (!Wide(path, &wide)) return kNoFile;
    HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) SetErrnoFromLastError();
    return Ours(file);
}

// Works as mkstemp does: the six X at the end of pattern are overwritten in place, so on success
// the caller reads the file's name from there. After a failed attempt it holds the last name
// tried.
File CreateTemporary(char* pattern) {
    const size_t length = std::strlen(pattern);
    if (length < 6 || std::strcmp(pattern + length - 6, "XXXXXX") != 0) {
        errno = EINVAL;
        return kNoFile;
    }
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    LARGE_INTEGER counter;
    ::QueryPerformanceCounter(&counter);
    // The process id goes into the upper half, so two processes that read the same counter value
    // still start from different states.
    uint64_t state = static_cast<uint64_t>(counter.QuadPart) ^ (static_cast<uint64_t>(::GetCurrentProcessId()) << 32);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // splitmix64: a new name for each attempt; CREATE_NEW makes it ours.
        state += 0x9E3779B97F4A7C15ull;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        for (int i = 0; i < 6; ++i) {
            // Six base-62 digits, lowest first: z = 63 gives 1, 1, 0, 0, 0, 0, thus BBAAAA.
            pattern[length - 6 + static_cast<size_t>(i)] = kLetters[z % 62];
            z /= 62;
        }
        std::wstring wide;
        if (!Wide(pattern, &wide)) return kNoFile;
        HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) return Ours(file);
        // Read at once, before another system call can replace it. Only a name already taken is
        // worth another attempt; a missing directory or a denied access would fail 1000 times
        // alike.
        DWORD error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            win32::SetErrnoFrom(error);
            return kNoFile;
        }
    }
    errno = EEXIST;
    return kNoFile;
}

int64_t Read(File file, void* buffer, size_t count) {
    // ReadFile counts in 32 bits, so one call takes at most 1 GiB. A larger request comes back
    // short, and callers have to loop until they have everything or get 0.
    DWORD want = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
    DWORD got = 0;
    if (!::ReadFile(Handle(file), buffer, want, &got, nullptr)) {
        DWORD error = ::GetLastError();
        // A pipe whose writer has closed it reports an error on Windows; it becomes 0 here, the
        // end of the data, as POSIX read has it.
        if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return 0;
        win32::SetErrnoFrom(error);
        return -1;
    }
    return got;
}

int64_t ReadAt(File file, void* buffer, size_t count, uint64_t offset) {
    // At the offset without moving the file's position, as pread.
    LARGE_INTEGER zero = {};
    // Moving by zero from the current position only reports that position, which is put back after
    // the read.
    LARGE_INTEGER position = {};
    if (!::SetFilePointerEx(Handle(file), zero, &position, FILE_CURRENT)) {
        SetErrnoFromLastError();
        return -1;
    }
    LARGE_INTEGER at;
    // Until the position is restored it is visible to every user of this handle, so no other
    // thread may read or write through the handle meanwhile.
    at.QuadPart = static_cast<LONGLONG>(offset);
    int64_t n = -1;
    if (::SetFilePointerEx(Handle(file), at, nullptr, FILE_BEGIN))
        n = Read(file, buffer, count);
    else
        SetErrnoFromLastError();
    // errno has to tell of the read, or of the seek before it, and not of putting the position
    // back.
    int saved = errno;
    ::SetFilePointerEx(Handle(file), position, nullptr, FILE_BEGIN);
    errno = saved;
    return n;
}

// May write less than asked, at most 1 GiB a call, so the caller goes on from the returned count.
int64_t Write(File file, const void* buffer, size_t count) {
    DWORD want = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
    DWORD done = 0;
    if (!::WriteFile(Handle(file), buffer, want, &done, nullptr)) {
        SetErrnoFromLastError();
        return -1;
    }
    return done;
}

int64_t WriteAt(File file, const void* buffer, size_t count, uint64_t offset) {
    // At the offset: the position is moved, which no caller relies on.
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    if (!::SetFilePointerEx(Handle(file), at, nullptr, FILE_BEGIN)) {
        SetErrnoFromLastError();
        return -1;
    }
    return Write(file, buffer, count);
}

// Fails for every input without touching either file, so a caller needs its own read and write
// loop to fall back on.
int64_t CopyRange(File, File, size_t) {
    errno = ENOSYS;  // the data goes through the buffer
    return -1;
}

bool NamesOpenFile(const std::string& path, File file) {
    std::wstring wide;
    if (!Wide(path, &wide)) return false;
    // The name itself: a reparse point there is opened as such, not followed.
    HANDLE named = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION a, b;
    bool same = ::GetFileInformationByHandle(named, &a) && ::GetFileInformationByHandle(Handle(file), &b) &&
                (a.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0 &&
                // Wine answers serial 0 for a handle whose file was renamed
                // since it was opened; the name lies in the same directory.
                (a.dwVolumeSerialNumber == b.dwVolumeSerialNumber || b.dwVolumeSerialNumber == 0) &&
                a.nFileIndexHigh == b.nFileIndexHigh &&
                a.nFileIndexLow == b.nFileIndexLow;
    ::CloseHandle(named);
    return same;
}

int LinkOpenFile(File, char*) {
    errno = ENOSYS;  // a handle opened without DELETE access cannot be named again
    return -1;
}

bool StatusOfFile(File file, FileStatus* status) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(Handle(file), &info)) {
        SetErrnoFromLastError();
        return false;
    }
    // Only a handle of disk type can count as regular.
    const bool disk = ::GetFileType(Handle(file)) == FILE_TYPE_DISK;
    Fill(info.dwFileAttributes, (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
         info.ftLastWriteTime, disk, status);
    return true;
}

// FlushFileBuffers needs a handle with write access, so a file from OpenRead fails here with
// EACCES.
bool SyncFile(File file) {
    if (::FlushFileBuffers(Handle(file))) return true;
    SetErrnoFromLastError();
    return false;
}

void CloseFile(File file) { ::CloseHandle(Handle(file)); }

bool SetVolumeMode(File, bool) { return true; }

// DeleteFileW removes files only; a directory is refused.
int RemoveFile(const std::string& path) {
    std::wstring wide;
    if (!Wide(path, &wide)) return -1;
    if (::DeleteFileW(wide.c_str())) return 0;
    SetErrnoFromLastError();
    return -1;
}

namespace {

int Move(const std::string& from, const std::string& to, DWORD flags) {
    std::wstring wideFrom;
    std::wstring wideTo;
    if (!Wide(from, &wideFrom) || !Wide(to, &wideTo)) return -1;
    // MOVEFILE_COPY_ALLOWED is left out on purpose of the flags passed: a move to another volume
    // fails with EXDEV instead of turning into a copy that can stop halfway. Write-through makes
    // the call return only once the move is on the disk, which SyncDirectory counts on.
    if (::MoveFileExW(wideFrom.c_str(), wideTo.c_str(), flags | MOVEFILE_WRITE_THROUGH)) return 0;
    SetErrnoFromLastError();
    return -1;
}

}  // namespace

// Without the replace flag an existing target makes the move fail with EEXIST, and both files stay
// as they are.
int RenameNoReplace(const std::string& from, const std::string& to) { return Move(from, to, 0); }

int RenameReplacing(const std::string& from, const std::string& to) {
    return Move(from, to, MOVEFILE_REPLACE_EXISTING);
}

int RenameExchange(const std::string&, const std::string&) {
    errno = ENOSYS;  // Windows exchanges no two names in one step
    return -1;
}

void SyncDirectory(const std::string&) {}  // the names last with the data (write-through moves)

// This is a C runtime descriptor and not a File, so it is closed with platform::FileClose, never
// with CloseFile.
platform::FileHandle OpenForReader(const std::string& path) { return platform::FileOpenRead(path.c_str()); }

namespace {

// "UTF-8" or "CPnnn", as iconv names them, as a Windows code page.
bool CodePageNumber(const char* name, UINT* number) {
    if (std::strcmp(name, "UTF-8") == 0) {
        *number = CP_UTF8;
        return true;
    }
    if (std::strncmp(name, "CP", 2) != 0 || name[2] == '\0') return false;
    unsigned value = 0;
    for (const char* p = name + 2; *p != '\0'; ++p) {
        // The bound is tested before the multiplication, so value never exceeds 1000009 and cannot
        // wrap round to some valid page. CP1252 passes through 1, 12 and 125 to 1252; whether the
        // page exists is for ConvertText to ask.
        if (*p < '0' || *p > '9' || value > 100000) return false;
        value = value * 10 + static_cast<unsigned>(*p - '0');
    }
    *number = value;
    return true;
}

// Length of the UTF-8 sequence that text[i] leads, 0 for none.
size_t SequenceLength(const std::string& text, size_t i) {
    // Only the lead byte is judged: 0x80 to 0xC1 and 0xF5 upwards lead nothing. The bytes after it
    // are left to the strict conversion in ConvertText.
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                     : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    // A sequence cut off by the end of the text counts as none: 0xE2 wants 3 bytes, and with 2
    // left the result is 0.
    return length != 0 && i + length <= text.size() ? length : 0;
}

}  // namespace

bool ConvertText(const char* to, const char* from, const std::string& in, std::string* out,
                 size_t* failedAt) {
    // Cleared before in is read, so in and out must be different strings.
    out->clear();
    *failedAt = 0;
    UINT toPage = 0;
    UINT fromPage = 0;
    if (!CodePageNumber(to, &toPage) || !CodePageNumber(from, &fromPage) || !::IsValidCodePage(toPage) ||
        !::IsValidCodePage(fromPage))
        return false;
    // One character at a time, so that the one that fails is known: from
    // the source code page to UTF-16, then on to the target's.
    for (size_t i = 0; i < in.size();) {
        // A source page other than UTF-8 is taken as one byte per character.
        const size_t length = fromPage == CP_UTF8 ? SequenceLength(in, i) : 1;
        wchar_t wide[4];
        const int units = length == 0 ? 0
                                      : ::MultiByteToWideChar(fromPage, MB_ERR_INVALID_CHARS, in.data() + i,
                                                              static_cast<int>(length), wide, 4);
        if (units <= 0) {
            *failedAt = i;
            return false;
        }
        char bytes[8];
        BOOL usedDefault = FALSE;
        // For UTF-8 the system call accepts neither the no-best-fit flag nor the default-character
        // pointer and would fail, so both are left out.
        const bool utf8 = toPage == CP_UTF8;
        // No best fit and no default character: a character the code page
        // lacks fails, never becomes a look-alike.
        const int n = ::WideCharToMultiByte(toPage, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, wide, units, bytes,
                                            sizeof bytes, nullptr, utf8 ? nullptr : &usedDefault);
        wchar_t back[4];
        // The bytes are converted back and must give the same units, which catches a substitution
        // that the call did not report.
        const bool same = n > 0 && !usedDefault &&
                          ::MultiByteToWideChar(toPage, MB_ERR_INVALID_CHARS, bytes, n, back, 4) == units &&
                          std::wmemcmp(back, wide, static_cast<size_t>(units)) == 0;
        // On failure out keeps what was converted so far and failedAt is a byte offset into in: an
        // a followed by a Greek omega, sent to CP1252, stops with out holding a and failedAt 1.
        if (!same) {
            *failedAt = i;
            return false;
        }
        out->append(bytes, static_cast<size_t>(n));
        i += length;
    }
    *failedAt = in.size();
    return true;
}

char32_t UpperCaseLetter(char32_t c) {
    if (c > 0xFFFF) return c;  // Windows folds names one UTF-16 unit at a time
    wchar_t in = static_cast<wchar_t>(c);
    wchar_t out = in;
    // The invariant locale keeps the result independent of the user's settings, such as the
    // Turkish rules for i. If the mapping fails, the letter comes back unchanged.
    if (::LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, &in, 1, &out, 1) != 1) return c;
    return static_cast<char32_t>(out);
}

}  // namespace host
}  // namespace instset
