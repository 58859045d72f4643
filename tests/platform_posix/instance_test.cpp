// The per-user instance lock between real processes: held by the first
// loader until it ends, however it ends, and never by the setup program it
// started. Every loader here is a child process, so that no lock outlives
// its test.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "platform/posix/processes/instance.h"
#include "tests/support/process_probe.h"
#include "tests/support/test_support.h"

using namespace platform;

using namespace testing_support;
using namespace process_probe;
using platform::posix::TakeInstanceLock;

namespace {

// A sandbox of drives whose Windows directory is C:\WINDOWS.
struct LockSandbox {
    DriveSandbox drives;
    EnvGuard windirSetting{"LOADER_WINDIR"};
    LockSandbox() { windirSetting.Set(drives.C("WINDOWS")); }
};

// 1 when a new loader gets the lock, 0 when it is refused.
int SecondLoaderRuns() {
    return RunInChild([] { return TakeInstanceLock() ? 1 : 0; });
}

// A loader that takes the lock and holds it until told to end (its end of
// `release` closes), or until it is killed.
struct HoldingLoader {
    pid_t pid = -1;
    int release = -1;
    bool took = false;
    HoldingLoader() {
        int ready[2], hold[2];
        if (pipe(ready) != 0 || pipe(hold) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(ready[0]);
            close(hold[1]);
            char answer = TakeInstanceLock() && TakeInstanceLock() ? 'y' : 'n';  // twice: still its own
            if (write(ready[1], &answer, 1) != 1) _exit(1);
            char byte;
            while (read(hold[0], &byte, 1) > 0) {
            }
            _exit(0);
        }
        close(ready[1]);
        close(hold[0]);
        release = hold[1];
        char answer = 0;
        took = read(ready[0], &answer, 1) == 1 && answer == 'y';
        close(ready[0]);
    }
    ~HoldingLoader() { End(); }
    void End() {
        if (release >= 0) close(release);
        release = -1;
        if (pid > 0) ExitCodeOf(pid);
        pid = -1;
    }
};

TEST(InstanceLock, SecondLoaderIsRefusedWhileTheFirstRuns) {
    LockSandbox box;
    {
        HoldingLoader first;
        ASSERT_TRUE(first.took);
        EXPECT_EQ(0, SecondLoaderRuns());
        EXPECT_EQ(0, SecondLoaderRuns());
        struct stat st;
        ASSERT_EQ(0, lstat(box.drives.C("WINDOWS/loader.lock").c_str(), &st));
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(0600u, st.st_mode & 0777);
        first.End();
        EXPECT_EQ(1, SecondLoaderRuns());
    }
    {
        // Killed, not ended: the kernel releases the lock all the same.
        HoldingLoader first;
        ASSERT_TRUE(first.took);
        EXPECT_EQ(0, SecondLoaderRuns());
        kill(first.pid, SIGKILL);
        first.End();
        EXPECT_EQ(1, SecondLoaderRuns());
    }
}

TEST(InstanceLock, LockIsFreeOnceTheLoaderEndsThoughItsProgramRuns) {
    LockSandbox box;
    std::string dir = box.drives.root().path();
    WriteScript(box.drives.C("SETUP.SH"), "echo $$ > '" + dir + "/pid'\n" +
                                          WaitForGo(dir));
    int loaderExit = RunInChild([] {
        if (!TakeInstanceLock()) return 1;
        return platform::WinExec("C:\\SETUP.SH", platform::SW_SHOW) >= 33 ? 0 : 2;
    });
    ASSERT_EQ(0, loaderExit);
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(dir + "/pid").find('\n') != std::string::npos; }));
    pid_t program = static_cast<pid_t>(std::atoi(ReadFile(dir + "/pid").c_str()));

    ASSERT_TRUE(IsRunning(program));
    EXPECT_EQ(1, SecondLoaderRuns());
    for (const std::string& target : DescriptorTargets(program))
        EXPECT_EQ(std::string::npos, target.find("loader.lock")) << target;
    WriteFile(dir + "/go", "");
    EXPECT_TRUE(WaitUntil([&] { return !IsRunning(program); }));
}

TEST(InstanceLock, LoaderRunsWhenThereIsNoLockFileToBeHad) {
    LockSandbox box;
    std::string elsewhere = box.drives.T("planted");
    mkdir(box.drives.C("WINDOWS").c_str(), 0700);
    ASSERT_EQ(0, symlink(elsewhere.c_str(), box.drives.C("WINDOWS/loader.lock").c_str()));
    // A link in place of the lock file is not followed.
    EXPECT_EQ(1, SecondLoaderRuns());
    EXPECT_FALSE(FileExists(elsewhere));

    // No Windows directory at all.
    EXPECT_EQ(1, RunInChild([] {
        unsetenv("LOADER_WINDIR");
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("HOME");
        return TakeInstanceLock() ? 1 : 0;
    }));
}

}  // namespace
