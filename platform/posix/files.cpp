// File and directory operations over POSIX, on DOS paths.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/posix/dos_paths.h"
#include "platform/posix/seam_state.h"

namespace platform {
namespace {

using seams::Op;
using seams::ShouldFail;

// Handles are 16-bit: a descriptor beyond that range cannot be handed out.
FileHandle ToHandle(int fd) {
    if (fd < 0) return -1;
    if (fd > INT16_MAX) {
        close(fd);
        errno = EMFILE;
        return -1;
    }
    return static_cast<FileHandle>(fd);
}

// A position that does not fit a signed 32-bit number is a failure.
int32_t ToPosition(off_t position) {
    if (position < 0) return -1;
    if (position > INT32_MAX) {
        errno = EOVERFLOW;
        return -1;
    }
    return static_cast<int32_t>(position);
}

bool IsBareDrive(const char* path) {
    return path[0] != '\0' && path[1] == ':' && path[2] == '\0';
}

}  // namespace

FileHandle FileOpenRead(const char* path) {
    if (ShouldFail(Op::Open)) return -1;
    std::string host;
    if (!posix::HostPathFor(path, &host)) return -1;
    // Only a regular file has an end for the trailer search: a FIFO would
    // block this open, a device would feed the reader for ever. Opened
    // without blocking (and never as a controlling terminal), then checked.
    int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st;
    int flags = fcntl(fd, F_GETFL);
    int refusal = 0;
    if (fstat(fd, &st) != 0 || flags < 0) {
        refusal = errno;
    } else if (S_ISDIR(st.st_mode)) {
        refusal = EISDIR;
    } else if (!S_ISREG(st.st_mode)) {
        refusal = ENXIO;  // as the host answers for a socket: no file to read
    } else if (fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        refusal = errno;
    }
    if (refusal != 0) {
        close(fd);
        errno = refusal;
        return -1;
    }
    return ToHandle(fd);
}

FileHandle FileCreateNew(const char* path) {
    if (ShouldFail(Op::Create)) return -1;
    std::string host;
    if (!posix::HostPathFor(path, &host)) return -1;
    // O_EXCL refuses any existing name, a dangling symbolic link included.
    posix::DirectoryStamp before = posix::StampBeforeCreating(host);
    int fd = open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) posix::NoteCreated(host, before);
    return ToHandle(fd);
}

int32_t FileRead(FileHandle h, void* buffer, uint32_t count) {
    if (ShouldFail(Op::Read)) return -1;
    for (;;) {
        ssize_t n = read(h, buffer, count);
        if (n < 0 && errno == EINTR) continue;
        return static_cast<int32_t>(n);
    }
}

int32_t FileWrite(FileHandle h, const void* buffer, uint32_t count) {
    if (ShouldFail(Op::Write)) return -1;
    uint32_t allowed = seams::state::AllowWrite(count);
    if (allowed == 0 && count > 0) {
        errno = ENOSPC;
        return -1;
    }
    // A partial write is retried until the host refuses more: the caller
    // compares the count with what it asked for.
    const char* bytes = static_cast<const char*>(buffer);
    uint32_t done = 0;
    while (done < allowed) {
        ssize_t n = write(h, bytes + done, allowed - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return done > 0 ? static_cast<int32_t>(done) : -1;  // errno from the host
        }
        if (n == 0) break;
        done += static_cast<uint32_t>(n);
    }
    if (done < count) errno = ENOSPC;  // the disk (or the seam) took no more
    return static_cast<int32_t>(done);
}

int32_t FileSeekFromEnd(FileHandle h, int32_t offset) {
    if (ShouldFail(Op::Seek)) return -1;
    return ToPosition(lseek(h, offset, SEEK_END));
}

int32_t FileSeekTo(FileHandle h, int32_t offset) {
    if (ShouldFail(Op::Seek)) return -1;
    if (offset < 0) {
        errno = EINVAL;
        return -1;
    }
    return ToPosition(lseek(h, offset, SEEK_SET));
}

int32_t FileTell(FileHandle h) {
    if (ShouldFail(Op::Tell)) return -1;
    return ToPosition(lseek(h, 0, SEEK_CUR));
}

int FileClose(FileHandle h) { return close(h); }

int GetPathStatus(const char* path, PathStatus* status) {
    if (ShouldFail(Op::Status)) return -1;
    if (IsBareDrive(path)) {
        errno = ENOENT;
        return -1;
    }
    std::string host;
    if (!posix::HostPathFor(path, &host)) return -1;
    struct stat st;
    if (stat(host.c_str(), &st) != 0) return -1;
    status->isDirectory = S_ISDIR(st.st_mode);
    return 0;
}

int MakeDirectory(const char* path) {
    if (ShouldFail(Op::MakeDirectory)) return -1;
    std::string host;
    if (!posix::HostPathFor(path, &host)) return -1;
    // The work directory is private to the user.
    posix::DirectoryStamp before = posix::StampBeforeCreating(host);
    if (mkdir(host.c_str(), 0700) != 0) return -1;
    posix::NoteCreated(host, before);
    return 0;
}

int RemoveFile(const char* path) {
    std::string host;
    if (!posix::HostPathFor(path, &host)) return -1;
    return unlink(host.c_str());
}

int RemoveDirectory(const char* path) {
    std::string host;
    if (!posix::HostPathFor(path, &host)) return -1;
    return rmdir(host.c_str());
}

int SetFileModificationTime(const char* path, int64_t secondsUtc) {
    if (ShouldFail(Op::SetTime)) return -1;
    std::string host;
    if (!posix::HostPathFor(path, &host)) return -1;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // only the modification time is set
    times[1].tv_sec = static_cast<time_t>(secondsUtc);
    times[1].tv_nsec = 0;
    return utimensat(AT_FDCWD, host.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

int ResolveFullPath(char* out, size_t capacity, const char* path) {
    std::string full;
    if (capacity == 0 || !posix::NormaliseDosPath(path, &full) || full.size() >= capacity) {
        if (capacity > 0) out[0] = '\0';
        return 0;
    }
    std::memcpy(out, full.c_str(), full.size() + 1);
    return 1;
}

}  // namespace platform
