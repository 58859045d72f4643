// Runs the directory prompt on a real LoaderContext in whatever terminal
// it is given, for the terminal tests:
//     workdir_prompt_driver DOS-PATH-OF-PROGRAM-FILE [--ended | --slow-line NOTES]
// installs the ending signals' handlers as the loader does, opens the
// program file's install set, shows the prompt owned by a window like the
// hidden main window (at 0, 0, no size), and prints on standard output one
// line: "RESULT <0|1> [<szWorkDir>]". With --ended a SIGTERM has already
// arrived when the prompt opens. With --slow-line an Escape waits ten
// minutes for the rest of a key sequence, and each such wait adds a line
// to the file NOTES as it begins.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "installset/installset.h"
#include "platform/posix/seams.h"
#include "workdir/workdir.h"

using namespace platform;

static LoaderContext ctx;

int main(int argc, char** argv) {
    platform::seams::InstallEntrySignals();
    bool ended = argc == 3 && std::strcmp(argv[2], "--ended") == 0;
    bool slowLine = argc == 4 && std::strcmp(argv[2], "--slow-line") == 0;
    if (argc != 2 && !ended && !slowLine) {
        std::fprintf(stderr, "usage: %s DOS-PATH-OF-PROGRAM-FILE [--ended | --slow-line NOTES]\n", argv[0]);
        return 2;
    }
    if (slowLine) {
        const char* notes = argv[3];
        platform::seams::SlowKeySequences(10 * 60 * 1000, [notes] {
            int fd = open(notes, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (fd < 0 || write(fd, "escape wait\n", 12) != 12) std::abort();
            close(fd);
        });
    }
    std::memset(&ctx, 0, sizeof ctx);
    ctx.hArchive = -1;
    if (!CopyString(ctx.szArchivePath, kPathCapacity, argv[1]) || !OpenVolume(&ctx)) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 2;
    }
    hwndMain = platform::seams::CreateTestWindow(0, 0, 0, 0);
    if (ended) raise(SIGTERM);
    bool accepted = PromptForWorkDir(&ctx) == PROMPT_CONFIRMED;
    std::printf("RESULT %d [%s]\n", accepted ? 1 : 0, ctx.szWorkDir);
    std::fflush(stdout);
    FileClose(ctx.hArchive);
    return 0;
}
