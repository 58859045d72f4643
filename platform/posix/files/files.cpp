// File and directory operations over POSIX, on DOS paths.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/posix/files/dos_paths.h"
#include "platform/posix/system/errno_kept.h"
#include "platform/posix/system/host_io.h"
#include "platform/posix/files/kept_directories.h"
#include "platform/posix/files/module_file.h"
#include "platform/posix/files/private_directories.h"
#include "platform/posix/files/run_records.h"
#include "platform/posix/seam_state.h"

namespace platform {
namespace {

using posix::ReadRetrying;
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

// Reading goes through a buffer of its own per handle opened for reading:
// the reader's header fields, its byte-by-byte trailer search and the data
// of small files are served from memory, while a read of the buffer's size
// or more (the copy's chunks of a large file) goes straight to the
// caller's buffer, with no copy in between. The host's position of the file
// is always the end of what is buffered, so the handle's position is known
// without asking the host. Writes are never buffered.
const size_t kReadAhead = 128 * 1024;

struct ReadAhead {
    unsigned char bytes[kReadAhead];
    off_t start = 0;    // file position of bytes[0]
    size_t filled = 0;  // bytes buffered
    size_t next = 0;    // the next byte to deliver
};

std::map<int, std::unique_ptr<ReadAhead>>& ReadAheads() {
    static std::map<int, std::unique_ptr<ReadAhead>> buffers;
    return buffers;
}

ReadAhead* ReadAheadOf(FileHandle h) {
    auto it = ReadAheads().find(h);
    return it == ReadAheads().end() ? nullptr : it->second.get();
}

// After the host moved the position to `position`: nothing is buffered.
void Restart(ReadAhead* r, off_t position) {
    r->start = position;
    r->filled = 0;
    r->next = 0;
}

// Up to count bytes through the buffer: as many as asked unless the end of
// the file comes first; -1 when a read of the host meets an error, even
// after some bytes were delivered, so that the error surfaces on the read
// that meets it.
int32_t ReadBuffered(int fd, ReadAhead* r, unsigned char* out, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        if (r->next < r->filled) {
            size_t take = r->filled - r->next;
            if (take > count - done) take = count - done;
            std::memcpy(out + done, r->bytes + r->next, take);
            r->next += take;
            done += static_cast<uint32_t>(take);
            continue;
        }
        off_t position = r->start + static_cast<off_t>(r->filled);
        size_t wanted = count - done;
        ssize_t n;
        if (wanted >= kReadAhead) {  // a large read goes straight to the caller
            n = ReadRetrying(fd, out + done, wanted);
            if (n > 0) {
                Restart(r, position + n);
                done += static_cast<uint32_t>(n);
            }
        } else {
            n = ReadRetrying(fd, r->bytes, kReadAhead);
            if (n > 0) {
                r->start = position;
                r->filled = static_cast<size_t>(n);
                r->next = 0;
            }
        }
        if (n < 0) return -1;
        if (n == 0) break;  // the end of the file
    }
    return static_cast<int32_t>(done);
}

}  // namespace

FileHandle FileOpenRead(const char* path) {
    if (ShouldFail(Op::Open)) return -1;
    // Only a regular file has an end for the trailer search: a FIFO would
    // block this open, a device would feed the reader for ever. Opened
    // without blocking (and never as a controlling terminal), then checked.
    const int openFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    int fd;
    if (posix::IsOwnProgramFile(path)) {
        // The file the process was started from, whatever stands at its
        // path by now.
        fd = open("/proc/self/exe", openFlags);
    } else {
        posix::HostLocation where;
        if (!posix::LocateHostPath(path, posix::Lookup::ExactFirst, &where)) return -1;
        fd = openat(where.directory, where.name.c_str(), openFlags);
    }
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
    FileHandle h = ToHandle(fd);
    if (h >= 0) ReadAheads()[h].reset(new ReadAhead);  // the bytes stay uninitialised until read
    return h;
}

