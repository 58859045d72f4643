// The POSIX layer's DOS view: drive letters, separators, case, and the file
// operations the reader relies on, on real files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "platform/posix/files/dos_paths.h"
#include "platform/posix/seams.h"
#include "tests/support/test_support.h"
#include "tests/support/tree_snapshot.h"

using namespace platform;

using namespace testing_support;
using platform::posix::DosPathFor;
using platform::posix::HostPathFor;

namespace {

std::string Host(const char* dos) {
    std::string host;
    EXPECT_TRUE(HostPathFor(dos, &host)) << dos;
    return host;
}

TEST(DosView, PathsResolveAsWindowsWouldResolveThem) {
    DriveSandbox drives;
    mkdir(drives.C("Program Files").c_str(), 0755);
    WriteFile(drives.C("Program Files/Setup.exe"), "x");
    mkdir(drives.T("QBINST0").c_str(), 0755);

    struct {
        const char* dos;
        std::string host;
    } cases[] = {
        {"C:\\Program Files\\Setup.exe", drives.C("Program Files/Setup.exe")},
        {"c:\\PROGRAM FILES\\SETUP.EXE", drives.C("Program Files/Setup.exe")},  // case folded
        {"C:/program files/setup.EXE", drives.C("Program Files/Setup.exe")},    // both separators
        {"T:\\QBINST0\\INSTALL.EXE", drives.T("QBINST0/INSTALL.EXE")},          // new name keeps case
        {"t:\\qbinst0\\New.Txt", drives.T("QBINST0/New.Txt")},
        {"C:\\..\\..\\etc\\passwd", drives.C("etc/passwd")},                    // never above the root
        {"C:\\A\\.\\B\\..\\C", drives.C("A/C")},
        {"C:\\", drives.C()},
        {"\\TMP", drives.C("TMP")},  // no drive: the current drive C:
    };
    for (const auto& c : cases) EXPECT_EQ(Host(c.dos), c.host) << c.dos;

    std::string host;
    errno = 0;
    EXPECT_FALSE(HostPathFor("D:\\X", &host)) << "D: is not mapped";
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(HostPathFor("C:\\*.EXE", &host));
    EXPECT_FALSE(HostPathFor("", &host));
    EXPECT_FALSE(HostPathFor(("C:\\" + std::string(300, 'x')).c_str(), &host));
}

// A DOS name names one file. Where the host has two or more names that
// differ only in ASCII case, a component that matches them names none of
// them, unless it holds a lower-case letter and one of them is exactly it:
// the core upper-cases what the user gives (TEMP, the prompt), so a name
// without lower-case letters may have lost its case on the way.
TEST(DosView, NameMatchingCaseVariantsIsAmbiguous) {
    DriveSandbox drives;
    WriteFile(drives.C("readme"), "lower");
    WriteFile(drives.C("README"), "upper");
    WriteFile(drives.C("ReadMe.txt"), "mixed");
    for (const char* d : {"vic", "VIC", "vic/sub", "VIC/sub"}) mkdir(drives.C(d).c_str(), 0700);
    WriteFile(drives.C("vic/sub/FILE"), "the user's");
    WriteFile(drives.C("VIC/sub/FILE"), "someone else's");
    WriteFile(drives.C("123"), "no letters");

    struct {
        const char* dos;
        std::string host;  // empty: ambiguous
        bool taken;        // the status query finds the name (a free-name test skips it)
        bool directory;
    } cases[] = {
        {"C:\\readme", drives.C("readme"), true, false},         // exactly, with lower case
        {"C:\\README", "", true, false},                         // may have been upper-cased
        {"C:\\Readme", "", true, false},                         // neither is exactly it
        {"C:\\README.TXT", drives.C("ReadMe.txt"), true, false}, // one match
        {"C:\\123", drives.C("123"), true, false},
        {"C:\\vic", drives.C("vic"), true, true},
        {"C:\\VIC", "", true, false},  // no directory to work in
        {"C:\\Vic", "", true, false},
        {"C:\\vic\\sub\\FILE", drives.C("vic/sub/FILE"), true, false},
        {"C:\\vic\\sub\\NEW", drives.C("vic/sub/NEW"), false, false},
        {"C:\\VIC\\sub\\FILE", "", false, false},  // through an ambiguous directory
        {"C:\\Vic\\SUB\\NEW", "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dos);
        std::string host;
        errno = 0;
        bool found = HostPathFor(c.dos, &host);
        EXPECT_EQ(found, !c.host.empty()) << host;
        if (found) {
            EXPECT_EQ(host, c.host);
        } else {
            EXPECT_EQ(errno, ENOENT);
        }
        platform::PathStatus status{};
        EXPECT_EQ(platform::GetPathStatus(c.dos, &status) == 0, c.taken);
        if (c.taken) {
            EXPECT_EQ(status.isDirectory, c.directory);
        }
        if (!c.host.empty()) continue;
        // No operation reaches any of the names.
        errno = 0;
        EXPECT_LT(platform::FileOpenRead(c.dos), 0);
        EXPECT_EQ(errno, ENOENT);
        errno = 0;
        EXPECT_NE(platform::SetFileModificationTime(c.dos, 1000), 0);
        EXPECT_EQ(errno, ENOENT);
        errno = 0;
        EXPECT_NE(platform::RemoveFile(c.dos), 0);
        EXPECT_EQ(errno, ENOENT);
        errno = 0;
        EXPECT_NE(platform::RemoveDirectory(c.dos), 0);
        EXPECT_EQ(errno, ENOENT);
        // Nor is a new name made beside them: one file per DOS name.
        errno = 0;
        EXPECT_LT(platform::FileCreateNew(c.dos), 0);
        EXPECT_EQ(errno, c.taken ? EEXIST : ENOENT);
        errno = 0;
        EXPECT_NE(platform::MakeDirectory(c.dos), 0);
        EXPECT_EQ(errno, c.taken ? EEXIST : ENOENT);
    }
    EXPECT_EQ(ListDirectory(drives.C()),
              (std::vector<std::string>{"123", "README", "ReadMe.txt", "VIC", "readme", "vic"}));
    EXPECT_EQ(ListDirectory(drives.C("VIC/sub")), std::vector<std::string>{"FILE"});
    EXPECT_EQ(ListDirectory(drives.C("vic/sub")), std::vector<std::string>{"FILE"});
    EXPECT_NE(ModificationTime(drives.C("README")), 1000);
    EXPECT_NE(ModificationTime(drives.C("VIC/sub/FILE")), 1000);
}

// A directory named without regard to case, and then given a case variant
// by someone else: the next lookup through it is refused, never led into
// the new one.
TEST(DosView, CaseVariantMadeLaterMakesTheNameAmbiguous) {
    DriveSandbox drives;
    mkdir(drives.C("vic").c_str(), 0700);
    EXPECT_EQ(Host("C:\\VIC\\A"), drives.C("vic/A"));
    platform::FileHandle h = platform::FileCreateNew("C:\\VIC\\A");
    ASSERT_GE(h, 0);
    platform::FileClose(h);
    mkdir(drives.C("VIC").c_str(), 0777);
    std::string host;
    errno = 0;
    EXPECT_FALSE(HostPathFor("C:\\VIC\\B", &host)) << host;
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_LT(platform::FileCreateNew("C:\\VIC\\B"), 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_NE(platform::SetFileModificationTime("C:\\VIC\\A", 1000), 0);
    EXPECT_NE(platform::RemoveFile("C:\\VIC\\A"), 0);
    EXPECT_TRUE(ListDirectory(drives.C("VIC")).empty());
    EXPECT_EQ(ListDirectory(drives.C("vic")), std::vector<std::string>{"A"});
    EXPECT_EQ(Host("C:\\vic\\A"), drives.C("vic/A")) << "the exact name, as the host gives it";
}

// The layer's own removals are applied to the kept listing: a name that
// was ambiguous names the one variant left, in any case.
TEST(DosView, RemovingACaseVariantLeavesTheOtherOne) {
    DriveSandbox drives;
    mkdir(drives.C("X").c_str(), 0700);
    for (const char* name : {"X/Foo", "X/foo", "X/fOO"}) WriteFile(drives.C(name), name);
    std::string host;
    EXPECT_FALSE(HostPathFor("C:\\X\\FOO", &host)) << host;  // the listing is read and kept
    EXPECT_EQ(platform::RemoveFile("C:\\X\\Foo"), 0);
    EXPECT_FALSE(HostPathFor("C:\\X\\FOO", &host)) << "two are left: " << host;
    EXPECT_EQ(platform::RemoveFile("C:\\X\\fOO"), 0);
    EXPECT_EQ(Host("C:\\X\\FOO"), drives.C("X/foo"));
    EXPECT_EQ(Host("C:\\X\\Foo"), drives.C("X/foo"));
    EXPECT_EQ(platform::RemoveFile("C:\\X\\FOO"), 0);
    EXPECT_TRUE(ListDirectory(drives.C("X")).empty());
    EXPECT_EQ(Host("C:\\X\\FOO"), drives.C("X/FOO")) << "a new name";
}

TEST(DosView, CaseInsensitiveLookupSeesChangesMadeByOthers) {
    DriveSandbox drives;
    mkdir(drives.C("X").c_str(), 0755);
    EXPECT_EQ(Host("C:\\X\\FILE"), drives.C("X/FILE")) << "nothing there yet";
    WriteFile(drives.C("X/File"), "made by another program");
    EXPECT_EQ(Host("C:\\X\\FILE"), drives.C("X/File"));
    // The layer's own creations are found at once, in any case.
    platform::FileHandle h = platform::FileCreateNew("C:\\X\\Other.Txt");
    ASSERT_GE(h, 0);
    platform::FileClose(h);
    EXPECT_EQ(Host("C:\\X\\OTHER.TXT"), drives.C("X/Other.Txt"));
    unlink(drives.C("X/File").c_str());
    EXPECT_EQ(Host("C:\\X\\FILE"), drives.C("X/FILE")) << "a removed name is gone";
}

TEST(DosView, DriveSettingReplacesTheMap) {
    TempDir dir;
    const char* saved = std::getenv("LOADER_DRIVES");
    std::string savedValue = saved ? saved : "";
    std::string map = "c=" + dir.path() + "/;X=relative;Q=" + dir.path() + "/q";
    setenv("LOADER_DRIVES", map.c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(platform::posix::DriveRoot(3), dir.path()) << "lower-case letter, trailing slash";
    std::string warning = testing::internal::GetCapturedStderr();
    EXPECT_NE(warning.find("ignoring \"X=relative\""), std::string::npos) << warning;
    EXPECT_EQ(platform::posix::DriveRoot(24), "") << "a relative directory maps nothing";
    EXPECT_EQ(platform::posix::DriveRoot(20), "") << "T: is only there by default";

    std::string dos;
    mkdir((dir.path() + "/q").c_str(), 0755);
    ASSERT_TRUE(DosPathFor(dir.path() + "/q/file", &dos));
    EXPECT_EQ(dos, "Q:\\file") << "the longest match wins";
    ASSERT_TRUE(DosPathFor(dir.path() + "/a/b", &dos));
    EXPECT_EQ(dos, "C:\\a\\b");
    EXPECT_FALSE(DosPathFor("/somewhere/else", &dos));
    if (saved)
        setenv("LOADER_DRIVES", savedValue.c_str(), 1);
    else
        unsetenv("LOADER_DRIVES");
}

// Without LOADER_DRIVES the temporary drive is a directory of the user's
// own in the host temporary directory, so that no other user can plant,
// block or race a name in it: loader-UID, made private to the user, or
// the next of loader-UID.1 to .9 when that name is not the user's private
// directory, or a fresh loader-UID.XXXXXX when none of them is.
class PrivateTempDrive : public ::testing::Test {
protected:
    PrivateTempDrive() : drives_("LOADER_DRIVES"), tmp_("TMPDIR") {}
    void SetUp() override {
        ASSERT_EQ(chmod(shared_.path().c_str(), 01777), 0);  // as /tmp
        drives_.Unset();
        tmp_.Set(shared_.path() + "/");
    }
    std::string Shared(const std::string& name) const { return shared_ / name; }
    std::string Mine(const std::string& suffix = "") const {
        return Shared("loader-" + std::to_string(geteuid()) + suffix);
    }
    // The temporary drive's directory is the user's own, private and real.
    void ExpectPrivate(const std::string& dir) {
        struct stat st;
        ASSERT_EQ(lstat(dir.c_str(), &st), 0) << dir;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << dir;
        EXPECT_EQ(st.st_uid, geteuid()) << dir;
        EXPECT_EQ(st.st_mode & 07777, 0700u) << dir;
    }

    TempDir shared_;
    testing_support::EnvGuard drives_;
    testing_support::EnvGuard tmp_;
};

TEST_F(PrivateTempDrive, IsMadeOnceAndFoundAgain) {
    mode_t old = umask(0);
    std::string root = platform::posix::DriveRoot(20);
    umask(old);
    EXPECT_EQ(root, Mine());
    ExpectPrivate(Mine());
    EXPECT_TRUE(platform::IsPrivateParent("T:\\"));
    EXPECT_EQ(platform::MakeDirectory("T:\\QBINST0"), 0);
    ExpectPrivate(Mine("/QBINST0"));
    std::string dos;
    ASSERT_TRUE(DosPathFor(Mine("/QBINST0"), &dos));
    EXPECT_EQ(dos, "T:\\QBINST0");
    EXPECT_EQ(platform::RemoveDirectory("T:\\QBINST0"), 0);
    // Another map, then this one again: the same directory, which stays.
    tmp_.Set(shared_.path());
    EXPECT_EQ(platform::posix::DriveRoot(20), Mine());
    EXPECT_EQ(ListDirectory(shared_.path()), std::vector<std::string>{"loader-" + std::to_string(geteuid())});
}

TEST_F(PrivateTempDrive, NameThatIsNotTheUsersPrivateDirectoryIsPassedOver) {
    bool asRoot = testing_support::WhyNoOtherUser().empty();
    struct Holder {
        const char* what;
        std::function<void(const std::string& path)> make;
        bool needsOtherUser;
    };
    TempDir elsewhere;  // a private directory of the user's, elsewhere
    const Holder holders[] = {
        {"another user's directory", [](const std::string& p) {
             testing_support::RunResult r =
                 testing_support::RunAsUser(testing_support::kOtherUser, {"/bin/mkdir", "-m", "777", p});
             ASSERT_EQ(r.exitCode, 0) << r.err;
         }, true},
        {"another user's private directory", [](const std::string& p) {
             testing_support::RunResult r =
                 testing_support::RunAsUser(testing_support::kOtherUser, {"/bin/mkdir", "-m", "700", p});
             ASSERT_EQ(r.exitCode, 0) << r.err;
         }, true},
        {"a link to a private directory", [&elsewhere](const std::string& p) {
             ASSERT_EQ(symlink(elsewhere.path().c_str(), p.c_str()), 0);
         }, false},
        {"a dangling link", [](const std::string& p) { ASSERT_EQ(symlink("/nonexistent", p.c_str()), 0); }, false},
        {"a file", [](const std::string& p) { WriteFile(p, "x"); }, false},
        {"the user's directory, open to others", [](const std::string& p) {
             ASSERT_EQ(mkdir(p.c_str(), 0700), 0);
             ASSERT_EQ(chmod(p.c_str(), 0777), 0);
         }, false},
    };
    for (const Holder& h : holders) {
        if (h.needsOtherUser && !asRoot) continue;
        SCOPED_TRACE(h.what);
        // A fresh map for each: another TMPDIR, then this one again.
        tmp_.Set(elsewhere.path());
        platform::posix::DriveRoot(3);
        for (const std::string& name : ListDirectory(shared_.path())) {
            std::string path = Shared(name);
            if (unlink(path.c_str()) != 0) rmdir(path.c_str());
        }
        h.make(Mine());
        auto held = testing_support::Snapshot(Mine());
        tmp_.Set(shared_.path());
        EXPECT_EQ(platform::posix::DriveRoot(20), Mine(".1"));
        ExpectPrivate(Mine(".1"));
        EXPECT_EQ(testing_support::Snapshot(Mine()), held) << "left as it is";
        EXPECT_TRUE(ListDirectory(elsewhere.path()).empty());
    }
    if (!asRoot) GTEST_SKIP() << "another user's directories: " << testing_support::WhyNoOtherUser();
}

TEST_F(PrivateTempDrive, EveryNameHeldGivesAFreshDirectory) {
    for (const std::string suffix : {"", ".1", ".2", ".3", ".4", ".5", ".6", ".7", ".8", ".9"})
        WriteFile(Mine(suffix), "held");
    std::string root = platform::posix::DriveRoot(20);
    std::string stem = Mine(".");
    ASSERT_EQ(root.compare(0, stem.size(), stem), 0) << root;
    EXPECT_EQ(root.size(), stem.size() + 6) << root;
    ExpectPrivate(root);
    EXPECT_EQ(ListDirectory(shared_.path()).size(), 11u);
}

TEST_F(PrivateTempDrive, NoneWhereNoneCanBeMade) {
    tmp_.Set(shared_ / "missing");
    EXPECT_EQ(platform::posix::DriveRoot(20), "");
    platform::PathStatus status{};
    errno = 0;
    EXPECT_LT(platform::GetPathStatus("T:\\", &status), 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(FileExists(shared_ / "missing"));
}

// LOADER_DRIVES maps T: as it says.
TEST_F(PrivateTempDrive, DriveSettingIsTakenAsGiven) {
    drives_.Set("C=/;T=" + shared_.path());
    EXPECT_EQ(platform::posix::DriveRoot(20), shared_.path());
    EXPECT_TRUE(ListDirectory(shared_.path()).empty());
}

TEST(DosView, ModuleFileNameIsTheRunningProgramInTheDosView) {
    const char* saved = std::getenv("LOADER_DRIVES");
    std::string savedValue = saved ? saved : "";
    setenv("LOADER_DRIVES", "C=/", 1);  // only the host root, so C: holds every program
    char buffer[260];
    int length = platform::GetModuleFileName(nullptr, buffer, sizeof buffer);
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    std::string expected = "C:" + std::string(self);
    for (char& c : expected)
        if (c == '/') c = '\\';
    if (expected.size() < 260) {
        EXPECT_EQ(length, static_cast<int>(expected.size()));
        EXPECT_EQ(std::string(buffer), expected);
    }
    EXPECT_EQ(platform::GetModuleFileName(nullptr, buffer, 5), 0) << "does not fit: refused";
    if (saved)
        setenv("LOADER_DRIVES", savedValue.c_str(), 1);
    else
        unsetenv("LOADER_DRIVES");
}

TEST(PathStatus, DrivesRootsFilesAndWildcards) {
    DriveSandbox drives;
    WriteFile(drives.C("FILE.TXT"), "x");
    struct {
        const char* path;
        bool exists;
        bool directory;
    } cases[] = {
        {"C:\\", true, true},   {"c:\\", true, true},     {"C:", false, false},
        {"C:\\FILE.TXT", true, false}, {"C:\\file.txt", true, false}, {"C:\\F*.TXT", false, false},
        {"C:\\FILE.TX?", false, false}, {"C:\\NONE", false, false},   {"", false, false},
        {"Q:\\", false, false},
    };
    for (const auto& c : cases) {
        platform::PathStatus status{};
        EXPECT_EQ(platform::GetPathStatus(c.path, &status) == 0, c.exists) << c.path;
        if (c.exists) {
            EXPECT_EQ(status.isDirectory, c.directory) << c.path;
        }
        EXPECT_EQ(PathExists(c.path, false), c.exists) << c.path;
        EXPECT_EQ(PathExists(c.path, true), c.exists && c.directory) << c.path;
    }
}

TEST(Files, CreateIsExclusiveAndNeverFollowsALink) {
    DriveSandbox drives;
    WriteFile(drives.T("TARGET"), "keep");
    ASSERT_EQ(symlink(drives.T("TARGET").c_str(), drives.T("LINK").c_str()), 0);
    ASSERT_EQ(symlink(drives.T("MISSING").c_str(), drives.T("DANGLING").c_str()), 0);

    for (const char* existing : {"T:\\TARGET", "T:\\target", "T:\\LINK", "T:\\DANGLING"}) {
        errno = 0;
        EXPECT_LT(platform::FileCreateNew(existing), 0) << existing;
        EXPECT_EQ(errno, EEXIST) << existing;
    }
    EXPECT_EQ(ReadFile(drives.T("TARGET")), "keep");
    EXPECT_FALSE(FileExists(drives.T("MISSING")));

    platform::FileHandle h = platform::FileCreateNew("T:\\NEW.DAT");
    ASSERT_GE(h, 0);
    EXPECT_EQ(platform::FileWrite(h, "abc", 3), 3);
    EXPECT_EQ(platform::FileWrite(h, "", 0), 0);
    platform::FileClose(h);
    struct stat st;
    ASSERT_EQ(stat(drives.T("NEW.DAT").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IWUSR) << "the new file is writable";
    EXPECT_EQ(platform::SetFileModificationTime("T:\\NEW.DAT", 820454400), 0);
    EXPECT_EQ(ModificationTime(drives.T("NEW.DAT")), 820454400);
}

TEST(Files, PositionsBeyondSigned32BitsAreFailures) {
    DriveSandbox drives;
    int fd = open(drives.T("HUGE").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 3LL * 1024 * 1024 * 1024), 0);  // sparse
    close(fd);
    platform::FileHandle h = platform::FileOpenRead("T:\\HUGE");
    ASSERT_GE(h, 0);
    errno = 0;
    EXPECT_LT(platform::FileSeekFromEnd(h, -2064), 0);
    EXPECT_EQ(errno, EOVERFLOW);
    EXPECT_EQ(platform::FileSeekTo(h, 2147483647), 2147483647);
    EXPECT_LT(platform::FileSeekTo(h, -1), 0);
    platform::FileClose(h);

    WriteFile(drives.T("SMALL"), std::string(2063, 'x'));
    h = platform::FileOpenRead("T:\\SMALL");
    EXPECT_LT(platform::FileSeekFromEnd(h, -2064), 0) << "before the start of the file";
    EXPECT_EQ(platform::FileSeekFromEnd(h, -2063), 0);
    platform::FileClose(h);
}

TEST(Files, WorkDirectoryIsPrivate) {
    DriveSandbox drives;
    mode_t old = umask(0);
    EXPECT_EQ(platform::MakeDirectory("T:\\QBINST0"), 0);
    umask(old);
    struct stat st;
    ASSERT_EQ(stat(drives.T("QBINST0").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_NE(platform::MakeDirectory("T:\\QBINST0"), 0);
    EXPECT_EQ(platform::RemoveDirectory("t:\\qbinst0"), 0);
}

// The work directory is made only in a parent where nobody but the user
// and root can remove, rename or replace it: the parent and every
// directory above it belong to the user or root, and none is writable by
// group or others without the sticky bit.
TEST(Files, WorkDirectoryIsMadeOnlyWhereNoOtherUserCanChangeIt) {
    DriveSandbox drives;
    bool asRoot = testing_support::WhyNoOtherUser().empty();
    struct {
        const char* dir;  // below T:
        mode_t mode;
        uid_t owner;  // 0: the test's own
        bool usable;
    } dirs[] = {
        {"OWN", 0700, 0, true},
        {"READABLE", 0755, 0, true},
        {"OPEN", 0777, 0, false},
        {"GROUP", 0770, 0, false},
        {"OTHERS", 0703, 0, false},
        {"STICKY", 01777, 0, true},
        {"GROUPSTICKY", 01770, 0, true},
        {"OPEN/INNER", 0700, 0, false},  // below a directory others can write to
        {"STICKY/INNER", 0700, 0, true},
        {"THEIRS", 0700, testing_support::kOtherUser, false},
        {"THEIRSTICKY", 01777, testing_support::kOtherUser, false},  // the owner can remove anything
        {"THEIRSTICKY/INNER", 0700, 0, false},
        {"READABLE/THEIRS", 0755, testing_support::kOtherUser, false},
    };
    for (const auto& d : dirs) {
        if (d.owner != 0 && !asRoot) continue;
        std::string host = drives.T(d.dir);
        ASSERT_EQ(mkdir(host.c_str(), 0700), 0) << d.dir;
    }
    // Modes and owners set after all are made, the deepest first.
    for (size_t i = sizeof dirs / sizeof dirs[0]; i-- > 0;) {
        if (dirs[i].owner != 0 && !asRoot) continue;
        std::string host = drives.T(dirs[i].dir);
        ASSERT_EQ(chmod(host.c_str(), dirs[i].mode), 0);
        if (dirs[i].owner != 0) {
            ASSERT_EQ(chown(host.c_str(), dirs[i].owner, dirs[i].owner), 0);
        }
    }
    for (const auto& d : dirs) {
        if (d.owner != 0 && !asRoot) continue;
        std::string dos = "T:\\" + std::string(d.dir);
        std::replace(dos.begin(), dos.end(), '/', '\\');
        SCOPED_TRACE(dos);
        std::vector<std::string> before = ListDirectory(drives.T(d.dir));
        errno = 0;
        EXPECT_EQ(platform::IsPrivateParent(dos.c_str()), d.usable);
        EXPECT_EQ(errno, 0) << "a question, not a failure";
        int made = platform::MakeDirectory((dos + "\\QBINST0").c_str());
        if (d.usable) {
            EXPECT_EQ(made, 0);
            EXPECT_EQ(platform::RemoveDirectory((dos + "\\QBINST0").c_str()), 0);
        } else {
            EXPECT_NE(made, 0);
            EXPECT_EQ(errno, EACCES);
        }
        EXPECT_EQ(ListDirectory(drives.T(d.dir)), before);
    }
    // The drive's root as the parent, and what is no directory.
    EXPECT_TRUE(platform::IsPrivateParent("T:\\"));
    WriteFile(drives.T("FILE"), "x");
    EXPECT_FALSE(platform::IsPrivateParent("T:\\FILE"));
    EXPECT_FALSE(platform::IsPrivateParent("T:\\NONE"));
    EXPECT_FALSE(platform::IsPrivateParent("T:"));
    ASSERT_EQ(chmod(drives.T().c_str(), 0777), 0);
    EXPECT_FALSE(platform::IsPrivateParent("T:\\"));
    EXPECT_FALSE(platform::IsPrivateParent("T:\\OWN")) << "below it";
    errno = 0;
    EXPECT_NE(platform::MakeDirectory("T:\\QBINST0"), 0);
    EXPECT_EQ(errno, EACCES);
    EXPECT_FALSE(FileExists(drives.T("QBINST0")));
    if (!asRoot) GTEST_SKIP() << "the directories of another user: " << testing_support::WhyNoOtherUser();
}

TEST(Format, NeverWritesPastTheBuffer) {
    char buffer[16];
    std::memset(buffer, 'Z', sizeof buffer);
    EXPECT_EQ(platform::wsprintf(buffer, 8, "%c:\\%s %d %ld", 'T', "QBINST", 19, 6000000L), 7);
    EXPECT_STREQ(buffer, "T:\\QBIN");
    EXPECT_EQ(buffer[8], 'Z');
    EXPECT_EQ(platform::wsprintf(buffer, sizeof buffer, "QBINST%d", 19), 8);
    EXPECT_STREQ(buffer, "QBINST19");
}

}  // namespace

// ------------------------------------------------- hostile volumes

// A host file that is not a regular file must not hang the reader: a FIFO
// blocks in open, a device has no end. The alarm turns a hang into a failure.
TEST(Files, OpeningForReadingRefusesAnythingButARegularFile) {
    DriveSandbox drives;
    WriteFile(drives.T("REAL"), "data");
    mkdir(drives.T("DIR").c_str(), 0700);
    ASSERT_EQ(mkfifo(drives.T("FIFO").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", drives.T("ZERO").c_str()), 0);
    ASSERT_EQ(symlink(drives.T("REAL").c_str(), drives.T("LINK").c_str()), 0);
    struct {
        const char* path;
        int error;  // 0: opens
    } cases[] = {
        {"T:\\DIR", EISDIR}, {"T:\\FIFO", ENXIO}, {"T:\\ZERO", ENXIO},
        {"T:\\REAL", 0},     {"T:\\link", 0},  // a link to a regular file is followed
    };
    alarm(20);
    for (const auto& c : cases) {
        errno = 0;
        platform::FileHandle h = platform::FileOpenRead(c.path);
        if (c.error != 0) {
            EXPECT_LT(h, 0) << c.path;
            EXPECT_EQ(errno, c.error) << c.path;
            if (h >= 0) platform::FileClose(h);
            continue;
        }
        ASSERT_GE(h, 0) << c.path;
        EXPECT_EQ(fcntl(h, F_GETFL) & O_NONBLOCK, 0) << "reads block as usual";
        char buffer[8];
        EXPECT_EQ(platform::FileRead(h, buffer, sizeof buffer), 4);
        platform::FileClose(h);
    }
    alarm(0);
}

// ------------------------------------------------------ path edge cases

// Restores the working directory and the drive map of the test.
struct WorkingDirectory {
    char saved[4096];
    std::string savedDrives;
    bool hadDrives;
    WorkingDirectory() {
        if (getcwd(saved, sizeof saved) == nullptr) saved[0] = '\0';
        const char* drives = std::getenv("LOADER_DRIVES");
        hadDrives = drives != nullptr;
        if (drives) savedDrives = drives;
    }
    ~WorkingDirectory() {
        if (saved[0] != '\0' && chdir(saved) != 0) ADD_FAILURE() << "cannot return to " << saved;
        if (hadDrives)
            setenv("LOADER_DRIVES", savedDrives.c_str(), 1);
        else
            unsetenv("LOADER_DRIVES");
    }
};

std::string RealPath(const std::string& path) {
    char resolved[4096];
    return realpath(path.c_str(), resolved) ? resolved : path;
}

std::string AsDos(std::string host) {
    for (char& c : host)
        if (c == '/') c = '\\';
    return host;
}

TEST(DosView, RelativePathsUseTheCurrentDirectoryOfTheirDrive) {
    TempDir dir;
    WorkingDirectory restore;
    std::string tmp = RealPath(dir.path());
    mkdir((tmp + "/x").c_str(), 0700);
    // As the default map: C: the host root, T: a directory below it.
    setenv("LOADER_DRIVES", ("C=/;T=" + tmp).c_str(), 1);
    ASSERT_EQ(chdir((tmp + "/x").c_str()), 0);
    struct {
        const char* path;
        std::string normalised;
    } cases[] = {
        {"DATA", "C:" + AsDos(tmp) + "\\x\\DATA"},
        {"C:DATA", "C:" + AsDos(tmp) + "\\x\\DATA"},
        {"..\\DATA", "C:" + AsDos(tmp) + "\\DATA"},
        {"T:DATA", "T:\\x\\DATA"},
        {"\\DATA", "C:\\DATA"},
    };
    for (const auto& c : cases) {
        std::string normalised;
        ASSERT_TRUE(platform::posix::NormaliseDosPath(c.path, &normalised)) << c.path;
        EXPECT_EQ(normalised, c.normalised) << c.path;
    }
    EXPECT_EQ(Host("DATA"), tmp + "/x/DATA");
}

TEST(DosView, WildcardsCountInTheTextAsGiven) {
    DriveSandbox drives;
    mkdir(drives.C("TMP").c_str(), 0700);
    for (const char* path : {"C:\\TMP\\*\\..", "C:\\TMP\\?\\..", "C:\\TMP\\a*b\\..\\.", "C:\\*\\..\\TMP"}) {
        std::string host;
        errno = 0;
        EXPECT_FALSE(HostPathFor(path, &host)) << path;
        EXPECT_EQ(errno, EINVAL) << path;
        platform::PathStatus status{};
        EXPECT_LT(platform::GetPathStatus(path, &status), 0) << path;
    }
    platform::PathStatus status{};
    EXPECT_EQ(platform::GetPathStatus("C:\\TMP\\X\\..", &status), 0);
    EXPECT_TRUE(status.isDirectory);
}

TEST(DosView, OverlongIsDecidedAfterTheCurrentDirectoryIsAdded) {
    DriveSandbox drives;
    WorkingDirectory restore;
    // A current directory whose DOS form is C:\ and 255 more characters.
    std::string deep = drives.C(std::string(200, 'd'));
    mkdir(deep.c_str(), 0700);
    deep += "/" + std::string(54, 'e');
    mkdir(deep.c_str(), 0700);
    ASSERT_EQ(chdir(deep.c_str()), 0);
    std::string host;
    errno = 0;
    EXPECT_FALSE(HostPathFor(std::string(30, 'N').c_str(), &host));
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_TRUE(HostPathFor("N", &host)) << "C:\\ + 255 + \\N fits 260";
    EXPECT_EQ(host, deep + "/N");
    errno = 0;
    EXPECT_FALSE(HostPathFor("NAME", &host));
    EXPECT_EQ(errno, ENAMETOOLONG);
    // A long text that becomes short is no failure.
    std::string climbing = "C:\\";
    for (int i = 0; i < 80; ++i) climbing += "AB\\..\\";
    EXPECT_TRUE(HostPathFor((climbing + "X").c_str(), &host));
    EXPECT_EQ(host, drives.C("X"));
}

// A program that restores a directory's modification time (tar, cp -p,
// touch -r) must not make a kept listing look current.
TEST(DosView, ListingIsReadAgainWhenOnlyTheChangeTimeTellsOfAChange) {
    DriveSandbox drives;
    mkdir(drives.C("D").c_str(), 0700);
    WriteFile(drives.C("D/OTHER"), "x");
    EXPECT_EQ(Host("C:\\D\\FOO"), drives.C("D/FOO")) << "the listing is read and kept";
    struct stat before;
    ASSERT_EQ(stat(drives.C("D").c_str(), &before), 0);
    WriteFile(drives.C("D/foo"), "made by another program");
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, drives.C("D").c_str(), times, 0), 0);

    EXPECT_EQ(Host("C:\\D\\FOO"), drives.C("D/foo"));
    errno = 0;
    EXPECT_LT(platform::FileCreateNew("C:\\D\\FOO"), 0) << "one file per DOS name";
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ListDirectory(drives.C("D")), (std::vector<std::string>{"OTHER", "foo"}));
}

// ------------------------------------------------ kept directories

platform::FileHandle CreateWith(const char* path, const std::string& data) {
    platform::FileHandle h = platform::FileCreateNew(path);
    if (h >= 0) {
        EXPECT_EQ(platform::FileWrite(h, data.data(), static_cast<uint32_t>(data.size())),
                  static_cast<int32_t>(data.size()));
        platform::FileClose(h);
    }
    return h;
}

TEST(KeptDirectories, DirectoryRenamedOrReplacedBetweenTwoEntries) {
    DriveSandbox drives;
    mkdir(drives.T("D").c_str(), 0700);
    ASSERT_GE(CreateWith("T:\\D\\A", "a"), 0);  // T:\D is kept from here on
    ASSERT_EQ(rename(drives.T("D").c_str(), drives.T("E").c_str()), 0);
    errno = 0;
    EXPECT_LT(platform::FileCreateNew("T:\\D\\B"), 0) << "no T:\\D any more";
    EXPECT_EQ(errno, ENOENT);
    EXPECT_LT(platform::SetFileModificationTime("T:\\D\\A", 1000), 0);
    mkdir(drives.T("D").c_str(), 0700);  // a new one in its place
    ASSERT_GE(CreateWith("T:\\D\\B", "b"), 0);
    EXPECT_EQ(platform::SetFileModificationTime("T:\\D\\B", 1000), 0);
    EXPECT_EQ(ListDirectory(drives.T("D")), std::vector<std::string>{"B"});
    EXPECT_EQ(ListDirectory(drives.T("E")), std::vector<std::string>{"A"});
    EXPECT_EQ(ModificationTime(drives.T("D/B")), 1000);
    EXPECT_NE(ModificationTime(drives.T("E/A")), 1000);
    // The listing is of the new directory: an old name in it is not seen.
    EXPECT_EQ(Host("T:\\D\\a"), drives.T("D/a"));
}

TEST(KeptDirectories, LinkPlantedWhereAKeptDirectoryWas) {
    DriveSandbox drives;
    mkdir(drives.T("D").c_str(), 0700);
    mkdir(drives.T("ELSEWHERE").c_str(), 0700);
    ASSERT_GE(CreateWith("T:\\D\\A", "a"), 0);
    ASSERT_EQ(rename(drives.T("D").c_str(), drives.T("OLD").c_str()), 0);
    ASSERT_EQ(symlink(drives.T("ELSEWHERE").c_str(), drives.T("D").c_str()), 0);
    // As any lookup of T:\D\B: the host path leads through the link; the
    // directory kept before is not written to.
    ASSERT_GE(CreateWith("T:\\D\\B", "b"), 0);
    EXPECT_EQ(ListDirectory(drives.T("OLD")), std::vector<std::string>{"A"});
    EXPECT_EQ(ListDirectory(drives.T("ELSEWHERE")), std::vector<std::string>{"B"});
    // The last component is still never followed.
    ASSERT_EQ(symlink(drives.T("OLD/A").c_str(), drives.T("ELSEWHERE/C").c_str()), 0);
    errno = 0;
    EXPECT_LT(platform::FileCreateNew("T:\\D\\C"), 0);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(platform::SetFileModificationTime("T:\\D\\C", 1000), 0);
    EXPECT_NE(ModificationTime(drives.T("OLD/A")), 1000) << "the link is stamped, not its target";
}

TEST(KeptDirectories, DirectoryNamedWithoutRegardToCaseYieldsToAnExactName) {
    DriveSandbox drives;
    mkdir(drives.C("DATA").c_str(), 0700);
    ASSERT_GE(CreateWith("C:\\data\\ONE", "1"), 0);
    EXPECT_TRUE(FileExists(drives.C("DATA/ONE")));
    mkdir(drives.C("data").c_str(), 0700);  // now C:\data names this one exactly
    ASSERT_GE(CreateWith("C:\\data\\TWO", "2"), 0);
    EXPECT_EQ(platform::SetFileModificationTime("C:\\data\\TWO", 1000), 0);
    EXPECT_EQ(ListDirectory(drives.C("data")), std::vector<std::string>{"TWO"});
    EXPECT_EQ(ModificationTime(drives.C("data/TWO")), 1000);
    // Upper case names both now, and so neither.
    std::string host;
    errno = 0;
    EXPECT_FALSE(HostPathFor("C:\\DATA\\ONE", &host)) << host;
    EXPECT_EQ(errno, ENOENT);
}

TEST(KeptDirectories, OwnCreationsAndOthersAreSeenInAnyCase) {
    DriveSandbox drives;
    mkdir(drives.T("W").c_str(), 0700);
    for (const char* name : {"T:\\W\\Setup.Exe", "T:\\W\\readme.txt"}) ASSERT_GE(CreateWith(name, "x"), 0);
    WriteFile(drives.T("W/Other.Dat"), "made by another program");
    struct {
        const char* path;
        int error;  // of the create
    } creates[] = {
        {"T:\\W\\SETUP.EXE", EEXIST}, {"T:\\W\\README.TXT", EEXIST}, {"T:\\W\\other.dat", EEXIST},
        {"T:\\W\\NEW.DAT", 0},
    };
    for (const auto& c : creates) {
        errno = 0;
        platform::FileHandle h = platform::FileCreateNew(c.path);
        EXPECT_EQ(h < 0 ? errno : 0, c.error) << c.path;
        if (h >= 0) platform::FileClose(h);
    }
    // Stamps and removals find the names in any case as well.
    EXPECT_EQ(platform::SetFileModificationTime("T:\\W\\SETUP.EXE", 1000), 0);
    EXPECT_EQ(ModificationTime(drives.T("W/Setup.Exe")), 1000);
    EXPECT_EQ(platform::RemoveFile("T:\\W\\OTHER.DAT"), 0);
    EXPECT_EQ(platform::RemoveFile("T:\\W\\new.dat"), 0);
    EXPECT_EQ(ListDirectory(drives.T("W")), (std::vector<std::string>{"Setup.Exe", "readme.txt"}));
    EXPECT_EQ(platform::RemoveFile("T:\\W\\SETUP.EXE"), 0);
    EXPECT_EQ(platform::RemoveFile("T:\\W\\README.TXT"), 0);
    EXPECT_EQ(platform::RemoveDirectory("T:\\w"), 0);
    EXPECT_FALSE(FileExists(drives.T("W")));
    EXPECT_EQ(platform::MakeDirectory("T:\\W"), 0) << "a directory removed is not kept";
    EXPECT_GE(CreateWith("T:\\W\\AGAIN", "x"), 0);
    EXPECT_EQ(ListDirectory(drives.T("W")), std::vector<std::string>{"AGAIN"});
}

// The drive map is read once and kept until its setting changes; the stamp
// that follows a create reuses the create's lookup. Both must still follow
// the settings as they are at the time of each call.
TEST(KeptDirectories, LookupsFollowTheDriveMapAsItIsAtEachCall) {
    DriveSandbox drives;
    TempDir other;
    mkdir(drives.C("X").c_str(), 0700);
    mkdir((other.path() + "/X").c_str(), 0700);
    WriteFile(other.path() + "/X/A", "there before");
    ASSERT_GE(CreateWith("C:\\X\\A", "a"), 0);

    const std::string saved = std::getenv("LOADER_DRIVES");
    setenv("LOADER_DRIVES", ("C=" + other.path()).c_str(), 1);
    EXPECT_EQ(platform::posix::DriveRoot(3), other.path());
    EXPECT_EQ(platform::SetFileModificationTime("C:\\X\\A", 1000), 0);
    EXPECT_EQ(ModificationTime(other.path() + "/X/A"), 1000) << "C: is the other directory now";
    EXPECT_NE(ModificationTime(drives.C("X/A")), 1000) << "not the file the create made";

    setenv("LOADER_DRIVES", saved.c_str(), 1);
    EXPECT_EQ(platform::SetFileModificationTime("C:\\X\\A", 2000), 0);
    EXPECT_EQ(ModificationTime(drives.C("X/A")), 2000);

    // Without the setting T: is the user's directory in TMPDIR as it is at
    // the call.
    unsetenv("LOADER_DRIVES");
    const char* savedTmp = std::getenv("TMPDIR");
    const std::string savedTmpValue = savedTmp ? savedTmp : "";
    const std::string mine = "/loader-" + std::to_string(geteuid());
    setenv("TMPDIR", drives.C().c_str(), 1);
    EXPECT_EQ(platform::posix::DriveRoot(20), drives.C() + mine);
    setenv("TMPDIR", other.path().c_str(), 1);
    EXPECT_EQ(platform::posix::DriveRoot(20), other.path() + mine);
    if (savedTmp)
        setenv("TMPDIR", savedTmpValue.c_str(), 1);
    else
        unsetenv("TMPDIR");
    setenv("LOADER_DRIVES", saved.c_str(), 1);
}

// A stamp right after a create, when a kept directory was dropped in
// between (its descriptor closed, the number free for another directory):
// the stamp does not go through the old descriptor.
TEST(KeptDirectories, StampAfterCreateNeverUsesAClosedDirectory) {
    DriveSandbox drives;
    mkdir(drives.T("D").c_str(), 0700);
    ASSERT_GE(CreateWith("T:\\D\\A", "a"), 0);
    ASSERT_EQ(rename(drives.T("D").c_str(), drives.T("E").c_str()), 0);
    errno = 0;
    EXPECT_LT(platform::FileCreateNew("T:\\D\\B"), 0) << "T:\\D is dropped here";
    // Take the descriptor numbers that just became free.
    int held[8];
    for (int& fd : held) fd = open(drives.T().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    WriteFile(drives.T("A"), "same name in the directory a reused number holds");
    EXPECT_LT(platform::SetFileModificationTime("T:\\D\\A", 1000), 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_NE(ModificationTime(drives.T("A")), 1000);
    EXPECT_NE(ModificationTime(drives.T("E/A")), 1000);
    for (int fd : held) close(fd);
}

// ------------------------------------------------------- read-ahead

// Reads and seeks of a handle against the file's own bytes: every answer
// and every position as the host would give them without any buffer.
TEST(Files, BufferedReadsAndPositionsAreExact) {
    DriveSandbox drives;
    const std::string data = Filler(300000, 3);
    WriteFile(drives.T("VOL"), data);
    platform::FileHandle h = platform::FileOpenRead("T:\\VOL");
    ASSERT_GE(h, 0);
    int64_t position = 0;
    struct Step {
        char op;  // r: read count, s: seek to, e: seek from the end, t: tell
        int32_t value;
    } steps[] = {
        {'r', 1},      {'r', 2},     {'r', 4},      {'t', 0},      {'r', 4096},  {'e', -2064},
        {'r', 1},      {'t', 0},     {'r', 5000},   {'r', 10},     {'s', 3},     {'r', 7},
        {'s', 131071}, {'r', 2},     {'r', 200000}, {'t', 0},      {'r', 4096},  {'s', 299990},
        {'r', 4096},   {'r', 1},     {'s', 131072}, {'r', 131072}, {'s', 10},    {'r', 140000},
        {'s', 400000}, {'r', 1},     {'t', 0},      {'e', -300000}, {'r', 3},    {'e', 0},
        {'r', 4},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(1, step.op) + " " + std::to_string(step.value));
        if (step.op == 'r') {
            std::string buffer(static_cast<size_t>(step.value), '\0');
            int32_t got = platform::FileRead(h, &buffer[0], static_cast<uint32_t>(step.value));
            int64_t expected = std::max<int64_t>(0, std::min<int64_t>(step.value, 300000 - position));
            ASSERT_EQ(got, expected);
            if (got > 0) {
                EXPECT_EQ(buffer.substr(0, static_cast<size_t>(got)),
                          data.substr(static_cast<size_t>(position), static_cast<size_t>(got)));
            }
            position += got;
        } else if (step.op == 's') {
            EXPECT_EQ(platform::FileSeekTo(h, step.value), step.value);
            position = step.value;
        } else if (step.op == 'e') {
            position = 300000 + step.value;
            EXPECT_EQ(platform::FileSeekFromEnd(h, step.value), position);
        }
        EXPECT_EQ(platform::FileTell(h), position);
    }
    // A failed seek moves nothing.
    EXPECT_LT(platform::FileSeekFromEnd(h, -300001), 0);
    EXPECT_EQ(platform::FileTell(h), position);
    platform::FileClose(h);
}

TEST(Files, ReadErrorSurfacesThoughTheBytesAreBuffered) {
    DriveSandbox drives;
    WriteFile(drives.T("VOL"), Filler(10000, 4));
    platform::FileHandle h = platform::FileOpenRead("T:\\VOL");
    ASSERT_GE(h, 0);
    char buffer[100];
    ASSERT_EQ(platform::FileRead(h, buffer, 10), 10);  // the whole file is buffered now
    platform::seams::FailCall(platform::seams::Op::Read, 1, EIO);
    errno = 0;
    EXPECT_LT(platform::FileRead(h, buffer, 10), 0);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(platform::FileRead(h, buffer, 10), 10) << "only that read failed";
    EXPECT_EQ(std::string(buffer, 10), Filler(10000, 4).substr(10, 10));
    platform::FileClose(h);
}
