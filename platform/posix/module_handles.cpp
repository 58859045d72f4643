// GetModuleHandle: a module is loaded while a process of that name runs
// as the loader's user.
//
// A process's names are the file name of its program (/proc/PID/exe), the
// name it was started by (/proc/PID/comm, which is the script's name for a
// script run through its "#!" line) and the basename of its argv[0]. Each
// is compared without directory and extension (from the last dot) and
// without regard to ASCII case. Only a process whose real and effective
// user are the loader's counts: on a machine shared with other users,
// anyone can start a program of any name, and another user's _ZURAD must
// not keep this user's files. The loader's own process counts like any
// other. A zombie is skipped: it has ended, only its exit status is left.
//
// Every file of a process is read through one descriptor of its /proc
// directory, so that a process that ends meanwhile, and a new one that
// gets its pid, cannot mix their answers.
#include <dirent.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/posix/errno_kept.h"
#include "platform/posix/host_io.h"

namespace platform {
namespace {

// The kernel keeps at most this many characters of comm; a name of that
// length may be cut short, so it is no evidence of a shorter name.
const size_t kCommLimit = 15;

// Up to capacity bytes of a small file of a process's /proc directory;
// false when it cannot be read.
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

// The module name of a program file name: no directory, no extension.
std::string ModuleNameOf(const std::string& fileName) {
    size_t slash = fileName.find_last_of('/');
    std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    size_t dot = base.find_last_of('.');
    return dot == std::string::npos ? base : base.substr(0, dot);
}

bool SameName(const std::string& candidate, const char* wanted) {
    size_t length = std::strlen(wanted);
    if (candidate.size() != length) return false;
    for (size_t i = 0; i < length; ++i) {
        if (AsciiUpper(candidate[i]) != AsciiUpper(wanted[i])) return false;
    }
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

// The process runs as the loader's user: its real and its effective user
// are the loader's. A process whose status cannot be read does not.
bool RunsAsOurUser(int processDir) {
    std::string status;
    if (!ReadProcFile(processDir, "status", &status, 8192)) return false;
    unsigned long real = 0;
    unsigned long effective = 0;
    return StatusNumber(status, "Uid", 0, &real) && StatusNumber(status, "Uid", 1, &effective) &&
           real == static_cast<unsigned long>(getuid()) &&
           effective == static_cast<unsigned long>(geteuid());
}

bool RunsAs(int processDir, const char* wanted) {
    char exe[PATH_MAX];
    ssize_t n = readlinkat(processDir, "exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = '\0';
        if (SameName(ModuleNameOf(exe), wanted)) return true;
    }
    std::string comm;
    if (ReadProcFile(processDir, "comm", &comm, kCommLimit + 2)) {
        if (!comm.empty() && comm.back() == '\n') comm.pop_back();
        if (comm.size() < kCommLimit && SameName(ModuleNameOf(comm), wanted)) return true;
    }
    std::string cmdline;
    if (ReadProcFile(processDir, "cmdline", &cmdline, PATH_MAX + 1)) {
        size_t end = cmdline.find('\0');
        // An argv[0] longer than what was read is not known in full.
        if (end != std::string::npos && SameName(ModuleNameOf(cmdline.substr(0, end)), wanted))
            return true;
    }
    return false;
}

bool IsPidName(const char* name) {
    if (name[0] == '\0') return false;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
    }
    return true;
}

}  // namespace

HMODULE GetModuleHandle(const char* moduleName) {
    posix::ErrnoKept keep;
    if (moduleName == nullptr || moduleName[0] == '\0') return nullptr;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return nullptr;
    HMODULE found = nullptr;
    while (struct dirent* entry = readdir(proc)) {
        if (!IsPidName(entry->d_name)) continue;
        int processDir = openat(dirfd(proc), entry->d_name, O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (processDir < 0) continue;  // ended meanwhile
        bool counts = RunsAsOurUser(processDir) && RunsAs(processDir, moduleName) && !IsZombie(processDir);
        close(processDir);
        if (!counts) continue;
        // The pid is the handle: nonzero, and opaque to the caller.
        found = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(std::strtoul(entry->d_name, nullptr, 10)));
        break;
    }
    closedir(proc);
    return found;
}

}  // namespace platform
