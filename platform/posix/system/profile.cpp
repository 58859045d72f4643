// Private profile files: GetPrivateProfileInt and WritePrivateProfileString
// over host files.
//
// A reader must never see a half-written file, so an update never writes
// the file in place: the new text goes to a temporary beside it (created
// exclusively, never through a link), is flushed to disk and renamed over
// the file, which readers see as the old file or the new one, whole.
//
// Why the lock file. Two programs that each read the file, edit their copy
// and rename it back would lose one of the two edits when their steps
// interleave. Every update made here takes an exclusive flock on a lock
// file beside the profile (".<name>.lock", a dot-file this layer owns and
// never removes, since removing a lock file lets two holders lock different
// files), so updates made by loaders, or by anything else that takes the
// same lock, follow one another. The lock is never taken for reading:
// renames make every read whole without it. Nor for an edit that would
// change nothing in the file as it is read (deleting a missing section):
// that edit is complete at the moment of the read, and nothing is created.
//
// A setup program that does not take the lock. Its updates cannot be
// ordered with ours, so each update here checks, just before its rename,
// that the file is still the one it read (device, inode, size, modification
// and change time to the nanosecond); when it is not, the update reads the
// file again and redoes its edit, a bounded number of times. What is left:
// - a rename by the setup program that lands between that last check and
//   our rename (two system calls apart) is overwritten and lost;
// - a setup program that reads before our rename and renames after it
//   overwrites our edit; that is its own read-modify-write, which we cannot
//   reach;
// - a setup program that writes the file in place can be read half-written
//   by anyone (us included: a read is redone while the file changes under
//   it, and an update whose file changed is redone), and its writes into a
//   file we have just replaced go to the old, unlinked copy.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>

#include "platform/platform.h"
#include "platform/posix/files/dos_paths.h"
#include "platform/posix/system/errno_kept.h"
#include "platform/posix/system/profile_text.h"
#include "platform/posix/seam_state.h"
#include "platform/posix/system/windows_directory.h"

namespace platform {
namespace {

// How often an update is redone when another program replaced the file
// while we edited it, and how often a read is redone while the file is
// being written in place.
const int kUpdateAttempts = 10;
const int kReadAttempts = 4;

// A descriptor closed on every way out.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now and reports whether the close succeeded.
    bool Close() {
        int fd = fd_;
        fd_ = -1;
        return close(fd) == 0;
    }

private:
    int fd_;
};

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
    for (;;) {
        int fd = open(path, flags, mode);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

// What identifies the file's version: the same file unchanged has the same
// identity; a replacement or a write in place changes it.
struct Identity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified = {0, 0};
    struct timespec changed = {0, 0};
    mode_t mode = 0;
};

Identity IdentityOf(const struct stat& st) {
    Identity id;
    id.exists = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.modified = st.st_mtim;
    id.changed = st.st_ctim;
    id.mode = st.st_mode;
    return id;
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool SameVersion(const Identity& a, const Identity& b) {
    if (a.exists != b.exists) return false;
    if (!a.exists) return true;
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           SameTime(a.modified, b.modified) && SameTime(a.changed, b.changed);
}

// The identity of what the path itself names (a link is not followed):
// false only when it cannot be examined.
bool IdentifyPath(const std::string& path, Identity* id) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        *id = Identity();
        return errno == ENOENT;
    }
    *id = IdentityOf(st);
    return true;
}

// Reads an open regular file whole. A file that changes while it is read
// (written in place by someone) is read again. Returns false with errno set
// when it is not a regular file or cannot be read; *id is its identity
// before the read that was kept.
bool ReadOpenFile(int fd, std::string* text, Identity* id) {
    for (int attempt = 1;; ++attempt) {
        struct stat before;
        if (fstat(fd, &before) != 0) return false;
        if (!S_ISREG(before.st_mode)) {
            errno = S_ISDIR(before.st_mode) ? EISDIR : EINVAL;
            return false;
        }
        if (lseek(fd, 0, SEEK_SET) != 0) return false;
        text->clear();
        char chunk[65536];
        for (;;) {
            ssize_t n = read(fd, chunk, sizeof chunk);
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (n == 0) break;
            text->append(chunk, static_cast<size_t>(n));
        }
        struct stat after;
        if (fstat(fd, &after) != 0) return false;
        *id = IdentityOf(before);
        bool steady = SameVersion(*id, IdentityOf(after)) &&
                      text->size() == static_cast<size_t>(before.st_size);
        if (steady || attempt == kReadAttempts) return true;
    }
}

