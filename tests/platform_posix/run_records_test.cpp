// The records of the runs' work directories: what a run that was killed
// leaves is removed by the next one, and only that: never a directory the
// run did not make, never through a link, only the user's own, and not
// while a process still uses it. Each case makes its work directory as a
// run does (MakeDirectory with records on), leaves it as a killed run
// would, changes what the case names, and has the next run's start look.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/files/run_records.h"
#include "tests/support/process_probe.h"
#include "tests/support/test_support.h"
#include "tests/support/tree_snapshot.h"

using namespace testing_support;

namespace {

struct RecordSandbox {
    DriveSandbox drives;
    EnvGuard windirSetting{"LOADER_WINDIR"};
    RecordSandbox() {
        windirSetting.Set(drives.C("WINDOWS"));
        platform::posix::EnableRunRecords();
    }
    std::vector<std::string> Records() const {
        std::vector<std::string> records;
        for (const std::string& name : ListDirectory(drives.C("WINDOWS")))
            if (name.rfind("loader-run.", 0) == 0) records.push_back(name);
        return records;
    }
};

// The leftover of a killed run: files, a folder with a file, and a link to
// a directory outside with a file of its own.
void FillLikeARun(const RecordSandbox& box) {
    WriteFile(box.drives.T("QBINST0/SETUP.SH"), "#!/bin/sh\n");
    mkdir(box.drives.T("QBINST0/SUB").c_str(), 0700);
    WriteFile(box.drives.T("QBINST0/SUB/PART.DAT"), "part");
    mkdir(box.drives.C("outside").c_str(), 0700);
    WriteFile(box.drives.C("outside/KEEP.TXT"), "keep");
    symlink(box.drives.C("outside").c_str(), box.drives.T("QBINST0/LINK").c_str());
}

TEST(RunRecords, OnlyTheRecordedDirectoryOfTheUsersOwnIsRemovedAndNeverThroughALink) {
    const struct {
        const char* what;
        std::function<void(const RecordSandbox&)> change;  // after the run was killed
        bool removed;      // QBINST0 is gone afterwards
        bool recordStays;  // for a later run
        bool needsRoot;
    } cases[] = {
        {"as the killed run left it", [](const RecordSandbox&) {}, true, false, false},
        {"moved away, a link to it in its place",
         [](const RecordSandbox& b) {
             rename(b.drives.T("QBINST0").c_str(), b.drives.T("MOVED").c_str());
             symlink(b.drives.T("MOVED").c_str(), b.drives.T("QBINST0").c_str());
         },
         false, false, false},
        {"moved away, another directory in its place",
         [](const RecordSandbox& b) {
             rename(b.drives.T("QBINST0").c_str(), b.drives.T("MOVED").c_str());
             mkdir(b.drives.T("QBINST0").c_str(), 0700);
             WriteFile(b.drives.T("QBINST0/OTHER.TXT"), "other");
         },
         false, false, false},
        {"given to another user",
         [](const RecordSandbox& b) {
             ASSERT_EQ(chown(b.drives.T("QBINST0").c_str(), kOtherUser, kOtherUser), 0);
         },
         false, false, true},
        {"already removed", [](const RecordSandbox& b) { std::filesystem::remove_all(b.drives.T("QBINST0")); }, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && geteuid() != 0) continue;
        RecordSandbox box;
        ASSERT_EQ(platform::MakeDirectory("T:\\QBINST0"), 0);
        ASSERT_EQ(box.Records().size(), 1u);
        FillLikeARun(box);
        c.change(box);
        // Everything but the records.
        auto withoutRecords = [](std::map<std::string, std::string> snapshot) {
            for (auto it = snapshot.begin(); it != snapshot.end();)
                it = it->first.find("loader-run.") != std::string::npos ? snapshot.erase(it) : std::next(it);
            return snapshot;
        };
        const auto before = withoutRecords(Snapshot(box.drives.root().path()));

        platform::posix::RemoveLeftoverWorkDirectories();

        const auto after = withoutRecords(Snapshot(box.drives.root().path()));
        struct stat st;
        EXPECT_EQ(lstat(box.drives.T("QBINST0").c_str(), &st) == 0, !c.removed);
        EXPECT_EQ(ReadFile(box.drives.C("outside/KEEP.TXT")), "keep") << "followed a link";
        EXPECT_EQ(box.Records().size(), c.recordStays ? 1u : 0u);
        if (!c.removed) {
            EXPECT_EQ(after, before) << "nothing but the record changed";
        }
    }
}

// A process of the user's still works in the directory (the setup program
// of the killed run): the directory and its record stay until it has ended.
TEST(RunRecords, DirectoryThatAProcessStillUsesIsLeftToALaterRun) {
    RecordSandbox box;
    ASSERT_EQ(platform::MakeDirectory("T:\\QBINST0"), 0);
    FillLikeARun(box);
    for (const char* how : {"current directory", "open file"}) {
        SCOPED_TRACE(how);
        int ready[2], hold[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(hold), 0);
        const std::string dir = box.drives.T("QBINST0");
        const bool cwd = std::string(how) == "current directory";
        pid_t user = fork();
        if (user == 0) {
            close(ready[0]);
            close(hold[1]);
            int fd = -1;
            if (cwd ? chdir(dir.c_str()) != 0 : (fd = open((dir + "/SUB/PART.DAT").c_str(), O_RDONLY)) < 0) _exit(1);
            char byte = 'y';
            if (write(ready[1], &byte, 1) != 1) _exit(1);
            while (read(hold[0], &byte, 1) > 0) {
            }
            _exit(0);
        }
        close(ready[1]);
        close(hold[0]);
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);

        platform::posix::RemoveLeftoverWorkDirectories();
        EXPECT_EQ(ReadFile(dir + "/SUB/PART.DAT"), "part");
        EXPECT_EQ(box.Records().size(), 1u);

        close(hold[1]);
        EXPECT_EQ(process_probe::ExitCodeOf(user), 0);
    }
    platform::posix::RemoveLeftoverWorkDirectories();
    EXPECT_FALSE(FileExists(box.drives.T("QBINST0")));
    EXPECT_TRUE(box.Records().empty());
    EXPECT_EQ(ReadFile(box.drives.C("outside/KEEP.TXT")), "keep");
}

