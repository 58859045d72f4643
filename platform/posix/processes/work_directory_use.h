// What WorkDirectoryInUse asks, for a directory the back end holds open.
#pragma once

namespace platform {
namespace posix {

// True when a process of the user's other than this one has its
// executable, its working or root directory, an open descriptor or a
// mapping on the directory open at dirFd or on anything below it (by
// device and inode; work_directory_use.cpp). dirFd stays open.
bool DirectoryInUseByAnother(int dirFd);

}  // namespace posix
}  // namespace platform
