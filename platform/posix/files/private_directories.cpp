// The ownership and mode checks of a directory and the directories above
// it, walked by descriptor ("..", never a path that could change meanwhile).
#include "platform/posix/files/private_directories.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/posix/system/errno_kept.h"

namespace platform {
namespace posix {
namespace {

// No real tree is deeper: a path of 4096 bytes holds at most 2048.
const int kMaxDepth = 4096;

}  // namespace

bool OnlyUserOrRootCanChange(const struct stat& st, uid_t user) {
    if (st.st_uid != user && st.st_uid != 0) return false;
    bool writableByOthers = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return !writableByOthers || (st.st_mode & S_ISVTX) != 0;
}

bool IsPrivateChain(int directoryFd) {
    ErrnoKept keep;
    uid_t user = geteuid();
    struct stat st;
    if (fstat(directoryFd, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    int current = -1;  // the descriptor of the directory in st, once it is ours
    bool privateChain = false;
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        if (!OnlyUserOrRootCanChange(st, user)) break;
        int parent = openat(current >= 0 ? current : directoryFd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        struct stat above;
        if (parent < 0 || fstat(parent, &above) != 0) {
            if (parent >= 0) close(parent);
            break;
        }
        if (current >= 0) close(current);
        current = parent;
        if (above.st_dev == st.st_dev && above.st_ino == st.st_ino) {
            privateChain = true;  // the root: its own parent
            break;
        }
        st = above;
    }
    if (current >= 0) close(current);
    return privateChain;
}

}  // namespace posix
}  // namespace platform
