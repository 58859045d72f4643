// WinExec: starting the setup program without a shell, and following its
// process tree to the end.
//
// The whole command line is one DOS path; no word of it is interpreted, so
// "C:\My Temp\SETUP.SH" starts exactly that file and never "C:\My". The
// program runs with argv = { host path, the package's arguments after
// "--" } (a script: see below), each argument the very bytes the package
// was given, in the loader's current directory, with the loader's
// environment plus LOADER_WINDIR (where "orvane.ini" lives).
//
// The file is found through the kept directories. Where nobody but the
// user and root can change any directory on the way to it (IsPrivateChain
// of the directory the layer made and keeps) and its host path names that
// very directory, the program is started by its host path: its $0, and
// "$(dirname "$0")", are plain paths that any program it hands them to can
// reach, also one that closes every inherited descriptor (sudo, a daemon).
// Elsewhere it is started relative to the kept descriptor (execveat), so
// that whoever swaps the work directory or its parent after the
// extraction cannot put another program in the place of the one that was
// extracted; a script's interpreter opens the script by a name, so for a
// script ("#!") the program then inherits that one descriptor, and the
// name the interpreter gets (its $0) is /dev/fd/N/NAME, through the
// directory the loader made.
//
// The program is started by a keeper: a child of the loader that forks the
// program and stays, as the child subreaper (PR_SET_CHILD_SUBREAPER) of the
// program's tree. Every process of that tree whose parent ends is
// reparented to the keeper, which reaps them all and ends when none is
// left, so its end means that the whole tree has ended. The loader waits
// for its keepers by their pids and never for any child: a SIGCHLD reaper
// that took any child would take the exit status of children that other
// parts of the process wait for themselves. SIGCHLD only wakes the message
// loop, which reaps the keepers that have ended (ReapStartedPrograms), as
// StartedProgramsRunning does. The keeper reaps the program itself, its
// direct child, and hands its exit status on through a pipe of its own
// (SetupProgramExitStatus).
//
// The keeper holds none of the loader's descriptors (not the instance
// lock, not the terminal) and keeps every signal blocked, so neither an
// interrupt at the terminal nor the loader's end stops it: the program
// keeps running when the loader ends first. A keeper that cannot become a
// subreaper (a kernel without it) would lose the orphans of the tree: it
// ends at once, the program goes to the system's reaper, and the tree
// counts as running for good.
//
// Whether the start failed is known before WinExec returns: the child's
// end of a close-on-exec pipe closes when execve succeeds, and carries
// errno when it fails.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/files/dos_paths.h"
#include "platform/posix/system/errno_kept.h"
#include "platform/posix/system/host_io.h"
#include "platform/posix/files/kept_directories.h"
#include "platform/posix/entry/package_options.h"
#include "platform/posix/files/private_directories.h"
#include "platform/posix/processes/program_start.h"
#include "platform/posix/seam_state.h"
#include "platform/posix/processes/run_signals.h"
#include "platform/posix/system/windows_directory.h"

extern char** environ;

namespace platform {
namespace {

// What the children report through the status pipe. Each record is one
// write of fewer than PIPE_BUF bytes, so records never interleave.
struct StartReport {
    int kind;
    int value;
};
const int kReportPid = 1;    // the started program's pid (from the keeper)
const int kReportExecError = 2;  // errno of a failed execve
const int kReportForkError = 3;  // errno of a failed fork of the program
const int kReportExit = 4;       // the program's wait status (from the keeper, on the end pipe)

// The lowest answer that still means success.
const UINT kFirstSuccess = 33;

// How a keeper ends: its tree has ended, or it could not follow the tree.
const int kTreeEnded = 0;
const int kTreeNotFollowed = 1;

// The keepers whose trees may still run, and whether a tree has been lost
// from sight (its keeper ended otherwise than with kTreeEnded, or someone
// else reaped it): from then on the started programs count as running.
// Of the program started last: the end pipe's reading end, and its exit
// status once the keeper has reported it.
struct Keepers {
    std::vector<pid_t> running;
    bool lost = false;
    int endPipe = -1;
    bool exitKnown = false;
    int exitStatus = 0;
};

Keepers& K() {
    static Keepers keepers;
    return keepers;
}

// Waits for one keeper: blocking, or only when it has ended. True when it
// is gone (and no longer listed).
bool WaitForKeeper(pid_t keeper, bool block) {
    int status = 0;
    pid_t result = posix::WaitPidRetrying(keeper, &status, block ? 0 : WNOHANG);
    if (result == 0) return false;
    bool ended = result == keeper && WIFEXITED(status) && WEXITSTATUS(status) == kTreeEnded;
    if (!ended) K().lost = true;  // killed, blind, or reaped by someone else (ECHILD)
    auto& running = K().running;
    running.erase(std::remove(running.begin(), running.end(), keeper), running.end());
    return true;
}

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

// The program's file: a name in a directory that the layer keeps open.
// The start holds a copy of the kept descriptor of its own, which no later
// lookup of the layer can close or reuse.
struct ProgramFile {
    int directory = AT_FDCWD;  // that copy, or AT_FDCWD with an absolute name
    std::string name;
    bool script = false;       // begins with "#!"
    bool byHostPath = false;   // started by its host path (StartsByHostPath)

