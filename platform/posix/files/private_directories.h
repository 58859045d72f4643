// Whether another user can change what a directory holds: the checks a
// careful program makes of a directory before it makes its own files there.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace platform {
namespace posix {

// True when no user but the owner of st and root can add, remove or rename
// its entries: owned by `user` or root, and writable by group or others
// only with the sticky bit (then each entry is its owner's alone).
bool OnlyUserOrRootCanChange(const struct stat& st, uid_t user);

// True when the directory open at directoryFd (any descriptor, O_PATH will
// do) and every directory above it, up to the root, pass
// OnlyUserOrRootCanChange for the effective user: then nobody else can
// remove, rename or replace anything the user makes in it, or any
// directory on the way to it. False when one does not, or cannot be
// looked at.
bool IsPrivateChain(int directoryFd);

}  // namespace posix
}  // namespace platform
