// The folders of a set with folders, extracted step by step by the reader
// while something else plants names in the work directory between two
// steps: a link or a folder where the set's folder is to be made, a folder
// of the set exchanged for a link. The reader makes its folders only where
// nothing is, never writes or removes through a link, and removes at the
// end only what it made.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "installset/installset.h"
#include "tests/support/test_support.h"

using namespace platform;
using namespace testing_support;

namespace {

// A set made by instset create from C:\src: SETUP.SH, then the folder XY
// with AB\TOOL.EXE, B.TXT, the empty EMPTY and a file with a long name.
const char kLongName[] = "XY\\ZZZZZZZZZZZZZZZZZZZZZZZZZZZZ.TXT";

struct FolderRun {
    DriveSandbox drives;
    LoaderContext ctx = ClearedContext();

    FolderRun() {
        for (const char* d : {"PKG", "src", "src/XY", "src/XY/AB", "src/XY/EMPTY", "other", "other/AB"})
            mkdir(drives.C(d).c_str(), 0755);
        WriteFile(drives.C("src/stub"), Filler(3000));
        WriteFile(drives.C("src/SETUP.SH"), "#!/bin/sh\n");
        WriteFile(drives.C("src/XY/AB/TOOL.EXE"), "ours");
        WriteFile(drives.C("src/XY/B.TXT"), "ours");
        WriteFile(drives.C("src/XY/ZZZZZZZZZZZZZZZZZZZZZZZZZZZZ.TXT"), "ours");
        // Someone else's files, of the names of ours.
        WriteFile(Other("AB/TOOL.EXE"), "theirs");
        WriteFile(Other("B.TXT"), "theirs");
        RunResult made = RunProgram({InstsetPath(), "create", "-o", drives.C("PKG/PACKAGE.EXE"), "--stub",
                                     drives.C("src/stub"), drives.C("src/SETUP.SH"), drives.C("src/XY")});
        EXPECT_EQ(made.exitCode, 0) << made.err;
        LocateProgramFile(&ctx, "C:\\PKG\\PACKAGE.EXE");
        ctx.hArchive = -1;
    }
    ~FolderRun() {
        if (ctx.hArchive >= 0) FileClose(ctx.hArchive);
        ForgetVolumes(&ctx);
    }

    // Volume 1 opened and the work directory made, as the driver does.
    bool Start() {
        CopyString(ctx.szWorkDir, kPathCapacity, "T:\\QBINST0");
        return OpenVolume(&ctx) && ReadRequiredSize(&ctx) && MakeDirectory(ctx.szWorkDir) == 0;
    }
    // Up to `count` steps: the count of those that asked for another.
    int Steps(int count) {
        int more = 0;
        while (more < count && ExtractStep(&ctx)) ++more;
        return more;
    }
    void End() {
        FileClose(ctx.hArchive);
        ctx.hArchive = -1;
        RemoveExtractedFiles(&ctx);
    }

