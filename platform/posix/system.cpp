// Environment, drives, memory, error texts, the module's own file name and
// formatting.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/posix/dos_paths.h"
#include "platform/posix/errno_kept.h"
#include "platform/posix/module_file.h"
#include "platform/posix/seam_state.h"

namespace platform {

int GetCurrentDrive() { return posix::kCurrentDrive; }

int QueryDriveFreeBytes(int drive, const char* directory, uint64_t* freeBytes) {
    posix::ErrnoKept keep;
    int seam = seams::state::DriveFreeBytes(drive, freeBytes);
    if (seam != 0) return seam > 0 ? 1 : 0;
    std::string root = posix::DriveRoot(drive);
    if (root.empty()) return 0;
    // A drive maps a host directory, and below it other file systems can be
    // mounted (a small tmpfs, a full partition): the one that will hold the
    // work directory is measured.
    struct statvfs vfs;
    std::string host;
    struct stat st;
    bool measured = directory != nullptr && directory[0] != '\0' && posix::HostPathFor(directory, &host) &&
                    stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && statvfs(host.c_str(), &vfs) == 0;
    if (!measured && statvfs(root.c_str(), &vfs) != 0) return 0;
    *freeBytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    return 1;
}

const char* GetEnvironmentValue(const char* name) { return std::getenv(name); }

// A failure without a system error (a damaged install set) saves 0. The C
// library here calls that "Success", which would stand under a report of a
// failure; Windows' runtime says "No error", and so do we.
const char* ErrorText(int errorNumber) { return errorNumber == 0 ? "No error" : std::strerror(errorNumber); }

void* MemoryAllocate(size_t size) {
    if (seams::ShouldFail(seams::Op::Allocate)) return nullptr;
    return std::malloc(size);
}

void MemoryFree(void* block) { std::free(block); }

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
    posix::ErrnoKept keep;
    if (capacity <= 0) return 0;
    std::string host = posix::ModuleHostPath();
    size_t length = std::min(host.size(), static_cast<size_t>(capacity - 1));
    std::memcpy(buffer, host.data(), length);
    buffer[length] = '\0';
    return static_cast<int>(length);
}

int wsprintf(char* buffer, size_t capacity, const char* format, ...) {
    if (capacity == 0) return 0;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, capacity, format, args);
    va_end(args);
    if (n < 0) {
        buffer[0] = '\0';
        return 0;
    }
    return static_cast<size_t>(n) >= capacity ? static_cast<int>(capacity - 1) : n;
}

}  // namespace platform
