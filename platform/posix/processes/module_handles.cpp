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
// The processes are those of process_table.h; a test may name the running
// programs instead (seams.h).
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
#include <vector>

#include "platform/platform.h"
#include "platform/posix/system/errno_kept.h"
#include "platform/posix/system/host_io.h"
#include "platform/posix/processes/process_table.h"
#include "platform/posix/seam_state.h"

namespace platform {
namespace {

using posix::ReadProcFile;

// The kernel keeps at most this many characters of comm; a name of that
// length may be cut short, so it is no evidence of a shorter name.
const size_t kCommLimit = 15;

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

}  // namespace

HMODULE GetModuleHandle(const char* moduleName) {
    posix::ErrnoKept keep;
    if (moduleName == nullptr || moduleName[0] == '\0') return nullptr;
    const std::vector<std::string>* programs = nullptr;
    if (seams::state::RunningPrograms(&programs)) {
        for (size_t i = 0; i < programs->size(); ++i) {
            if (SameName(ModuleNameOf((*programs)[i]), moduleName))
                return reinterpret_cast<HMODULE>(static_cast<uintptr_t>(i + 1));
        }
        return nullptr;
    }
    pid_t found = 0;
    posix::ForEachProcessOfOurUser([&](pid_t pid, int processDir) {
        if (!RunsAs(processDir, moduleName)) return false;
        found = pid;
        return true;
    });
    // The pid is the handle: nonzero, and opaque to the caller.
    return reinterpret_cast<HMODULE>(static_cast<uintptr_t>(found));
}

}  // namespace platform