// The host path of a profile file name: without a directory it is in the
// Windows directory; with one it is a DOS path.
bool ProfileHostPath(const char* fileName, std::string* host) {
    if (fileName == nullptr || fileName[0] == '\0') {
        errno = EINVAL;
        return false;
    }
    std::string dos = fileName;
    if (dos.find_first_of("\\/:") == std::string::npos) {
        char windows[kPathCapacity];
        if (GetWindowsDirectory(windows, kPathCapacity) == 0) {
            // A Windows directory that lies on no drive is still the one:
            // the name is taken there as it is.
            std::string hostDirectory;
            if (!posix::WindowsDirectoryHost(&hostDirectory)) return false;
            *host = hostDirectory + "/" + fileName;
            return true;
        }
        dos = windows;
        if (dos.back() != '\\') dos += '\\';
        dos += fileName;
    }
    return posix::HostPathFor(dos.c_str(), host);
}

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The lock file's name is folded to lower case, so that every updater of
// the file agrees on it whichever case it found the file in.
std::string LockPathFor(const std::string& path) {
    std::string name = NameOf(path);
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return DirectoryOf(path) + "/." + name + ".lock";
}

bool WriteAll(int fd, const std::string& bytes) {
    if (seams::ShouldFail(seams::Op::Write)) return false;
    size_t allowed = seams::state::AllowWrite(static_cast<uint32_t>(bytes.size()));
    size_t done = 0;
    while (done < allowed) {
        ssize_t n = write(fd, bytes.data() + done, allowed - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (done < bytes.size()) {
        errno = ENOSPC;
        return false;
    }
    return true;
}

bool SyncRetrying(int fd) {
    for (;;) {
        if (fsync(fd) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// Writes text to a new temporary file beside path and flushes it; the
// temporary gets mode (or, for a new file, the mode a new file gets).
bool WriteTemporary(const std::string& path, const std::string& text, const Identity& old,
                    std::string* temporary) {
    static unsigned counter = 0;
    int raw = -1;
    for (int tries = 0; raw < 0; ++tries) {
        if (seams::ShouldFail(seams::Op::Create)) return false;
        *temporary = DirectoryOf(path) + "/." + NameOf(path) + ".new-" +
                     std::to_string(static_cast<long>(getpid())) + "-" + std::to_string(++counter);
        // O_EXCL|O_NOFOLLOW: anything already there, a planted link
        // included, is refused rather than written through.
        int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
        raw = OpenRetrying(temporary->c_str(), flags, old.exists ? 0600 : 0666);
        if (raw < 0 && (errno != EEXIST || tries == 100)) return false;
    }
    Descriptor fd(raw);
    bool written = (!old.exists || fchmod(fd.get(), old.mode & 07777) == 0) &&
                   WriteAll(fd.get(), text) && SyncRetrying(fd.get());
    if (!fd.Close()) written = false;
    if (!written) {
        int saved = errno;
        unlink(temporary->c_str());
        errno = saved;
    }
    return written;
}

// Best effort: the rename reaches the disk with the directory.
void SyncDirectory(const std::string& directory) {
    Descriptor fd(OpenRetrying(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) SyncRetrying(fd.get());
}

// What the path holds now, read whole: 1 when read (*seen says whether the
// file exists), 0 when it was replaced while we looked (look again), -1 on
// failure. Only a regular file is taken; a link, a directory or a device
// is refused as it is.
int ReadCurrent(const std::string& path, std::string* text, Identity* seen) {
    text->clear();
    if (!IdentifyPath(path, seen)) return -1;
    if (!seen->exists) return 1;
    if (!S_ISREG(seen->mode)) {
        errno = S_ISDIR(seen->mode) ? EISDIR : (S_ISLNK(seen->mode) ? ELOOP : EINVAL);
        return -1;
    }
    Descriptor file(OpenRetrying(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) return (errno == ENOENT || errno == ELOOP) ? 0 : -1;
    Identity read;
    if (!ReadOpenFile(file.get(), text, &read)) return -1;
    if (read.device != seen->device || read.inode != seen->inode) return 0;
    *seen = read;
    return 1;
}

// Applies edit to the file's text and replaces the file with the result,
// under the lock, redone when another program replaced the file meanwhile.
// edit returns whether it changed the text; an edit that changes nothing
// writes nothing.
BOOL UpdateProfile(const char* fileName, const std::function<bool(std::string*)>& edit) {
    std::string path;
    if (!ProfileHostPath(fileName, &path)) return 0;

    // An edit that would change nothing in the file as it is now is done
    // already, without the lock: deleting what is not there neither
    // creates nor rewrites anything.
    {
        std::string text;
        Identity seen;
        int got = ReadCurrent(path, &text, &seen);
        if (got < 0) return 0;
        if (got > 0 && !edit(&text)) return 1;
    }

    Descriptor lock(OpenRetrying(LockPathFor(path).c_str(),
                                 O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (lock.get() < 0) return 0;
    while (flock(lock.get(), LOCK_EX) != 0)
        if (errno != EINTR) return 0;

    for (int attempt = 1; attempt <= kUpdateAttempts; ++attempt) {
        std::string text;
        Identity seen;
        int got = ReadCurrent(path, &text, &seen);
        if (got < 0) return 0;
        if (got == 0) continue;
        if (!edit(&text)) return 1;

        std::string temporary;
        if (!WriteTemporary(path, text, seen, &temporary)) return 0;
        seams::state::ProfileAboutToReplace();
        Identity now;
        if (!IdentifyPath(path, &now) || !SameVersion(now, seen)) {
            unlink(temporary.c_str());  // someone else's version came in: redo on it
            continue;
        }
        if (rename(temporary.c_str(), path.c_str()) != 0) {
            int saved = errno;
            unlink(temporary.c_str());
            errno = saved;
            return 0;
        }
        SyncDirectory(DirectoryOf(path));
        // A kept listing of the directory sees the change by its stamps.
        return 1;
    }
    errno = EAGAIN;  // the file kept changing under us
    return 0;
}

// A line break inside a name or value would split its line and change the
// file's structure.
bool HasLineBreak(const char* s) { return s != nullptr && std::strpbrk(s, "\r\n") != nullptr; }

// The update itself: 1, or 0 with errno set.
BOOL ChangeProfile(const char* section, const char* key, const char* value, const char* fileName) {
    if (section == nullptr) {
        // With nothing else given this only flushes a cache, and there is none.
        if (key == nullptr && value == nullptr) return 1;
        errno = EINVAL;
        return 0;
    }
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) {
        errno = EINVAL;
        return 0;
    }
    try {
        std::string s = section;
        if (key == nullptr)
            return UpdateProfile(fileName, [&](std::string* text) {
                return posix::profile::DeleteSection(text, s);
            });
        std::string k = key;
        if (value == nullptr)
            return UpdateProfile(fileName, [&](std::string* text) {
                return posix::profile::DeleteKey(text, s, k);
            });
        std::string v = value;
        return UpdateProfile(fileName, [&](std::string* text) {
            return posix::profile::SetKey(text, s, k, v);
        });
    } catch (...) {
        errno = ENOMEM;
        return 0;
    }
}

}  // namespace

UINT GetPrivateProfileInt(const char* section, const char* key, int defaultValue,
                          const char* fileName) {
    posix::ErrnoKept keep;
    UINT fallback = static_cast<UINT>(defaultValue);
    if (section == nullptr || key == nullptr) return fallback;
    try {
        std::string path;
        if (!ProfileHostPath(fileName, &path)) return fallback;
        // A link is refused here as the update refuses it: a file read
        // through one could never be changed, so a stale Active in it would
        // keep every later run waiting.
        Descriptor file(OpenRetrying(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (file.get() < 0) return fallback;
        std::string text;
        Identity id;
        if (!ReadOpenFile(file.get(), &text, &id)) return fallback;
        std::string value;
        if (!posix::profile::FindValue(text, section, key, &value)) return fallback;
        return posix::profile::ReadInteger(value);
    } catch (...) {  // out of memory for a huge file
        return fallback;
    }
}

BOOL ProfileFileUsable(const char* fileName, char* buffer, int capacity) {
    posix::ErrnoKept keep;
    try {
        std::string path;
        if (!ProfileHostPath(fileName, &path)) return 1;  // no Windows directory: checked as such
        Identity seen;
        int reason = 0;
        if (!IdentifyPath(path, &seen))
            reason = errno;
        else if (seen.exists && !S_ISREG(seen.mode))
            reason = S_ISDIR(seen.mode) ? EISDIR : (S_ISLNK(seen.mode) ? ELOOP : EINVAL);
        if (reason == 0) return 1;
        if (capacity > 0) {
            size_t length = path.size() < static_cast<size_t>(capacity) ? path.size() : static_cast<size_t>(capacity) - 1;
            std::memcpy(buffer, path.data(), length);
            buffer[length] = '\0';
        }
        keep.Release();
        errno = reason;
        return 0;
    } catch (...) {
        return 1;
    }
}

BOOL WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* fileName) {
    posix::ErrnoKept keep;
    BOOL done = ChangeProfile(section, key, value, fileName);
    if (!done) keep.Release();  // errno says why the update failed
    return done;
}

}  // namespace platform
