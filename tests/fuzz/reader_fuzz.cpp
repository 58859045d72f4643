// libFuzzer target: the loader's reader over arbitrary volumes.
//
// The input is split into volume 1 (PACKAGE.EXE) and volume 2 (PACKAGE.V02)
// at the offset named by its first two bytes; both go into a drive C: in a
// private temporary directory, and the reader runs as the loader runs it.
// Besides the sanitizers' own findings, it checks that nothing is created
// outside the work directory and that the removal leaves nothing behind
// when every node could be registered.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "installset/installset.h"

namespace {

std::string Root() {
    static std::string root = [] {
        char pattern[] = "/tmp/reader-fuzz-XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        std::string map = std::string("C=") + pattern;
        setenv("LOADER_DRIVES", map.c_str(), 1);
        return std::string(pattern);
    }();
    return root;
}

void Write(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

int CountEntries(const std::string& dir) {
    int n = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (struct dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) ++n;
        closedir(d);
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string root = Root();
    size_t split = size >= 2 ? (data[0] | data[1] << 8) : 0;
    const uint8_t* body = size >= 2 ? data + 2 : data;
    size_t bodySize = size >= 2 ? size - 2 : 0;
    if (split > bodySize) split = bodySize;
    Write(root + "/PACKAGE.EXE", body, split);
    Write(root + "/PACKAGE.V02", body + split, bodySize - split);
    mkdir((root + "/WORK").c_str(), 0700);

    LoaderContext ctx;
    std::memset(&ctx, 0, sizeof ctx);
    LocateProgramFile(&ctx, "C:\\PACKAGE.EXE");
    CopyString(ctx.szWorkDir, kPathCapacity, "C:\\WORK");
    ctx.hArchive = -1;
    if (OpenVolume(&ctx) && ReadRequiredSize(&ctx)) {
        int steps = 0;
        while (ExtractStep(&ctx)) {
            if (++steps > 100000) std::abort();  // the reader must always end
        }
    }
    if (ctx.hArchive >= 0) FileClose(ctx.hArchive);
    if (CountEntries(root) != 3) std::abort();  // the volumes and WORK, nothing beside them
    RemoveExtractedFiles(&ctx);
    struct stat st;
    if (stat((root + "/WORK").c_str(), &st) == 0) std::abort();  // every file and the directory went
    return 0;
}
