// WinExec: starting the setup program without a shell.
//
// The whole command line is one DOS path; no word of it is interpreted, so
// "C:\My Temp\SETUP.SH" starts exactly that file and never "C:\My". The
// program runs with argv = { host path }, in the loader's current
// directory, with the loader's environment plus LOADER_WINDIR (where
// "orvane.ini" lives).
//
// The program is started by a double fork: the intermediate child forks
// the program and ends at once, and is waited for here, so the program is
// reparented to the system's reaper and never becomes a zombie of the
// loader, and keeps running when the loader ends first. A SIGCHLD reaper
// would have to wait for any child and so would take the exit status of
// children that other parts of the process wait for themselves.
//
// Whether the start failed is known before WinExec returns: the child's
// end of a close-on-exec pipe closes when execve succeeds, and carries
// errno when it fails.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/dos_paths.h"
#include "platform/posix/errno_kept.h"
#include "platform/posix/run_signals.h"
#include "platform/posix/windows_directory.h"

extern char** environ;

namespace platform {
namespace {

// What the children report through the status pipe. Each record is one
// write of fewer than PIPE_BUF bytes, so records never interleave.
struct StartReport {
    int kind;
    int value;
};
const int kReportPid = 1;    // the started program's pid (from the intermediate child)
const int kReportExecError = 2;  // errno of a failed execve
const int kReportForkError = 3;  // errno of a failed fork of the program

// The lowest answer that still means success.
const UINT kFirstSuccess = 33;

// The Windows reason for an errno of the start.
UINT ReasonFor(int errorNumber) {
    switch (errorNumber) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
        return kExecFileNotFound;
    case ENOMEM:
    case E2BIG:
    case EAGAIN:
    case EMFILE:
    case ENFILE:
        return kExecNoMemory;
    case ENOEXEC:
    case ELIBBAD:
    case EINVAL:
        return kExecBadFormat;
    default:  // EACCES, EPERM, ETXTBSY, EISDIR and whatever else refuses
        return kExecAccessDenied;
    }
}

UINT Fail(UINT reason, int errorNumber) {
    errno = errorNumber;
    return reason;
}

// Extracted files are created without execute permission: give it to the
// owner. The file is opened without following a link and must be a regular
// file; O_NONBLOCK keeps a planted FIFO from blocking the open. Returns 0,
// or the reason with errno set. execve then takes the file by its path (a
// script's interpreter must be able to open it by name); the work directory
// is private to the user, so nobody else can exchange it in between.
UINT MakeExecutable(const std::string& hostPath) {
    int fd = open(hostPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        int e = errno;
        struct stat st;
        if (e == ELOOP && lstat(hostPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return Fail(kExecAccessDenied, ELOOP);  // a link in place of the program
        return Fail(ReasonFor(e), e);
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int e = errno;
        close(fd);
        return Fail(ReasonFor(e), e);
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return Fail(kExecAccessDenied, S_ISDIR(st.st_mode) ? EISDIR : EACCES);
    }
    // A file the loader may not change (not its owner) can still be
    // executable for it; execve decides.
    if ((st.st_mode & S_IXUSR) == 0) fchmod(fd, (st.st_mode & 07777) | S_IXUSR);
    close(fd);
    return 0;
}

// The loader's environment with LOADER_WINDIR set to the host path of the
// Windows directory (left as it is when there is no Windows directory).
std::vector<std::string> ChildEnvironment() {
    std::string windir;
    bool haveWindir = posix::WindowsDirectoryHost(&windir);
    const char kName[] = "LOADER_WINDIR=";
    std::vector<std::string> env;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (haveWindir && std::strncmp(*entry, kName, sizeof kName - 1) == 0) continue;
        env.push_back(*entry);
    }
    if (haveWindir) env.push_back(kName + windir);
    return env;
}

// In a child: one report, then the end. Only async-signal-safe calls.
[[noreturn]] void ReportAndExit(int writeFd, int kind, int value, int status) {
    StartReport report = {kind, value};
    ssize_t ignored = write(writeFd, &report, sizeof report);
    (void)ignored;
    _exit(status);
}

// The start itself: the program's pid (at least 33), or the reason with
// errno set.
UINT StartProgram(const char* commandLine) {
    if (commandLine == nullptr || commandLine[0] == '\0') return Fail(kExecFileNotFound, ENOENT);
    std::string hostPath;
    if (!posix::HostPathFor(commandLine, &hostPath)) {
        int e = errno;
        return Fail(kExecFileNotFound, e);  // an unmapped drive, a wildcard, too long
    }
    UINT refused = MakeExecutable(hostPath);
    if (refused != 0) return refused;

    // Everything the children need is built before the fork: after it,
    // they make only async-signal-safe calls.
    std::vector<std::string> envStrings = ChildEnvironment();
    std::vector<char*> envp;
    for (std::string& s : envStrings) envp.push_back(&s[0]);
    envp.push_back(nullptr);
    char* argv[] = {&hostPath[0], nullptr};

    int status[2];
    if (pipe2(status, O_CLOEXEC) != 0) {
        int e = errno;
        return Fail(ReasonFor(e), e);
    }

    // No handler of the loader may run in a child: signals stay blocked
    // there until the program's own dispositions are set.
    sigset_t all, saved;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &saved);
    pid_t intermediate = fork();
    if (intermediate == 0) {
        close(status[0]);
        pid_t program = fork();
        if (program == 0) {
            posix::ResetSignalsForChild();
            execve(argv[0], argv, envp.data());
            ReportAndExit(status[1], kReportExecError, errno, 127);
        }
        if (program < 0) ReportAndExit(status[1], kReportForkError, errno, 0);
        ReportAndExit(status[1], kReportPid, static_cast<int>(program), 0);
    }
    int forkError = errno;
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    close(status[1]);
    if (intermediate < 0) {
        close(status[0]);
        return Fail(kExecNoMemory, forkError);
    }
    while (waitpid(intermediate, nullptr, 0) < 0 && errno == EINTR) {
    }

    // The pipe ends when the program has exec'd or given up.
    pid_t program = 0;
    int execError = 0;
    int programForkError = 0;
    StartReport report;
    for (;;) {
        ssize_t n = read(status[0], &report, sizeof report);
        if (n < 0 && errno == EINTR) continue;
        if (n != static_cast<ssize_t>(sizeof report)) break;
        if (report.kind == kReportPid) program = report.value;
        if (report.kind == kReportExecError) execError = report.value;
        if (report.kind == kReportForkError) programForkError = report.value;
    }
    close(status[0]);
    if (programForkError != 0) return Fail(kExecNoMemory, programForkError);
    if (execError != 0) return Fail(ReasonFor(execError), execError);
    if (program <= 0) return Fail(kExecNoMemory, EAGAIN);  // the intermediate child died early
    // The program's pid, or the first success value for the smallest pids.
    UINT answer = static_cast<UINT>(program);
    return answer < kFirstSuccess ? kFirstSuccess : answer;
}

}  // namespace

UINT WinExec(const char* commandLine, int) {
    posix::ErrnoKept keep;
    UINT answer = StartProgram(commandLine);
    if (answer < kFirstSuccess) keep.Release();  // errno says why it failed
    return answer;
}

}  // namespace platform
