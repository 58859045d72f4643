// libFuzzer target: the loader's reader over arbitrary volumes.
//
// The input describes up to three volumes, PACKAGE.EXE, PACKAGE.V02 and
// PACKAGE.V03 (see reader_input.h); they go into a drive C: in a private
// temporary directory, and the reader runs as the loader runs it. Besides
// the sanitizers' own findings, it checks that the reader always ends, that
// the look ahead for the longest name leaves the reader where it was, that
// nothing is created outside the work directory, and that the removal
// leaves nothing behind.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "installset/installset.h"
#include "tests/fuzz/reader_input.h"

using namespace platform;

namespace {

const char* const kVolumeNames[reader_input::kVolumes] = {"PACKAGE.EXE", "PACKAGE.V02", "PACKAGE.V03"};

std::string& RootPath() {
    static std::string root;
    return root;
}

void RemoveRoot() {
    const std::string& root = RootPath();
    for (const char* name : kVolumeNames) unlink((root + "/" + name).c_str());
    rmdir((root + "/WORK").c_str());
    rmdir(root.c_str());
}

const std::string& Root() {
    std::string& root = RootPath();
    if (root.empty()) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && base[0] == '/' ? base : "/tmp") + "/reader-fuzz-XXXXXX";
        if (mkdtemp(&pattern[0]) == nullptr) std::abort();
        root = pattern;
        setenv("LOADER_DRIVES", ("C=" + root).c_str(), 1);
        std::atexit(RemoveRoot);
    }
    return root;
}

void Write(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    if (std::fclose(f) != 0) std::abort();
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
    const std::string& root = Root();
    reader_input::Volume volumes[reader_input::kVolumes];
    reader_input::Decode(data, size, volumes);
    int written = 0;
    for (int i = 0; i < reader_input::kVolumes; ++i) {
        std::string path = root + "/" + kVolumeNames[i];
        std::string bytes = reader_input::VolumeBytes(volumes[i], i);
        unlink(path.c_str());
        if (bytes.empty()) continue;
        Write(path, bytes);
        ++written;
    }
    if (mkdir((root + "/WORK").c_str(), 0700) != 0) std::abort();

    LoaderContext ctx;
    std::memset(&ctx, 0, sizeof ctx);
    LocateProgramFile(&ctx, "C:\\PACKAGE.EXE");
    CopyString(ctx.szWorkDir, kPathCapacity, "C:\\WORK");
    ctx.hArchive = -1;
    const bool opened = OpenVolume(&ctx) != 0;
    if (opened) {
        // The look ahead for the longest name, as the work-directory choice
        // makes it before the required size is read: a length a name can
        // have, and the reader's handle where it was.
        const int32_t before = FileTell(ctx.hArchive);
        const int longest = LongestFileEntryName(&ctx);
        if (longest < 0 || longest > kMaxEntryName) std::abort();
        if (FileTell(ctx.hArchive) != before) std::abort();
    }
    if (opened && ReadRequiredSize(&ctx)) {
        int steps = 0;
        while (ExtractStep(&ctx)) {
            if (++steps > 100000) std::abort();  // the reader must always end
        }
    }
    // A failure is always recorded with its report's object; one that no
    // system call explains leaves the reader's fault for instset's words.
    if (ctx.nStatus != LS_OK && ctx.lpszErrObject == nullptr) std::abort();
    if (ctx.nStatus != LS_OK && ctx.nErrno == 0 && ctx.nReadFault == RF_NONE) std::abort();
    // The report of such a failure says in words what is wrong with the package.
    if (ctx.nStatus != LS_OK && ctx.nErrno == 0 && ctx.lpszFaultText == nullptr) std::abort();
    if (ctx.hArchive >= 0) FileClose(ctx.hArchive);
    if (CountEntries(root) != written + 1) std::abort();  // the volumes and WORK, nothing beside them
    RemoveExtractedFiles(&ctx);
    struct stat st;
    if (stat((root + "/WORK").c_str(), &st) == 0) std::abort();  // every file and the directory went
    return 0;
}
