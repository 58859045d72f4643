// The package's own command line on POSIX: the options a user types to a
// self-extracting package, read before anything else happens.
#pragma once

#include <string>

namespace platform {
namespace posix {

// What main() does after the options: run WinMain (the installation, or
// the command the options asked for, which WinMain finds through
// GetPackageCommand), or end at once with an exit status (a wrong command
// line reported).
struct PackageOptions {
    bool run = true;
    int exitStatus = 0;  // when !run
};

// Reads argv. With no arguments the package runs. --help, --list,
// --check, --extract DIR (also written --noexec --target DIR) and --quiet
// are put in effect for GetPackageCommand and QuietOutput (at most one of
// the first four). Anything else writes one line naming it and the
// pointer to --help to standard error (status 2), as does a directory the
// loader cannot name; nothing is extracted then.
PackageOptions ReadPackageOptions(int argc, char** argv);

// Puts the command read in effect (package_command.cpp).
void SetPackageCommand(int command, const std::string& dosDirectory, const std::string& directoryName,
                       bool quiet, const std::string& optionsText);

}  // namespace posix
}  // namespace platform
