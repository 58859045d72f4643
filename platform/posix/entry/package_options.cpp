// The package's own command line on POSIX.
#include "platform/posix/entry/package_options.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/files/dos_paths.h"

namespace platform {
namespace posix {
namespace {

// The options and the exit statuses, after the usage line; the package
// itself is described before them (loader/package_commands.cpp). The
// table of exit statuses is the one in README.md and man/instset.1.
const char kOptions[] =
    "\n"
    "Started without arguments the package extracts the product's files into\n"
    "a fresh work directory, starts the setup program, waits until the setup\n"
    "has finished and removes the files again.\n"
    "\n"
    "Options:\n"
    "  --help           show this text and end; nothing is extracted\n"
    "  --list           list the entries (volume, kind, name, size, time\n"
    "                   stamp UTC) and their totals; nothing is extracted\n"
    "  --check          read every volume and entry and, when the package\n"
    "                   carries a manifest, every file's SHA-256; exit 0 when\n"
    "                   the package is sound, else 1\n"
    "  --extract DIR    extract the files into DIR (made when missing; it must\n"
    "                   be empty), with their time stamps, the setup program\n"
    "                   executable; nothing is started and nothing removed.\n"
    "                   After a failure the files extracted are removed\n"
    "  --noexec --target DIR\n"
    "                   the same as --extract DIR\n"
    "  --quiet          no progress, nothing on the terminal but errors (and\n"
    "                   the questions the run must ask)\n"
    "  -- ARGS...       the arguments after '--' go to the setup program, as its\n"
    "                   own, exactly as given: no shell, no option of these is\n"
    "                   read there (with --help, --list, --check or --extract\n"
    "                   refused: they start no setup program)\n"
    "\n"
    "Any other argument before '--' is refused (exit status 2) and nothing is\n"
    "extracted.\n"
    "\n"
    "Exit status:\n"
    "  0       the setup program ran; its handshake or its end ended the run\n"
    "          (--help, --list, --extract: done; --check: the package is sound)\n"
    "  1       the package is damaged or cannot be read, or its files could\n"
    "          not be written\n"
    "  2       a wrong command line; nothing was extracted\n"
    "  3       not enough free space, and no other directory was given\n"
    "  4       the directory prompt was cancelled, or the extraction in its\n"
    "          progress window\n"
    "  5       the setup program could not be started\n"
    "  6       another installation is still running\n"
    "  7       no work directory (or Windows directory) could be used; for\n"
    "          --extract, DIR is not empty or cannot be made\n"
    "  128+N   ended by signal N: 129 SIGHUP, 130 SIGINT (Ctrl-C), 143 SIGTERM\n"
    "  other   the setup program's own exit status, when it is not 0\n";

// The flush pushes the text out at once, ahead of whatever the process does next. The results of
// both calls are dropped, so a closed stream changes neither the refusal nor its exit status.
void WriteAll(FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

// Each refusal in ReadPackageOptions returns this result directly, and main() then ends with
// status 2 before it takes the instance lock or calls WinMain. A mistyped --lst given to ./pkg
// prints "./pkg: unknown option '--lst'" and then "Try './pkg --help'."
PackageOptions Refuse(const std::string& program, const std::string& what) {
    WriteAll(stderr, program + ": " + what + "\nTry '" + program + " --help'.\n");
    PackageOptions options;
    options.run = false;
    options.exitStatus = 2;
    return options;
}

// The DOS path of a host directory given on the command line (relative to
// the current directory).
bool DosDirectory(const std::string& given, std::string* dos, std::string* why) {
    // DosPathFor needs an absolute host path, so a relative one is joined to the current
    // directory: out, given in /home/u, becomes /home/u/out.
    std::string absolute = given;
    if (absolute.empty() || absolute[0] != '/') {
        char here[4096];
        if (getcwd(here, sizeof here) == nullptr) {
            *why = std::string("the current directory cannot be named: ") + std::strerror(errno);
            return false;
        }
        absolute = std::string(here) + "/" + given;
    }
    // Cleared so that the ENAMETOOLONG test below sees what DosPathFor reported and not a value
    // left by an earlier call.
    errno = 0;
    if (!DosPathFor(absolute, dos)) {
        *why = errno == ENAMETOOLONG ? "its loader path would be longer than 260 characters"
                                     : "the loader cannot name this path";
        return false;
    }
    // The user may have typed "." or ".." components, which the join above keeps. With C: on the
    // host root, ../out given in /home/u ends as C:\home\out.
    std::string normalised;
    if (!NormaliseDosPath(dos->c_str(), &normalised)) {
        *why = "its loader path would be longer than 260 characters";
        return false;
    }
    *dos = normalised;
    return true;
}

}  // namespace

// Works in three stages: the loop collects the options, the checks after it reject combinations
// that do not belong together, and the accepted result is stored through SetPackageCommand and
// SetSetupArguments. It has to run before GetPackageCommand is asked, as main() does to decide
// whether this run installs.
PackageOptions ReadPackageOptions(int argc, char** argv) {
    PackageOptions options;
    // Nothing is stored here: the initial state in package_command.cpp already stands for a plain,
    // unquiet installation. The test also covers an argc of 0, where argv[0] is null.
    if (argc <= 1) return options;
    const std::string program = argv[0] != nullptr && argv[0][0] != '\0' ? argv[0] : "package";
    int command = PACKAGE_RUN;
    bool quiet = false;
    bool noexec = false;
    const char* directory = nullptr;
    const char* directoryOption = nullptr;
    const char* commandOption = nullptr;  // the option that chose the command
    // The setup program's own arguments: everything after "--".
    bool setupArguments = false;
    std::vector<std::string> forSetup;
    // One command at most; a mistyped option, or anything that is none,
    // must never install.
    auto take = [&](int wanted, const char* option) {
        // Repeating a command is accepted, a different one is not: --list --list passes, --list
        // --check is refused. commandOption keeps the spelling that came first, for the message
        // about arguments after "--".
        if (command != PACKAGE_RUN && command != wanted) return false;
        if (command == PACKAGE_RUN) commandOption = option;
        command = wanted;
        return true;
    };
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // Stays true for --quiet, which combines with every command and so does not go through
        // take().
        bool taken = true;
        if (std::strcmp(arg, "--") == 0) {
            setupArguments = true;
            // The range is empty when "--" comes last, but setupArguments is set all the same, so
            // --list -- is refused even with nothing after it.
            forSetup.assign(argv + i + 1, argv + argc);
            break;
        }
        if (std::strcmp(arg, "--help") == 0) {
            taken = take(PACKAGE_HELP, arg);
        } else if (std::strcmp(arg, "--list") == 0) {
            taken = take(PACKAGE_LIST, arg);
        } else if (std::strcmp(arg, "--check") == 0) {
            taken = take(PACKAGE_CHECK, arg);
        } else if (std::strcmp(arg, "--quiet") == 0) {
            quiet = true;
        } else if (std::strcmp(arg, "--noexec") == 0) {
            noexec = true;
            // Choosing the extract command here lets a lone --noexec reach the pairing checks
            // below instead of passing as an installation.
            taken = take(PACKAGE_EXTRACT, arg);
        } else if (std::strcmp(arg, "--extract") == 0 || std::strcmp(arg, "--target") == 0) {
            // The next word is taken as the directory whatever it looks like: --extract --quiet
            // names a directory called --quiet. Just a missing word is refused here.
            if (i + 1 >= argc) return Refuse(program, std::string("option '") + arg + "' needs a directory");
            if (directory != nullptr)
                return Refuse(program, std::string("option '") + arg + "' after '" + directoryOption + "'");
            directoryOption = arg;
            // Advancing i keeps the loop from reading the directory as an argument of its own.
            directory = argv[++i];
            taken = take(PACKAGE_EXTRACT, arg);
        } else {
            const char* what = arg[0] == '-' ? "unknown option" : "unexpected argument";
            return Refuse(program, std::string(what) + " '" + arg + "'");
        }
        if (!taken) return Refuse(program, std::string("option '") + arg + "' with another command");
    }
    // commandOption cannot be null here, since take() sets it whenever command leaves PACKAGE_RUN.
    if (setupArguments && command != PACKAGE_RUN)
        return Refuse(program, std::string("arguments after '--' are for the setup program, which '") +
                                   commandOption + "' does not start");
    if (command == PACKAGE_EXTRACT) {
        // makeself's spelling comes whole: --noexec with --target.
        const bool target = directoryOption != nullptr && std::strcmp(directoryOption, "--target") == 0;
        // These checks wait until the loop is done, so --target DIR --noexec is as good as the
        // other order. --noexec --extract DIR passes take(), both being the same command, and is
        // refused by the last check.
        if (target && !noexec) return Refuse(program, "option '--target' needs '--noexec'");
        if (noexec && directory == nullptr) return Refuse(program, "option '--noexec' needs '--target DIR'");
        if (noexec && !target) return Refuse(program, "option '--noexec' goes with '--target', not '--extract'");
    }
    // Quiet from here on: the drive map's warnings come with the first path.
    SetPackageCommand(PACKAGE_RUN, std::string(), std::string(), quiet, std::string());
    std::string dos;
    if (command == PACKAGE_EXTRACT) {
        std::string why;
        // Refused before DosDirectory, which would turn an empty name into the current directory
        // followed by "/".
        if (directory[0] == '\0') return Refuse(program, "the directory to extract into is empty");
        if (!DosDirectory(directory, &dos, &why))
            return Refuse(program, std::string("cannot extract into '") + directory + "': " + why);
    }
    std::string usage =
        "Usage: " + program + " [--help | --list | --check | --extract DIR] [--quiet] [-- ARGS...]\n";
    // Replaces the provisional PACKAGE_RUN stored above, now that the directory is known to have a
    // DOS path. For commands other than extraction both the DOS path and the name as given are
    // empty.
    SetPackageCommand(command, dos, directory != nullptr ? directory : "", quiet, usage + kOptions);
    SetSetupArguments(forSetup);
    // run is still true, even for --help or --list: WinMain carries these out after asking
    // GetPackageCommand.
    return options;
}

}  // namespace posix
}  // namespace platform
