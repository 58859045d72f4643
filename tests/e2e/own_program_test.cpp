// The loader reads its install set from the file it was started from. A
// program file named without a dot ("installer") in a directory shared
// with other users has neighbours another user may plant ("installer.exe",
// "INSTALLER.EXE"); none of them may be taken for the program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/test_support.h"

using namespace platform;

namespace {

using testing_support::FileExists;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::WriteFile;

const char kAttacker[] = "64123";  // a uid no account has

// A package whose setup program notes its pid in `marker` and then waits
// to be ended, holding none of the test's pipes.
void MakePackage(const TempDir& root, const std::string& out, const std::string& marker) {
    std::string script = root / (marker + ".sh");
    WriteFile(script, "#!/bin/sh\necho $$ > '" + (root / marker) + ".tmp'\nmv '" + (root / marker) + ".tmp' '" +
                          (root / marker) + "'\nexec sleep 600 </dev/null >/dev/null 2>&1\n");
    RunResult made = RunProgram({testing_support::InstsetPath(), "create", "-o", out, "--stub", LOADER_PROGRAM,
                                 "SETUP.SH=" + script});
    ASSERT_EQ(made.exitCode, 0) << made.err;
}

TEST(OwnProgram, NeighboursOfADotlessProgramFileAreNeverRead) {
    if (geteuid() != 0) GTEST_SKIP() << "planting as another user needs root";
    TempDir root;
    chmod(root.path().c_str(), 0755);
    std::string shared = root / "shared";  // as /tmp: everyone writes, sticky
    mkdir(shared.c_str(), 0755);
    chmod(shared.c_str(), 01777);
    for (const char* d : {"t", "windows"}) mkdir((root / d).c_str(), 0700);

    MakePackage(root, root / "mine", "mine-ran");
    MakePackage(root, root / "theirs.EXE", "theirs-ran");
    // The other user plants both spellings a loader might look for.
    for (const char* name : {"installer.EXE", "installer.exe"}) {
        RunResult planted = RunProgram({"/usr/bin/setpriv", std::string("--reuid=") + kAttacker,
                                        std::string("--regid=") + kAttacker, "--clear-groups", "/bin/cp",
                                        root / "theirs.EXE", shared + "/" + name});
        ASSERT_EQ(planted.exitCode, 0) << planted.err;
    }
    ASSERT_EQ(RunProgram({"/bin/cp", root / "mine", shared + "/installer"}).exitCode, 0);

    pid_t pid = fork();
    if (pid == 0) {
        setenv("LOADER_DRIVES", ("C=/;T=" + (root / "t")).c_str(), 1);
        setenv("LOADER_WINDIR", (root / "windows").c_str(), 1);
        unsetenv("TEMP");
        std::string program = shared + "/installer";
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // One of the two setup programs starts; the deadline only catches a hang.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!FileExists(root / "mine-ran") && !FileExists(root / "theirs-ran") &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(pid, SIGTERM);  // ends the wait; the loader removes its files
    int status = 0;
    waitpid(pid, &status, 0);
    for (const char* marker : {"mine-ran", "theirs-ran"}) {
        std::string setupPid = testing_support::ReadFile(root / marker);
        if (!setupPid.empty()) kill(std::stoi(setupPid), SIGKILL);
    }
    EXPECT_TRUE(FileExists(root / "mine-ran"));
    EXPECT_FALSE(FileExists(root / "theirs-ran")) << "another user's package ran";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == testing_support::package_exit::Signalled(SIGTERM));
}

// A program file where no DOS path leads: the report names it as the host
// does and says why, and nothing is extracted.
TEST(OwnProgram, ProgramFileWithoutADosPathIsNamedWithTheReason) {
    TempDir root;
    for (const char* d : {"t", "windows"}) mkdir((root / d).c_str(), 0700);
    std::string deep = root.path();
    for (char c : {'a', 'b', 'c'}) {
        deep += "/" + std::string(100, c);
        mkdir(deep.c_str(), 0700);
    }
    mkdir((root / "back\\slash").c_str(), 0700);
    mkdir((root / "plain").c_str(), 0700);
    const struct {
        const char* what;
        std::string dir;
        std::string drives;
        std::string reason;
    } cases[] = {
        {"a folder name with a backslash", root / "back\\slash", "C=/;T=" + (root / "t"),
         "A folder name on its path holds a backslash,\nwhich a DOS path cannot hold."},
        {"deeper than a DOS path", deep, "C=/;T=" + (root / "t"),
         "Its path is longer than the 260 characters of a DOS path."},
        {"no drive holds it", root / "plain", "T=" + (root / "t"), "No drive letter leads to the folder it is in."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string program = c.dir + "/PKG.EXE";
        MakePackage(root, program, "ran");
        RunResult run = RunProgram({"/usr/bin/env", "-u", "TEMP", "LOADER_DRIVES=" + c.drives,
                                    "LOADER_WINDIR=" + (root / "windows"), program});
        EXPECT_EQ(run.exitCode, testing_support::package_exit::kDamaged) << run.err;
        std::string expected = "This installation program cannot run from where it is.\n" + c.reason + "\n";
        // The report is cut at 255 characters: the reason always shows, the
        // path as far as it fits.
        // The host path as the user would type it: a backslash doubled.
        std::string shownProgram;
        for (char ch : program) shownProgram += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
        std::string text = expected + shownProgram;
        EXPECT_NE(run.err.find(text.substr(0, 255)), std::string::npos) << run.err;
        EXPECT_FALSE(FileExists(root / "ran")) << "the setup program ran";
        EXPECT_TRUE(testing_support::ListDirectory(root / "t").empty());
    }
}

}  // namespace
