// The shipped loader on a machine that has nothing of ours: a package made
// from it, with a statically linked setup program, run in a root that
// holds only the package, an empty /tmp and the Windows directory (and
// /proc, the kernel's, by which the loader finds its own file). No shared
// library, no shell, no locale: it extracts, starts the setup, waits for
// the handshake and removes everything.
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "tests/support/test_support.h"

using namespace platform;

namespace {

using testing_support::ListDirectory;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// True when the ELF program at path asks for no program interpreter: the
// kernel runs it without a dynamic loader or any shared library.
bool IsStaticElf(const std::string& path) {
    std::string bytes = ReadFile(path);
    if (bytes.size() < sizeof(Elf64_Ehdr) || bytes.compare(0, 4, ELFMAG) != 0) return false;
    Elf64_Ehdr header;
    std::memcpy(&header, bytes.data(), sizeof header);
    for (int i = 0; i < header.e_phnum; ++i) {
        size_t at = header.e_phoff + static_cast<size_t>(i) * header.e_phentsize;
        if (at + sizeof(Elf64_Phdr) > bytes.size()) return false;
        Elf64_Phdr program;
        std::memcpy(&program, bytes.data() + at, sizeof program);
        if (program.p_type == PT_INTERP || program.p_type == PT_DYNAMIC) return false;
    }
    return true;
}

bool WriteText(const char* path, const std::string& text) {
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && ok;
}

// In the child: a root of its own at `root`, as root of the machine or of
// a new user namespace. Empty on success, else what failed.
std::string EnterRoot(const std::string& root) {
    uid_t uid = geteuid();
    gid_t gid = getegid();
    if (uid != 0) {
        if (unshare(CLONE_NEWUSER) != 0) return std::string("unshare(CLONE_NEWUSER): ") + std::strerror(errno);
        if (!WriteText("/proc/self/setgroups", "deny") ||
            !WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return std::string("mapping the user namespace: ") + std::strerror(errno);
    }
    if (unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("making the mounts private: ") + std::strerror(errno);
    if (mount("/proc", (root + "/proc").c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
        return std::string("mounting /proc: ") + std::strerror(errno);
    if (chroot(root.c_str()) != 0) return std::string("chroot: ") + std::strerror(errno);
    if (chdir("/") != 0) return std::string("chdir: ") + std::strerror(errno);
    return std::string();
}

TEST(BareRoot, PackageFromTheShippedStubRunsWithNothingButItself) {
    if (!IsStaticElf(LOADER_PROGRAM))
        GTEST_SKIP() << LOADER_PROGRAM << " is dynamically linked (the sanitizers' build): it "
                     << "cannot run in an empty root";
    ASSERT_TRUE(IsStaticElf(BARE_SETUP)) << BARE_SETUP;

    TempDir dir;
    const std::string root = dir / "root";
    for (const char* d : {"", "/tmp", "/windows", "/proc"})
        ASSERT_EQ(mkdir((root + d).c_str(), 0755), 0) << d;
    chmod((root + "/tmp").c_str(), 01777);
    WriteFile(dir / "DATA.TXT", "data for the setup\n");
    testing_support::RunResult made = testing_support::RunProgram(
        {testing_support::InstsetPath(), "create", "-o", root + "/PACKAGE.EXE", "--stub", LOADER_PROGRAM,
         "SETUP=" BARE_SETUP, "DATA.TXT=" + dir / "DATA.TXT"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    ASSERT_EQ(ListDirectory(root), (std::vector<std::string>{"PACKAGE.EXE", "proc", "tmp", "windows"}));

    int report[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    const std::string outPath = dir / "out";
    const std::string errPath = dir / "err";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(report[0]);
        int in = open("/dev/null", O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::string failed = EnterRoot(root);
        if (!failed.empty()) {
            (void)!write(report[1], failed.data(), failed.size());
            _exit(77);
        }
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        char drives[] = "LOADER_DRIVES=C=/;T=/tmp";
        char windir[] = "LOADER_WINDIR=/windows";
        char* envp[] = {drives, windir, nullptr};
        char program[] = "/PACKAGE.EXE";
        char* argv[] = {program, nullptr};
        execve(program, argv, envp);
        std::string why = std::string("execve: ") + std::strerror(errno);
        (void)!write(report[1], why.data(), why.size());
        _exit(127);
    }
    close(report[1]);
    char why[512];
    ssize_t n = read(report[0], why, sizeof why);
    close(report[0]);
    if (n > 0) {
        waitpid(pid, nullptr, 0);
        std::string text(why, static_cast<size_t>(n));
        if (text.compare(0, 7, "execve:") == 0) FAIL() << text;
        GTEST_SKIP() << "this machine cannot make a new root for the test: " << text;
    }

    // The loader looks 2 s after starting the setup and then every 30 s:
    // it ends some 32 s after the start, unless it hangs.
    int status = 0;
    bool ended = testing_support::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; },
                                            30 + testing_support::kHangLimitSeconds);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the loader did not end\n" << ReadFile(outPath) << ReadFile(errPath);
    }
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string out = ReadFile(outPath);
    EXPECT_NE(out.find("bare setup: running in /tmp/QBINST0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("bare setup: beside me DATA.TXT, 19 bytes\n"), std::string::npos) << out;
    EXPECT_NE(out.find("bare setup: done\n"), std::string::npos) << out;
    EXPECT_EQ(ReadFile(errPath), "");
    EXPECT_TRUE(ListDirectory(root + "/tmp").empty());
    EXPECT_EQ(ReadFile(root + "/windows/orvane.ini").find("Loader"), std::string::npos)
        << "the loader's section is removed";
}

}  // namespace
