// The running program's own file: its DOS path, and the test of a path
// against it (module_file.h).
#include <unistd.h>

#include <climits>
#include <string>

#include "platform/platform.h"
#include "platform/posix/dos_paths.h"
#include "platform/posix/errno_kept.h"
#include "platform/posix/module_file.h"
#include "platform/posix/seam_state.h"

namespace platform {

namespace posix {

std::string ModuleDosPath() {
    char host[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", host, sizeof host - 1);
    if (n <= 0) return std::string();
    host[n] = '\0';
    std::string dos;
    if (!DosPathFor(host, &dos)) return std::string();
    return dos;
}

bool IsOwnProgramFile(const char* dosPath) {
    // A test that names the module file itself reads a file it made.
    if (!seams::state::ModuleFileName().empty()) return false;
    std::string own = ModuleDosPath();
    return !own.empty() && own == dosPath;
}

}  // namespace posix

int GetModuleFileName(HINSTANCE, char* buffer, int capacity) {
    posix::ErrnoKept keep;
    if (capacity <= 0) return 0;
    buffer[0] = '\0';
    std::string dos = seams::state::ModuleFileName();
    if (dos.empty()) dos = posix::ModuleDosPath();
    if (dos.empty()) return 0;
    return posix::CopyPathOut(dos, buffer, capacity);
}

}  // namespace platform
