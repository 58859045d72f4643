// WorkDirectoryInUse: whether another process still uses something in the
// work directory. Windows keeps every file a process holds open with the
// sharing it asked for: a running program's image, a loaded DLL, an open
// data file, and a process's working directory. An open that allows no
// sharing at all fails with a sharing violation while any such handle is
// held, so each file below the work directory, each directory below it and
// the work directory itself are opened so, one at a time, and closed again
// at once. The loader holds none of them open itself by then. (Under Wine
// an open for reading alone meets an open data file and a working
// directory, but not a running image nor a loaded DLL; the open for
// writing meets those too, on Windows as there.)
#include <string>
#include <vector>

#include "platform/win32/win32.h"

namespace platform {
namespace {

// No install set comes near these; a tree beyond them is judged by the
// part looked at.
const int kMaxDepth = 64;
const int kMaxEntries = 200000;

// True when the open without sharing fails because someone holds it. A
// file is opened for reading, then (unless it is read-only) for reading
// and writing as well: a running program's image and a loaded DLL are
// mapped as images, which only an open for writing runs into.
bool HeldOpenFor(const std::string& path, ::DWORD access, ::DWORD flags) {
    ::HANDLE h = ::CreateFileA(path.c_str(), access, 0, nullptr, OPEN_EXISTING, flags, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        ::CloseHandle(h);
        return false;
    }
    ::DWORD error = ::GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

bool HeldOpen(const std::string& path, bool directory, ::DWORD attributes) {
    if (directory)
        return HeldOpenFor(path, FILE_LIST_DIRECTORY, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    if (HeldOpenFor(path, GENERIC_READ, FILE_FLAG_OPEN_REPARSE_POINT)) return true;
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return false;
    return HeldOpenFor(path, GENERIC_READ | GENERIC_WRITE, FILE_FLAG_OPEN_REPARSE_POINT);
}

// What the directory holds, then the directory itself (once the search of
// it is closed again).
bool TreeHeldOpen(const std::string& directory, int depth, int* entries) {
    std::string pattern = directory + "\\*";
    ::WIN32_FIND_DATAA found;
    ::HANDLE search = ::FindFirstFileA(pattern.c_str(), &found);
    bool held = false;
    if (search != INVALID_HANDLE_VALUE) {
        std::vector<std::string> subdirectories;
        do {
            std::string name = found.cFileName;
            if (name == "." || name == "..") continue;
            if (++*entries > kMaxEntries) break;
            std::string path = directory + "\\" + name;
            bool isDirectory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            bool isLink = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            if (isDirectory && !isLink) subdirectories.push_back(path);
            else if (!isDirectory) held = HeldOpen(path, false, found.dwFileAttributes);
        } while (!held && ::FindNextFileA(search, &found));
        ::FindClose(search);
        if (depth < kMaxDepth)
            for (size_t i = 0; !held && i < subdirectories.size(); ++i)
                held = TreeHeldOpen(subdirectories[i], depth + 1, entries);
    }
    return held || HeldOpen(directory, true, 0);
}

}  // namespace

BOOL WorkDirectoryInUse(const char* workDir) {
    if (workDir == nullptr || workDir[0] == '\0') return 0;
    ::DWORD attributes = ::GetFileAttributesA(workDir);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return 0;
    std::string directory(workDir);
    while (directory.size() > 3 && directory.back() == '\\') directory.pop_back();
    int entries = 0;
    return TreeHeldOpen(directory, 1, &entries) ? 1 : 0;
}

}  // namespace platform
