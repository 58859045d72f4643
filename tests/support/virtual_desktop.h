// A display of a test's own with a window manager on it, for tests that
// run the real zenity: Xvfb and openbox, driven with xdotool, their
// windows kept as screenshots with import.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace testing_support {

// The first of these directories that holds an executable `name`, or "".
inline std::string Installed(const std::string& name) {
    for (const char* d : {"/usr/bin", "/bin", "/usr/local/bin"}) {
        std::string path = std::string(d) + "/" + name;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return std::string();
}

// A display of the test's own: Xvfb on a number it picks itself (so that
// tests in parallel never meet), and a window manager on it, so that a
// window has its caption bar and can be activated as on a desktop.
class VirtualDesktop {
public:
    ~VirtualDesktop() {
        for (pid_t pid : {windowManager_, server_})
            if (pid > 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
    }

    // Empty when it runs, else what failed.
    std::string Start(const std::string& home, const std::string& logPath) {
        int fds[2];
        if (pipe(fds) != 0) return "pipe";
        server_ = fork();
        if (server_ == 0) {
            close(fds[0]);
            int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            int in = open("/dev/null", O_RDONLY);
            dup2(in, 0);
            dup2(log, 1);
            dup2(log, 2);
            std::string fd = std::to_string(fds[1]);
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
                  "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The number comes on a line of its own once the server listens.
        std::string number;
        struct pollfd p = {fds[0], POLLIN, 0};
        char c;
        while (poll(&p, 1, testing_support::kHangLimitSeconds * 1000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty()) return "Xvfb gave no display: " + testing_support::ReadFile(logPath);
        display_ = ":" + number;

        windowManager_ = fork();
        if (windowManager_ == 0) {
            int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            int in = open("/dev/null", O_RDONLY);
            dup2(in, 0);
            dup2(log, 1);
            dup2(log, 2);
            setenv("DISPLAY", display_.c_str(), 1);
            setenv("HOME", home.c_str(), 1);
            execl("/usr/bin/openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            _exit(127);
        }
        // It is there once it has named its check window on the root.
        bool managed = testing_support::WaitUntil([&] {
            return X({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).out.find("window id") != std::string::npos;
        });
        if (!managed) return "the window manager did not start: " + testing_support::ReadFile(logPath);
        return std::string();
    }

    const std::string& Display() const { return display_; }

    // An X client on this display, with a hang ending it.
    testing_support::RunResult X(const std::vector<std::string>& command) {
        std::vector<std::string> argv = {"/usr/bin/timeout", std::to_string(testing_support::kHangLimitSeconds),
                                         "/usr/bin/env", "DISPLAY=" + display_};
        argv.insert(argv.end(), command.begin(), command.end());
        return testing_support::RunProgram(argv);
    }

    // Waits for a window titled `title` to be shown and drawn (more than
    // a few colours in it); its id, or "" at a hang.
    std::string WaitForWindow(const std::string& title, const std::string& scratch) {
        testing_support::RunResult found = X({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + title + "$"});
        std::string id = found.out.substr(0, found.out.find('\n'));
        if (found.exitCode != 0 || id.empty()) return std::string();
        bool drawn = testing_support::WaitUntil([&] {
            if (X({"import", "-window", id, scratch}).exitCode != 0) return false;
            testing_support::RunResult colours = X({"/usr/bin/convert", scratch, "-format", "%k", "info:"});
            return colours.exitCode == 0 && std::atoi(colours.out.c_str()) > 16;
        });
        return drawn ? id : std::string();
    }

    // Keys typed into window `id`, once it is the active window.
    bool Keys(const std::string& id, const std::vector<std::string>& keys) {
        std::vector<std::string> command = {"xdotool", "windowactivate", "--sync", id};
        command.insert(command.end(), keys.begin(), keys.end());
        return X(command).exitCode == 0;
    }

    bool Screenshot(const std::string& path) { return X({"import", "-window", "root", path}).exitCode == 0; }

private:
    pid_t server_ = -1;
    pid_t windowManager_ = -1;
    std::string display_;
};

}  // namespace testing_support
