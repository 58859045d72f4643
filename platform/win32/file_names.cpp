// What a file name becomes on Windows: a trailing dot or blank is dropped,
// and a device name opens the device (platform/windows_names.h).
#include "platform/platform.h"
#include "platform/windows_names.h"

namespace platform {

bool FileNameNamesAnotherFile(const char* name, int length) {
    return WindowsNameNamesAnotherFile(name, length);
}

}  // namespace platform
