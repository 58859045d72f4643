// GetModuleHandle on real processes: a copy of sleep, a script started
// through its "#!" line and a program started under another argv[0] are
// found by name while they run, and not once they have ended, as zombies,
// under a longer or shorter name, or when they run as another user.
//
// The names carry digits of this test's pid, so that tests running side by
// side (or a deleter of an end-to-end test) never see each other's
// processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/process_probe.h"
#include "tests/support/test_support.h"

using namespace platform;

using namespace testing_support;
using namespace process_probe;
using testing_support::kNobodyGid;
using testing_support::kNobodyUid;
using platform::GetModuleHandle;

namespace {

// "_ZURAD" and four digits of the pid.
std::string OwnDeleterName() { return "_ZURAD" + std::to_string(10000 + getpid() % 10000).substr(1); }

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

// A program running in a process group of its own, killed with it.
class Running {
public:
    Running(const std::string& path, const std::vector<std::string>& argv) {
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            execv(path.c_str(), args.data());
            _exit(127);
        }
        setpgid(pid_, pid_);
    }
    ~Running() { Stop(); }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    pid_t pid() const { return pid_; }
    void Kill() const { kill(-pid_, SIGKILL); }
    void Stop() {
        if (pid_ <= 0) return;
        Kill();
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_;
};

std::string ExeOf(pid_t pid) {
    char target[PATH_MAX];
    ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

std::string CommOf(pid_t pid) {
    std::string comm = ReadFile("/proc/" + std::to_string(pid) + "/comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    return comm;
}

std::string CopyOfSleep(const TempDir& dir, const std::string& name) {
    std::string path = dir / name;
    WriteFile(path, ReadFile("/bin/sleep"));
    chmod(path.c_str(), 0755);
    return path;
}

TEST(ModuleHandle, ProgramIsFoundByItsFileNameWhileItRuns) {
    TempDir dir;
    std::string name = OwnDeleterName();
    // The program file's name, without directory and extension, in any case.
    for (const std::string& file : {name, Lower(name) + ".exe"}) {
        SCOPED_TRACE(file);
        std::string path = CopyOfSleep(dir, file);
        Running program(path, {path, "3600"});
        ASSERT_TRUE(WaitUntil([&] { return ExeOf(program.pid()) == path; }));
        EXPECT_NE(nullptr, GetModuleHandle(name.c_str()));
        EXPECT_NE(nullptr, GetModuleHandle(Lower(name).c_str()));
        program.Stop();
        EXPECT_EQ(nullptr, GetModuleHandle(name.c_str()));
    }
}

TEST(ModuleHandle, OnlyTheWholeNameMatches) {
    TempDir dir;
    std::string name = OwnDeleterName();
    std::string longer = CopyOfSleep(dir, name + "X");
    std::string twoDots = CopyOfSleep(dir, name + ".OLD.EXE");  // its extension is ".EXE"
    Running program(longer, {longer, "3600"});
    Running other(twoDots, {twoDots, "3600"});
    ASSERT_TRUE(WaitUntil([&] { return ExeOf(program.pid()) == longer && ExeOf(other.pid()) == twoDots; }));

    EXPECT_NE(nullptr, GetModuleHandle((name + "X").c_str()));
    EXPECT_NE(nullptr, GetModuleHandle((name + ".OLD").c_str()));
    EXPECT_EQ(nullptr, GetModuleHandle(name.c_str()));  // every running name is longer
    EXPECT_EQ(nullptr, GetModuleHandle((name + "XY").c_str()));
    EXPECT_EQ(nullptr, GetModuleHandle(""));
    EXPECT_EQ(nullptr, GetModuleHandle(nullptr));
}

TEST(ModuleHandle, ZombieDoesNotCount) {
    TempDir dir;
    std::string name = OwnDeleterName();
    std::string path = CopyOfSleep(dir, name);
    Running program(path, {path, "3600"});
    ASSERT_TRUE(WaitUntil([&] { return ExeOf(program.pid()) == path; }));
    ASSERT_NE(nullptr, GetModuleHandle(name.c_str()));

    program.Kill();  // ended, not yet reaped
    ASSERT_TRUE(WaitUntil([&] { return StateOf(program.pid()) == 'Z'; }));
    EXPECT_EQ(nullptr, GetModuleHandle(name.c_str()));
}

TEST(ModuleHandle, ScriptIsFoundByTheNameItWasStartedBy) {
    TempDir dir;
    std::string name = OwnDeleterName();
    std::string path = dir / (name + ".SH");
    WriteFile(path, "#!/bin/sh\nwhile :; do sleep 0.1; done\n");
    chmod(path.c_str(), 0755);
    Running script(path, {path});
    ASSERT_TRUE(WaitUntil([&] { return CommOf(script.pid()) == name + ".SH"; }));
    // Its program file and argv[0] are the shell's: only comm names it.
    ASSERT_EQ(std::string::npos, ExeOf(script.pid()).find(name));

    EXPECT_NE(nullptr, GetModuleHandle(name.c_str()));
    script.Stop();
    EXPECT_EQ(nullptr, GetModuleHandle(name.c_str()));
}

TEST(ModuleHandle, NameStartedByCountsAndCutShortCommDoesNot) {
    TempDir dir;
    std::string name = OwnDeleterName();
    {
        // Program file "sleep", argv[0] a path ending in the name.
        Running program("/bin/sleep", {"/nowhere/" + name + ".EXE", "3600"});
        ASSERT_TRUE(WaitUntil([&] { return CommOf(program.pid()) == "sleep"; }));
        EXPECT_NE(nullptr, GetModuleHandle(name.c_str()));
    }
    {
        // comm keeps 15 characters: "_ZURADnnnn_LONGNAME" shows as
        // "_ZURADnnnn_LONG", which is not a program of that name.
        std::string longName = name + "_LONGNAME";
        std::string path = CopyOfSleep(dir, longName);
        Running program(path, {path, "3600"});
        ASSERT_TRUE(WaitUntil([&] { return ExeOf(program.pid()) == path; }));
        ASSERT_EQ(longName.substr(0, 15), CommOf(program.pid()));
        EXPECT_NE(nullptr, GetModuleHandle(longName.c_str()));
        EXPECT_EQ(nullptr, GetModuleHandle(longName.substr(0, 15).c_str()));
    }
}

// Another user's program of that name, run with its real and effective
// user, or with just one of them its own: none counts for the loader, and
// each counts for a loader of that user.
TEST(ModuleHandle, ProcessOfAnotherUserDoesNotCount) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to run a program as a second user";
    TempDir dir;
    chmod(dir.path().c_str(), 0755);  // the other user runs the copy
    std::string name = OwnDeleterName();
    std::string path = CopyOfSleep(dir, name + ".EXE");
    const std::string other = std::to_string(kNobodyUid);
    const std::string group = "--regid=" + std::to_string(kNobodyGid);
    struct Case {
        const char* what;
        std::vector<std::string> ids;  // setpriv's user options
        bool countsForOther;           // a loader of the second user finds it
    } cases[] = {
        {"real and effective user the other's", {"--reuid=" + other}, true},
        {"only the real user the other's", {"--ruid=" + other, "--euid=0"}, false},
        {"only the effective user the other's", {"--ruid=0", "--euid=" + other}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> argv = {"/usr/bin/setpriv"};
        argv.insert(argv.end(), c.ids.begin(), c.ids.end());
        argv.insert(argv.end(), {group, "--clear-groups", path, "30"});
        Running program(argv[0], argv);
        ASSERT_TRUE(WaitUntil([&] { return ExeOf(program.pid()) == path; }));

        EXPECT_EQ(nullptr, GetModuleHandle(name.c_str()));
        int looked = RunInChild([&] {
            if (setgid(kNobodyGid) != 0 || setuid(kNobodyUid) != 0) return 3;
            return GetModuleHandle(name.c_str()) != nullptr ? 1 : 0;
        });
        EXPECT_EQ(c.countsForOther ? 1 : 0, looked);
    }
}

TEST(ModuleHandle, ProcessOfTheLoadersUserIsNotSeenByAnotherUser) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to look as a second user";
    TempDir dir;
    std::string name = OwnDeleterName();
    std::string path = CopyOfSleep(dir, name + ".EXE");
    Running program(path, {path, "3600"});
    ASSERT_TRUE(WaitUntil([&] { return ExeOf(program.pid()) == path; }));
    ASSERT_NE(nullptr, GetModuleHandle(name.c_str()));

    int looked = RunInChild([&] {
        if (setgid(kNobodyGid) != 0 || setuid(kNobodyUid) != 0) return 3;
        return GetModuleHandle(name.c_str()) != nullptr ? 1 : 0;
    });
    EXPECT_EQ(0, looked);
}

TEST(ModuleHandle, TheLoadersOwnProcessCounts) {
    std::string exe = ExeOf(getpid());
    std::string base = exe.substr(exe.find_last_of('/') + 1);
    EXPECT_NE(nullptr, GetModuleHandle(base.c_str()));
}

}  // namespace
