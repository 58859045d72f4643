// What a file name becomes here: a POSIX directory takes every byte of a
// name as it is given, so no name becomes another file or a device.
#include "platform/platform.h"

namespace platform {

bool FileNameNamesAnotherFile(const char*, int) { return false; }

}  // namespace platform
