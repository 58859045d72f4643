// Progress of long work: a status line on the terminal, or zenity's
// progress window on a desktop without one.
//
// The line is written to standard error while it is a terminal of which
// the loader is in the foreground (a run sent to the background stays
// silent there), and only then: output redirected to a file or a pipe
// stays clean. It starts with a carriage return and ends with an erase to
// the end of the line, so each rewrite replaces the one before, and it is
// cut to the terminal's width so that it never wraps.
//
// zenity runs as a child in a process group of its own and reads the
// percentages from a pipe. Its end before the extraction's is the user's:
// Cancel, or the window closed (exit code 1), asks the run to end. zenity
// ends with the same code when it cannot open the display (a DISPLAY
// left over from a session that is gone), saying so on standard error,
// which the loader reads: that end, as any other, only takes the progress
// away. Only an installation shows the window; a command of the package
// (--extract) is a tool's run.
//
// The wait line waits for the setup program's own end: while it runs the
// terminal is its own (a setup script writes there), and a line of ours
// would stand in front of its first words. From its end to the run's end
// (the handshake's last look, files still in use) the line says why the
// terminal is not given back yet. The started programs' layer calls
// ShowSetupWaitOnceEnded when it learns of that end (NoticeSetupEnd).
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/user_interface/desktop_dialog.h"
#include "platform/posix/system/errno_kept.h"
#include "platform/posix/system/host_io.h"
#include "platform/posix/messages/message_queue.h"
#include "platform/posix/processes/program_start.h"
#include "platform/posix/processes/run_signals.h"
#include "platform/posix/user_interface/user_interface.h"

