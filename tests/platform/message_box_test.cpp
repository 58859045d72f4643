// Message boxes in the terminal, in a real child process: on a pipe they
// print and return; on a pseudo-terminal they wait for Enter.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fcntl.h>

#include "platform/platform.h"

namespace {

// Reads from fd until `want` has appeared or the time is up.
std::string ReadUntil(int fd, const std::string& want, int timeoutMs = 10000) {
    std::string seen;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (seen.find(want) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        struct pollfd p = {fd, POLLIN, 0};
        // Polling in slices of at most 100 ms lets the loop look at the deadline again even when
        // the child prints nothing.
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[512];
        ssize_t n = read(fd, buffer, sizeof buffer);
        // Zero is end of file on a pipe; a pseudo-terminal master fails with EIO instead once the
        // child's side is closed. Both end the read with what has come so far.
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
        int devNull = open("/dev/null", O_RDONLY);
        // Standard input is replaced as well, so the child has no terminal there even when the
        // tests are started from one.
        dup2(devNull, 0);
        dup2(err[1], 2);
        int answer = platform::MessageBox(nullptr, "Line one\nLine two", "Vantrel Installation Loader",
                                          platform::MB_OK | platform::MB_ICONEXCLAMATION);
        // _exit skips the exit handlers and stdio buffers copied from the test process; the status
        // carries the answer to the parent.
        _exit(answer == platform::IDOK ? 0 : 1);
    }
    // While the parent holds a write end, the pipe never reports end of file and ReadUntil would
    // run to its full timeout.
    close(err[1]);
    std::string text = ReadUntil(err[0], "\x04");  // until end of file
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(text, "\n[Vantrel Installation Loader]\nLine one\nLine two\n");
    close(err[0]);
}

TEST(MessageBox, OnATerminalItWaitsForEnter) {
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        platform::MessageBox(nullptr, "Insufficient disk space", "Vantrel Installation Loader",
                             platform::MB_OK | platform::MB_ICONEXCLAMATION);
        _exit(7);
    }
    std::string screen = ReadUntil(master, "press Enter");
    EXPECT_NE(screen.find("[Vantrel Installation Loader]"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Insufficient disk space"), std::string::npos) << screen;
    int status = 0;
    // With WNOHANG, 0 means that the child exists but has not exited.
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "still waiting for the user";
    // Enter sends a carriage return, which the terminal's default input mode turns into a newline.
    ASSERT_EQ(write(master, "\r", 1), 1);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7);
    close(master);
}

}  // namespace
