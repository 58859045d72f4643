// The whole run through WinMain in whatever terminal (or none) it is
// given, for the progress tests:
//     platform_progress_run [--quiet] [--zenity-pid FILE] [--zenity-cancels]
// The package is C:\PKG\PACKAGE.EXE of the drives LOADER_DRIVES names;
// LOADER_WINDIR and TEMP come from the test. The run is on the test
// clock, and each read of a file takes 100 ms on it, so that the copy of
// a set of many chunks takes longer than a second and one of a few does
// not, whatever the machine's speed. With --quiet the run is quiet, as
// the package's --quiet makes it. The read after the loader has started
// the dialog program waits, with --zenity-pid until the program has
// noted its pid in FILE, with --zenity-cancels until it has ended, so
// that the user's Cancel in the desktop's progress window comes before
// that read (a disk that slow). Exits with the package's exit status.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <string>

#include "loader/driver.h"
#include "loader/loader.h"
#include "monitor/monitor.h"
#include "platform/entry.h"
#include "platform/posix/entry/package_options.h"
#include "platform/posix/processes/run_signals.h"
#include "platform/posix/seams.h"

namespace seams = platform::seams;

namespace {

const int64_t kReadMs = 100;

// The dialog program the loader has started (a child whose command line
// names a file "zenity"; the setup program, started later, is no such
// child), or -1.
pid_t StartedZenity() {
    const std::string path = "/proc/self/task/" + std::to_string(getpid()) + "/children";
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return false;
    long pid = -1;
    bool found = false;
    while (!found && std::fscanf(f, "%ld", &pid) == 1) {
        FILE* c = std::fopen(("/proc/" + std::to_string(pid) + "/cmdline").c_str(), "r");
        if (c == nullptr) continue;
        char line[4096];
        size_t n = std::fread(line, 1, sizeof line - 1, c);
        std::fclose(c);
        for (size_t i = 0; i < n; ++i)
            if (line[i] == '\0') line[i] = ' ';
        line[n] = '\0';
        found = std::strstr(line, "/zenity") != nullptr;
    }
    std::fclose(f);
    return found ? static_cast<pid_t>(pid) : -1;
}

// The dialog program's pid, once it has noted it.
pid_t NotedPid(const char* file) {
    FILE* f = std::fopen(file, "r");
    if (f == nullptr) return -1;
    long pid = -1;
    if (std::fscanf(f, "%ld", &pid) != 1) pid = -1;
    std::fclose(f);
    return static_cast<pid_t>(pid);
}

}  // namespace

int main(int argc, char** argv) {
    bool quiet = false;
    static const char* zenityPid = nullptr;
    static bool zenityCancels = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quiet") == 0) {
            quiet = true;
        } else if (std::strcmp(argv[i], "--zenity-pid") == 0 && i + 1 < argc) {
            zenityPid = argv[++i];
        } else if (std::strcmp(argv[i], "--zenity-cancels") == 0) {
            zenityCancels = true;
        } else {
            std::fprintf(stderr, "usage: %s [--quiet] [--zenity-pid FILE [--zenity-cancels]]\n", argv[0]);
            return 2;
        }
    }
    platform::posix::SetPackageCommand(platform::PACKAGE_RUN, "", "", quiet, "");
    seams::InstallEntrySignals();
    seams::UseTestClock();
    seams::AdvanceTestClockOnCall(seams::Op::Read, kReadMs);
    seams::SetModuleFileName("C:\\PKG\\PACKAGE.EXE");
    if (zenityPid != nullptr || zenityCancels) {
        static bool waited = false;
        seams::OnTestClockAdvance([](int64_t) {
            if (waited) return;
            const pid_t zenity = StartedZenity();
            if (zenity < 0) return;
            waited = true;
            // It notes its pid at once (a hang ends at the test's own limit).
            if (zenityPid != nullptr)
                while (NotedPid(zenityPid) != zenity) usleep(1000);
            if (!zenityCancels) return;
            // Left for the loader to reap (WNOWAIT).
            siginfo_t info = {};
            while (waitid(P_PID, static_cast<id_t>(zenity), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
            }
        });
    }
    char commandLine[] = "";
    int status = WinMain(reinterpret_cast<platform::HINSTANCE>(1), nullptr, commandLine, 1);
    return platform::posix::StatusOfEndedRun(status, true);
}