FileHandle FileCreateNew(const char* path) {
    if (ShouldFail(Op::Create)) return -1;
    posix::HostLocation where;
    if (!posix::LocateHostPath(path, posix::Lookup::ForCreate, &where)) return -1;
    // O_EXCL refuses any existing name, a dangling symbolic link included.
    int fd = openat(where.directory, where.name.c_str(),
                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    posix::NoteCreated(where);
    ReadAheads().erase(fd);  // of a descriptor closed behind the layer's back
    return ToHandle(fd);
}

int32_t FileRead(FileHandle h, void* buffer, uint32_t count) {
    if (ShouldFail(Op::Read)) return -1;
    if (ReadAhead* r = ReadAheadOf(h)) return ReadBuffered(h, r, static_cast<unsigned char*>(buffer), count);
    return static_cast<int32_t>(ReadRetrying(h, buffer, count));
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
        ssize_t n = posix::WriteRetrying(h, bytes + done, allowed - done);
        if (n < 0) return done > 0 ? static_cast<int32_t>(done) : -1;  // errno from the host
        if (n == 0) break;
        done += static_cast<uint32_t>(n);
    }
    if (done < count) errno = ENOSPC;  // the disk (or the seam) took no more
    return static_cast<int32_t>(done);
}

int32_t FileSeekFromEnd(FileHandle h, int32_t offset) {
    if (ShouldFail(Op::Seek)) return -1;
    off_t position = lseek(h, offset, SEEK_END);
    ReadAhead* r = ReadAheadOf(h);
    if (r != nullptr && position >= 0) Restart(r, position);
    return ToPosition(position);
}

int32_t FileSeekTo(FileHandle h, int32_t offset) {
    if (ShouldFail(Op::Seek)) return -1;
    if (offset < 0) {
        errno = EINVAL;
        return -1;
    }
    ReadAhead* r = ReadAheadOf(h);
    if (r != nullptr && offset >= r->start && offset <= r->start + static_cast<off_t>(r->filled)) {
        r->next = static_cast<size_t>(offset - r->start);  // within what is buffered
        return offset;
    }
    off_t position = lseek(h, offset, SEEK_SET);
    if (r != nullptr && position >= 0) Restart(r, position);
    return ToPosition(position);
}

int32_t FileTell(FileHandle h) {
    if (ShouldFail(Op::Tell)) return -1;
    if (ReadAhead* r = ReadAheadOf(h)) return ToPosition(r->start + static_cast<off_t>(r->next));
    return ToPosition(lseek(h, 0, SEEK_CUR));
}

int FileClose(FileHandle h) {
    ReadAheads().erase(h);
    return close(h);
}

