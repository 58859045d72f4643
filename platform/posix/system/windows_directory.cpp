// The Windows directory: the host directory that serves as it (made when
// missing), its DOS path, and whether it can be used. It is the one place
// where the setup program and the loader meet (orvane.ini), so without it
// the setup program could never report its end.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/posix/files/dos_paths.h"
#include "platform/posix/system/errno_kept.h"
#include "platform/posix/system/windows_directory.h"

namespace platform {
namespace {

// mkdir -p, new directories private to the user.
bool MakeDirectories(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        errno = ENOTDIR;
        return false;
    }
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeDirectories(path.substr(0, slash)))
        return false;
    return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

std::string WindowsDirectorySetting() {
    const char* setting = std::getenv("LOADER_WINDIR");
    if (setting != nullptr && setting[0] != '\0') return setting;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') return std::string(config) + "/loader";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.config/loader";
    return std::string();
}

}  // namespace

namespace posix {

const char kDefaultWindowsDirectory[] = "$HOME/.config/loader";

bool WindowsDirectoryHost(std::string* hostPath) {
    std::string host = WindowsDirectorySetting();
    *hostPath = host;
    if (host.empty()) {
        errno = ENOENT;
        return false;
    }
    return MakeDirectories(host);
}

}  // namespace posix

int GetWindowsDirectory(char* buffer, int capacity) {
    posix::ErrnoKept keep;
    if (capacity <= 0) return 0;
    buffer[0] = '\0';
    std::string host;
    if (!posix::WindowsDirectoryHost(&host)) return 0;
    std::string dos;
    if (!posix::DosPathFor(host, &dos)) return 0;
    return posix::CopyPathOut(dos, buffer, capacity);
}

BOOL WindowsDirectoryUsable(char* buffer, int capacity) {
    posix::ErrnoKept keep;
    std::string host;
    bool made = posix::WindowsDirectoryHost(&host);
    int reason = errno;
    std::string name = host.empty() ? std::string(posix::kDefaultWindowsDirectory) : host;
    if (capacity > 0) {
        size_t length = name.size() < static_cast<size_t>(capacity) ? name.size() : static_cast<size_t>(capacity) - 1;
        std::memcpy(buffer, name.data(), length);
        buffer[length] = '\0';
    }
    // The setup program writes a new file beside the old one and renames it
    // into place; so does the loader.
    if (made && faccessat(AT_FDCWD, host.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        made = false;
        reason = errno;
    }
    if (made) return 1;
    keep.Release();
    errno = reason;
    return 0;
}

}  // namespace platform
