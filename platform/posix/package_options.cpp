// The package's own command line on POSIX.
#include "platform/posix/package_options.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace platform {
namespace posix {
namespace {

// The help, after its usage line. The table of exit
// statuses is the one in README.md and man/instset.1.
const char kHelp[] =
    "\n"
    "A self-extracting installation package: it extracts the product's files\n"
    "into a fresh work directory, starts the setup program, waits until the\n"
    "setup has finished and removes the files again. Started without\n"
    "arguments it does exactly that.\n"
    "\n"
    "Options:\n"
    "  --help    show this text and end; nothing is extracted\n"
    "\n"
    "Any other argument is refused (exit status 2) and nothing is extracted.\n"
    "\n"
    "Exit status:\n"
    "  0       the setup program ran; its handshake or its end ended the run\n"
    "  1       the package is damaged or cannot be read, or its files could\n"
    "          not be written\n"
    "  2       a wrong command line; nothing was extracted\n"
    "  3       not enough free space, and no other directory was given\n"
    "  4       the directory prompt was cancelled\n"
    "  5       the setup program could not be started\n"
    "  6       another installation is still running\n"
    "  7       no work directory (or Windows directory) could be used\n"
    "  128+N   ended by signal N: 129 SIGHUP, 130 SIGINT (Ctrl-C), 143 SIGTERM\n"
    "  other   the setup program's own exit status, when it is not 0\n";

void WriteAll(FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

}  // namespace

PackageOptions ReadPackageOptions(int argc, char** argv) {
    PackageOptions options;
    // The defaults mean run. Returning here also guarantees that argv[1] exists for the code
    // below, and covers an argc of 0.
    if (argc <= 1) return options;
    // The caller of exec chooses argv[0], which may be null or empty; the messages then still have
    // a name to show.
    const std::string program = argv[0] != nullptr && argv[0][0] != '\0' ? argv[0] : "package";
    // From here on each path ends the program; only the exit status differs.
    options.run = false;
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        WriteAll(stdout, "Usage: " + program + " [--help]\n" + kHelp);
        options.exitStatus = 0;
        return options;
    }
    // The first argument that is not the lone --help: a mistyped option
    // must never install.
    int at = 1;
    // The lone --help has returned already, so a leading --help means argc is at least 3 and
    // argv[2] exists. With "--help extra" the argument reported is "extra"; with "--help --help"
    // it is the second one, as an unknown option.
    if (std::strcmp(argv[1], "--help") == 0) at = 2;
    const char* wrong = argv[at];
    // "-x" is an unknown option and "setup" an unexpected argument. An empty argument has only its
    // terminator to look at, so it counts as unexpected and shows as ''.
    const char* what = wrong[0] == '-' ? "unknown option" : "unexpected argument";
    WriteAll(stderr, program + ": " + what + " '" + wrong + "'\nTry '" + program + " --help'.\n");
    options.exitStatus = 2;
    return options;
}

}  // namespace posix
}  // namespace platform
