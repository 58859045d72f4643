// The path of the program's own file.
#include <cerrno>
#include <cstring>

#include "platform/win32/win32.h"

namespace platform {

int GetModuleFileName(HINSTANCE instance, char* buffer, int capacity) {
    if (capacity <= 0) return 0;
    // A path cut at the capacity comes back as exactly the capacity.
    ::DWORD n = ::GetModuleFileNameA(win32::Real(instance), buffer, static_cast<::DWORD>(capacity));
    int length = win32::FittedLength(n, buffer, capacity);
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

}  // namespace platform
