// The host directory that serves as the Windows directory: LOADER_WINDIR,
// else "loader" in the user's configuration directory.
#pragma once

#include <string>

namespace platform {
namespace posix {

// Its host path, created (private to the user) when missing. False with
// errno set when there is none (*hostPath empty) or it cannot be made
// (*hostPath the path that could not be made). It need not lie on a drive:
// the instance lock, the profile files and the setup program's environment
// use the host path itself.
bool WindowsDirectoryHost(std::string* hostPath);

// The name of the default, for a report when nothing names the directory.
extern const char kDefaultWindowsDirectory[];

}  // namespace posix
}  // namespace platform
