// WinExec on real processes: the program named by the whole command line
// starts without a shell, executable for its owner, in the loader's
// directory and environment; failures come back as the Windows reasons
// before WinExec returns; the program outlives the loader and never stays
// behind as its zombie, and inherits none of its descriptors.
// StartedProgramsRunning follows each started program's whole tree to its
// end, and no exit status of another child of the loader is taken.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>

#include "platform/platform.h"
#include "platform/posix/processes/instance.h"
#include "platform/posix/processes/run_signals.h"
#include "tests/support/process_probe.h"
#include "tests/support/test_support.h"

using namespace platform;

using namespace testing_support;
using namespace process_probe;

namespace {

// A sandbox of drives whose Windows directory is C:\WINDOWS. Every
// program a test started has ended, and its keeper is reaped, before the
// next test begins.
struct ExecSandbox {
    DriveSandbox drives;
    EnvGuard windirSetting{"LOADER_WINDIR"};
    ExecSandbox() {
        mkdir(drives.C("WINDOWS").c_str(), 0700);
        windirSetting.Set(drives.C("WINDOWS"));
    }
    ~ExecSandbox() {
        EXPECT_TRUE(WaitUntil([] { return !platform::StartedProgramsRunning(); }))
            << "a started program still runs at the end of the test";
    }
};

// Keeps the current directory and puts it back.
class CwdGuard {
public:
    CwdGuard() {
        char buffer[PATH_MAX];
        if (getcwd(buffer, sizeof buffer) != nullptr) saved_ = buffer;
    }
    ~CwdGuard() {
        if (!saved_.empty() && chdir(saved_.c_str()) != 0) std::abort();
    }

private:
    std::string saved_;
};

std::string RealPath(const std::string& path) {
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) != nullptr ? buffer : path;
}

// A script that waits for the file `go`, then writes `done`.
std::string WaitingScript(const std::string& dir) {
    return "echo $$ > '" + dir + "/pid'\n" + WaitForGo(dir) + "touch '" + dir + "/done'\n";
}

pid_t PidWrittenTo(const std::string& file) {
    if (!WaitUntil([&] { return ReadFile(file).find('\n') != std::string::npos; })) return -1;
    return static_cast<pid_t>(std::atoi(ReadFile(file).c_str()));
}

TEST(WinExec, StartsTheWholeLineAsOneProgramInTheLoadersDirectoryAndEnvironment) {
    ExecSandbox box;
    const DriveSandbox& drives = box.drives;
    std::string out = drives.root() / "out";
    mkdir(out.c_str(), 0700);
    mkdir(drives.C("My Temp").c_str(), 0700);
    mkdir(drives.C("My Temp/QBINST0").c_str(), 0700);
    std::string setup = drives.C("My Temp/QBINST0/SETUP.SH");
    WriteScript(setup,
                "printf '%s\\n' \"$0\" \"$#\" > '" + out + "/args'\n"
                "(cd \"$(dirname \"$0\")\" && pwd -P) > '" + out + "/here'\n"
                "pwd -P > '" + out + "/cwd'\n"
                "env | grep -c '^LOADER_WINDIR=' > '" + out + "/windirCount'\n"
                "printf '%s' \"$LOADER_WINDIR\" > '" + out + "/windir'\n"
                "printf '%s' \"$LOADER_TEST_PASSED\" > '" + out + "/passed'\n"
                // Builtins only: the shell blocks signals around each fork.
                "while read -r key value; do\n"
                "  [ \"$key\" = SigBlk: ] && echo \"$value\"\n"
                "done < /proc/$$/status > '" + out + "/sigblk'\n"
                "echo $$ > '" + out + "/pid'\n"
                "touch '" + out + "/done'\n");
    // The first word of the line as a program of its own must not start.
    WriteScript(drives.C("My"), "touch '" + out + "/wrong'\n");
    chmod(drives.C("My").c_str(), 0755);

    EnvGuard passed("LOADER_TEST_PASSED");
    passed.Set("through");
    std::string cwd = drives.root() / "cwd";
    mkdir(cwd.c_str(), 0700);
    CwdGuard keepCwd;
    ASSERT_EQ(0, chdir(cwd.c_str()));
    // A mask of the loader's does not reach the program.
    sigset_t usr1, saved;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigprocmask(SIG_BLOCK, &usr1, &saved);
    platform::UINT answer = platform::WinExec("c:\\my temp\\QBINST0\\setup.sh", platform::SW_SHOW);
    sigprocmask(SIG_SETMASK, &saved, nullptr);

    ASSERT_GE(answer, 33u);
    ASSERT_TRUE(WaitUntil([&] { return FileExists(out + "/done"); }));
    // Nobody but the user and root can change a directory on the way: the
    // script is started by its host path, and gets no argument.
    EXPECT_EQ(drives.C("My Temp/QBINST0/SETUP.SH") + "\n0\n", ReadFile(out + "/args"));
    EXPECT_EQ(RealPath(drives.C("My Temp/QBINST0")) + "\n", ReadFile(out + "/here"));
    EXPECT_EQ(RealPath(cwd) + "\n", ReadFile(out + "/cwd"));
    EXPECT_EQ(drives.C("WINDOWS"), ReadFile(out + "/windir"));
    EXPECT_EQ("1\n", ReadFile(out + "/windirCount"));  // replaced, not added twice
    EXPECT_EQ("through", ReadFile(out + "/passed"));
    EXPECT_EQ("0000000000000000\n", ReadFile(out + "/sigblk"));
    pid_t pid = static_cast<pid_t>(std::atoi(ReadFile(out + "/pid").c_str()));
    if (pid >= 33) {
        EXPECT_EQ(static_cast<platform::UINT>(pid), answer);
    }
    EXPECT_FALSE(FileExists(out + "/wrong"));
    struct stat st;
    ASSERT_EQ(0, stat(setup.c_str(), &st));
    EXPECT_EQ(0744u, st.st_mode & 07777);  // the owner's x added, nothing else
}

