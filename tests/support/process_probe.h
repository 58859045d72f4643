// Looking at real processes from tests: their state, parent and open
// descriptors in /proc, children that run a function, scripts, and waiting
// for something another process does.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <dirent.h>

#include "tests/support/test_support.h"
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace process_probe {

// The fields of /proc/PID/stat after the command name: state, then the
// parent. Empty when the process is gone.
inline std::vector<std::string> StatFields(pid_t pid) {
    std::string stat;
    int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buffer[1024];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) stat.append(buffer, static_cast<size_t>(n));
    close(fd);
    size_t paren = stat.find_last_of(')');
    std::vector<std::string> fields;
    if (paren == std::string::npos) return fields;
    std::string field;
    for (size_t i = paren + 2; i < stat.size(); ++i) {
        if (stat[i] == ' ' || stat[i] == '\n') {
            fields.push_back(field);
            field.clear();
        } else {
            field += stat[i];
        }
    }
    return fields;
}

// 'R', 'S', 'Z', ... or 0 when no such process exists.
inline char StateOf(pid_t pid) {
    std::vector<std::string> f = StatFields(pid);
    return f.empty() || f[0].empty() ? 0 : f[0][0];
}

// Running (or sleeping): there and not ended.
inline bool IsRunning(pid_t pid) {
    char state = StateOf(pid);
    return state != 0 && state != 'Z' && state != 'X';
}

inline pid_t ParentOf(pid_t pid) {
    std::vector<std::string> f = StatFields(pid);
    return f.size() < 2 ? -1 : static_cast<pid_t>(std::atoi(f[1].c_str()));
}

// Every process whose parent is pid, zombies included.
inline std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    DIR* d = opendir("/proc");
    if (d == nullptr) return children;
    while (struct dirent* e = readdir(d)) {
        pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid > 0 && ParentOf(pid) == parent) children.push_back(pid);
    }
    closedir(d);
    return children;
}

// What each open descriptor of a process refers to ("/path", "pipe:[N]").
inline std::vector<std::string> DescriptorTargets(pid_t pid) {
    std::vector<std::string> targets;
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return targets;
    while (struct dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        char target[PATH_MAX];
        ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
        if (n > 0) targets.emplace_back(target, static_cast<size_t>(n));
    }
    closedir(d);
    return targets;
}

// Polls until the condition holds; false when it still fails after the
// hang limit (this waits for other processes, it does not measure them).
using testing_support::WaitUntil;

// Runs body in a forked child whose exit code is body's result.
inline pid_t ForkRunning(const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    return pid;
}

// The exit code of a child, -1 when it did not exit normally.
inline int ExitCodeOf(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline int RunInChild(const std::function<int()>& body) { return ExitCodeOf(ForkRunning(body)); }

// A shell script as the loader extracts it: no execute permission.
inline void WriteScript(const std::string& hostPath, const std::string& body) {
    testing_support::WriteFile(hostPath, "#!/bin/sh\n" + body);
    chmod(hostPath.c_str(), 0644);
}

// Shell lines that wait until the file `go` (or another name) appears in
// dir; they give up when dir is gone (the test has ended) or after some
// 15000 looks, well past the tests' hang limit, so that no script is left
// waiting for ever.
inline std::string WaitForGo(const std::string& dir, const std::string& name = "go") {
    return "i=0\n"
           "while [ ! -e '" + dir + "/" + name + "' ] && [ -d '" + dir + "' ] && [ $i -lt 15000 ]; do\n"
           "  sleep 0.02; i=$((i+1))\n"
           "done\n";
}

using testing_support::EnvGuard;

}  // namespace process_probe
