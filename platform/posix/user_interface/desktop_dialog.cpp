// Desktop dialogs through zenity or kdialog.
#include "platform/posix/user_interface/desktop_dialog.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"
#include "platform/posix/system/host_io.h"
#include "platform/posix/processes/run_signals.h"

extern char** environ;

namespace platform {
namespace posix {
namespace {

const size_t kMaxOutput = 64 * 1024;
const unsigned kIconHand = 0x0010;  // MB_ICONHAND, the stop sign
// An ended dialog program has this long to go after SIGTERM before it is
// killed: only a program that ignores SIGTERM waits it out.
const int kTermGraceMs = 5000;

// A descriptor that is readable once the child has ended (-1 where the
// system has none: then the wait looks every 100 ms).
int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    long fd = syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        return static_cast<int>(fd);
    }
#endif
    (void)pid;
    return -1;
}

// Keeps at most kMaxOutput bytes of what the dialog program prints.
void AppendCapped(std::string* out, const char* bytes, ssize_t count) {
    if (count <= 0 || out->size() >= kMaxOutput) return;
    size_t room = kMaxOutput - out->size();
    out->append(bytes, static_cast<size_t>(count) < room ? static_cast<size_t>(count) : room);
}

// True once the child has ended; it is left unreaped (a zombie), so its
// process group's number cannot be taken by another process meanwhile.
bool ChildHasEnded(pid_t pid) {
    siginfo_t info = {};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
    return info.si_pid == pid;
}

// Waits for the child's end, for at most timeoutMs (-1: no limit), and
// with ending signals when watchEnd; false on a timeout or a signal.
bool WaitForChild(pid_t pid, int pidFd, int outFd, std::string* out, bool watchEnd, int timeoutMs) {
    int waited = 0;
    for (;;) {
        if (ChildHasEnded(pid)) return true;
        if (watchEnd && EndRequested()) return false;
        struct pollfd fds[3];
        int count = 0;
        int outAt = -1;
        if (pidFd >= 0) fds[count++] = {pidFd, POLLIN, 0};
        if (outFd >= 0) {
            outAt = count;
            fds[count++] = {outFd, POLLIN, 0};
        }
        if (watchEnd && EndSignalFd() >= 0) fds[count++] = {EndSignalFd(), POLLIN, 0};
        int step = pidFd >= 0 ? timeoutMs : 100;
        if (timeoutMs >= 0 && pidFd < 0) step = timeoutMs - waited < 100 ? timeoutMs - waited : 100;
        int n = poll(fds, static_cast<nfds_t>(count), step);
        if (n < 0 && errno != EINTR) return ChildHasEnded(pid);
        if (n == 0) {
            waited += step;
            if (timeoutMs >= 0 && waited >= timeoutMs) return ChildHasEnded(pid);
        }
        if (n > 0 && outAt >= 0 && (fds[outAt].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char buffer[4096];
            ssize_t got = read(outFd, buffer, sizeof buffer);
            AppendCapped(out, buffer, got);
            if (got == 0) outFd = -1;  // the read side stays open until the end; it is only read no more
        }
    }
}

void ReadRest(int fd, std::string* out) {
    char buffer[4096];
    for (;;) {
        ssize_t got = ReadRetrying(fd, buffer, sizeof buffer);
        if (got <= 0) return;
        AppendCapped(out, buffer, got);
    }
}

// Text as zenity and kdialog's rich text show it literally.
std::string EscapedForMarkup(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\n': out += "<br>"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

int StartDialogProgram(const std::vector<std::string>& argv, int inputFd, int outputFd, int errorFd) {
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/') return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (inputFd >= 0) posix_spawn_file_actions_adddup2(&actions, inputFd, STDIN_FILENO);
    else posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (outputFd >= 0) posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    else posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (errorFd >= 0) posix_spawn_file_actions_adddup2(&actions, errorFd, STDERR_FILENO);
    else posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // SIGPIPE is ignored by the loader for itself only.
    sigset_t standard;
    sigemptyset(&standard);
    sigaddset(&standard, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &standard);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int error = posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return error == 0 ? static_cast<int>(pid) : -1;
}

ChildEnd RunDialogProgram(const std::vector<std::string>& argv, std::string* out, int* exitCode) {
    out->clear();
    *exitCode = -1;
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/') return ChildEnd::Failed;
    if (EndRequested()) return ChildEnd::Ended;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return ChildEnd::Failed;
    pid_t pid = StartDialogProgram(argv, -1, pipeFds[1]);
    close(pipeFds[1]);
    if (pid < 0) {
        close(pipeFds[0]);
        return ChildEnd::Failed;
    }

    int pidFd = OpenPidFd(pid);
    bool ended = !WaitForChild(pid, pidFd, pipeFds[0], out, true, -1);
    if (ended) {
        // The dialog closes first, then the run ends.
        kill(-pid, SIGTERM);
        if (!WaitForChild(pid, pidFd, -1, out, false, kTermGraceMs)) {
            kill(-pid, SIGKILL);
            WaitForChild(pid, pidFd, -1, out, false, -1);
        }
    }
    // Whatever the program left running in its group goes with it (the
    // program itself is not reaped yet, so the group is still its own).
    kill(-pid, SIGKILL);
    int status = 0;
    WaitPidRetrying(pid, &status, 0);
    if (pidFd >= 0) close(pidFd);
    fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    ReadRest(pipeFds[0], out);
    close(pipeFds[0]);
    if (ended) return ChildEnd::Ended;
    if (!WIFEXITED(status)) return ChildEnd::Failed;
    *exitCode = WEXITSTATUS(status);
    return ChildEnd::Exited;
}

std::vector<std::string> MessageBoxArguments(DialogProgram program, const std::string& path,
                                             const std::string& text, const std::string& caption,
                                             unsigned style) {
    unsigned icon = style & 0xF0;
    if (program == DialogProgram::KDialog) {
        const char* kind = icon == kIconHand ? "--error" : (icon == MB_ICONEXCLAMATION ? "--sorry" : "--msgbox");
        // kdialog guesses whether a text is rich text; <qt> makes it rich
        // text always, and the escaped text shows as it is.
        return {path, "--title=" + caption, kind, "<qt>" + EscapedForMarkup(text) + "</qt>"};
    }
    const char* kind = icon == kIconHand ? "--error" : (icon == MB_ICONEXCLAMATION ? "--warning" : "--info");
    // One argument each, option and value together: a text that starts
    // with a dash is no option. --no-markup: zenity shows the text as it is.
    return {path, kind, "--title=" + caption, "--text=" + text, "--no-markup"};
}

std::vector<std::string> DirectoryChooserArguments(DialogProgram program, const std::string& path,
                                                   const std::string& caption, const std::string& start) {
    bool hostStart = !start.empty() && start[0] == '/';
    if (program == DialogProgram::KDialog) {
        std::vector<std::string> argv = {path, "--title=" + caption, "--getexistingdirectory"};
        if (hostStart) argv.push_back(start);
        return argv;
    }
    std::vector<std::string> argv = {path, "--file-selection", "--directory", "--title=" + caption};
    // A trailing slash: the chooser opens in the directory, not at its name
    // in the parent.
    if (hostStart) argv.push_back("--filename=" + start + (start.back() == '/' ? "" : "/"));
    return argv;
}

bool DesktopMessageBox(const std::string& text, const std::string& caption, unsigned style) {
    std::string out;
    int code = -1;
    ChildEnd end = RunDialogProgram(MessageBoxArguments(TheDialogProgram(), DialogProgramPath(), text, caption, style),
                                    &out, &code);
    // OK (0) and a closed window (1) both dismiss the box; any other end
    // (no display after all, a crash) showed nothing for certain.
    if (end == ChildEnd::Exited) return code == 0 || code == 1;
    return end == ChildEnd::Ended;
}

ChooserAnswer DesktopChooseDirectory(const std::string& caption, const std::string& start, std::string* chosen) {
    std::string out;
    int code = -1;
    ChildEnd end = RunDialogProgram(DirectoryChooserArguments(TheDialogProgram(), DialogProgramPath(), caption, start),
                                    &out, &code);
    if (end == ChildEnd::Ended) return ChooserAnswer::Ended;
    if (end != ChildEnd::Exited || code != 0) return ChooserAnswer::Cancelled;
    // One line: the path and its line end.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    if (out.empty() || out.find('\n') != std::string::npos || out.find('\0') != std::string::npos)
        return ChooserAnswer::Cancelled;
    *chosen = out;
    return ChooserAnswer::Chosen;
}

}  // namespace posix
}  // namespace platform
