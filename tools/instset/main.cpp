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
    "instset COMMAND --help explains a command.\n";

struct Command {
    const char* name;
    int (*run)(int, char**);
};

// The name is matched whole and with case, and the first row that matches runs. A new command
// needs a row here and its own line in kUsage, since neither is made from the other.
const Command kCommands[] = {
    {"create", RunCreate},
    {"list", RunList},
    {"verify", RunVerify},
    {"extract", RunExtract},
};

}  // namespace

int main(int argc, char** argv) {
    // Takes both by address and so can replace them; it has to run before argc is tested or argv
    // is read.
    instset::host::StartProgram(&argc, &argv);
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // The command gets only what follows its name: for "instset list a.bin" RunList receives a
    // count of 1 and an array that starts at "a.bin". Its return value becomes the exit status.
    for (const Command& command : kCommands)
        if (std::strcmp(argv[1], command.name) == 0) return command.run(argc - 2, argv + 2);
    std::fprintf(stderr, "instset: unknown command \"%s\"\n\n%s", argv[1], kUsage);
    return 2;
}