// A script that hands "$(dirname "$0")" to a program that closes every
// descriptor it inherited (as sudo and daemons do) and lists it: the
// listing shows the extracted files where the directories on the way are
// safe. Where a directory on the way may be changed by others, the script
// is started through the kept descriptor (its $0 is /dev/fd/N/SETUP.SH),
// which such a program cannot follow.
TEST(WinExec, ADescriptorClosingProgramReachesTheScriptsDirectoryWhereTheWayIsSafe) {
    for (bool safe : {true, false}) {
        SCOPED_TRACE(safe ? "a safe way" : "a directory on the way writable by the group");
        ExecSandbox box;
        const DriveSandbox& drives = box.drives;
        std::string out = drives.root() / "out";
        mkdir(out.c_str(), 0700);
        mkdir(drives.C("TEMP").c_str(), 0700);
        mkdir(drives.C("TEMP/QBINST0").c_str(), 0700);
        std::string closer = out + "/closer.sh";
        WriteFile(closer,
                  "for fd in $(ls /proc/$$/fd); do [ \"$fd\" -gt 2 ] && eval \"exec $fd>&-\"; done\n"
                  "ls \"$1\" > '" + out + "/list.tmp' 2>&1; mv '" + out + "/list.tmp' '" + out + "/list'\n");
        WriteScript(drives.C("TEMP/QBINST0/SETUP.SH"),
                    "printf '%s' \"$0\" > '" + out + "/zero'\n"
                    "exec /bin/bash '" + closer + "' \"$(dirname \"$0\")\"\n");
        WriteFile(drives.C("TEMP/QBINST0/README.TXT"), "read me");
        if (!safe) chmod(drives.C("TEMP").c_str(), 0770);

        ASSERT_GE(platform::WinExec("C:\\TEMP\\QBINST0\\SETUP.SH", platform::SW_SHOW), 33u);
        ASSERT_TRUE(WaitUntil([&] { return FileExists(out + "/list"); }));
        if (safe) {
            EXPECT_EQ(drives.C("TEMP/QBINST0/SETUP.SH"), ReadFile(out + "/zero"));
            EXPECT_EQ("README.TXT\nSETUP.SH\n", ReadFile(out + "/list"));
        } else {
            EXPECT_TRUE(std::regex_match(ReadFile(out + "/zero"), std::regex("/dev/fd/[0-9]+/SETUP\\.SH")))
                << ReadFile(out + "/zero");
            EXPECT_EQ(std::string::npos, ReadFile(out + "/list").find("README.TXT"));
        }
    }
}

