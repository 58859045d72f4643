// Whether the Windows directory can be used: it is the one place where the
// setup program and the loader meet (orvane.ini), so without it the setup
// program could never report its end.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/posix/errno_kept.h"
#include "platform/posix/windows_directory.h"

namespace platform {

namespace posix {

const char kDefaultWindowsDirectory[] = "$HOME/.config/loader";

}  // namespace posix

BOOL WindowsDirectoryUsable(char* buffer, int capacity) {
    posix::ErrnoKept keep;
    std::string host;
    bool made = posix::WindowsDirectoryHost(&host);
    int reason = errno;
    std::string name = host.empty() ? std::string(posix::kDefaultWindowsDirectory) : host;
    if (capacity > 0) {
        size_t length = name.size() < static_cast<size_t>(capacity) ? name.size() : static_cast<size_t>(capacity) - 1;
        std::memcpy(buffer, name.data(), length);
        buffer[length] = '\0';
    }
    // The setup program writes a new file beside the old one and renames it
    // into place; so does the loader.
    if (made && faccessat(AT_FDCWD, host.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        made = false;
        reason = errno;
    }
    if (made) return 1;
    keep.Release();
    errno = reason;
    return 0;
}

}  // namespace platform
