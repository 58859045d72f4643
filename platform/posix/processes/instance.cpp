// The instance lock is a flock on "loader.lock" in the Windows directory,
// which is the user's own. The descriptor is never closed: the kernel
// releases the lock when the process ends, however it ends. It is
// close-on-exec, so a setup program the loader starts does not hold it.
#include "platform/posix/processes/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/platform.h"
#include "platform/posix/system/host_io.h"
#include "platform/posix/system/windows_directory.h"

namespace platform {
namespace posix {
namespace {

int gLockFd = -1;

}  // namespace

bool TakeInstanceLock() {
    if (gLockFd >= 0) return true;  // this process holds it already
    // Without a lock file no other loader can be known to run; refusing
    // would stop every loader of this user for good, silently (a second
    // instance ends without a word), so the loader runs.
    std::string dir;
    if (!WindowsDirectoryHost(&dir)) return true;
    if (dir.empty() || dir.back() != '/') dir += '/';
    std::string path = dir + "loader.lock";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd < 0) return true;
    if (FlockRetrying(fd, LOCK_EX | LOCK_NB) != 0) {
        bool held = errno == EWOULDBLOCK;
        close(fd);
        return !held;  // a file system without locks (ENOLCK) cannot tell either
    }
    gLockFd = fd;
    return true;
}

bool HoldsInstanceLock() { return gLockFd >= 0; }

}  // namespace posix
}  // namespace platform
