// The drives: the current one, the temporary one and their free space.
#include <direct.h>

#include "platform/win32/win32.h"

namespace platform {

int GetCurrentDrive() { return _getdrive(); }

int QueryDriveFreeBytes(int drive, const char*, uint64_t* freeBytes) {
    if (drive < 1 || drive > 26) return 0;
    char root[4] = {static_cast<char>('A' + drive - 1), ':', '\\', '\0'};
    ::ULARGE_INTEGER available;
    if (!::GetDiskFreeSpaceExA(root, &available, nullptr, nullptr)) return 0;
    *freeBytes = available.QuadPart;
    return 1;
}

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

}  // namespace platform
