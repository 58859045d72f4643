// A reader that does not know folders (the reader as it stood before them,
// in reader_before_folders/) given sets with folders: made by instset
// create, or made by hand without the manifest that says a set has them.
// It refuses each with the report of a damaged package, and writes nothing
// outside the work directory: the sandbox holds afterwards exactly what it
// held before, the work directory empty.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "installset/installset.h"  // the reader before folders

using namespace platform;

namespace {

std::string Le16(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

std::string Entry(uint8_t kind, const std::string& name, const std::string& data) {
    return std::string(1, static_cast<char>(kind)) + Le16(static_cast<uint16_t>(name.size())) + name +
           Le32(static_cast<uint32_t>(data.size())) + Le32(1000000000) + data;
}

// Volume 1 without a manifest: the stub, the required size, the entries,
// the trailer, and zeros up to the 2064 bytes a volume has at least.
std::string Volume1(const std::string& entries) {
    const std::string stub(3000, 'S');
    std::string v = stub + Le32(0) + entries + std::string("KRVSIG\0", 7) + Le32(static_cast<uint32_t>(stub.size() + 4));
    return v;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Every path below root, with a mark for a directory.
void Walk(const std::string& root, const std::string& rel, std::set<std::string>* out) {
    DIR* d = opendir((root + rel).c_str());
    if (d == nullptr) return;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        std::string path = rel + "/" + name;
        if (lstat((root + path).c_str(), &st) != 0) continue;
        out->insert(path + (S_ISDIR(st.st_mode) ? "/" : ""));
        if (S_ISDIR(st.st_mode)) Walk(root, path, out);
    }
    closedir(d);
}
std::set<std::string> Tree(const std::string& root) {
    std::set<std::string> out;
    Walk(root, "", &out);
    return out;
}

int RunProgram(const std::vector<std::string>& argv) {
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class BeforeFolders : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/before-folders-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        for (const char* d : {"c", "c/PKG", "c/src", "c/src/product", "c/src/product/BIN", "c/src/product/EMPTY", "t",
                              "outside"})
            mkdir((root_ + "/" + d).c_str(), 0700);
        WriteFile(root_ + "/outside/KEEP", "someone else's");
        setenv("LOADER_DRIVES", ("C=" + root_ + "/c;T=" + root_ + "/t").c_str(), 1);
    }
    void TearDown() override { RunProgram({"/bin/rm", "-rf", root_}); }

    std::string Path(const std::string& rest) const { return root_ + "/" + rest; }

    // The reader's run over C:\PKG\PACKAGE.EXE as the loader makes it:
    // open volume 1, read the required size, make T:\QBINST0, extract
    // step by step, remove what was extracted. Returns the record.
    LoaderContext Extract() {
        LoaderContext ctx;
        std::memset(&ctx, 0, sizeof ctx);
        ctx.hArchive = -1;
        LocateProgramFile(&ctx, "C:\\PKG\\PACKAGE.EXE");
        const bool opened = OpenVolume(&ctx) != 0;
        // The manifest's words, before the removal forgets them.
        if (CurrentManifest()->pszDamage != nullptr) damage_ = CurrentManifest()->pszDamage;
        if (opened && ReadRequiredSize(&ctx)) {
            CopyString(ctx.szWorkDir, kPathCapacity, "T:\\QBINST0");
            if (MakeDirectory(ctx.szWorkDir) == 0) {
                for (int steps = 0; steps < 100 && ExtractStep(&ctx); ++steps) {
                }
                // What the run left in the work directory, before the removal.
                workDirSeen_ = Tree(Path("t/QBINST0"));
            } else {
                ctx.szWorkDir[0] = '\0';
            }
        }
        if (ctx.hArchive >= 0) FileClose(ctx.hArchive);
        ctx.hArchive = -1;
        RemoveExtractedFiles(&ctx);
        return ctx;
    }

    std::string root_;
    std::set<std::string> workDirSeen_;
    std::string damage_;
};

// A set with folders as instset create makes it: the manifest's flag is
// no flag the reader knows, so volume 1 is a damaged set before any entry
// is read and before the work directory is made.
TEST_F(BeforeFolders, RefusesASetMadeWithFoldersBeforeItMakesTheWorkDirectory) {
    WriteFile(Path("c/src/stub"), std::string(3000, 'S'));
    WriteFile(Path("c/src/SETUP.SH"), "#!/bin/sh\n");
    WriteFile(Path("c/src/product/BIN/TOOL.EXE"), "tool");
    WriteFile(Path("c/src/product/a.txt"), "a");
    ASSERT_EQ(RunProgram({INSTSET_PROGRAM, "create", "-o", Path("c/PKG/PACKAGE.EXE"), "--stub", Path("c/src/stub"),
                   Path("c/src/SETUP.SH"), Path("c/src/product")}),
              0);
    const std::set<std::string> before = Tree(root_);
    LoaderContext ctx = Extract();
    EXPECT_EQ(ctx.nStatus, LS_ERR_READ);
    EXPECT_EQ(ctx.nReadFault, RF_MANIFEST_DAMAGED);
    EXPECT_EQ(damage_, "the manifest's flags are not 0");
    EXPECT_EQ(ctx.nVolumes, 0);
    EXPECT_EQ(Tree(root_), before);  // not even a work directory
}

// A set with compressed files (the manifest's flag 2), with and without
// folders: the reader before either extension refuses it as it opens
// volume 1, so compressed bytes never become a file.
TEST_F(BeforeFolders, RefusesACompressedSetBeforeItMakesTheWorkDirectory) {
    WriteFile(Path("c/src/stub"), std::string(3000, 'S'));
    WriteFile(Path("c/src/SETUP.SH"), "#!/bin/sh\n" + std::string(2000, '#') + "\n");
    WriteFile(Path("c/src/README"), std::string(5000, 'r'));
    WriteFile(Path("c/src/product/a.txt"), std::string(5000, 'a'));
    for (const std::vector<std::string>& files : std::vector<std::vector<std::string>>{
             {Path("c/src/SETUP.SH"), Path("c/src/README")}, {Path("c/src/SETUP.SH"), Path("c/src/product")}}) {
        SCOPED_TRACE(files.back());
        std::vector<std::string> argv = {INSTSET_PROGRAM, "create", "--compress", "--force", "-o",
                                         Path("c/PKG/PACKAGE.EXE"), "--stub", Path("c/src/stub")};
        argv.insert(argv.end(), files.begin(), files.end());
        ASSERT_EQ(RunProgram(argv), 0);
        const std::set<std::string> before = Tree(root_);
        damage_.clear();
        LoaderContext ctx = Extract();
        EXPECT_EQ(ctx.nStatus, LS_ERR_READ);
        EXPECT_EQ(ctx.nReadFault, RF_MANIFEST_DAMAGED);
        EXPECT_EQ(damage_, "the manifest's flags are not 0");
        EXPECT_EQ(Tree(root_), before);  // not even a work directory
    }
}

// Sets with folders made by hand without the manifest: no flag says they
// have folders. The reader takes a name with a '\' for a damaged header,
// and a folder entry (kind 2) for a volume link, which opens no volume.
TEST_F(BeforeFolders, RefusesFolderNamesWithoutTheManifestAndWritesOnlyInTheWorkDirectory) {
    struct Case {
        const char* what;
        std::string entries;
        LoaderStatus status;
        ReadFault fault;
        std::set<std::string> extractedFirst;  // in the work directory before the removal
    };
    const std::string setup = Entry(0, "SETUP.SH", "#!/bin/sh\n");
    const std::vector<Case> cases = {
        {"a file in a folder", setup + Entry(0, "product\\a.txt", "a"), LS_ERR_READ, RF_NAME_NOT_PLAIN, {"/SETUP.SH"}},
        {"a path that climbs out", setup + Entry(0, "..\\..\\outside\\EVIL", "evil"), LS_ERR_READ, RF_NAME_NOT_PLAIN,
         {"/SETUP.SH"}},
        {"a path from the root", setup + Entry(0, "\\outside\\EVIL", "evil"), LS_ERR_READ, RF_NAME_NOT_PLAIN,
         {"/SETUP.SH"}},
        {"a folder path", setup + Entry(2, "product\\EMPTY", ""), LS_ERR_READ, RF_NAME_NOT_PLAIN, {"/SETUP.SH"}},
        // Taken for a link to the volume C:\PKG\EMPTY, which is not there.
        {"a folder at the top", setup + Entry(2, "EMPTY", ""), LS_ERR_OPEN, RF_OPEN_FAILED, {"/SETUP.SH"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(Path("c/PKG/PACKAGE.EXE"), Volume1(c.entries));
        const std::set<std::string> before = Tree(root_);
        LoaderContext ctx = Extract();
        EXPECT_EQ(ctx.nStatus, c.status);
        EXPECT_EQ(ctx.nReadFault, c.fault);
        EXPECT_EQ(workDirSeen_, c.extractedFirst);
        EXPECT_EQ(Tree(root_), before);  // the work directory gone with what it held
        EXPECT_EQ(Tree(Path("outside")), std::set<std::string>{"/KEEP"});
    }
}

}  // namespace
