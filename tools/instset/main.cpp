// instset: builds, lists, verifies and extracts install sets, with the
// same reader as the loader.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/instset/commands.h"
#include "tools/instset/host/host.h"

namespace {

const char kUsage[] =
    "usage: instset COMMAND [ARGS]\n"
    "\n"
    "  create -o OUT --target linux|windows|--stub PROGRAM [options] SETUP [FILE...]\n"
    "                         build a program file (and further volumes)\n"
    "  list SET               show the entries, volumes and required size\n"
    "  verify SET             read every volume and entry, write nothing\n"
    "  extract SET -C DIR     extract into DIR as the loader would\n"
    "\n"
    "instset COMMAND --help explains a command; instset --version and\n"
    "instset COMMAND --version give the version.\n";

struct Command {
    const char* name;
    int (*run)(int, char**);
};

// main compares argv[1] with these names exactly and in this order, so a new command needs a row
// here as well as its line in kUsage. Each function gets the arguments after the command name: for
// "instset list a.exe" RunList sees argc 1 and argv[0] "a.exe".
const Command kCommands[] = {
    {"create", RunCreate},
    {"list", RunList},
    {"verify", RunVerify},
    {"extract", RunExtract},
};

// The flush makes a failed write show up here, as exit code 1, while it can still be reported.
int PrintVersion() {
    std::printf("instset %s\n", kInstsetVersion);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// GNU style: --version among a command's arguments, before a "--" that
// ends its options.
bool AsksForVersion(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) return false;
        if (std::strcmp(argv[i], "--version") == 0) return true;
    }
    return false;
}

}  // namespace

const char kInstsetVersion[] = INSTSET_VERSION;

// Returns the exit code for wrong usage, so a caller can report and return in one statement; 1 is
// left for a set or an output that fails.
int ReportUsageError(const char* command, const std::string& what) {
    std::fprintf(stderr, "instset %s: %s\nTry 'instset %s --help'.\n", command, what.c_str(), command);
    return 2;
}

int main(int argc, char** argv) {
    // Gets the addresses of both, so it may replace them: it has to run before anything reads the
    // arguments.
    instset::host::StartProgram(&argc, &argv);
    if (argc < 2) {
        std::fputs("instset: COMMAND is missing\nTry 'instset --help'.\n", stderr);
        return 2;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::printf("instset %s\n\n", kInstsetVersion);
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) return PrintVersion();
    for (const Command& command : kCommands)
        if (std::strcmp(argv[1], command.name) == 0) {
            // Asked before the command parses anything, so "instset list --version" gives the
            // version instead of an unknown option.
            if (AsksForVersion(argc - 2, argv + 2)) return PrintVersion();
            return command.run(argc - 2, argv + 2);
        }
    std::fprintf(stderr, "instset: unknown command \"%s\"\nTry 'instset --help'.\n", argv[1]);
    return 2;
}
