// The removal at the end of the run removes only what the loader created,
// whatever another program put in the work directory (or in its place)
// during the run: a link is removed and its target is not, a directory is
// never removed with what it holds, nothing outside is touched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "installset/installset.h"
#include "platform/posix/seams.h"
#include "tests/support/test_support.h"
#include "tests/support/tree_snapshot.h"

using namespace platform;

using namespace testing_support;

namespace {

// Each case extracts a small package into a sandbox work directory, lets a callback alter that
// directory as another program might, and then calls RemoveExtractedFiles. The context filled
// during extraction carries the file register and the work directory's path into the removal, so
// tampering changes the disk while the record stays as it was. Snapshots taken between the
// tampering and the removal are compared with the state afterwards.
const std::vector<std::string> kEntries = {"A.TXT", "B.TXT", "C.TXT"};

// A run up to the end of extraction: T:\QBINST0 made by the layer, three
// files extracted into it; C:\other holds someone else's files, of the
// same names among them.
struct ExtractedRun {
    DriveSandbox drives;
    LoaderContext ctx = ClearedContext();

    ExtractedRun() {
        mkdir(drives.C("PKG").c_str(), 0755);
        mkdir(Other().c_str(), 0755);
        mkdir(Other("dir").c_str(), 0755);
        for (const std::string& name : kEntries) WriteFile(Other(name), "theirs " + name);
        WriteFile(Other("dir/inside"), "theirs");
        std::string entries;
        for (const std::string& name : kEntries) entries += FileEntry(name, "ours " + name, 1000000000);
        // The stub makes the volume long enough for the trailer search, which needs 2064 bytes:
        // 3000 + 4 for the required size + 3 * 26 for the entries + 11 for the trailer = 3093.
        WriteFile(drives.C("PKG/PACKAGE.EXE"), Volume1(Filler(3000), 1, entries));
        LocateProgramFile(&ctx, "C:\\PKG\\PACKAGE.EXE");
        ctx.hArchive = -1;
        CopyString(ctx.szWorkDir, kPathCapacity, "T:\\QBINST0");
        // The order matters: OpenVolume leaves the position at the required size, offset 3000, and
        // reading its four bytes brings it to the first entry at 3004.
        if (!OpenVolume(&ctx) || !ReadRequiredSize(&ctx) || MakeDirectory(ctx.szWorkDir) != 0) return;
        // The step that extracts the last entry returns 0, so three entries take three steps; the
        // bound of 10 keeps a reader that never ends from hanging the test.
        for (int steps = 0; steps < 10 && ExtractStep(&ctx); ++steps) {
        }
        FileClose(ctx.hArchive);
        ctx.hArchive = -1;
    }