// The exit code of the program started last, once it has ended: as it
// exited, or 128 and the signal's number; unknown while it runs, though
// what it started may run on.
TEST(WinExec, SetupProgramExitStatusIsTheProgramsOwnOnceItHasEnded) {
    struct Case {
        const char* what;
        const char* ending;
        int status;
    } cases[] = {
        {"exits 0", "exit 0", 0},
        {"exits 7", "exit 7", 7},
        {"exits 255", "exit 255", 255},
        {"killed by SIGTERM", "kill -TERM $$", 128 + SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExecSandbox box;
        std::string dir = box.drives.root().path();
        // A child that outlives the program, until `go2`.
        WriteScript(box.drives.C("SETUP.SH"), "(" + WaitForGo(dir, "go2") + ") &\n" + WaitForGo(dir) + c.ending + "\n");
        int status = -1;
        ASSERT_GE(platform::WinExec("C:\\SETUP.SH", platform::SW_SHOW), 33u);
        EXPECT_FALSE(platform::SetupProgramExitStatus(&status));  // it runs
        WriteFile(dir + "/go", "");
        ASSERT_TRUE(WaitUntil([&] { return platform::SetupProgramExitStatus(&status); }));
        EXPECT_EQ(c.status, status);
        EXPECT_TRUE(platform::StartedProgramsRunning());  // its child runs on
        EXPECT_TRUE(platform::StartedProgramsFollowed());
        WriteFile(dir + "/go2", "");
        ASSERT_TRUE(WaitUntil([] { return !platform::StartedProgramsRunning(); }));
        EXPECT_TRUE(platform::SetupProgramExitStatus(&status));  // still known
        EXPECT_EQ(c.status, status);
    }
}

// A file extracted as the loader does it, through the platform.
void Extract(const char* dosPath, const std::string& bytes) {
    platform::FileHandle h = platform::FileCreateNew(dosPath);
    ASSERT_GE(h, 0) << dosPath;
    ASSERT_EQ(static_cast<int32_t>(bytes.size()), platform::FileWrite(h, bytes.data(), static_cast<uint32_t>(bytes.size())));
    ASSERT_EQ(0, platform::FileClose(h));
}

ino_t InodeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The program is started through the work directory the layer made, as
// it made it: after the extraction someone exchanges the work directory,
// or its parent, for a directory of theirs with another SETUP.SH at the
// same path. The extracted script runs, and nothing of theirs.
TEST(WinExec, StartsTheExtractedScriptThoughItsDirectoryWasExchangedAfterwards) {
    for (bool parent : {false, true}) {
        SCOPED_TRACE(parent ? "the parent exchanged" : "the work directory exchanged");
        ExecSandbox box;
        const DriveSandbox& drives = box.drives;
        std::string out = drives.root() / "ran";
        mkdir(drives.C("SHARED").c_str(), 0755);
        ASSERT_EQ(0, platform::MakeDirectory("C:\\SHARED\\QBINST0"));
        Extract("C:\\SHARED\\QBINST0\\SETUP.SH",
                "#!/bin/sh\n(cd \"$(dirname \"$0\")\" && echo \"extracted in $(pwd -P)\") > '" + out + ".tmp'\n"
                "mv '" + out + ".tmp' '" + out + "'\n");
        Extract("C:\\SHARED\\QBINST0\\DATA.BIN", "the set's data");

        std::string moved = parent ? drives.C("SHARED.OLD/QBINST0") : drives.C("SHARED/MOVED");
        if (parent) {
            ASSERT_EQ(0, rename(drives.C("SHARED").c_str(), drives.C("SHARED.OLD").c_str()));
            mkdir(drives.C("SHARED").c_str(), 0755);
        } else {
            ASSERT_EQ(0, rename(drives.C("SHARED/QBINST0").c_str(), moved.c_str()));
        }
        mkdir(drives.C("SHARED/QBINST0").c_str(), 0755);
        std::string theirs = drives.C("SHARED/QBINST0/SETUP.SH");
        WriteFile(theirs, "#!/bin/sh\necho theirs > '" + out + "'\n");
        chmod(theirs.c_str(), 0755);

        ASSERT_GE(platform::WinExec("C:\\SHARED\\QBINST0\\SETUP.SH", platform::SW_SHOW), 33u);
        ASSERT_TRUE(WaitUntil([&] { return FileExists(out); }));
        EXPECT_EQ("extracted in " + RealPath(moved) + "\n", ReadFile(out));
        struct stat st;
        ASSERT_EQ(0, stat((moved + "/SETUP.SH").c_str(), &st));
        EXPECT_EQ(0744u, st.st_mode & 07777);  // made executable through the kept directory
        ASSERT_EQ(0, stat(theirs.c_str(), &st));
        EXPECT_EQ(0755u, st.st_mode & 07777);
    }
}

// A program that is no script: a copy of cat, reading a pipe the test
// holds as the loader's standard input. It is started as its host path
// and inherits no descriptor of the work directory; after an exchange of
// the work directory it is still the extracted file, started as the path
// where that directory is now.
TEST(WinExec, StartsTheExtractedProgramAsItsHostPath) {
    for (bool exchanged : {false, true}) {
        SCOPED_TRACE(exchanged ? "the work directory exchanged" : "in place");
        ExecSandbox box;
        const DriveSandbox& drives = box.drives;
        ASSERT_EQ(0, platform::MakeDirectory("C:\\QBINST0"));
        Extract("C:\\QBINST0\\SETUP.EXE", ReadFile("/bin/cat"));
        std::string extracted = drives.C("QBINST0/SETUP.EXE");
        if (exchanged) {
            ASSERT_EQ(0, rename(drives.C("QBINST0").c_str(), drives.C("MOVED").c_str()));
            extracted = drives.C("MOVED/SETUP.EXE");
            mkdir(drives.C("QBINST0").c_str(), 0755);
            WriteFile(drives.C("QBINST0/SETUP.EXE"), ReadFile("/bin/true"));
            chmod(drives.C("QBINST0/SETUP.EXE").c_str(), 0755);
        }

        int input[2];
        ASSERT_EQ(0, pipe2(input, O_CLOEXEC));
        int savedInput = dup(STDIN_FILENO);
        ASSERT_GE(dup2(input[0], STDIN_FILENO), 0);
        platform::UINT answer = platform::WinExec("C:\\QBINST0\\SETUP.EXE", platform::SW_SHOW);
        dup2(savedInput, STDIN_FILENO);
        close(savedInput);
        close(input[0]);
        ASSERT_GE(answer, 33u);

        std::vector<pid_t> keepers = ChildrenOf(getpid());
        ASSERT_EQ(1u, keepers.size());
        std::vector<pid_t> programs;
        ASSERT_TRUE(WaitUntil([&] {
            programs = ChildrenOf(keepers[0]);
            return programs.size() == 1 && InodeOf("/proc/" + std::to_string(programs[0]) + "/exe") ==
                                               InodeOf(extracted);
        }));
        std::string cmdline = ReadFile("/proc/" + std::to_string(programs[0]) + "/cmdline");
        EXPECT_EQ((exchanged ? RealPath(drives.C("MOVED")) + "/SETUP.EXE" : extracted) + std::string(1, '\0'),
                  cmdline);
        std::string workDir = RealPath(drives.C(exchanged ? "MOVED" : "QBINST0"));
        for (const std::string& target : DescriptorTargets(programs[0])) EXPECT_NE(workDir, target);
        close(input[1]);  // cat reads its end and ends
    }
}

TEST(WinExec, ProgramFindsTheWindowsDirectoryEvenWhenTheLoaderHasNoSetting) {
    ExecSandbox box;
    box.windirSetting.Unset();
    EnvGuard config("XDG_CONFIG_HOME");
    config.Set(box.drives.C("config"));
    std::string out = box.drives.root() / "windir";
    WriteScript(box.drives.C("SETUP.SH"), "printf '%s' \"$LOADER_WINDIR\" > '" + out + ".tmp'\n"
                                          "mv '" + out + ".tmp' '" + out + "'\n");
    ASSERT_GE(platform::WinExec("C:\\SETUP.SH", platform::SW_SHOW), 33u);
    ASSERT_TRUE(WaitUntil([&] { return FileExists(out); }));
    EXPECT_EQ(box.drives.C("config/loader"), ReadFile(out));
}

TEST(WinExec, FailuresAnswerTheWindowsReasonBeforeItReturns) {
    ExecSandbox box;
    const DriveSandbox& drives = box.drives;
    int busyFd = -1;
    struct Case {
        const char* what;
        std::function<void()> plant;
        const char* commandLine;
        platform::UINT reason;
        int errorNumber;
    } cases[] = {
        {"missing file", [] {}, "C:\\QBINST0\\SETUP.EXE", platform::kExecFileNotFound, ENOENT},
        {"a file as a directory", [&] { WriteFile(drives.C("FILE"), "x"); }, "C:\\FILE\\SETUP.EXE",
         platform::kExecFileNotFound, ENOTDIR},
        {"unmapped drive", [] {}, "Q:\\SETUP.EXE", platform::kExecFileNotFound, ENOENT},
        {"empty line", [] {}, "", platform::kExecFileNotFound, ENOENT},
        {"directory", [&] { mkdir(drives.C("SETUP.EXE").c_str(), 0700); }, "C:\\SETUP.EXE",
         platform::kExecAccessDenied, EISDIR},
        {"FIFO (and no hanging on it)", [&] { mkfifo(drives.C("FIFO.EXE").c_str(), 0600); },
         "C:\\FIFO.EXE", platform::kExecAccessDenied, EACCES},
        {"data file", [&] { WriteFile(drives.C("DATA.EXE"), std::string("\x01\x02 no program", 13)); },
         "C:\\DATA.EXE", platform::kExecBadFormat, ENOEXEC},
        {"program still open for writing",
         [&] {
             WriteFile(drives.C("BUSY.EXE"), ReadFile("/bin/true"));
             busyFd = open(drives.C("BUSY.EXE").c_str(), O_WRONLY | O_CLOEXEC);
         },
         "C:\\BUSY.EXE", platform::kExecAccessDenied, ETXTBSY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.plant();
        errno = 0;
        EXPECT_EQ(c.reason, platform::WinExec(c.commandLine, platform::SW_SHOW));
        EXPECT_EQ(c.errorNumber, errno);
    }
    if (busyFd >= 0) close(busyFd);
    EXPECT_TRUE(ChildrenOf(getpid()).empty());  // a failed start leaves no child
    EXPECT_FALSE(platform::StartedProgramsRunning());
}

TEST(WinExec, LinkInPlaceOfTheProgramIsRefusedNotFollowed) {
    ExecSandbox box;
    const DriveSandbox& drives = box.drives;
    std::string target = drives.T("elsewhere.sh");
    WriteScript(target, "touch '" + drives.T("ran") + "'\n");
    mkdir(drives.C("QBINST0").c_str(), 0700);
    ASSERT_EQ(0, symlink(target.c_str(), drives.C("QBINST0/SETUP.SH").c_str()));

    errno = 0;
    EXPECT_EQ(platform::kExecAccessDenied, platform::WinExec("C:\\QBINST0\\SETUP.SH", platform::SW_SHOW));
    EXPECT_EQ(ELOOP, errno);
    struct stat st;
    ASSERT_EQ(0, stat(target.c_str(), &st));
    EXPECT_EQ(0644u, st.st_mode & 07777);  // the link's target was not touched
    EXPECT_TRUE(ChildrenOf(getpid()).empty());
    EXPECT_FALSE(FileExists(drives.T("ran")));
}

TEST(WinExec, ReturnsWhileTheProgramRunsAndLeavesNoZombie) {
    ExecSandbox box;
    std::string dir = box.drives.root().path();
    WriteScript(box.drives.C("SETUP.SH"), WaitingScript(dir));

    ASSERT_GE(platform::WinExec("C:\\SETUP.SH", platform::SW_SHOW), 33u);
    // Returned although the program has not ended: it does not hold the
    // status pipe.
    pid_t program = PidWrittenTo(dir + "/pid");
    ASSERT_GT(program, 0);
    EXPECT_TRUE(IsRunning(program));
    EXPECT_TRUE(platform::StartedProgramsRunning());
    // Its parent is the keeper, the loader's one child, which holds none of
    // the loader's descriptors: only the pipe of its own on which it
    // reports the program's end.
    pid_t keeper = ParentOf(program);
    EXPECT_NE(getpid(), keeper);
    EXPECT_EQ(std::vector<pid_t>{keeper}, ChildrenOf(getpid()));
    std::vector<std::string> held = DescriptorTargets(keeper);
    ASSERT_EQ(1u, held.size());
    EXPECT_EQ(0u, held[0].find("pipe:")) << held[0];

    WriteFile(dir + "/go", "");
    ASSERT_TRUE(WaitUntil([&] { return !platform::StartedProgramsRunning(); }));
    EXPECT_FALSE(IsRunning(program));
    EXPECT_TRUE(ChildrenOf(getpid()).empty());  // no zombie of the loader's
}

// The setup program ends at once and leaves a child behind, which leaves
// a daemon of its own (a double fork into a new session): the tree runs
// until the last of them has ended, whoever else signals the keeper.
TEST(WinExec, StartedProgramsRunUntilTheLastProcessOfTheirTreeHasEnded) {
    ExecSandbox box;
    std::string dir = box.drives.root().path();
    WriteScript(box.drives.C("SETUP.SH"), "echo $$ > '" + dir + "/pid'\n"
                                          "sh '" + dir + "/child.sh' &\n");
    WriteFile(dir + "/child.sh", "echo $$ > '" + dir + "/child'\n"
                                 "setsid sh '" + dir + "/daemon.sh' &\n" +
                                 WaitForGo(dir, "go1"));
    WriteFile(dir + "/daemon.sh", "echo $$ > '" + dir + "/daemon'\n" + WaitForGo(dir, "go2"));
    EXPECT_FALSE(platform::StartedProgramsRunning());  // nothing started yet
    ASSERT_GE(platform::WinExec("C:\\SETUP.SH", platform::SW_SHOW), 33u);
    pid_t program = PidWrittenTo(dir + "/pid");
    pid_t child = PidWrittenTo(dir + "/child");
    pid_t daemon = PidWrittenTo(dir + "/daemon");
    ASSERT_GT(program, 0);
    ASSERT_GT(child, 0);
    ASSERT_GT(daemon, 0);
    ASSERT_TRUE(WaitUntil([&] { return StateOf(program) == 0; }));  // ended and reaped
    pid_t keeper = ChildrenOf(getpid()).empty() ? -1 : ChildrenOf(getpid())[0];
    // The ending signals of a terminal do not reach the keeper.
    for (int number : {SIGINT, SIGTERM, SIGHUP}) kill(keeper, number);
    EXPECT_TRUE(platform::StartedProgramsRunning());

    WriteFile(dir + "/go1", "");
    ASSERT_TRUE(WaitUntil([&] { return StateOf(child) == 0; }));
    EXPECT_TRUE(IsRunning(daemon));
    EXPECT_TRUE(platform::StartedProgramsRunning());
    EXPECT_TRUE(IsRunning(keeper));

    WriteFile(dir + "/go2", "");
    EXPECT_TRUE(WaitUntil([] { return !platform::StartedProgramsRunning(); }));
    EXPECT_FALSE(IsRunning(daemon));
    EXPECT_TRUE(ChildrenOf(getpid()).empty());
}

// Another child of the loader's process, ended before and after the
// started program: its exit status is still there for whoever waits for
// it, also once the message loop has been woken by the ends.
TEST(WinExec, ExitStatusOfAnotherChildIsNeverTaken) {
    ExecSandbox box;
    std::string dir = box.drives.root().path();
    WriteScript(box.drives.C("SETUP.SH"), WaitingScript(dir));
    pid_t before = ForkRunning([] { return 7; });
    ASSERT_GT(before, 0);
    ASSERT_TRUE(WaitUntil([&] { return StateOf(before) == 'Z'; }));

    ASSERT_GE(platform::WinExec("C:\\SETUP.SH", platform::SW_SHOW), 33u);
    int go[2];
    ASSERT_EQ(0, pipe(go));
    pid_t after = ForkRunning([&] {
        char byte;
        return read(go[0], &byte, 1) == 1 ? 9 : 1;
    });
    ASSERT_GT(after, 0);
    ASSERT_GT(PidWrittenTo(dir + "/pid"), 0);
    WriteFile(dir + "/go", "");
    ASSERT_EQ(1, write(go[1], "x", 1));
    ASSERT_TRUE(WaitUntil([&] { return StateOf(after) == 'Z'; }));
    ASSERT_TRUE(WaitUntil([] { return !platform::StartedProgramsRunning(); }));

    // The message loop, woken by SIGCHLD, reaps only keepers.
    platform::WNDCLASS wc = {};
    wc.lpfnWndProc = platform::DefWindowProc;
    wc.lpszClassName = "Waiting";
    ASSERT_NE(0, platform::RegisterClass(&wc));
    platform::HWND window =
        platform::CreateWindow("Waiting", nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(0u, platform::SetTimer(window, 1, 50));
    platform::MSG msg;
    ASSERT_TRUE(platform::GetMessage(&msg, nullptr, 0, 0));
    EXPECT_EQ(platform::WM_TIMER, msg.message);
    platform::DestroyWindow(window);

    EXPECT_EQ(7, ExitCodeOf(before));
    EXPECT_EQ(9, ExitCodeOf(after));
    close(go[0]);
    close(go[1]);
}

// The loader inherited SIGCHLD ignored: it handles it itself, and the
// program gets it ignored, as it was given to the loader. (The program is
// cat, through the "#!" line, which leaves its dispositions as they came.)
TEST(WinExec, InheritedIgnoredChildSignalReachesTheProgram) {
    ExecSandbox box;
    std::string out = box.drives.root() / "status";
    WriteFile(box.drives.C("SETUP.SH"), "#!/bin/cat /proc/self/status\n");
    chmod(box.drives.C("SETUP.SH").c_str(), 0644);
    int loaderExit = RunInChild([&] {
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) return 3;
        signal(SIGCHLD, SIG_IGN);
        if (platform::WinExec("C:\\SETUP.SH", platform::SW_SHOW) < 33) return 1;
        struct sigaction now = {};
        sigaction(SIGCHLD, nullptr, &now);
        return now.sa_handler == SIG_IGN ? 2 : 0;
    });
    EXPECT_EQ(0, loaderExit);
    // The status, then the script itself.
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(out).find("#!/bin/cat") != std::string::npos; }));
    std::string status = ReadFile(out);
    size_t at = status.find("\nSigIgn:");
    ASSERT_NE(std::string::npos, at) << status;
    unsigned long long ignored = std::strtoull(status.c_str() + at + 8, nullptr, 16);
    EXPECT_NE(0u, ignored & (1ull << (SIGCHLD - 1))) << status.substr(at, 30);
}