    std::string Work(const std::string& name = "") const { return drives.T("QBINST0") + (name.empty() ? "" : "/" + name); }
    std::string Other(const std::string& name = "") const { return drives.C("other") + (name.empty() ? "" : "/" + name); }
    void ExpectOtherUntouched() const {
        EXPECT_EQ(ListDirectory(Other()), (std::vector<std::string>{"AB", "B.TXT"}));
        EXPECT_EQ(ListDirectory(Other("AB")), std::vector<std::string>{"TOOL.EXE"});
        EXPECT_EQ(ReadFile(Other("AB/TOOL.EXE")), "theirs");
        EXPECT_EQ(ReadFile(Other("B.TXT")), "theirs");
    }
};

TEST(Folders, ExtractsEveryFolderAndRemovesThemAfterWhatTheyHold) {
    FolderRun r;
    ASSERT_TRUE(r.Start());
    EXPECT_TRUE(SetHasFolders());
    EXPECT_EQ(r.Steps(10), 4);  // five entries: the last step ends the set
    EXPECT_EQ(r.ctx.nStatus, LS_OK);
    EXPECT_EQ(ListDirectory(r.Work("XY")), (std::vector<std::string>{"AB", "B.TXT", "EMPTY",
                                                                      "ZZZZZZZZZZZZZZZZZZZZZZZZZZZZ.TXT"}));
    struct stat st;
    ASSERT_EQ(stat(r.Work("XY/AB").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(ReadFile(r.Work("XY/AB/TOOL.EXE")), "ours");
    // The register, newest first: each folder after everything in it.
    std::vector<std::string> order;
    for (ExtractedFile* n = r.ctx.pFiles; n != nullptr; n = n->pNext)
        order.push_back(std::string(n->fFolder ? "folder " : "file ") + n->szPath);
    EXPECT_EQ(order, (std::vector<std::string>{
                         std::string("file T:\\QBINST0\\") + kLongName, "folder T:\\QBINST0\\XY\\EMPTY",
                         "file T:\\QBINST0\\XY\\B.TXT", "file T:\\QBINST0\\XY\\AB\\TOOL.EXE",
                         "folder T:\\QBINST0\\XY\\AB", "folder T:\\QBINST0\\XY", "file T:\\QBINST0\\SETUP.SH"}));
    r.End();
    EXPECT_FALSE(FileExists(r.Work()));
    r.ExpectOtherUntouched();
}

// The room the work directory must leave counts the whole path, and a
// folder entry does not end the look for it.
TEST(Folders, LongestNameIsTheWholePathPastAFolderEntry) {
    FolderRun r;
    r.ctx.szWorkDir[0] = '\0';
    ASSERT_TRUE(OpenVolume(&r.ctx));
    EXPECT_EQ(LongestFileEntryName(&r.ctx), static_cast<int>(std::strlen(kLongName)));
}

// In a set with folders the manifest answers for every volume: a long
// path in volume 2 counts too.
TEST(Folders, LongestNameComesFromTheManifestForEveryVolume) {
    DriveSandbox drives;
    for (const char* d : {"PKG", "src", "src/XY"}) mkdir(drives.C(d).c_str(), 0755);
    WriteFile(drives.C("src/stub"), Filler(3000));
    WriteFile(drives.C("src/SETUP.SH"), "#!/bin/sh\n");
    WriteFile(drives.C("src/XY/A.BIN"), Filler(5000, 2));
    WriteFile(drives.C("src/XY/ZZZZZZZZZZZZZZZZZZZZZZZZZZZZ.TXT"), "last");
    RunResult made = RunProgram({InstsetPath(), "create", "-o", drives.C("PKG/PACKAGE.EXE"), "--stub",
                                 drives.C("src/stub"), "--volume-size", "8k", drives.C("src/SETUP.SH"),
                                 drives.C("src/XY")});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    ASSERT_TRUE(FileExists(drives.C("PKG/PACKAGE.V02")));
    LoaderContext ctx = ClearedContext();
    LocateProgramFile(&ctx, "C:\\PKG\\PACKAGE.EXE");
    ctx.hArchive = -1;
    ASSERT_TRUE(OpenVolume(&ctx));
    EXPECT_EQ(LongestFileEntryName(&ctx), static_cast<int>(std::strlen(kLongName)));
    FileClose(ctx.hArchive);
    ForgetVolumes(&ctx);
}

struct Planting {
    const char* what;
    int stepsBefore;  // steps the reader has taken when the name is planted
    std::function<void(const FolderRun&)> plant;
    int error;                                // of the refused step
    const char* named;                        // the path its report names
    std::vector<std::string> left;            // in the work directory at the end
};

TEST(Folders, RefusesWhatIsPlantedAndNeverWritesOrRemovesThroughIt) {
    const std::vector<Planting> cases = {
        {"a link where the folder is to be made", 1,
         [](const FolderRun& r) { ASSERT_EQ(symlink(r.Other().c_str(), r.Work("XY").c_str()), 0); }, EEXIST,
         "T:\\QBINST0\\XY", {"XY"}},
        {"a link that leads nowhere", 1,
         [](const FolderRun& r) { ASSERT_EQ(symlink(r.Other("none").c_str(), r.Work("XY").c_str()), 0); }, EEXIST,
         "T:\\QBINST0\\XY", {"XY"}},
        {"a folder planted where the folder is to be made", 1,
         [](const FolderRun& r) {
             ASSERT_EQ(mkdir(r.Work("XY").c_str(), 0700), 0);
             WriteFile(r.Work("XY/planted"), "planted");
         },
         EEXIST, "T:\\QBINST0\\XY", {"XY"}},
        {"a folder planted in another case", 1,
         [](const FolderRun& r) { ASSERT_EQ(mkdir(r.Work("xy").c_str(), 0700), 0); }, EEXIST, "T:\\QBINST0\\XY",
         {"xy"}},
        {"a folder made and then exchanged for a link", 2,
         [](const FolderRun& r) {
             ASSERT_EQ(rename(r.Work("XY").c_str(), r.Work("moved").c_str()), 0);
             ASSERT_EQ(symlink(r.Other().c_str(), r.Work("XY").c_str()), 0);
         },
         ENOENT, "T:\\QBINST0\\XY\\B.TXT", {"XY", "moved"}},
    };
    for (const Planting& c : cases) {
        SCOPED_TRACE(c.what);
        FolderRun r;
        ASSERT_TRUE(r.Start());
        ASSERT_EQ(r.Steps(c.stepsBefore), c.stepsBefore);
        c.plant(r);
        EXPECT_EQ(r.Steps(1), 0);
        EXPECT_EQ(r.ctx.nStatus, LS_ERR_OPEN);
        EXPECT_EQ(r.ctx.nErrno, c.error);
        EXPECT_STREQ(r.ctx.lpszErrObject, c.named);
        r.End();
        EXPECT_EQ(ListDirectory(r.Work()), c.left);
        r.ExpectOtherUntouched();
        if (FileExists(r.Work("XY/planted"))) {
            EXPECT_EQ(ReadFile(r.Work("XY/planted")), "planted");
        }
    }
}

// After a whole extraction (the setup program's run), a folder of the set
// exchanged for a link to someone else's folder: the removal removes
// nothing through it.
TEST(Folders, RemovalFollowsNoLinkPutInAFoldersPlace) {
    FolderRun r;
    ASSERT_TRUE(r.Start());
    r.Steps(10);
    ASSERT_EQ(r.ctx.nStatus, LS_OK);
    ASSERT_EQ(rename(r.Work("XY/AB").c_str(), r.Work("moved").c_str()), 0);
    ASSERT_EQ(symlink(r.Other("AB").c_str(), r.Work("XY/AB").c_str()), 0);
    r.End();
    r.ExpectOtherUntouched();
    EXPECT_EQ(ListDirectory(r.Work()), (std::vector<std::string>{"XY", "moved"}));
    EXPECT_EQ(ListDirectory(r.Work("XY")), std::vector<std::string>{"AB"});
}

}  // namespace
