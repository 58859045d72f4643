// The Windows directory, where the loader and the setup program keep
// orvane.ini.
#include "platform/win32/win32.h"

namespace platform {

int GetWindowsDirectory(char* buffer, int capacity) {
    if (capacity <= 0) return 0;
    ::UINT n = ::GetWindowsDirectoryA(buffer, static_cast<::UINT>(capacity));
    return win32::FittedLength(n, buffer, capacity);
}

// Windows always has its directory, and the profile calls reach it.
BOOL WindowsDirectoryUsable(char* buffer, int capacity) {
    if (capacity > 0 && GetWindowsDirectory(buffer, capacity) == 0) buffer[0] = '\0';
    return 1;
}

}  // namespace platform
