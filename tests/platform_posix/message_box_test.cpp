// Message boxes in the terminal, in a real child process: on a pipe they
// print and return; on a pseudo-terminal they wait for Enter.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>

#include "platform/platform.h"
#include "platform/posix/processes/run_signals.h"
#include "tests/support/test_support.h"

using namespace platform;

namespace {

// Reads from fd until `want` has appeared, or the end, or a hang.
std::string ReadUntil(int fd, const std::string& want, int timeoutMs = testing_support::kHangLimitSeconds * 1000) {
    // Returns whatever was read, even without `want`: at the deadline, at end of file or on a read
    // error. Callers must therefore check the text themselves. The search covers everything seen
    // so far, so a marker split across two reads is still found.
    std::string seen;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (seen.find(want) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        struct pollfd p = {fd, POLLIN, 0};
        // Waiting in slices of 100 ms brings the loop back to the deadline check even when the
        // child stays silent.
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[512];
        ssize_t n = read(fd, buffer, sizeof buffer);
        // A pipe gives 0 once its last writer is gone; a pseudo-terminal master on Linux fails
        // with EIO when the child's side is closed. Both mean that no more will come.
        if (n <= 0) break;
        seen.append(buffer, static_cast<size_t>(n));
    }
    return seen;
}

TEST(MessageBox, WithoutATerminalItPrintsAndReturns) {
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    pid_t pid = fork();
    if (pid == 0) {
        // Standard input is replaced too, so the child has no terminal there even when the tests
        // are started from one.
        int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, 0);
        dup2(err[1], 2);
        int answer = platform::MessageBox(nullptr, "Line one\nLine two", testing_support::kLoaderCaption,
                                          platform::MB_OK | platform::MB_ICONEXCLAMATION);
        _exit(answer == platform::IDOK ? 0 : 1);
    }
    // The parent's copy of the write end must go first. While it stays open the pipe has no end of
    // file, and the read below would run to its time limit.
    close(err[1]);
    std::string text = ReadUntil(err[0], "\x04");  // until end of file
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The comparison is of the whole output, so a prompt after the text would fail it as well.
    EXPECT_EQ(text, testing_support::TerminalBoxHead() + "Line one\nLine two\n");
    close(err[0]);
}

TEST(MessageBox, OnATerminalItWaitsForEnter) {
    int master = -1;
    // forkpty makes the new terminal the child's standard input, output and error. The parent
    // reads from `master` what the child prints, and what it writes there arrives as if typed.
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        platform::MessageBox(nullptr, "Insufficient disk space", testing_support::kLoaderCaption,
                             platform::MB_OK | platform::MB_ICONEXCLAMATION);
        _exit(7);
    }
    std::string screen = ReadUntil(master, "press Enter");
    EXPECT_NE(screen.find(std::string("[") + testing_support::kLoaderCaption + "]"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Insufficient disk space"), std::string::npos) << screen;
    int status = 0;
    // With WNOHANG, waitpid gives 0 while the child is still running; a child that had already
    // exited would give its pid.
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "still waiting for the user";
    // The Enter key sends a carriage return. The terminal's default input mode turns it into the
    // newline that completes the line.
    ASSERT_EQ(write(master, "\r", 1), 1);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7);
    close(master);
}

