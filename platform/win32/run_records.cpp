// Run records in the user's temporary directory; see run_records.h.
#include "platform/win32/run_records.h"

#include <string>
#include <vector>

#include "platform/win32/win32.h"

namespace platform {
namespace win32 {
namespace {

bool gEnabled = false;

const wchar_t kRecordPrefix[] = L"loader-run.";
const char kRecordHead[] = "loader-run 1\r\n";
const ::DWORD kMaxRecord = 4096;

// The user's own temporary directory, with its trailing backslash; empty
// when the system gives none.
std::wstring TemporaryDirectory() {
    wchar_t buffer[MAX_PATH + 2];
    ::DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
    if (n == 0 || n > MAX_PATH) return std::wstring();
    return std::wstring(buffer, n);
}

std::wstring RecordName(unsigned long serial, unsigned long long index) {
    return kRecordPrefix + std::to_wstring(serial) + L"." + std::to_wstring(index);
}

// The directory itself, never what a reparse point there leads to.
HANDLE OpenDirectoryItself(const std::wstring& path) {
    return ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

DirectoryIdentity IdentityOf(const std::wstring& path) {
    DirectoryIdentity id;
    HANDLE dir = OpenDirectoryItself(path);
    if (dir == INVALID_HANDLE_VALUE) return id;
    BY_HANDLE_FILE_INFORMATION info;
    if (::GetFileInformationByHandle(dir, &info) &&
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
            FILE_ATTRIBUTE_DIRECTORY) {
        id.serial = info.dwVolumeSerialNumber;
        id.index = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        id.known = true;
    }
    ::CloseHandle(dir);
    return id;
}

std::wstring WideOfAnsi(const char* text) {
    int n = ::MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], n);
    wide.resize(static_cast<size_t>(n - 1));
    return wide;
}

std::wstring FullPath(const std::wstring& path) {
    wchar_t buffer[32768];
    ::DWORD n = ::GetFullPathNameW(path.c_str(), 32768, buffer, nullptr);
    if (n == 0 || n >= 32768) return std::wstring();
    return std::wstring(buffer, n);
}

// The entries of a directory, without . and ..
std::vector<WIN32_FIND_DATAW> Entries(const std::wstring& dir) {
    std::vector<WIN32_FIND_DATAW> entries;
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW((dir + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return entries;
    do {
        std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") entries.push_back(data);
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return entries;
}

// True when a file below dir is held open by some process, so that it
// could not be opened for exclusive use (a running program, its DLLs, a
// file it reads); reparse points are not followed.
bool InUse(const std::wstring& dir, int depth) {
    if (depth > 64) return true;
    for (const WIN32_FIND_DATAW& e : Entries(dir)) {
        std::wstring path = dir + L"\\" + e.cFileName;
        if (e.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
        if (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (InUse(path, depth + 1)) return true;
            continue;
        }
        HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            if (::GetLastError() == ERROR_SHARING_VIOLATION) return true;
            continue;
        }
        ::CloseHandle(file);
    }
    return false;
}

// Empties dir: a reparse point goes itself (a directory link by
// RemoveDirectory, which does not follow it), folders are emptied and
// removed in turn. False when something could not be removed.
bool Empty(const std::wstring& dir, int depth) {
    if (depth > 64) return false;
    bool emptied = true;
    for (const WIN32_FIND_DATAW& e : Entries(dir)) {
        std::wstring path = dir + L"\\" + e.cFileName;
        if (e.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
            ::SetFileAttributesW(path.c_str(), e.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
        bool isDirectory = (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        bool isLink = (e.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        bool gone;
        if (isDirectory && !isLink)
            gone = Empty(path, depth + 1) && ::RemoveDirectoryW(path.c_str());
        else if (isDirectory)
            gone = ::RemoveDirectoryW(path.c_str()) != 0;
        else
            gone = ::DeleteFileW(path.c_str()) != 0;
        if (!gone) emptied = false;
    }
    return emptied;
}

// Reads a record: the head line, then the directory's full path in UTF-8.
bool ReadRecord(const std::wstring& path, std::wstring* dir) {
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    char buffer[kMaxRecord + 1];
    ::DWORD got = 0;
    BOOL read = ::ReadFile(file, buffer, kMaxRecord, &got, nullptr);
    ::CloseHandle(file);
    if (!read || got >= kMaxRecord) return false;
    std::string text(buffer, got);
    if (text.compare(0, sizeof kRecordHead - 1, kRecordHead) != 0) return false;
    std::string utf8 = text.substr(sizeof kRecordHead - 1);
    if (utf8.size() < 3) return false;
    int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) return false;
    dir->assign(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &(*dir)[0], n);
    return true;
}

}  // namespace

void EnableRunRecords() { gEnabled = true; }

void RemoveLeftoverWorkDirectories() {
    const std::wstring temp = TemporaryDirectory();
    if (temp.empty()) return;
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW((temp + kRecordPrefix + L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    std::vector<std::wstring> records;
    do {
        if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0)
            records.push_back(data.cFileName);
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    for (const std::wstring& name : records) {
        std::wstring dir;
        if (ReadRecord(temp + name, &dir)) {
            DirectoryIdentity id = IdentityOf(dir);
            if (id.known && RecordName(id.serial, id.index) == name) {
                // Still the directory the run made: emptied and removed,
                // unless something in it is still at work.
                if (InUse(dir, 0) || !Empty(dir, 0) || !::RemoveDirectoryW(dir.c_str())) continue;
            }
        }
        ::DeleteFileW((temp + name).c_str());
    }
}

void NoteWorkDirectoryMade(const char* path) {
    if (!gEnabled) return;
    const std::wstring temp = TemporaryDirectory();
    const std::wstring dir = FullPath(WideOfAnsi(path));
    if (temp.empty() || dir.empty()) return;
    // A folder of the set inside the work directory goes with it and needs
    // no record of its own.
    static std::wstring recorded;
    if (!recorded.empty() && dir.size() > recorded.size() && dir.compare(0, recorded.size(), recorded) == 0 &&
        dir[recorded.size()] == L'\\')
        return;
    DirectoryIdentity id = IdentityOf(dir);
    if (!id.known) return;
    int n = ::WideCharToMultiByte(CP_UTF8, 0, dir.data(), static_cast<int>(dir.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return;
    std::string text = kRecordHead;
    size_t head = text.size();
    text.resize(head + static_cast<size_t>(n));
    ::WideCharToMultiByte(CP_UTF8, 0, dir.data(), static_cast<int>(dir.size()), &text[head], n, nullptr, nullptr);
    const std::wstring record = temp + RecordName(id.serial, id.index);
    HANDLE file = ::CreateFileW(record.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    ::DWORD written = 0;
    bool whole = ::WriteFile(file, text.data(), static_cast<::DWORD>(text.size()), &written, nullptr) &&
                 written == text.size() && ::FlushFileBuffers(file);
    ::CloseHandle(file);
    if (!whole) {
        ::DeleteFileW(record.c_str());
        return;
    }
    recorded = dir;
}

DirectoryIdentity IdentityOfDirectory(const char* path) {
    if (!gEnabled) return DirectoryIdentity();
    return IdentityOf(WideOfAnsi(path));
}

void NoteWorkDirectoryRemoved(const DirectoryIdentity& identity) {
    if (!gEnabled || !identity.known) return;
    const std::wstring temp = TemporaryDirectory();
    if (!temp.empty()) ::DeleteFileW((temp + RecordName(identity.serial, identity.index)).c_str());
}

}  // namespace win32
}  // namespace platform
