// System information: the screen, the temporary drive and the Windows
// directory.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/posix/dos_paths.h"
#include "platform/posix/errno_kept.h"
#include "platform/posix/seam_state.h"
#include "platform/posix/windows_directory.h"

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
    // Parents are made first: for "/a/b/c" with only "/a" present, the call for "/a/b" runs before
    // mkdir of "c". The slash > 0 test ends the recursion at a name directly under the root.
    if (slash != std::string::npos && slash > 0 && !MakeDirectories(path.substr(0, slash)))
        return false;
    // EEXIST counts as success, since another process may create the name between the stat above
    // and this call.
    return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// The first usable setting wins. LOADER_WINDIR is taken as it stands, even if relative; the other
// two count only as absolute paths. An empty result means none was usable.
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

bool WindowsDirectoryHost(std::string* hostPath) {
    std::string host = WindowsDirectorySetting();
    *hostPath = host;
    if (host.empty()) {
        errno = ENOENT;
        return false;
    }
    // The path is already in *hostPath, so the caller has it even when creation fails.
    return MakeDirectories(host);
}

}  // namespace posix

int GetSystemMetrics(int index) {
    int width = 0;
    int height = 0;
    seams::state::ScreenSize(&width, &height);
    if (index == SM_CXSCREEN) return width;
    if (index == SM_CYSCREEN) return height;
    // Any other index yields 0.
    return 0;
}

int GetTempDrive(char) { return posix::kTempDriveLetter; }

int GetWindowsDirectory(char* buffer, int capacity) {
    posix::ErrnoKept keep;
    if (capacity <= 0) return 0;
    // Emptied before the lookups, so a return of 0 from either leaves an empty string.
    buffer[0] = '\0';
    std::string host;
    if (!posix::WindowsDirectoryHost(&host)) return 0;
    std::string dos;
    if (!posix::DosPathFor(host, &dos)) return 0;
    return posix::CopyPathOut(dos, buffer, capacity);
}

}  // namespace platform