// The exit code of pid, or -1 when it did not exit normally before the
// hang limit (it is killed then).
int ExitCodeWithin(pid_t pid, int timeoutMs = testing_support::kHangLimitSeconds * 1000) {
    // The child is polled, because a plain waitpid has no time limit. A child ended by a signal
    // also gives -1, so it can't be mistaken for one that reached its _exit(7).
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            // SIGKILL cannot be caught, so this blocking wait ends and leaves no zombie behind.
            waitpid(pid, &status, 0);
            return -1;
        }
        // poll ignores a negative descriptor, which makes this a plain 10 ms sleep between two
        // looks.
        struct pollfd none = {-1, 0, 0};
        poll(&none, 1, 10);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int ShowBox() {
    return platform::MessageBox(nullptr, "Insufficient disk space", testing_support::kLoaderCaption,
                                platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

TEST(MessageBox, AnEndingSignalEndsTheWaitForEnter) {
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Without the handlers SIGTERM would end the child by default, and ExitCodeWithin would
        // give -1 instead of 7.
        platform::posix::InstallEndSignals();
        int answer = ShowBox();
        _exit(answer == platform::IDOK && platform::posix::EndSignalNumber() == SIGTERM ? 7 : 1);
    }
    std::string screen = ReadUntil(master, "press Enter");
    // Seeing the prompt shows that the handlers are installed and the box has got as far as
    // asking, so the signal cannot come too early.
    ASSERT_NE(screen.find("press Enter"), std::string::npos) << screen;
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(ExitCodeWithin(pid), 7);
    close(master);
}

TEST(MessageBox, AfterAnEndingSignalItDoesNotWait) {
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        platform::posix::InstallEndSignals();
        // raise returns only after the handler has run, so the signal is already noted when the
        // box opens.
        raise(SIGTERM);
        int answer = ShowBox();
        // The marker is printed after the box is done. Once it has been read, the screen holds all
        // the box's output, and a missing prompt really means none was printed.
        std::fputs("RETURNED\n", stderr);
        _exit(answer == platform::IDOK ? 7 : 1);
    }
    std::string screen = ReadUntil(master, "RETURNED");
    EXPECT_EQ(ExitCodeWithin(pid), 7);
    EXPECT_NE(screen.find("Insufficient disk space"), std::string::npos) << "the text is still shown: " << screen;
    EXPECT_EQ(screen.find("press Enter"), std::string::npos) << screen;
    close(master);
}

// SIGURG: a signal that does not end the process, handled by the program.
void NoteUrgent(int) {
    const char note[] = "URG\n";
    // write may be called from a signal handler, unlike the stdio functions. The size leaves out
    // the terminating zero, so 4 bytes go out.
    ssize_t ignored = write(STDERR_FILENO, note, sizeof note - 1);
    (void)ignored;
}

TEST(MessageBox, AnotherSignalLeavesItWaitingAndItReadsOnlyItsLine) {
    // The handler interrupts the wait (no SA_RESTART); the box waits on,
    // takes the first line typed and leaves the next one to the program.
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        struct sigaction action = {};
        action.sa_handler = NoteUrgent;
        sigemptyset(&action.sa_mask);
        sigaction(SIGURG, &action, nullptr);
        platform::posix::InstallEndSignals();
        ShowBox();
        char line[64] = {};
        // The terminal hands over at most one line per read. Had the box read ahead, "second"
        // would be missing here.
        ssize_t n = read(STDIN_FILENO, line, sizeof line - 1);
        std::fprintf(stderr, "LEFT:%.*sEND", n > 0 ? static_cast<int>(n) : 0, line);
        _exit(7);
    }
    ASSERT_NE(ReadUntil(master, "press Enter").find("press Enter"), std::string::npos);
    ASSERT_EQ(kill(pid, SIGURG), 0);
    // The note proves that the handler has run before anything is typed, so the wait was
    // interrupted with no input at hand.
    ASSERT_NE(ReadUntil(master, "URG").find("URG"), std::string::npos);
    ASSERT_EQ(write(master, "abc\rsecond\r", 11), 11);
    std::string screen = ReadUntil(master, "END");
    // The terminal echoes the typed text too, so "second" alone would prove nothing; the LEFT:
    // prefix marks the child's own output. The typed return is read as a newline, which the
    // terminal prints as "\r\n".
    EXPECT_NE(screen.find("LEFT:second\r\nEND"), std::string::npos) << screen;
    EXPECT_EQ(ExitCodeWithin(pid), 7);
    close(master);
}

}  // namespace
