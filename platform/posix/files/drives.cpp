// The drives: the current one, the temporary one and the free space of
// the file system that holds a directory.
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <string>

#include "platform/platform.h"
#include "platform/posix/files/dos_paths.h"
#include "platform/posix/system/errno_kept.h"
#include "platform/posix/seam_state.h"

namespace platform {

int GetCurrentDrive() { return posix::kCurrentDrive; }

int QueryDriveFreeBytes(int drive, const char* directory, uint64_t* freeBytes) {
    posix::ErrnoKept keep;
    int seam = seams::state::DriveFreeBytes(drive, freeBytes);
    if (seam != 0) return seam > 0 ? 1 : 0;
    std::string root = posix::DriveRoot(drive);
    if (root.empty()) return 0;
    // A drive maps a host directory, and below it other file systems can be
    // mounted (a small tmpfs, a full partition): the one that will hold the
    // work directory is measured.
    struct statvfs vfs;
    std::string host;
    struct stat st;
    bool measured = directory != nullptr && directory[0] != '\0' && posix::HostPathFor(directory, &host) &&
                    stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && statvfs(host.c_str(), &vfs) == 0;
    if (!measured && statvfs(root.c_str(), &vfs) != 0) return 0;
    *freeBytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    return 1;
}

int GetTempDrive(char) { return posix::kTempDriveLetter; }

}  // namespace platform