// A record that is not one (cut short, or of someone else's making): it
// goes, and nothing it might name is touched. A directory removed by the
// run itself takes its record with it.
TEST(RunRecords, DamagedRecordGoesAloneAndARemovedDirectoryTakesItsRecord) {
    RecordSandbox box;
    ASSERT_EQ(platform::MakeDirectory("T:\\QBINST0"), 0);
    ASSERT_EQ(box.Records().size(), 1u);
    ASSERT_EQ(platform::RemoveDirectory("T:\\QBINST0"), 0);
    EXPECT_TRUE(box.Records().empty()) << "the run's own removal";

    // The line of the directory's identity is read only in the form the
    // run writes: DEVICE INODE, one space between, nothing around them.
    struct Case {
        const char* name;
        const char* idLine;  // D and I stand for the device's and the inode's numbers
        bool rest;           // the line break and the directory's path follow
        bool removed;
    } cases[] = {
        {"as a run writes it", "D I", true, true},
        {"cut short after the device", "D ", false, false},
        {"no inode", "D", true, false},
        {"a sign before the device", "+D I", true, false},
        {"a space before the device", " D I", true, false},
        {"two spaces between", "D  I", true, false},
        {"a tab between", "D\tI", true, false},
        {"a character after the inode", "D Ix", true, false},
        {"a space after the inode", "D I ", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = box.drives.T("QBINST1");
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        WriteFile(dir + "/A.TXT", "a");
        struct stat st;
        ASSERT_EQ(stat(dir.c_str(), &st), 0);
        std::string id;
        for (const char* p = c.idLine; *p; ++p)
            id += *p == 'D' ? std::to_string(st.st_dev) : *p == 'I' ? std::to_string(st.st_ino) : std::string(1, *p);
        const std::string name = "loader-run." + std::to_string(st.st_dev) + "." + std::to_string(st.st_ino);
        WriteFile(box.drives.C("WINDOWS/" + name), "loader-run 1\n123\n" + id + (c.rest ? "\n" + dir : ""));
        platform::posix::RemoveLeftoverWorkDirectories();
        EXPECT_TRUE(box.Records().empty());
        EXPECT_EQ(FileExists(dir + "/A.TXT"), !c.removed);
        std::filesystem::remove_all(dir);
    }
}

}  // namespace