int GetPathStatus(const char* path, PathStatus* status) {
    if (ShouldFail(Op::Status)) return -1;
    if (IsBareDrive(path)) {
        errno = ENOENT;
        return -1;
    }
    posix::HostLocation where;
    int savedErrno = errno;
    if (!posix::LocateHostPath(path, posix::Lookup::ExactFirst, &where)) {
        // A name that two or more host names match is taken, as a link
        // that leads nowhere is, and no directory to work in.
        if (!where.ambiguous) return -1;
        errno = savedErrno;
        status->isDirectory = false;
        return 0;
    }
    struct stat st;
    if (fstatat(where.directory, where.name.c_str(), &st, 0) != 0) {
        // A link that leads nowhere (dangling, or a loop) still takes its
        // name, as on Windows: no directory can be made there, so the
        // free-name test must not call it free.
        int error = errno;
        if ((error != ENOENT && error != ELOOP) ||
            fstatat(where.directory, where.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISLNK(st.st_mode)) {
            errno = error;
            return -1;
        }
    }
    status->isDirectory = S_ISDIR(st.st_mode);
    return 0;
}

namespace {

// The chain check of the directory a location lies in.
bool InPrivateDirectory(const posix::HostLocation& where) {
    if (where.directory != AT_FDCWD) return posix::IsPrivateChain(where.directory);
    // Kept by its path alone (no descriptor was left), or a drive's root.
    size_t slash = where.path.rfind('/');
    std::string parent = slash == 0 || slash == std::string::npos ? "/" : where.path.substr(0, slash);
    int fd = open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool privateChain = posix::IsPrivateChain(fd);
    close(fd);
    return privateChain;
}

}  // namespace

bool IsPrivateParent(const char* path) {
    posix::ErrnoKept keep;
    posix::HostLocation where;
    if (IsBareDrive(path) || !posix::LocateHostPath(path, posix::Lookup::ExactFirst, &where)) return false;
    int fd = openat(where.directory, where.name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool privateChain = posix::IsPrivateChain(fd);
    close(fd);
    return privateChain;
}

int MakeDirectory(const char* path) {
    if (ShouldFail(Op::MakeDirectory)) return -1;
    posix::HostLocation where;
    if (!posix::LocateHostPath(path, posix::Lookup::ForCreate, &where)) return -1;
    // The work directory is private to the user, and made only where no
    // other user can take it away or put another in its place. The check
    // is of the directory the descriptor holds, the one it is made in.
    if (!InPrivateDirectory(where)) {
        errno = EACCES;
        return -1;
    }
    if (mkdirat(where.directory, where.name.c_str(), 0700) != 0) return -1;
    // A run's record names its work directory; a folder of the set made
    // inside it goes with it and needs none.
    struct stat made;
    const bool inMadeDirectory = posix::InMadeDirectory(where);
    if (!inMadeDirectory && fstatat(where.directory, where.name.c_str(), &made, AT_SYMLINK_NOFOLLOW) == 0)
        posix::NoteWorkDirectoryMade(where.path, made);
    posix::NoteCreated(where);
    posix::NoteMadeDirectory(path, where);
    return 0;
}

int RemoveFile(const char* path) {
    posix::HostLocation where;
    if (!posix::LocateHostPath(path, posix::Lookup::ExactFirst, &where)) return -1;
    if (unlinkat(where.directory, where.name.c_str(), 0) != 0) return -1;
    posix::NoteRemoved(where);
    return 0;
}

int RemoveDirectory(const char* path) {
    // What has taken the place of a directory the layer made is not ours.
    if (posix::IsExchangedMadeDirectory(path)) {
        errno = ENOENT;
        return -1;
    }
    posix::HostLocation where;
    // A directory the layer made goes by the host name it was made with,
    // through the descriptor of its parent: a case variant that someone
    // made beside it since leaves its DOS name ambiguous, not its own.
    int parent = -1;
    std::string made;
    if (posix::MadeDirectoryLocation(path, &parent, &made)) {
        struct stat st;
        bool known = fstatat(parent, made.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (unlinkat(parent, made.c_str(), AT_REMOVEDIR) != 0) return -1;
        if (known) posix::NoteWorkDirectoryRemoved(st.st_dev, st.st_ino);
        // The parent's listing is read again at its next use: its stamps
        // have changed.
        posix::ForgetMadeDirectory(path);
        return 0;
    }
    if (!posix::LocateHostPath(path, posix::Lookup::ExactFirst, &where)) return -1;
    struct stat st;
    bool known = fstatat(where.directory, where.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (unlinkat(where.directory, where.name.c_str(), AT_REMOVEDIR) != 0) return -1;
    if (known) posix::NoteWorkDirectoryRemoved(st.st_dev, st.st_ino);
    posix::NoteRemoved(where);
    posix::ForgetDirectory(where);
    return 0;
}

int SetFileModificationTime(const char* path, int64_t secondsUtc) {
    if (ShouldFail(Op::SetTime)) return -1;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // only the modification time is set
    times[1].tv_sec = static_cast<time_t>(secondsUtc);
    times[1].tv_nsec = 0;
    // A file just extracted lies in a kept directory under its exact name:
    // one call relative to that directory's descriptor.
    int savedErrno = errno;
    int directory = AT_FDCWD;
    std::string exact;
    if (posix::KeptExactLocation(path, &directory, &exact) &&
        utimensat(directory, exact.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0)
        return 0;
    errno = savedErrno;
    posix::HostLocation where;
    if (!posix::LocateHostPath(path, posix::Lookup::ExactFirst, &where)) return -1;
    return utimensat(where.directory, where.name.c_str(), times, AT_SYMLINK_NOFOLLOW);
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

// DOS and host paths are taken as typed: the status query and the
// directory calls resolve them themselves.
int ResolveTypedPath(char*, int) { return 1; }

}  // namespace platform
