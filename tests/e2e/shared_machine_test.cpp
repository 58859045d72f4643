// The shipped loader on a machine shared with other users. The user runs a
// package as a user of its own (setpriv), with the host temporary directory
// a sticky directory of the test that everybody can write to, as /tmp is;
// another user has planted names there before the run. Nothing here waits
// for a time: the setup program reports its directory through a FIFO, the
// loader's end shows on a pidfd, and the deadline is only against a hang.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/tree_snapshot.h"

using namespace platform;

extern char** environ;

namespace {

namespace package_exit = testing_support::package_exit;

using testing_support::ListDirectory;
using testing_support::ReadFile;
using testing_support::RunAsUser;
using testing_support::Snapshot;
using testing_support::TempDir;
using testing_support::WriteFile;
using Clock = std::chrono::steady_clock;

using testing_support::kOtherUser;   // another user of the machine
using testing_support::kVictimUser;  // runs the package

// Only against a hang: a run takes a few seconds.
const auto kDeadline = std::chrono::seconds(120);

std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? resolved : path;
}

// A snapshot without the entry `name` of its root and what lies below it.
std::map<std::string, std::string> Without(std::map<std::string, std::string> snapshot, const std::string& name) {
    const std::string key = "./" + name;
    for (auto it = snapshot.begin(); it != snapshot.end();) {
        if (it->first == key || it->first.compare(0, key.size() + 1, key + "/") == 0)
            it = snapshot.erase(it);
        else
            ++it;
    }
    return snapshot;
}

// Empty when the user can reach dir and the directories above it are the
// kind the loader accepts above a work directory (root's, and writable by
// others only with the sticky bit); otherwise why not.
std::string WhyNotAUsableTestArea(const std::string& dir) {
    std::string path = RealPath(dir);
    while (true) {
        size_t slash = path.rfind('/');
        path = slash == 0 ? "/" : path.substr(0, slash);
        struct stat st;
        if (stat(path.c_str(), &st) != 0) return "cannot look at " + path;
        bool writableByOthers = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        if (st.st_uid != 0 || (writableByOthers && (st.st_mode & S_ISVTX) == 0) || (st.st_mode & S_IXOTH) == 0)
            return "the test directory lies below " + path +
                   ", which is not root's, or is writable by others, or not open to them (TMPDIR)";
        if (path == "/") return std::string();
    }
}

