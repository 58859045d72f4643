// The path of the program's own file.
#include "platform/win32/win32.h"

namespace platform {

int GetModuleFileName(HINSTANCE instance, char* buffer, int capacity) {
    if (capacity <= 0) return 0;
    // A path cut at the capacity comes back as exactly the capacity.
    ::DWORD n = ::GetModuleFileNameA(win32::Real(instance), buffer, static_cast<::DWORD>(capacity));
    return win32::FittedLength(n, buffer, capacity);
}

}  // namespace platform
