// Run records in the Windows directory; see run_records.h.
#include "platform/posix/files/run_records.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/processes/work_directory_use.h"
#include "platform/posix/system/errno_kept.h"
#include "platform/posix/system/windows_directory.h"

namespace platform {
namespace posix {
namespace {

bool gEnabled = false;

const char kRecordPrefix[] = "loader-run.";
const char kRecordHead[] = "loader-run 1\n";
const size_t kMaxRecord = 8192;  // a host path and three short lines
// Deeper than any set's folders: a directory nested further is left.
const int kMaxDepth = 64;

std::string RecordName(dev_t device, ino_t inode) {
    return kRecordPrefix + std::to_string(static_cast<unsigned long long>(device)) + "." +
           std::to_string(static_cast<unsigned long long>(inode));
}

// The Windows directory, open; -1 when there is none.
int OpenWindowsDirectory() {
    std::string dir;
    if (!WindowsDirectoryHost(&dir)) return -1;
    return open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

struct Record {
    dev_t device = 0;
    ino_t inode = 0;
    std::string path;  // absolute host path of the work directory
};

// Reads the decimal digits at *at (one at least, stopping before stop)
// as a number and moves *at past them. False when there is no digit or
// the number does not fit.
bool ReadDecimal(const char** at, const char* stop, unsigned long long* value) {
    const char* p = *at;
    unsigned long long n = 0;
    const unsigned long long kMax = static_cast<unsigned long long>(-1);
    while (p < stop && *p >= '0' && *p <= '9') {
        unsigned digit = static_cast<unsigned>(*p - '0');
        if (n > (kMax - digit) / 10) return false;
        n = n * 10 + digit;
        ++p;
    }
    if (p == *at) return false;
    *at = p;
    *value = n;
    return true;
}

// Reads a record: a regular file of the user's, itself and not a link,
// in the form written. False for anything else.
bool ReadRecord(int dir, const char* name, Record* record) {
    int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    std::string text;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        static_cast<size_t>(st.st_size) <= kMaxRecord) {
        char buffer[kMaxRecord + 1];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0 && text.size() <= kMaxRecord)
            text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    // loader-run 1 \n PID \n DEVICE INODE \n PATH
    if (text.compare(0, sizeof kRecordHead - 1, kRecordHead) != 0) return false;
    size_t pidEnd = text.find('\n', sizeof kRecordHead - 1);
    if (pidEnd == std::string::npos) return false;
    size_t idEnd = text.find('\n', pidEnd + 1);
    if (idEnd == std::string::npos) return false;
    unsigned long long device = 0, inode = 0;
    const char* id = text.c_str() + pidEnd + 1;
    const char* idStop = text.c_str() + idEnd;
    if (!ReadDecimal(&id, idStop, &device) || id == idStop || *id++ != ' ' || !ReadDecimal(&id, idStop, &inode) ||
        id != idStop)
        return false;
    record->device = static_cast<dev_t>(device);
    record->inode = static_cast<ino_t>(inode);
    record->path = text.substr(idEnd + 1);
    return record->path.size() > 1 && record->path[0] == '/' && record->path.back() != '/' &&
           record->path.find('\0') == std::string::npos;
}

// Empties the directory open at dir: files and links are removed (a link
// is never followed), directories of the user's emptied and removed in
// turn. False when something could not be removed.
bool EmptyDirectory(int dir, int depth) {
    if (depth > kMaxDepth) return false;
    int listingFd = fcntl(dir, F_DUPFD_CLOEXEC, 0);
    if (listingFd < 0) return false;
    DIR* listing = fdopendir(listingFd);
    if (listing == nullptr) {
        close(listingFd);
        return false;
    }
    std::vector<std::string> names;
    while (struct dirent* entry = readdir(listing)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(listing);
    bool emptied = true;
    for (const std::string& name : names) {
        struct stat st;
        if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) emptied = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            int sub = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            struct stat opened;
            bool ours = sub >= 0 && fstat(sub, &opened) == 0 && opened.st_uid == geteuid() &&
                        opened.st_dev == st.st_dev && opened.st_ino == st.st_ino;
            bool empty = ours && EmptyDirectory(sub, depth + 1);
            if (sub >= 0) close(sub);
            if (!empty || unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0) emptied = false;
        } else if (unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) {
            emptied = false;
        }
    }
    return emptied;
}

// What became of a recorded directory.
enum class Leftover {
    Gone,      // removed now, or not there as recorded (someone else's now, a link, gone)
    Kept,      // still the run's, but in use or not wholly removable: for a later run
};

Leftover RemoveRecordedDirectory(const Record& record) {
    const size_t slash = record.path.rfind('/');
    const std::string parentPath = slash == 0 ? "/" : record.path.substr(0, slash);
    const std::string name = record.path.substr(slash + 1);
    int parent = open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return errno == ENOENT || errno == ENOTDIR ? Leftover::Gone : Leftover::Kept;
    Leftover outcome = Leftover::Gone;
    int dir = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (dir >= 0 && fstat(dir, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
        st.st_dev == record.device && st.st_ino == record.inode) {
        if (DirectoryInUseByAnother(dir) || !EmptyDirectory(dir, 0) ||
            unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0)
            outcome = Leftover::Kept;
    }
    if (dir >= 0) close(dir);
    close(parent);
    return outcome;
}

}  // namespace

void EnableRunRecords() { gEnabled = true; }
bool RunRecordsEnabled() { return gEnabled; }

void RemoveLeftoverWorkDirectories() {
    ErrnoKept keep;
    int windows = OpenWindowsDirectory();
    if (windows < 0) return;
    int listingFd = fcntl(windows, F_DUPFD_CLOEXEC, 0);
    DIR* listing = listingFd >= 0 ? fdopendir(listingFd) : nullptr;
    if (listing == nullptr) {
        if (listingFd >= 0) close(listingFd);
        close(windows);
        return;
    }
    std::vector<std::string> records;
    while (struct dirent* entry = readdir(listing))
        if (std::strncmp(entry->d_name, kRecordPrefix, sizeof kRecordPrefix - 1) == 0)
            records.push_back(entry->d_name);
    closedir(listing);
    for (const std::string& name : records) {
        Record record;
        // A record that cannot be read as one (cut short by a power loss)
        // names nothing that could be removed safely: it goes alone.
        if (ReadRecord(windows, name.c_str(), &record) &&
            RecordName(record.device, record.inode) == name &&
            RemoveRecordedDirectory(record) == Leftover::Kept)
            continue;
        struct stat st;
        if (fstatat(windows, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_uid == geteuid())
            unlinkat(windows, name.c_str(), 0);
    }
    close(windows);
}

void NoteWorkDirectoryMade(const std::string& hostPath, const struct stat& st) {
    if (!gEnabled || hostPath.empty() || hostPath[0] != '/') return;
    ErrnoKept keep;
    int windows = OpenWindowsDirectory();
    if (windows < 0) return;
    const std::string name = RecordName(st.st_dev, st.st_ino);
    int fd = openat(windows, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
        // A record of an earlier directory of that identity, since removed.
        unlinkat(windows, name.c_str(), 0);
        fd = openat(windows, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    if (fd >= 0) {
        std::string text = std::string(kRecordHead) + std::to_string(getpid()) + "\n" +
                           std::to_string(static_cast<unsigned long long>(st.st_dev)) + " " +
                           std::to_string(static_cast<unsigned long long>(st.st_ino)) + "\n" + hostPath;
        size_t done = 0;
        while (done < text.size()) {
            ssize_t n = write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        // On the disk before anything goes into the directory: a power
        // loss during the extraction finds the record.
        bool whole = done == text.size() && fsync(fd) == 0;
        close(fd);
        if (!whole) unlinkat(windows, name.c_str(), 0);
    }
    close(windows);
}

void NoteWorkDirectoryRemoved(dev_t device, ino_t inode) {
    if (!gEnabled) return;
    ErrnoKept keep;
    int windows = OpenWindowsDirectory();
    if (windows < 0) return;
    unlinkat(windows, RecordName(device, inode).c_str(), 0);
    close(windows);
}

}  // namespace posix
}  // namespace platform