    ProgramFile() = default;
    ~ProgramFile() { Clear(); }
    ProgramFile(const ProgramFile&) = delete;
    ProgramFile& operator=(const ProgramFile&) = delete;
    void Clear() {
        if (directory >= 0) close(directory);
        directory = AT_FDCWD;
        name.clear();
        script = false;
        byHostPath = false;
    }
};

// Where the DOS path lies: in its kept directory by its exact name, else
// as the lookup of the kept directories finds it. Returns 0, or the reason
// with errno set.
UINT Locate(const char* commandLine, bool exactFirst, ProgramFile* program) {
    int directory = AT_FDCWD;
    if (!exactFirst || !posix::KeptExactLocation(commandLine, &directory, &program->name)) {
        posix::HostLocation where;
        if (!posix::LocateHostPath(commandLine, posix::Lookup::ExactFirst, &where)) {
            int e = errno;
            // A directory on the way that may not be searched refuses;
            // anything else (an unmapped drive, a wildcard, too long) is
            // not found.
            return Fail(e == EACCES ? kExecAccessDenied : kExecFileNotFound, e);
        }
        directory = where.directory;
        program->name = where.name;
    }
    if (directory >= 0) {
        program->directory = fcntl(directory, F_DUPFD_CLOEXEC, 3);
        if (program->directory < 0) {
            int e = errno;
            program->directory = AT_FDCWD;
            return Fail(ReasonFor(e), e);
        }
    }
    return 0;
}

// Extracted files are created without execute permission: give it to the
// owner. The file is opened without following a link and must be a regular
// file; O_NONBLOCK keeps a planted FIFO from blocking the open. Returns 0,
// or the reason with errno set.
UINT MakeExecutable(ProgramFile* program) {
    int fd = openat(program->directory, program->name.c_str(),
                    O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        int e = errno;
        struct stat st;
        if (e == ELOOP && fstatat(program->directory, program->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode))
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
    // executable for it; execveat decides.
    if ((st.st_mode & S_IXUSR) == 0) fchmod(fd, (st.st_mode & 07777) | S_IXUSR);
    char start[2] = {0, 0};
    program->script = pread(fd, start, sizeof start, 0) == 2 && start[0] == '#' && start[1] == '!';
    close(fd);
    return 0;
}

// The host path the program is started as: the path of the DOS name; when
// the directory the layer made is no longer at its path, where the kept
// directory is now.
std::string StartedAs(const char* commandLine, const ProgramFile& program) {
    if (program.directory == AT_FDCWD) return program.name;
    std::string hostPath;
    if (posix::HostPathFor(commandLine, &hostPath)) return hostPath;
    char target[PATH_MAX];
    std::string link = "/proc/self/fd/" + std::to_string(program.directory);
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) return program.name;
    return std::string(target, static_cast<size_t>(n)) + "/" + program.name;
}

// Whether the program can be started by its host path: nobody but the
// user and root can change a directory on the way to it, and the path
// names the very file found through the kept directory (nobody else can
// then make it name another one before the start).
bool StartsByHostPath(const ProgramFile& program, const std::string& hostPath) {
    if (program.directory < 0 || hostPath.empty() || hostPath[0] != '/') return false;
    if (!posix::IsPrivateChain(program.directory)) return false;
    struct stat found;
    struct stat named;
    if (fstatat(program.directory, program.name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (lstat(hostPath.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return false;
    return found.st_dev == named.st_dev && found.st_ino == named.st_ino;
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

// In a child: one report. Only async-signal-safe calls.
void Report(int writeFd, int kind, int value) {
    StartReport report = {kind, value};
    ssize_t ignored = write(writeFd, &report, sizeof report);
    (void)ignored;
}

[[noreturn]] void ReportAndExit(int writeFd, int kind, int value, int status) {
    Report(writeFd, kind, value);
    _exit(status);
}

// In the keeper: every descriptor but kept closed (close_range, or one by
// one up to the limit found before the fork on a kernel without it).
void CloseEveryDescriptorBut(int kept, int limit) {
    unsigned int k = static_cast<unsigned int>(kept);
    bool closed = (k == 0 || close_range(0, k - 1, 0) == 0) && close_range(k + 1, ~0U, 0) == 0;
    if (closed) return;
    for (int fd = 0; fd < limit; ++fd)
        if (fd != kept) close(fd);
}

// In the program's process: the exec, relative to the kept directory
// (for a script through a copy of its descriptor that stays open), or by
// the host path on a kernel without execveat. Only async-signal-safe calls.
[[noreturn]] void Exec(int writeFd, const ProgramFile& file, char* const* argv, char* const* envp) {
    if (file.byHostPath) {
        execve(argv[0], argv, envp);
        ReportAndExit(writeFd, kReportExecError, errno, 127);
    }
    int directory = file.directory;
    if (file.script && directory >= 0) {
        directory = fcntl(file.directory, F_DUPFD, 3);  // not close-on-exec
        if (directory < 0) ReportAndExit(writeFd, kReportExecError, errno, 127);
    }
    execveat(directory, file.name.c_str(), argv, envp, AT_SYMLINK_NOFOLLOW);
    if (errno == ENOSYS) execve(argv[0], argv, envp);
    ReportAndExit(writeFd, kReportExecError, errno, 127);
}

// The keeper, after the fork: starts the program, then reaps its tree to
// the end, reporting the program's own wait status on the end pipe. Only
// async-signal-safe calls; every signal stays blocked.
[[noreturn]] void Keep(int writeFd, int endFd, const ProgramFile& file, char* const* argv, char* const* envp,
                       int descriptorLimit) {
    bool following = prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
    pid_t program = fork();
    if (program == 0) {
        posix::ResetSignalsForChild();
        Exec(writeFd, file, argv, envp);
    }
    if (program < 0) ReportAndExit(writeFd, kReportForkError, errno, kTreeEnded);
    Report(writeFd, kReportPid, static_cast<int>(program));
    if (!following) _exit(kTreeNotFollowed);
    CloseEveryDescriptorBut(endFd, descriptorLimit);
    for (;;) {
        int status = 0;
        pid_t ended = wait(&status);
        if (ended == program) Report(endFd, kReportExit, status);
        if (ended < 0 && errno == ECHILD) _exit(kTreeEnded);
    }
}

// The soft limit of descriptors, for CloseEveryDescriptor.
int DescriptorLimit() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 65536;
    return limit.rlim_cur > 1048576 ? 1048576 : static_cast<int>(limit.rlim_cur);
}

// The start itself: the program's pid (at least 33), or the reason with
// errno set.
UINT StartProgram(const char* commandLine) {
    if (commandLine == nullptr || commandLine[0] == '\0') return Fail(kExecFileNotFound, ENOENT);
    ProgramFile file;
    UINT refused = Locate(commandLine, true, &file);
    if (refused == 0) refused = MakeExecutable(&file);
    if (refused == kExecFileNotFound && errno == ENOENT) {
        // The exact name is right only while it exists there: look again.
        file.Clear();
        refused = Locate(commandLine, false, &file);
        if (refused == 0) refused = MakeExecutable(&file);
    }
    if (refused != 0) return refused;
    std::string hostPath = StartedAs(commandLine, file);
    file.byHostPath = StartsByHostPath(file, hostPath);

    // Everything the children need is built before the fork: after it,
    // they make only async-signal-safe calls.
    std::vector<std::string> envStrings = ChildEnvironment();
    std::vector<char*> envp;
    for (std::string& s : envStrings) envp.push_back(&s[0]);
    envp.push_back(nullptr);
    std::vector<std::string> argStrings = posix::SetupArguments();
    std::vector<char*> argv = {&hostPath[0]};
    for (std::string& s : argStrings) argv.push_back(&s[0]);
    argv.push_back(nullptr);

    int descriptorLimit = DescriptorLimit();
    posix::InstallChildSignal();

    int status[2];
    if (pipe2(status, O_CLOEXEC) != 0) {
        int e = errno;
        return Fail(ReasonFor(e), e);
    }
    // The program's end: its status comes from the keeper; the program's
    // own copy of the writing end closes at its exec.
    int end[2];
    if (pipe2(end, O_CLOEXEC) != 0) {
        int e = errno;
        close(status[0]);
        close(status[1]);
        return Fail(ReasonFor(e), e);
    }

    // No handler of the loader may run in a child: signals stay blocked
    // there until the program's own dispositions are set, and in the
    // keeper for good.
    sigset_t all, saved;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &saved);
    pid_t keeper = fork();
    if (keeper == 0) {
        close(status[0]);
        close(end[0]);
        Keep(status[1], end[1], file, argv.data(), envp.data(), descriptorLimit);
    }
    int forkError = errno;
    if (keeper > 0) K().running.push_back(keeper);
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    close(status[1]);
    close(end[1]);
    if (keeper < 0) {
        close(status[0]);
        close(end[0]);
        return Fail(kExecNoMemory, forkError);
    }

    // The pipe ends when the program has exec'd or given up and the keeper
    // has closed its end.
    pid_t program = 0;
    int execError = 0;
    int programForkError = 0;
    StartReport report;
    for (;;) {
        ssize_t n = posix::ReadRetrying(status[0], &report, sizeof report);
        if (n != static_cast<ssize_t>(sizeof report)) break;
        if (report.kind == kReportPid) program = report.value;
        if (report.kind == kReportExecError) execError = report.value;
        if (report.kind == kReportForkError) programForkError = report.value;
    }
    close(status[0]);
    if (programForkError != 0 || execError != 0 || program <= 0) {
        // Nothing runs: the keeper ends at once, and with it the start.
        close(end[0]);
        WaitForKeeper(keeper, true);
        if (programForkError != 0) return Fail(kExecNoMemory, programForkError);
        if (execError != 0) return Fail(ReasonFor(execError), execError);
        return Fail(kExecNoMemory, EAGAIN);  // the keeper died early
    }
    // From now on the last program started is this one.
    if (K().endPipe >= 0) close(K().endPipe);
    K().endPipe = end[0];
    K().exitKnown = false;
    K().exitStatus = 0;
    // The program's pid, or the first success value for the smallest pids.
    UINT answer = static_cast<UINT>(program);
    return answer < kFirstSuccess ? kFirstSuccess : answer;
}

}  // namespace

namespace posix {

void ReapStartedPrograms() {
    std::vector<pid_t> keepers = K().running;
    for (pid_t keeper : keepers) WaitForKeeper(keeper, false);
}

int SetupEndFd() { return K().exitKnown ? -1 : K().endPipe; }

namespace {
void (*gSetupEndNotice)() = nullptr;
}  // namespace

void NoticeSetupEnd(void (*notice)()) { gSetupEndNotice = notice; }

void ReadSetupEnd() {
    Keepers& k = K();
    if (k.exitKnown || k.endPipe < 0) return;
    // The keeper writes one record, before it ends; the end of the pipe
    // without one means that it ended without seeing the program's end
    // (killed), and nothing more will come.
    struct pollfd ready = {k.endPipe, POLLIN, 0};
    if (poll(&ready, 1, 0) <= 0) return;
    StartReport report;
    ssize_t n = posix::ReadRetrying(k.endPipe, &report, sizeof report);
    if (n == static_cast<ssize_t>(sizeof report) && report.kind == kReportExit) {
        k.exitKnown = true;
        k.exitStatus = WIFEXITED(report.value)     ? WEXITSTATUS(report.value)
                       : WIFSIGNALED(report.value) ? 128 + WTERMSIG(report.value)
                                                   : 255;
    }
    close(k.endPipe);
    k.endPipe = -1;
    if (k.exitKnown && gSetupEndNotice != nullptr) gSetupEndNotice();
}

}  // namespace posix

UINT WinExec(const char* commandLine, int) {
    posix::ErrnoKept keep;
    UINT answer = StartProgram(commandLine);
    if (answer < kFirstSuccess) keep.Release();  // errno says why it failed
    return answer;
}

BOOL StartedProgramsRunning() {
    posix::ErrnoKept keep;
    posix::ReapStartedPrograms();
    posix::ReadSetupEnd();
    return K().lost || !K().running.empty() ? 1 : 0;
}

BOOL StartedProgramsFollowed() {
    posix::ErrnoKept keep;
    posix::ReapStartedPrograms();
    return K().lost ? 0 : 1;
}

bool SetupProgramExitStatus(int* status) {
    // A status a test has set stands for the program's own.
    if (seams::state::SetupProgramStatus(status)) return true;
    posix::ErrnoKept keep;
    posix::ReadSetupEnd();
    const Keepers& k = K();
    if (!k.exitKnown) return false;
    if (status != nullptr) *status = k.exitStatus;
    return true;
}

}  // namespace platform
