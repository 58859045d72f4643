// instset extract: the loader's extraction, into a directory of the user's.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tools/instset/commands.h"
#include "tools/instset/reading.h"

namespace {

const char kUsage[] =
    "usage: instset extract SET -C DIR\n"
    "\n"
    "Extracts every file of the install set into the existing directory DIR\n"
    "exactly as the loader does, each with its time stamp. On a failure it\n"
    "shows the loader's report, removes the files it extracted (DIR stays)\n"
    "and exits 1.\n";

int Fail(const std::string& message) {
    std::fprintf(stderr, "instset: %s\n", message.c_str());
    return 1;
}

}  // namespace

int RunExtract(int argc, char** argv) {
    const char* set = nullptr;
    const char* dir = nullptr;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "-C") == 0 && i + 1 < argc && dir == nullptr) {
            dir = argv[++i];
        } else if (argv[i][0] != '-' && set == nullptr) {
            set = argv[i];
        } else {
            std::fprintf(stderr, "instset: unexpected argument \"%s\"\n\n%s", argv[i], kUsage);
            return 2;
        }
    }
    if (set == nullptr || dir == nullptr) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    struct stat st;
    if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode))
        return Fail(std::string(dir) + ": not an existing directory");

    LoaderContext ctx;
    std::string error;
    if (!instset::PrepareContext(set, &ctx, &error)) return Fail(error);
    std::string dosDir;
    if (!instset::DosPathOf(dir, &dosDir) || !CopyString(ctx.szWorkDir, kPathCapacity, dosDir.c_str()))
        return Fail(std::string(dir) + ": the loader cannot name this directory (260 characters)");

    // As the loader: open volume 1, read the required size, then one step
    // per entry.
    if (OpenVolume(&ctx) && ReadRequiredSize(&ctx)) {
        while (ExtractStep(&ctx)) {
        }
    }
    if (ctx.hArchive >= 0) FileClose(ctx.hArchive);

    if (ctx.nStatus != LS_OK) {
        std::fputs(instset::ReportText(ctx).c_str(), stderr);
        // The files go; the directory was the user's and stays.
        ctx.szWorkDir[0] = '\0';
        RemoveExtractedFiles(&ctx);
        return 1;
    }
    int files = 0;
    for (ExtractedFile* node = ctx.pFiles; node != nullptr; node = node->pNext) ++files;
    instset::ForgetRegister(&ctx);
    std::printf("extracted %d files into %s\n", files, dir);
    return 0;
}
