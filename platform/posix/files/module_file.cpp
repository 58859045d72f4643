// The running program's own file: its host and DOS paths, and the test of
// a path against it (module_file.h).
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/posix/files/dos_paths.h"
#include "platform/posix/system/errno_kept.h"
#include "platform/posix/files/module_file.h"
#include "platform/posix/seam_state.h"

namespace platform {

namespace posix {

std::string ModuleHostPath() {
    char host[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", host, sizeof host - 1);
    if (n <= 0) return std::string();
    host[n] = '\0';
    return host;
}

std::string ModuleDosPath() {
    std::string host = ModuleHostPath();
    if (host.empty()) return std::string();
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
    int length = dos.empty() ? 0 : posix::CopyPathOut(dos, buffer, capacity);
    if (length == 0) keep.Release();  // errno says why there is no path
    return length;
}

int GetModuleHostName(HINSTANCE, char* buffer, int capacity) {
    if (capacity <= 0) return 0;
    std::string host = posix::ModuleHostPath();
    size_t length = std::min(host.size(), static_cast<size_t>(capacity - 1));
    std::memcpy(buffer, host.data(), length);
    buffer[length] = '\0';
    return static_cast<int>(length);
}

}  // namespace platform