namespace platform {
namespace {

// Work done within this long shows nothing.
const int64_t kShowAfterNs = 1000000000;
// Room for the line on a terminal whose width is not known.
const int kDefaultColumns = 80;
const char kErase[] = "\x1b[K";
const char kWaitText[] = "Waiting for the setup program to finish...";
const char kZenityText[] = "Extracting the installation files...";

enum class Where { Undecided, Line, Desktop, Nowhere };

struct Progress {
    bool counting = false;  // between the first ShowExtractProgress and EndExtractProgress
    int64_t startNs = 0;
    Where where = Where::Undecided;
    std::string shown;  // the line as it stands on the terminal
    int64_t shownAtNs = 0;
    int shownPercent = -1;
    std::string shownName;
    pid_t zenity = -1;
    int feed = -1;  // zenity's standard input
    int said = -1;  // zenity's standard error
    std::string saidText;  // its last few KiB
    int percent = -1;  // the last one fed
    bool waitWanted = false;  // between ShowSetupWait and EndSetupWait
    bool waitShown = false;
};

Progress& P() {
    static Progress progress;
    return progress;
}

// Standard error is a terminal, and the loader's process group has it.
bool OnForegroundTerminal() {
    return isatty(STDERR_FILENO) != 0 && tcgetpgrp(STDERR_FILENO) == getpgrp();
}

int TerminalColumns() {
    struct winsize size = {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return kDefaultColumns;
    return size.ws_col;
}

// False when the terminal did not take it all (gone, or refusing).
bool WriteAll(const std::string& bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = posix::WriteRetrying(STDERR_FILENO, bytes.data() + written, bytes.size() - written);
        if (n <= 0) return false;
        written += static_cast<size_t>(n);
    }
    return true;
}

// Rewrites the terminal's line with text, unless it stands there already.
bool ShowLine(const std::string& text) {
    Progress& p = P();
    if (text == p.shown) return true;
    if (!OnForegroundTerminal()) return false;
    if (!WriteAll("\r" + text + kErase)) {
        p.where = Where::Nowhere;
        return false;
    }
    p.shown = text;
    return true;
}

void ClearLine() {
    Progress& p = P();
    if (p.shown.empty()) return;
    p.shown.clear();
    if (isatty(STDERR_FILENO)) WriteAll(std::string("\r") + kErase);
}

// "12.5 MiB": bytes in MiB with one decimal.
std::string Mebibytes(int64_t bytes) {
    char text[32];
    const int64_t tenths = bytes * 10 / (1024 * 1024);
    std::snprintf(text, sizeof text, "%lld.%lld MiB", static_cast<long long>(tenths / 10),
                  static_cast<long long>(tenths % 10));
    return text;
}

// "Extracting 12.5 MiB of 100.0 MiB (12%): NAME", cut to columns - 1
// characters; the name goes first, escaped as the messages escape it.
std::string LineText(const char* entryName, int64_t done, int64_t total, int percent, int columns) {
    std::string text = "Extracting " + Mebibytes(done);
    if (percent >= 0) text += " of " + Mebibytes(total) + " (" + std::to_string(percent) + "%)";
    const int room = columns - 1 - static_cast<int>(text.size()) - 2;
    // A name cut to a few characters tells nothing: then none.
    const int kShortestName = 8;
    if (room >= kShortestName) {
        std::vector<char> name(static_cast<size_t>(room) + 1);
        if (ShownText(entryName, name.data(), room + 1) > 0) text += std::string(": ") + name.data();
    }
    if (static_cast<int>(text.size()) > columns - 1) text.resize(columns > 1 ? static_cast<size_t>(columns - 1) : 0);
    return text;
}

// zenity's progress window, fed through a pipe that never blocks the copy
// (an update it has no room for is dropped: the next one says more).
bool StartZenity(const char* caption) {
    Progress& p = P();
    char directory[kPathCapacity];
    if (posix::TheDialogProgram() != posix::DialogProgram::Zenity ||
        GetPackageCommand(directory, sizeof directory) != PACKAGE_RUN)
        return false;
    int fds[2];
    int errors[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    if (pipe2(errors, O_CLOEXEC) != 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    // Wide enough that the window manager shows the whole caption.
    const std::vector<std::string> argv = {posix::DialogProgramPath(), "--progress",
                                           std::string("--title=") + caption, std::string("--text=") + kZenityText,
                                           "--percentage=0", "--width=400"};
    int pid = posix::StartDialogProgram(argv, fds[0], -1, errors[1]);
    close(fds[0]);
    close(errors[1]);
    if (pid < 0) {
        close(fds[1]);
        close(errors[0]);
        return false;
    }
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    fcntl(errors[0], F_SETFL, O_NONBLOCK);
    p.zenity = pid;
    p.feed = fds[1];
    p.said = errors[0];
    p.saidText.clear();
    p.percent = -1;
    return true;
}

// Takes what zenity has said on standard error so far, keeping the last
// few KiB (so that it never blocks on a full pipe).
void ReadWhatZenitySaid() {
    Progress& p = P();
    const size_t kKept = 4096;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(p.said, buffer, sizeof buffer);
        if (n <= 0) break;
        p.saidText.append(buffer, static_cast<size_t>(n));
        if (p.saidText.size() > kKept) p.saidText.erase(0, p.saidText.size() - kKept);
    }
}

// Takes zenity away: its whole group goes, and it is reaped.
void StopZenity() {
    Progress& p = P();
    if (p.zenity < 0) return;
    if (p.feed >= 0) close(p.feed);
    if (p.said >= 0) close(p.said);
    p.feed = -1;
    p.said = -1;
    kill(-p.zenity, SIGKILL);
    int status = 0;
    posix::WaitPidRetrying(p.zenity, &status, 0);
    p.zenity = -1;
}

// Whether zenity has ended on its own: then it is reaped, and Cancel or
// a closed window (exit code 1) asks the run to end.
bool ZenityEnded() {
    Progress& p = P();
    siginfo_t info = {};
    if (waitid(P_PID, static_cast<id_t>(p.zenity), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid != p.zenity)
        return false;
    ReadWhatZenitySaid();
    const bool cancelled = info.si_code == CLD_EXITED && info.si_status == 1 &&
                           p.saidText.find("cannot open display") == std::string::npos;
    StopZenity();
    if (cancelled) RequestEndOfRun();
    return true;
}

void FeedZenity(int percent) {
    Progress& p = P();
    ReadWhatZenitySaid();
    if (ZenityEnded()) {
        p.where = Where::Nowhere;
        return;
    }
    // 100 would let zenity offer OK before the copy is over.
    if (percent > 99) percent = 99;
    if (percent < 0 || percent == p.percent) return;
    const std::string line = std::to_string(percent) + "\n";
    if (write(p.feed, line.data(), line.size()) == static_cast<ssize_t>(line.size())) p.percent = percent;
}

}  // namespace

void ShowExtractProgress(const char* caption, const char* entryName, int64_t bytesDone, int64_t bytesTotal) {
    if (QuietOutput()) return;
    posix::ErrnoKept keep;
    Progress& p = P();
    const int64_t now = posix::ClockNow();
    if (!p.counting) {
        p.counting = true;
        p.startNs = now;
        p.where = Where::Undecided;
    }
    if (p.where == Where::Undecided) {
        if (now - p.startNs < kShowAfterNs) return;
        if (OnForegroundTerminal())
            p.where = Where::Line;
        else if (posix::TheUserInterface() == posix::UserInterface::Desktop && StartZenity(caption))
            p.where = Where::Desktop;
        else
            p.where = Where::Nowhere;
    }
    int percent = -1;
    if (bytesTotal > 0) percent = bytesDone >= bytesTotal ? 100 : static_cast<int>(bytesDone * 100 / bytesTotal);
    if (p.where == Where::Line) {
        // A new percentage or entry at once, the bytes ten times a second:
        // a fast copy does not flood the terminal.
        const int64_t kRewriteNs = 100000000;
        if (percent == p.shownPercent && p.shownName == entryName && now - p.shownAtNs < kRewriteNs) return;
        if (ShowLine(LineText(entryName, bytesDone, bytesTotal, percent, TerminalColumns()))) {
            p.shownAtNs = now;
            p.shownPercent = percent;
            p.shownName = entryName;
        }
    } else if (p.where == Where::Desktop) {
        FeedZenity(percent);
    }
}

void EndExtractProgress() {
    posix::ErrnoKept keep;
    Progress& p = P();
    // A Cancel that came with the last chunk counts still.
    if (p.zenity >= 0) ZenityEnded();
    StopZenity();
    ClearLine();
    p.counting = false;
    p.where = Where::Undecided;
    p.shownPercent = -1;
    p.shownName.clear();
}

namespace {

// The wait line, once it is asked for and the setup program has ended.
void ShowSetupWaitOnceEnded() {
    Progress& p = P();
    if (!p.waitWanted || p.waitShown) return;
    int status = 0;
    if (!SetupProgramExitStatus(&status)) return;  // it runs, or its end is not known
    posix::ErrnoKept keep;
    std::string text = kWaitText;
    const int columns = TerminalColumns();
    if (static_cast<int>(text.size()) > columns - 1) text.resize(columns > 1 ? static_cast<size_t>(columns - 1) : 0);
    p.waitShown = ShowLine(text);
}

}  // namespace

void ShowSetupWait() {
    if (QuietOutput()) return;
    P().waitWanted = true;
    posix::NoticeSetupEnd(&ShowSetupWaitOnceEnded);
    ShowSetupWaitOnceEnded();  // it may have ended already
}

void EndSetupWait() {
    posix::ErrnoKept keep;
    Progress& p = P();
    p.waitWanted = false;
    posix::NoticeSetupEnd(nullptr);
    if (!p.waitShown) return;
    p.waitShown = false;
    ClearLine();
}

}  // namespace platform
