// Private profile files: the system's own functions. A bare file name is
// the file in the Windows directory, as the boundary asks.
#include "platform/win32/win32.h"

namespace platform {

UINT GetPrivateProfileInt(const char* section, const char* key, int defaultValue,
                          const char* fileName) {
    return ::GetPrivateProfileIntA(section, key, defaultValue, fileName);
}

BOOL WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* fileName) {
    return ::WritePrivateProfileStringA(section, key, value, fileName);
}

BOOL ProfileFileUsable(const char*, char* buffer, int capacity) {
    if (capacity > 0) buffer[0] = '\0';
    return 1;
}

}  // namespace platform
