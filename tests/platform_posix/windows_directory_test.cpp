// WindowsDirectoryUsable: the directory that LOADER_WINDIR, else
// XDG_CONFIG_HOME or HOME names, made when it is missing; when there is
// none, or it cannot be made or written, the answer names it and the
// reason, and nothing is created. The cases of a user who may not write
// there run as a second user; a read-only mount, in a mount namespace of
// the test's own.
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "tests/support/process_probe.h"
#include "tests/support/test_support.h"

using namespace platform;

using namespace testing_support;
using namespace process_probe;

namespace {

struct Answer {
    int usable = -1;
    int error = 0;
    std::string name;
};

Answer Ask() {
    char name[platform::kPathCapacity];
    std::memset(name, 'Z', sizeof name);
    errno = 0;
    Answer answer;
    answer.usable = platform::WindowsDirectoryUsable(name, sizeof name);
    answer.error = errno;
    answer.name = name;
    return answer;
}

// The three settings, each set to a value or (nullptr) unset.
struct Settings {
    EnvGuard windir{"LOADER_WINDIR"};
    EnvGuard config{"XDG_CONFIG_HOME"};
    EnvGuard home{"HOME"};
    Settings(const char* w, const char* c, const char* h) {
        Put(&windir, w);
        Put(&config, c);
        Put(&home, h);
    }
    static void Put(EnvGuard* guard, const char* value) {
        if (value != nullptr) guard->Set(value);
        else guard->Unset();
    }
};

// Asks in a child running as the second user; "usable errno name".
std::string AskAsNobody() {
    int report[2];
    if (pipe(report) != 0) return "pipe";
    pid_t pid = ForkRunning([&] {
        close(report[0]);
        if (setgroups(0, nullptr) != 0 || setgid(kNobodyGid) != 0 || setuid(kNobodyUid) != 0) return 3;
        Answer a = Ask();
        std::string text = std::to_string(a.usable) + " " + std::to_string(a.error) + " " + a.name;
        return write(report[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 4;
    });
    close(report[1]);
    std::string text;
    char buffer[512];
    ssize_t n;
    while ((n = read(report[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    close(report[0]);
    int code = ExitCodeOf(pid);
    return code == 0 ? text : "child failed with " + std::to_string(code);
}

std::string Expected(int usable, int error, const std::string& name) {
    return std::to_string(usable) + " " + std::to_string(error) + " " + name;
}

TEST(WindowsDirectoryUsable, DirectoryThatIsMissingIsMadeAndNamed) {
    TempDir dir;
    struct {
        const char* windir;
        const char* config;
        const char* home;
        std::string made;
    } cases[] = {
        {"a/loader", "b", "c", dir / "a/loader"},
        {nullptr, "b", "c", dir / "b/loader"},
        {nullptr, nullptr, "c", dir / "c/.config/loader"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.made);
        std::string windir = c.windir ? dir / c.windir : "";
        std::string config = c.config ? dir / c.config : "";
        std::string home = dir / c.home;
        Settings settings(c.windir ? windir.c_str() : nullptr, c.config ? config.c_str() : nullptr, home.c_str());
        errno = EAGAIN;
        char name[platform::kPathCapacity];
        EXPECT_EQ(1, platform::WindowsDirectoryUsable(name, sizeof name));
        EXPECT_EQ(EAGAIN, errno) << "errno is left as it was";
        EXPECT_EQ(c.made, std::string(name));
        struct stat st;
        ASSERT_EQ(0, stat(c.made.c_str(), &st));
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(0700u, st.st_mode & 0777);
        // Asked again, the same.
        EXPECT_EQ(1, platform::WindowsDirectoryUsable(name, sizeof name));
    }
}

TEST(WindowsDirectoryUsable, NoSettingNamesTheDefaultAndCreatesNothing) {
    TempDir dir;
    char saved[PATH_MAX];
    ASSERT_NE(nullptr, getcwd(saved, sizeof saved));
    ASSERT_EQ(0, chdir(dir.path().c_str()));
    // Relative settings count for nothing but LOADER_WINDIR.
    for (const char* home : {static_cast<const char*>(nullptr), "", "relative/home"}) {
        SCOPED_TRACE(home == nullptr ? "(unset)" : home);
        Settings settings(nullptr, home, home);
        Answer a = Ask();
        EXPECT_EQ(0, a.usable);
        EXPECT_EQ(ENOENT, a.error);
        EXPECT_EQ("$HOME/.config/loader", a.name);
    }
    EXPECT_TRUE(ListDirectory(dir.path()).empty());
    ASSERT_EQ(0, chdir(saved));
}

TEST(WindowsDirectoryUsable, FileInThePlaceOfTheDirectoryOrOnTheWay) {
    TempDir dir;
    WriteFile(dir / "file", "x");
    for (const std::string& windir : {dir / "file", dir / "file/loader"}) {
        SCOPED_TRACE(windir);
        Settings settings(windir.c_str(), nullptr, nullptr);
        Answer a = Ask();
        EXPECT_EQ(0, a.usable);
        EXPECT_EQ(ENOTDIR, a.error);
        EXPECT_EQ(windir, a.name);
    }
    EXPECT_EQ(std::vector<std::string>{"file"}, ListDirectory(dir.path()));
}

TEST(WindowsDirectoryUsable, NameLongerThanTheBufferIsCut) {
    TempDir dir;
    std::string windir = dir / std::string(300, 'x');  // longer than a name may be
    Settings settings(windir.c_str(), nullptr, nullptr);
    char name[16];
    errno = 0;
    EXPECT_EQ(0, platform::WindowsDirectoryUsable(name, sizeof name));
    EXPECT_EQ(ENAMETOOLONG, errno);
    EXPECT_EQ(windir.substr(0, 15), std::string(name));
}

// A HOME the user may not write (owned by root), and a configuration
// directory left owned by root by an earlier run under sudo.
TEST(WindowsDirectoryUsable, DirectoryTheUserMayNotWriteIsRefused) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to ask as a second user";
    TempDir dir;
    chmod(dir.path().c_str(), 0755);
    const std::string rootsHome = dir / "roots-home";
    mkdir(rootsHome.c_str(), 0755);
    const std::string home = dir / "home";
    mkdir(home.c_str(), 0755);
    ASSERT_EQ(0, chown(home.c_str(), kNobodyUid, kNobodyGid));
    mkdir((home + "/.config").c_str(), 0755);
    ASSERT_EQ(0, chown((home + "/.config").c_str(), kNobodyUid, kNobodyGid));
    mkdir((home + "/.config/loader").c_str(), 0700);  // root's, from sudo
    const std::string otherHome = dir / "other-home";
    mkdir(otherHome.c_str(), 0755);
    ASSERT_EQ(0, chown(otherHome.c_str(), kNobodyUid, kNobodyGid));
    mkdir((otherHome + "/.config").c_str(), 0755);  // root's, loader missing

    struct {
        const char* what;
        std::string home;
    } cases[] = {
        {"HOME not writable", rootsHome},
        {"the directory root's", home},
        {"the configuration directory root's", otherHome},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Settings settings(nullptr, nullptr, c.home.c_str());
        EXPECT_EQ(Expected(0, EACCES, c.home + "/.config/loader"), AskAsNobody());
    }
    EXPECT_TRUE(ListDirectory(rootsHome).empty());
    EXPECT_TRUE(ListDirectory(otherHome + "/.config").empty());

    // And the same directory is the second user's own once it is.
    ASSERT_EQ(0, chown((home + "/.config/loader").c_str(), kNobodyUid, kNobodyGid));
    Settings settings(nullptr, nullptr, home.c_str());
    EXPECT_EQ(Expected(1, 0, home + "/.config/loader"), AskAsNobody());
}

// HOME on a read-only mount: even root cannot make or write there.
TEST(WindowsDirectoryUsable, DirectoryOnAReadOnlyMountIsRefused) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to mount";
    TempDir dir;
    const std::string home = dir / "home";
    mkdir(home.c_str(), 0755);
    mkdir((home + "/existing").c_str(), 0700);
    int looked = RunInChild([&] {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 10;
        if (mount(home.c_str(), home.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            mount(nullptr, home.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return 11;
        int failures = 0;
        {
            Settings settings(nullptr, nullptr, home.c_str());
            Answer a = Ask();
            if (a.usable != 0 || a.error != EROFS || a.name != home + "/.config/loader") failures |= 1;
        }
        {
            Settings settings((home + "/existing").c_str(), nullptr, nullptr);
            Answer a = Ask();
            if (a.usable != 0 || a.error != EROFS || a.name != home + "/existing") failures |= 2;
        }
        return failures;
    });
    if (looked >= 10) GTEST_SKIP() << "this machine cannot make a mount namespace for the test (" << looked << ")";
    EXPECT_EQ(0, looked);
    EXPECT_EQ(std::vector<std::string>{"existing"}, ListDirectory(home));
}

}  // namespace
