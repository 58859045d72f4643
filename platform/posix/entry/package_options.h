// The package's own command line on POSIX: the options a user types to a
// self-extracting package, read before anything else happens.
#pragma once

#include <string>
#include <vector>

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
// the first four). Everything after "--" is the setup program's arguments
// (SetupArguments), taken as they are, for a run that installs. Anything
// else writes one line naming it and the pointer to --help to standard
// error (status 2), as does a directory the loader cannot name, or "--"
// with a command that starts no setup program; nothing is extracted then.
PackageOptions ReadPackageOptions(int argc, char** argv);

// Puts the command read in effect (package_command.cpp).
void SetPackageCommand(int command, const std::string& dosDirectory, const std::string& directoryName,
                       bool quiet, const std::string& optionsText);

// The arguments WinExec gives the program it starts after its own path:
// those the package got after "--" (package_command.cpp). Empty unless set.
void SetSetupArguments(const std::vector<std::string>& arguments);
const std::vector<std::string>& SetupArguments();

}  // namespace posix
}  // namespace platform
