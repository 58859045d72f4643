// Environment, memory, error texts, formatting, the module's own file name,
// the screen, the temporary drive and the Windows directory.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/win32/win32.h"

namespace platform {
namespace {

// An answer of the ...A calls that fills a caller's buffer: the length,
// or, when the text did not fit, the size it would need. Only a text that
// fits counts; otherwise the buffer is left empty.
int FittedLength(unsigned long n, char* buffer, int capacity) {
    if (n == 0 || n >= static_cast<unsigned long>(capacity)) {
        buffer[0] = '\0';
        return 0;
    }
    return static_cast<int>(n);
}

}  // namespace

// Windows names its variables without regard to case; the runtime's
// lookup does the same.
const char* GetEnvironmentValue(const char* name) { return std::getenv(name); }

const char* ErrorText(int errorNumber) { return std::strerror(errorNumber); }

void* MemoryAllocate(size_t size) { return std::malloc(size); }

void MemoryFree(void* block) { std::free(block); }

int wsprintf(char* buffer, size_t capacity, const char* format, ...) {
    if (capacity == 0) return 0;
    va_list args;
    va_start(args, format);
    // The C99 formatter: it always terminates and answers the full length.
    int n = __mingw_vsnprintf(buffer, capacity, format, args);
    va_end(args);
    buffer[capacity - 1] = '\0';
    if (n < 0) {
        buffer[0] = '\0';
        return 0;
    }
    return static_cast<size_t>(n) >= capacity ? static_cast<int>(capacity - 1) : n;
}

int GetModuleFileName(HINSTANCE instance, char* buffer, int capacity) {
    if (capacity <= 0) return 0;
    // A path cut at the capacity comes back as exactly the capacity.
    ::DWORD n = ::GetModuleFileNameA(win32::Real(instance), buffer, static_cast<::DWORD>(capacity));
    int length = FittedLength(n, buffer, capacity);
    if (length == 0) errno = n == 0 ? ENOENT : ENAMETOOLONG;
    return length;
}

int GetModuleHostName(HINSTANCE instance, char* buffer, int capacity) {
    if (capacity <= 0) return 0;
    // Windows has one form of path: the same name, cut to fit.
    static char path[32768];
    ::DWORD n = ::GetModuleFileNameA(win32::Real(instance), path, sizeof path);
    if (n == 0 || n >= sizeof path) {
        buffer[0] = '\0';
        return 0;
    }
    int length = static_cast<int>(n) < capacity ? static_cast<int>(n) : capacity - 1;
    std::memcpy(buffer, path, static_cast<size_t>(length));
    buffer[length] = '\0';
    return length;
}

int GetSystemMetrics(int index) { return ::GetSystemMetrics(index); }

int GetTempDrive(char) {
    // Windows 3.1 answers the drive of TEMP; Win32 has the temporary path.
    char path[MAX_PATH + 1];
    ::DWORD n = ::GetTempPathA(sizeof path, path);
    if (n > 0 && n < sizeof path && path[1] == ':') {
        char letter = AsciiUpper(path[0]);
        if (letter >= 'A' && letter <= 'Z') return letter;
    }
    // No drive in the temporary path (a network path): the system's drive.
    n = ::GetWindowsDirectoryA(path, sizeof path);
    if (n > 0 && n < sizeof path && path[1] == ':') return AsciiUpper(path[0]);
    return 'C';
}

int GetWindowsDirectory(char* buffer, int capacity) {
    if (capacity <= 0) return 0;
    ::UINT n = ::GetWindowsDirectoryA(buffer, static_cast<::UINT>(capacity));
    return FittedLength(n, buffer, capacity);
}

// Windows always has its directory, and the profile calls reach it.
BOOL WindowsDirectoryUsable(char* buffer, int capacity) {
    if (capacity > 0 && GetWindowsDirectory(buffer, capacity) == 0) buffer[0] = '\0';
    return 1;
}

}  // namespace platform
