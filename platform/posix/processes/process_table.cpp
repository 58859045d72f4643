// The processes of the machine as /proc shows them.
#include "platform/posix/processes/process_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/posix/system/host_io.h"

namespace platform {
namespace posix {
namespace {

// The index-th number of a line of /proc/PID/status, such as
// "Uid:\t<real>\t<effective>\t<saved>\t<file system>".
bool StatusNumber(const std::string& status, const char* field, int index, unsigned long* value) {
    size_t at = status.find(std::string("\n") + field + ":");
    if (at == std::string::npos) return false;
    const char* p = status.c_str() + at + 2 + std::strlen(field);
    for (int i = 0; i <= index; ++i) {
        while (*p == ' ' || *p == '\t') ++p;
        if (*p < '0' || *p > '9') return false;
        char* end = nullptr;
        *value = std::strtoul(p, &end, 10);
        p = end;
    }
    return true;
}

bool IsPidName(const char* name) {
    if (name[0] == '\0') return false;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
    }
    return true;
}

}  // namespace

bool ReadProcFile(int processDir, const char* name, std::string* contents, size_t capacity) {
    int fd = openat(processDir, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    contents->clear();
    char buffer[512];
    while (contents->size() < capacity) {
        ssize_t n = posix::ReadRetrying(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        contents->append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    if (contents->size() > capacity) contents->resize(capacity);
    return true;
}

// The state letter of /proc/PID/stat: after the last ')', as comm itself
// may hold any character.
bool IsZombie(int processDir) {
    std::string stat;
    if (!ReadProcFile(processDir, "stat", &stat, 4096)) return true;  // gone meanwhile
    size_t paren = stat.find_last_of(')');
    if (paren == std::string::npos || paren + 2 >= stat.size()) return true;
    char state = stat[paren + 2];
    return state == 'Z' || state == 'X';
}

bool RunsAsOurUser(int processDir) {
    std::string status;
    if (!ReadProcFile(processDir, "status", &status, 8192)) return false;
    unsigned long real = 0;
    unsigned long effective = 0;
    return StatusNumber(status, "Uid", 0, &real) && StatusNumber(status, "Uid", 1, &effective) &&
           real == static_cast<unsigned long>(getuid()) &&
           effective == static_cast<unsigned long>(geteuid());
}

bool ForEachProcessOfOurUser(const std::function<bool(pid_t pid, int processDir)>& visit) {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return false;
    bool stopped = false;
    while (!stopped) {
        struct dirent* entry = readdir(proc);
        if (entry == nullptr) break;
        if (!IsPidName(entry->d_name)) continue;
        int processDir = openat(dirfd(proc), entry->d_name, O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (processDir < 0) continue;  // ended meanwhile
        if (RunsAsOurUser(processDir) && !IsZombie(processDir))
            stopped = visit(static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10)), processDir);
        close(processDir);
    }
    closedir(proc);
    return stopped;
}

}  // namespace posix
}  // namespace platform
