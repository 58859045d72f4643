// The package's own command line on POSIX: the options a user types to a
// self-extracting package, read before anything else happens.
#pragma once

namespace platform {
namespace posix {

// What main() does after the options: run the installation, or end at
// once with an exit status (the help shown, or a wrong command line
// reported).
struct PackageOptions {
    bool run = true;
    int exitStatus = 0;  // when !run
};

// Reads argv. With no arguments the package runs. --help writes the help
// to standard output (status 0); any other argument writes one line naming
// it and the pointer to --help to standard error (status 2). Nothing is
// extracted in either case.
PackageOptions ReadPackageOptions(int argc, char** argv);

}  // namespace posix
}  // namespace platform
