// Host calls that a signal can interrupt, called again until they give an
// answer of their own. The layer installs its signal handlers without
// SA_RESTART (run_signals.cpp), so that a wait for the terminal or for the
// next message wakes for an ending signal and looks at it; every other
// blocking call of the layer carries on where it was, through these.
//
// Each answers as the host call does: negative with errno set on a
// failure, which is never EINTR.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace posix {

// call() again for as long as it fails with EINTR.
template <typename Call>
auto Retrying(Call call) -> decltype(call()) {
    for (;;) {
        auto result = call();
        if (result >= 0 || errno != EINTR) return result;
    }
}

inline ssize_t ReadRetrying(int fd, void* buffer, size_t count) {
    return Retrying([&] { return read(fd, buffer, count); });
}

// One write: it may write less than count (the caller goes on after it).
inline ssize_t WriteRetrying(int fd, const void* buffer, size_t count) {
    return Retrying([&] { return write(fd, buffer, count); });
}

inline int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
    return Retrying([&] { return open(path, flags, mode); });
}

inline int FlockRetrying(int fd, int operation) {
    return Retrying([&] { return flock(fd, operation); });
}

inline pid_t WaitPidRetrying(pid_t pid, int* status, int options) {
    return Retrying([&] { return waitpid(pid, status, options); });
}

}  // namespace posix
}  // namespace platform