    // An empty name gives the directory's own path without a trailing slash; with one, a link put
    // in its place would resolve to its target.
    std::string Work(const std::string& name = "") const { return drives.T("QBINST0") + (name.empty() ? "" : "/" + name); }
    std::string Other(const std::string& name = "") const {
        return drives.C("other") + (name.empty() ? "" : "/" + name);
    }
};

struct CleanupCase {
    const char* what;
    std::function<void(const ExtractedRun&)> tamper;
    std::vector<std::string> workDirLeft;  // what stays in the work directory; none: it went
    // When true, the directory must be gone and workDirLeft is not compared.
    bool workDirGone;
};

// The old file has to go first: symlink, link and mkdir all fail with EEXIST on a name that is
// taken.
void Replace(const std::string& path, const std::function<void()>& make) {
    unlink(path.c_str());
    make();
}

TEST(Cleanup, RemovesOnlyWhatTheLoaderCreated) {
    const std::vector<CleanupCase> cases = {
        {"nothing changed", [](const ExtractedRun&) {}, {}, true},
        {"a file replaced by a link to someone else's file",
         [](const ExtractedRun& r) {
             Replace(r.Work("B.TXT"), [&] { symlink(r.Other("B.TXT").c_str(), r.Work("B.TXT").c_str()); });
         },
         {}, true},
        {"a file replaced by a link to someone else's directory",
         [](const ExtractedRun& r) {
             // A check that follows the link would see a directory here, though the entry to
             // remove is the link itself.
             Replace(r.Work("B.TXT"), [&] { symlink(r.Other("dir").c_str(), r.Work("B.TXT").c_str()); });
         },
         {}, true},
        {"a file replaced by a hard link to someone else's file",
         [](const ExtractedRun& r) {
             // By its type this is an ordinary file sharing its data with the other name, so
             // emptying it before the unlink would destroy someone else's contents.
             Replace(r.Work("B.TXT"), [&] { link(r.Other("B.TXT").c_str(), r.Work("B.TXT").c_str()); });
         },
         {}, true},
        {"a file replaced by a dangling link",
         [](const ExtractedRun& r) {
             // An existence check that follows links would call this name missing, yet the link
             // left behind would keep the work directory from being removed.
             Replace(r.Work("B.TXT"), [&] { symlink(r.Other("missing").c_str(), r.Work("B.TXT").c_str()); });
         },
         {}, true},
        {"a file replaced by a directory with files",
         [](const ExtractedRun& r) {
             Replace(r.Work("B.TXT"), [&] {
                 mkdir(r.Work("B.TXT").c_str(), 0755);
                 WriteFile(r.Work("B.TXT/kept"), "kept");
             });
         },
         {"B.TXT", "B.TXT/kept"}, false},
        {"a file replaced by an empty directory",
         [](const ExtractedRun& r) { Replace(r.Work("B.TXT"), [&] { mkdir(r.Work("B.TXT").c_str(), 0755); }); },
         {"B.TXT"}, false},
        {"a file added beside the extracted ones",
         [](const ExtractedRun& r) { WriteFile(r.Work("ADDED.TXT"), "added"); }, {"ADDED.TXT"}, false},
        {"a file removed already", [](const ExtractedRun& r) { unlink(r.Work("B.TXT").c_str()); }, {}, true},
    };
    for (const CleanupCase& c : cases) {
        SCOPED_TRACE(c.what);
        ExtractedRun run;
        ASSERT_EQ(run.ctx.nStatus, LS_OK);
        ASSERT_EQ(ListDirectory(run.Work()), kEntries);
        c.tamper(run);
        // Taken after the tampering, so that a difference can come only from the removal.
        auto otherBefore = Snapshot(run.Other());

        RemoveExtractedFiles(&run.ctx);

        EXPECT_EQ(Snapshot(run.Other()), otherBefore) << "nothing outside is removed, followed or written";
        // The register is emptied even where an entry could not be removed.
        EXPECT_EQ(run.ctx.pFiles, nullptr);
        if (c.workDirGone) {
            EXPECT_FALSE(FileExists(run.Work()));
            EXPECT_EQ(ListDirectory(run.drives.T()), std::vector<std::string>{});
            continue;
        }
        std::vector<std::string> left;
        // Snapshot keys are relative to the directory, which is itself ".": "./B.TXT/kept" becomes
        // "B.TXT/kept" once its first two characters are dropped.
        for (const auto& entry : Snapshot(run.Work()))
            if (entry.first != ".") left.push_back(entry.first.substr(2));
        EXPECT_EQ(left, c.workDirLeft);
        EXPECT_EQ(ReadFile(run.Other("B.TXT")), "theirs B.TXT");
    }
}

// The work directory itself exchanged during the run, for a link to
// someone else's directory or for another directory: the files of the
// same names there are not the loader's and stay.
TEST(Cleanup, WorkDirectoryExchangedDuringTheRunIsNotFollowed) {
    const std::vector<std::pair<const char*, std::function<void(const ExtractedRun&)>>> cases = {
        {"moved away, a link to someone else's directory in its place",
         [](const ExtractedRun& r) {
             // Renaming first frees the path for the link and keeps the extracted files under
             // T:\moved.
             rename(r.Work().c_str(), r.drives.T("moved").c_str());
             symlink(r.Other().c_str(), r.Work().c_str());
         }},
        {"moved away, someone else's directory with the same names in its place",
         [](const ExtractedRun& r) {
             rename(r.Work().c_str(), r.drives.T("moved").c_str());
             mkdir(r.Work().c_str(), 0755);
             // The names match the registered paths exactly, so a removal that went by path alone
             // would delete these files.
             for (const std::string& name : kEntries) WriteFile(r.Work(name), "theirs " + name);
         }},
        {"moved away, someone else's empty directory in its place",
         [](const ExtractedRun& r) {
             rename(r.Work().c_str(), r.drives.T("moved").c_str());
             // With nothing inside to make rmdir fail, this directory survives only if the removal
             // notices that it is not the one the run used.
             mkdir(r.Work().c_str(), 0755);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        ExtractedRun run;
        ASSERT_EQ(run.ctx.nStatus, LS_OK);
        c.second(run);
        auto otherBefore = Snapshot(run.Other());
        auto inPlaceBefore = Snapshot(run.Work());

        RemoveExtractedFiles(&run.ctx);

        EXPECT_EQ(Snapshot(run.Other()), otherBefore);
        EXPECT_EQ(Snapshot(run.Work()), inPlaceBefore) << "what is at the work directory's path now stays";
    }
}

}  // namespace