class SharedMachine : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why = testing_support::WhyNoOtherUser();
        if (why.empty()) why = WhyNotAUsableTestArea(root_.path());
        if (!why.empty()) GTEST_SKIP() << why;
        ASSERT_EQ(chmod(root_.path().c_str(), 0711), 0);
        ASSERT_EQ(mkdir(Shared().c_str(), 0700), 0);
        ASSERT_EQ(chmod(Shared().c_str(), 01777), 0);
        ASSERT_EQ(mkdir(Home().c_str(), 0700), 0);
        ASSERT_EQ(mkdir(Home("windows").c_str(), 0700), 0);
        ASSERT_EQ(mkfifo(Home("report").c_str(), 0600), 0);
        // The setup program reports the directory it was started from.
        WriteFile(root_ / "SETUP.SH",
                  "#!/bin/sh\n(cd \"$(dirname \"$0\")\" && pwd -P) > '" + Home("report") + "'\n");
        WriteFile(root_ / "A.TXT", "alpha\n");
        testing_support::RunResult made = testing_support::RunProgram(
            {testing_support::InstsetPath(), "create", "-o", Home("PKG.EXE"), "--stub", LOADER_PROGRAM,
             "SETUP.SH=" + root_ / "SETUP.SH", "A.TXT=" + root_ / "A.TXT"});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        for (const char* name : {"", "windows", "report", "PKG.EXE"})
            ASSERT_EQ(chown(Home(name).c_str(), kVictimUser, kVictimUser), 0) << name;
    }

    std::string Shared(const std::string& name = "") const {
        return root_ / "shared" + (name.empty() ? "" : "/" + name);
    }
    std::string Home(const std::string& name = "") const {
        return root_ / "home" + (name.empty() ? "" : "/" + name);
    }
    // The user's private temporary drive in the shared directory.
    std::string Private(const std::string& suffix = "") const { return Shared(PrivateName(suffix)); }
    static std::string PrivateName(const std::string& suffix = "") {
        return "loader-" + std::to_string(kVictimUser) + suffix;
    }

    void AsOther(const std::vector<std::string>& argv) { AsUserOf(kOtherUser, argv); }
    void AsUserOf(uid_t uid, const std::vector<std::string>& argv) {
        testing_support::RunResult r = RunAsUser(uid, argv);
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }

    struct Outcome {
        std::string setupDirectory;  // empty: the setup program never reported
        int exitCode = -1;           // -1: no normal end
        std::string err;
    };

    // Runs the package as the user, with TMPDIR the shared directory and
    // the environment given (empty values unset); when the setup program
    // reports, the run is ended as the user would end it (SIGTERM).
    Outcome Run(const std::map<std::string, std::string>& settings) {
        Outcome outcome;
        std::map<std::string, std::string> env = {{"TMPDIR", Shared()}, {"LOADER_WINDIR", Home("windows")},
                                                  {"TEMP", ""}, {"LOADER_DRIVES", ""}};
        for (const auto& kv : settings) env[kv.first] = kv.second;
        std::vector<std::string> entries;
        for (char** e = environ; *e != nullptr; ++e) {
            std::string entry = *e;
            if (env.count(entry.substr(0, entry.find('='))) == 0) entries.push_back(entry);
        }
        for (const auto& kv : env)
            if (!kv.second.empty()) entries.push_back(kv.first + "=" + kv.second);
        std::vector<std::string> argv = testing_support::AsUser(kVictimUser);
        argv.push_back(Home("PKG.EXE"));

        int report = open(Home("report").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(report, 0);
        std::string errPath = root_ / ("err" + std::to_string(++runs_));
        pid_t pid = fork();
        if (pid == 0) {
            int in = open("/dev/null", O_RDONLY);
            int out = open((errPath + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            setpgid(0, 0);
            std::vector<char*> args, envp;
            for (std::string& a : argv) args.push_back(&a[0]);
            args.push_back(nullptr);
            for (std::string& e : entries) envp.push_back(&e[0]);
            envp.push_back(nullptr);
            execve(args[0], args.data(), envp.data());
            _exit(127);
        }
        int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        EXPECT_GE(ended, 0) << "pidfd_open: " << std::strerror(errno);

        // The setup program's report, or the loader's end, whichever comes.
        auto deadline = Clock::now() + kDeadline;
        std::string reported;
        bool reportDone = false;
        bool loaderEnded = false;
        while (!reportDone && !loaderEnded && Clock::now() < deadline && ended >= 0 && report >= 0) {
            struct pollfd fds[2] = {{report, POLLIN, 0}, {ended, POLLIN, 0}};
            int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
            if (poll(fds, 2, left > 0 ? left : 0) < 0 && errno != EINTR) break;
            if (fds[0].revents != 0) {
                char buffer[4096];
                ssize_t n = read(report, buffer, sizeof buffer);
                if (n > 0) reported.append(buffer, static_cast<size_t>(n));
                if (n == 0) reportDone = true;  // the writer has closed
            }
            if (fds[1].revents != 0) loaderEnded = true;
        }
        if (reportDone) {
            outcome.setupDirectory = reported.substr(0, reported.find('\n'));
            kill(pid, SIGTERM);
            struct pollfd fd = {ended, POLLIN, 0};
            int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
            loaderEnded = ended >= 0 && poll(&fd, 1, left > 0 ? left : 0) == 1;
        }
        if (!loaderEnded) kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        if (loaderEnded && WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
        if (ended >= 0) close(ended);
        if (report >= 0) close(report);
        outcome.err = ReadFile(errPath);
        return outcome;
    }

    TempDir root_;
    int runs_ = 0;
};

// Another user has taken every work-directory name in the shared temporary
// directory: the user's runs go to its own directory there and are not
// blocked.
TEST_F(SharedMachine, WorkDirectoryNamesPlantedByAnotherUserBlockNobody) {
    std::vector<std::string> plant = {"/bin/mkdir", "-m", "777"};
    for (int n = 0; n < 20; ++n) plant.push_back(Shared("QBINST" + std::to_string(n)));
    AsOther(plant);
    auto planted = Snapshot(Shared());

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        Outcome outcome = Run({});
        EXPECT_EQ(outcome.setupDirectory, RealPath(Private("/QBINST0"))) << outcome.err;
        EXPECT_EQ(outcome.exitCode, package_exit::Signalled(SIGTERM)) << outcome.err;
        EXPECT_EQ(outcome.err, "");
        // The private directory stays, empty, for the next run.
        struct stat st;
        ASSERT_EQ(lstat(Private().c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, kVictimUser);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_TRUE(ListDirectory(Private()).empty());
        EXPECT_EQ(Without(Snapshot(Shared()), PrivateName()), planted) << "the other user's names untouched";
        EXPECT_EQ(ListDirectory(Shared()).size(), 21u);
    }
}

// The name of the user's private directory is held by another user (a
// directory writable by all, or a link to one of its own): the user's run
// takes the next name, and touches nothing of the other user's.
TEST_F(SharedMachine, PrivateDirectoryNameHeldByAnotherUserIsPassedOver) {
    for (bool link : {false, true}) {
        SCOPED_TRACE(link ? "a link" : "a directory");
        for (const std::string& name : ListDirectory(Shared())) {
            std::string path = Shared(name);
            if (unlink(path.c_str()) != 0) {
                for (const std::string& inner : ListDirectory(path)) rmdir((path + "/" + inner).c_str());
                rmdir(path.c_str());
            }
        }
        if (link) {
            AsOther({"/bin/mkdir", "-m", "777", Shared("theirs"), Shared("theirs/QBINST0")});
            AsOther({"/bin/ln", "-s", Shared("theirs"), Private()});
        } else {
            AsOther({"/bin/mkdir", "-m", "777", Private(), Private("/QBINST0")});
        }
        auto theirs = Snapshot(Shared());

        Outcome outcome = Run({});

        EXPECT_EQ(outcome.setupDirectory, RealPath(Private(".1/QBINST0"))) << outcome.err;
        EXPECT_EQ(outcome.exitCode, package_exit::Signalled(SIGTERM)) << outcome.err;
        EXPECT_TRUE(ListDirectory(Private(".1")).empty());
        // Nothing of the other user's changed: only the new directory came.
        EXPECT_EQ(Without(Snapshot(Shared()), PrivateName(".1")), theirs);
    }
}

// Another user holds every name of the user's private directory, loader-UID
// and .1 to .9, and a fallback-looking loader-UID.XXXXXX of its own: the
// user's first run makes a fallback of its own, and every later run uses
// that one again instead of leaving one more behind.
TEST_F(SharedMachine, FallbackPrivateDirectoryIsUsedAgainByTheNextRuns) {
    std::vector<std::string> plant = {"/bin/mkdir", "-m", "777", Private(), Private(".AAAAAA")};
    for (int n = 1; n <= 9; ++n) plant.push_back(Private("." + std::to_string(n)));
    AsOther(plant);
    auto theirs = Snapshot(Shared());
    std::string fallback;
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        Outcome outcome = Run({});
        EXPECT_EQ(outcome.exitCode, package_exit::Signalled(SIGTERM)) << outcome.err;
        std::vector<std::string> ours;
        for (const std::string& name : ListDirectory(Shared())) {
            struct stat st;
            if (lstat(Shared(name).c_str(), &st) == 0 && st.st_uid == kVictimUser) ours.push_back(name);
        }
        ASSERT_EQ(ours.size(), 1u) << ::testing::PrintToString(ours);
        if (run == 0) fallback = ours[0];
        EXPECT_EQ(ours[0], fallback);
        EXPECT_EQ(ours[0].rfind(PrivateName() + ".", 0), 0u) << ours[0];
        EXPECT_EQ(ours[0].size(), PrivateName().size() + 7) << ours[0];
        EXPECT_EQ(outcome.setupDirectory, RealPath(Shared(fallback + "/QBINST0"))) << outcome.err;
        EXPECT_TRUE(ListDirectory(Shared(fallback)).empty());
        EXPECT_EQ(Without(Snapshot(Shared()), fallback), theirs) << "the other user's names untouched";
    }
}

// TEMP names the user's own directory in the shared temporary directory as
// T:\vic; the core upper-cases it to T:\VIC. Another user's VIC beside the
// user's vic, or alone, or a directory of the user's that is open to all:
// nothing is extracted, and without a terminal to ask in, the run ends.
// The user's directory alone receives the files.
TEST_F(SharedMachine, TempInTheSharedDirectoryIsUsedOnlyWhenNobodyElseCanChangeIt) {
    const struct {
        const char* what;
        bool own;             // the user's T:\vic
        const char* theirs;   // mode of the other user's T:\VIC, or null
        const char* ownMode;  // of the user's T:\vic
        bool used;
    } cases[] = {
        {"the user's own directory", true, nullptr, "700", true},
        {"another user's case variant beside it", true, "777", "700", false},
        {"another user's sticky case variant beside it", true, "1777", "700", false},
        {"another user's case variant alone", false, "777", nullptr, false},
        {"the user's own directory, writable by all", true, nullptr, "777", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* name : {"vic", "VIC"}) rmdir(Shared(name).c_str());
        if (c.own) AsUserOf(kVictimUser, {"/bin/mkdir", "-m", c.ownMode, Shared("vic")});
        if (c.theirs != nullptr) AsOther({"/bin/mkdir", "-m", c.theirs, Shared("VIC")});
        auto before = Snapshot(Shared());

        Outcome outcome = Run({{"LOADER_DRIVES", "C=/;T=" + Shared()}, {"TEMP", "T:\\vic"}});

        // Used: the run ends by a SIGTERM; passed over: nobody can be asked.
        EXPECT_EQ(outcome.exitCode, c.used ? package_exit::Signalled(SIGTERM) : package_exit::kNoWorkDirectory)
            << outcome.err;
        if (c.used) {
            EXPECT_EQ(outcome.setupDirectory, RealPath(Shared("vic/QBINST0"))) << outcome.err;
        } else {
            EXPECT_EQ(outcome.setupDirectory, "") << "the setup program ran";
            EXPECT_NE(outcome.err.find("terminal"), std::string::npos) << outcome.err;
        }
        EXPECT_EQ(Snapshot(Shared()), before) << "nothing was left in the shared directory";
    }
}

// TEMP names the shared directory itself, and another user, watching it,
// makes the case twin qbinst0 the moment the loader has made QBINST0: the
// run removes its own directory by the name it made it with, and leaves
// the other user's alone. Each run once more: nothing of the user's piles up.
TEST_F(SharedMachine, CaseTwinMadeBesideTheWorkDirectoryLeavesNothingOfTheUsers) {
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        rmdir(Shared("qbinst0").c_str());
        testing_support::RaceAttacker attacker(kOtherUser, {Shared(), "QBINST0", "mkdir", "qbinst0"});
        ASSERT_TRUE(attacker.ready());

        Outcome outcome = Run({{"LOADER_DRIVES", "C=/;T=" + Shared()}, {"TEMP", "T:\\"}});

        std::string said;
        EXPECT_EQ(attacker.Finish(&said), 0);
        EXPECT_EQ(said, "acted QBINST0\n");
        EXPECT_EQ(outcome.exitCode, package_exit::Signalled(SIGTERM)) << outcome.err;
        EXPECT_EQ(outcome.setupDirectory, RealPath(Shared("QBINST0"))) << outcome.err;
        EXPECT_EQ(ListDirectory(Shared()), std::vector<std::string>{"qbinst0"}) << "only the other user's twin";
        struct stat st;
        ASSERT_EQ(lstat(Shared("qbinst0").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kOtherUser);
    }
}

// TEMP names a directory where the user cannot make the work directory
// (root's, or the user's own without write access): without a terminal to
// ask for another one, the report names that directory and the reason.
TEST_F(SharedMachine, TempThatRefusesTheWorkDirectoryIsNamedWithTheReason) {
    const struct {
        const char* what;
        bool usersOwn;
    } cases[] = {{"root's directory", false}, {"the user's own, read-only", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rmdir(Shared("RO").c_str());
        if (c.usersOwn) {
            AsUserOf(kVictimUser, {"/bin/mkdir", "-m", "500", Shared("RO")});
        } else {
            ASSERT_EQ(mkdir(Shared("RO").c_str(), 0755), 0);
        }

        Outcome outcome = Run({{"LOADER_DRIVES", "C=/;T=" + Shared()}, {"TEMP", "T:\\RO"}});

        EXPECT_EQ(outcome.exitCode, package_exit::kNoWorkDirectory) << outcome.err;
        EXPECT_EQ(outcome.setupDirectory, "") << "the setup program ran";
        EXPECT_NE(outcome.err.find("could not be created in\n" + Shared("RO") + "\n" + std::strerror(EACCES)),
                  std::string::npos)
            << outcome.err;
        EXPECT_TRUE(ListDirectory(Shared("RO")).empty());
    }
}

}  // namespace
