// WorkDirectoryInUse: whether another process of the user still uses
// something in the work directory.
//
// What the work directory holds is known by device and inode: the
// directory itself and every file and directory below it (on its own file
// system; the walk opens each directory without following a link, and
// stops after kMaxEntries entries or kMaxDepth levels, which no install
// set comes near). A process uses it when its executable, its working
// directory, its root directory, one of its open descriptors or one of its
// mappings is one of them: the /proc links are only looked at with stat,
// which opens nothing (a FIFO or a device behind a descriptor is never
// opened), and the mappings are read from /proc/PID/maps, which gives
// each mapping's device and inode. Names play no part, so neither a
// directory renamed meanwhile nor a path that only begins like the work
// directory's can mislead it. The loader's own process is left out: it
// keeps the work directory open itself.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "platform/platform.h"
#include "platform/posix/files/dos_paths.h"
#include "platform/posix/system/errno_kept.h"
#include "platform/posix/processes/process_table.h"
#include "platform/posix/processes/work_directory_use.h"

namespace platform {
namespace {

const size_t kMaxEntries = 200000;
const int kMaxDepth = 64;
// The most of /proc/PID/maps that is read; a process with more mappings
// than that (some megabytes of lines) is judged by the part read.
const size_t kMapsCapacity = 8u << 20;

typedef std::pair<dev_t, ino_t> FileId;
typedef std::set<FileId> FileIds;

FileId IdOf(const struct stat& st) { return FileId(st.st_dev, st.st_ino); }

// Adds what the directory open at fd holds (fd is consumed).
void Collect(int fd, dev_t device, int depth, FileIds* ids) {
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return;
    }
    while (ids->size() < kMaxEntries) {
        struct dirent* entry = readdir(dir);
        if (entry == nullptr) break;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        struct stat st;
        if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISLNK(st.st_mode)) continue;  // a link is not where anything runs or is read
        ids->insert(IdOf(st));
        if (S_ISDIR(st.st_mode) && st.st_dev == device && depth < kMaxDepth) {
            int child = openat(dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) Collect(child, device, depth + 1, ids);
        }
    }
    closedir(dir);
}

bool LinkIsOneOf(int processDir, const char* name, const FileIds& ids) {
    struct stat st;
    return fstatat(processDir, name, &st, 0) == 0 && ids.count(IdOf(st)) != 0;
}

bool DescriptorIsOneOf(int processDir, const FileIds& ids) {
    int fd = openat(processDir, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return false;
    }
    bool found = false;
    while (!found) {
        struct dirent* entry = readdir(dir);
        if (entry == nullptr) break;
        if (entry->d_name[0] == '.') continue;
        struct stat st;
        found = fstatat(dirfd(dir), entry->d_name, &st, 0) == 0 && ids.count(IdOf(st)) != 0;
    }
    closedir(dir);
    return found;
}

// A line of /proc/PID/maps: "start-end perms offset major:minor inode path".
bool MappingIsOneOf(const char* line, const FileIds& ids) {
    const char* p = line;
    for (int field = 0; field < 3; ++field) {  // address range, permissions, offset
        p = std::strchr(p, ' ');
        if (p == nullptr) return false;
        ++p;
    }
    char* end = nullptr;
    unsigned long major = std::strtoul(p, &end, 16);
    if (end == p || *end != ':') return false;
    p = end + 1;
    unsigned long minor = std::strtoul(p, &end, 16);
    if (end == p || *end != ' ') return false;
    p = end + 1;
    unsigned long long inode = std::strtoull(p, &end, 10);
    if (end == p || inode == 0) return false;
    dev_t device = makedev(static_cast<unsigned int>(major), static_cast<unsigned int>(minor));
    return ids.count(FileId(device, static_cast<ino_t>(inode))) != 0;
}

bool MapsHoldOneOf(int processDir, const FileIds& ids) {
    std::string maps;
    if (!posix::ReadProcFile(processDir, "maps", &maps, kMapsCapacity)) return false;
    size_t start = 0;
    while (start < maps.size()) {
        size_t newline = maps.find('\n', start);
        if (newline == std::string::npos) newline = maps.size();
        std::string line = maps.substr(start, newline - start);
        if (MappingIsOneOf(line.c_str(), ids)) return true;
        start = newline + 1;
    }
    return false;
}

bool UsesOneOf(int processDir, const FileIds& ids) {
    return LinkIsOneOf(processDir, "exe", ids) || LinkIsOneOf(processDir, "cwd", ids) ||
           LinkIsOneOf(processDir, "root", ids) || DescriptorIsOneOf(processDir, ids) ||
           MapsHoldOneOf(processDir, ids);
}

}  // namespace

namespace posix {

bool DirectoryInUseByAnother(int dirFd) {
    struct stat st;
    if (fstat(dirFd, &st) != 0) return false;
    // A description of its own, so that the walk leaves dirFd's position
    // in the directory as it was.
    int walk = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (walk < 0) return false;
    FileIds ids;
    ids.insert(IdOf(st));
    Collect(walk, st.st_dev, 1, &ids);

    pid_t self = getpid();
    return ForEachProcessOfOurUser(
        [&](pid_t pid, int processDir) { return pid != self && UsesOneOf(processDir, ids); });
}

}  // namespace posix

BOOL WorkDirectoryInUse(const char* workDir) {
    posix::ErrnoKept keep;
    if (workDir == nullptr || workDir[0] == '\0') return 0;
    std::string host;
    if (!posix::HostPathFor(workDir, &host)) return 0;
    int fd = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 0;
    const bool used = posix::DirectoryInUseByAnother(fd);
    close(fd);
    return used ? 1 : 0;
}

}  // namespace platform
