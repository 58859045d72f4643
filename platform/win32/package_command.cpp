// The package's command line on Windows: it is passed on to the setup
// program (setup_arguments.h), so the package asks nothing of it and
// always runs: a /S or /? there is the setup program's. Without a console
// the package has no help of its own to show. The console output and the
// directory services serve the core all the same.
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win32/win32.h"

namespace platform {

int GetPackageCommand(char* directory, int capacity) {
    if (capacity > 0) directory[0] = '\0';
    return PACKAGE_RUN;
}

const char* PackageDirectoryName() { return ""; }

bool QuietOutput() { return false; }

const char* PackageOptionsText() { return ""; }

int WriteConsoleText(const char* text, bool toError) {
    FILE* stream = toError ? stderr : stdout;
    size_t length = std::strlen(text);
    errno = 0;
    if (std::fwrite(text, 1, length, stream) != length || std::fflush(stream) != 0) {
        if (errno == 0) errno = EIO;
        return -1;
    }
    return 0;
}

int DirectoryIsEmpty(const char* path) {
    std::string pattern = std::string(path) + (path[0] != '\0' && path[std::strlen(path) - 1] == '\\' ? "*" : "\\*");
    _finddata_t found;
    intptr_t search = _findfirst(pattern.c_str(), &found);
    if (search == -1) return -1;  // a directory always lists "." at least
    int empty = 1;
    do {
        if (std::strcmp(found.name, ".") != 0 && std::strcmp(found.name, "..") != 0) {
            empty = 0;
            break;
        }
    } while (_findnext(search, &found) == 0);
    _findclose(search);
    return empty;
}

int MarkExecutable(const char*) { return 0; }

}  // namespace platform