TEST(WinExec, ProgramKeepsRunningAfterTheLoaderEnds) {
    ExecSandbox box;
    std::string dir = box.drives.root().path();
    WriteScript(box.drives.C("SETUP.SH"), WaitingScript(dir));

    int loaderExit = RunInChild([] {
        return platform::WinExec("C:\\SETUP.SH", platform::SW_SHOW) >= 33 ? 0 : 1;
    });
    ASSERT_EQ(0, loaderExit);
    pid_t program = PidWrittenTo(dir + "/pid");
    ASSERT_GT(program, 0);
    EXPECT_TRUE(IsRunning(program));
    WriteFile(dir + "/go", "");
    EXPECT_TRUE(WaitUntil([&] { return FileExists(dir + "/done"); }));  // it went on to its end
    EXPECT_TRUE(WaitUntil([&] { return !IsRunning(program); }));
}

TEST(WinExec, ProgramInheritsNoDescriptorOfTheLoader) {
    ExecSandbox box;
    const DriveSandbox& drives = box.drives;
    std::string dir = drives.root().path();
    WriteScript(drives.C("SETUP.SH"), WaitingScript(dir));
    WriteFile(drives.C("INSTALL.EXE"), "the install set");

    // The loader, in a child of its own: its lock, signal pipe and an open
    // file are what the program must not get.
    int loaderExit = RunInChild([&] {
        platform::posix::InstallEndSignals();
        if (!platform::posix::TakeInstanceLock()) return 1;
        platform::FileHandle installSet = platform::FileOpenRead("C:\\INSTALL.EXE");
        if (installSet < 0) return 2;
        char pipeTarget[64];
        std::string link = "/proc/self/fd/" + std::to_string(platform::posix::EndSignalFd());
        ssize_t n = readlink(link.c_str(), pipeTarget, sizeof pipeTarget - 1);
        if (n <= 0) return 3;
        WriteFile(dir + "/pipe", std::string(pipeTarget, static_cast<size_t>(n)));
        return platform::WinExec("C:\\SETUP.SH", platform::SW_SHOW) >= 33 ? 0 : 4;
    });
    ASSERT_EQ(0, loaderExit);
    pid_t program = PidWrittenTo(dir + "/pid");
    ASSERT_GT(program, 0);
    std::vector<std::string> targets = DescriptorTargets(program);
    WriteFile(dir + "/go", "");
    EXPECT_TRUE(WaitUntil([&] { return !IsRunning(program); }));

    ASSERT_FALSE(targets.empty());
    std::string forbidden[] = {drives.C("WINDOWS/loader.lock"), drives.C("INSTALL.EXE"),
                               ReadFile(dir + "/pipe")};
    for (const std::string& target : targets) {
        for (const std::string& f : forbidden) EXPECT_NE(f, target);
    }
}

}  // namespace
