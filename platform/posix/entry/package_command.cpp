// What the package was asked on its command line (package_options.cpp
// reads it at the entry), its console output and the services its
// commands need from the host.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/files/dos_paths.h"
#include "platform/posix/files/kept_directories.h"
#include "platform/posix/entry/package_options.h"
#include "platform/posix/user_interface/user_interface.h"

namespace platform {
namespace {

int gCommand = PACKAGE_RUN;
std::string gDirectory;  // DOS path, for PACKAGE_EXTRACT
std::string gDirectoryName;  // as given
bool gQuiet = false;
std::string gOptionsText;
std::vector<std::string> gSetupArguments;

}  // namespace

namespace posix {

void SetPackageCommand(int command, const std::string& dosDirectory, const std::string& directoryName,
                       bool quiet, const std::string& optionsText) {
    gCommand = command;
    gDirectoryName = directoryName;
    gDirectory = dosDirectory;
    gQuiet = quiet;
    gOptionsText = optionsText;
}

void SetSetupArguments(const std::vector<std::string>& arguments) { gSetupArguments = arguments; }

const std::vector<std::string>& SetupArguments() { return gSetupArguments; }

}  // namespace posix

int GetPackageCommand(char* directory, int capacity) {
    if (capacity > 0) directory[0] = '\0';
    if (gCommand == PACKAGE_EXTRACT && posix::CopyPathOut(gDirectory, directory, capacity) == 0)
        return PACKAGE_RUN;  // cannot happen: the entry checked that the path fits
    return gCommand;
}

const char* PackageDirectoryName() { return gDirectoryName.c_str(); }

bool QuietOutput() { return gQuiet; }

const char* PackageOptionsText() { return gOptionsText.c_str(); }

int WriteConsoleText(const char* shownText, bool toError) {
    FILE* stream = toError ? stderr : stdout;
    // An error names its paths as the user knows them, as a message box does.
    std::string message = toError ? posix::InUsersTerms(nullptr, shownText) : std::string(shownText);
    const char* text = message.c_str();
    size_t length = message.size();
    errno = 0;
    if (std::fwrite(text, 1, length, stream) != length || std::fflush(stream) != 0) {
        if (errno == 0) errno = EIO;
        return -1;
    }
    return 0;
}

int DirectoryIsEmpty(const char* path) {
    posix::HostLocation where;
    if (!posix::LocateHostPath(path, posix::Lookup::ExactFirst, &where)) return -1;
    int fd = openat(where.directory, where.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    DIR* listing = fdopendir(fd);
    if (listing == nullptr) {
        close(fd);
        return -1;
    }
    int empty = 1;
    errno = 0;
    while (dirent* entry = readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            empty = 0;
            break;
        }
    }
    if (empty == 1 && errno != 0) empty = -1;
    int kept = errno;
    closedir(listing);
    errno = kept;
    return empty;
}

int MarkExecutable(const char* path) {
    posix::HostLocation where;
    if (!posix::LocateHostPath(path, posix::Lookup::ExactFirst, &where)) return -1;
    struct stat st;
    if (fstatat(where.directory, where.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    // Whoever may read it may run it.
    mode_t mode = st.st_mode & 07777;
    if (mode & S_IRUSR) mode |= S_IXUSR;
    if (mode & S_IRGRP) mode |= S_IXGRP;
    if (mode & S_IROTH) mode |= S_IXOTH;
    return fchmodat(where.directory, where.name.c_str(), mode, 0);
}

}  // namespace platform
