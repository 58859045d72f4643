// The loader as a user runs it: a program file made by instset create
// from the shipped loader, started as its own process with its drives, its
// temporary directory and its Windows directory in a sandbox, and real
// setup programs. The monitor runs on the real clock here, so a whole run
// takes about half a minute: the first look comes 2 s after the start, the
// next 30 s later. The tests wait for what happens, never for a time: the
// loader's looks are seen as it opens orvane.ini.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/inotify.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process_probe.h"
#include "tests/support/test_support.h"
#include "tests/support/tree_snapshot.h"

using namespace platform;

extern char** environ;

namespace {

namespace package_exit = testing_support::package_exit;
using testing_support::FileExists;
using testing_support::ListDirectory;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using Clock = std::chrono::steady_clock;

// How long a wait may take before it is a hang; a wait that spans one of
// the loader's 30 s periods gets that on top.
const std::chrono::seconds kHang(testing_support::kHangLimitSeconds);
const std::chrono::seconds kLookPeriod(30);

// Polls a condition every 20 ms until it holds or the time runs out.
bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds limit) {
    auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

// A setup program that notes the directory it was started from and runs
// until the file `go` appears beside the marker (or its directory goes),
// without ever setting Active: the loader keeps waiting, looking every 2 s.
std::string WaitingScript(const std::string& marker) {
    return "#!/bin/sh\n(cd \"$(dirname \"$0\")\" && pwd -P) > '" + marker + ".tmp'\nmv '" + marker +
           ".tmp' '" + marker + "'\n" + process_probe::WaitForGo(marker.substr(0, marker.rfind('/')));
}

// The example setup program's work ("sleep SECONDS") lasts until the test
// has seen what it waits for and creates the file GO beside this `sleep`;
// it gives up once the test's directory is gone.
std::string SleepUntilGo(const std::string& dir) {
    return "#!/bin/sh\n"
           "while [ ! -e '" + dir + "/GO' ] && [ -d '" + dir + "' ]; do /bin/sleep 0.02; done\n";
}

// The Windows directory through inotify: every open of orvane.ini, every
// file renamed onto it, and the loader's opens of its update lock, in the
// order they happened. (The closes are watched too, only so that two opens
// in a row are two events: inotify merges an event into the same one
// before it.)
class ProfileWatch {
public:
    enum Kind { kOpen, kReplaced, kLock };

    explicit ProfileWatch(const std::string& windir) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(fd_, 0);
        EXPECT_GE(inotify_add_watch(fd_, windir.c_str(), IN_OPEN | IN_CLOSE | IN_MOVED_TO), 0);
    }
    ~ProfileWatch() { close(fd_); }
    ProfileWatch(const ProfileWatch&) = delete;
    ProfileWatch& operator=(const ProfileWatch&) = delete;

    // Everything so far, the events that have come since the last call added.
    const std::vector<Kind>& Events() {
        alignas(struct inotify_event) char buffer[4096];
        ssize_t n;
        while ((n = read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* p = buffer; p < buffer + n;) {
                const struct inotify_event* e = reinterpret_cast<const struct inotify_event*>(p);
                std::string name = e->len > 0 ? e->name : "";
                if (name == "orvane.ini" && (e->mask & IN_OPEN)) events_.push_back(kOpen);
                if (name == "orvane.ini" && (e->mask & IN_MOVED_TO)) events_.push_back(kReplaced);
                if (name == ".orvane.ini.lock" && (e->mask & IN_OPEN)) events_.push_back(kLock);
                p += sizeof(struct inotify_event) + e->len;
            }
        }
        return events_;
    }

    // The opens of orvane.ini after the first replacement of it from event
    // `from` on, up to the next open of the update lock: once the setup
    // program has stopped touching the file, the loader's looks at what
    // that replacement wrote, and the first read of its own last update
    // (which takes the lock only when there is something to change). -1
    // while there is no such replacement.
    int OpensAfterReplacement(size_t from) {
        const std::vector<Kind>& events = Events();
        size_t at = from;
        while (at < events.size() && events[at] != kReplaced) ++at;
        if (at == events.size()) return -1;
        int looks = 0;
        for (++at; at < events.size() && events[at] != kLock; ++at) looks += events[at] == kOpen;
        return looks;
    }

    // The opens of orvane.ini so far: each of the loader's looks is one.
    int Opens() {
        const std::vector<Kind>& events = Events();
        return static_cast<int>(std::count(events.begin(), events.end(), kOpen));
    }

    // True once the update lock has been opened from event `from` on.
    bool LockTakenSince(size_t from) {
        const std::vector<Kind>& events = Events();
        for (size_t at = from; at < events.size(); ++at)
            if (events[at] == kLock) return true;
        return false;
    }

private:
    int fd_;
    std::vector<Kind> events_;
};

// The pid a script wrote to a file, once it is there.
pid_t PidIn(const std::string& file) {
    if (!WaitFor([&] { return ReadFile(file).find('\n') != std::string::npos; }, kHang))
        return -1;
    return static_cast<pid_t>(std::atoi(ReadFile(file).c_str()));
}

class LoaderRun {
public:
    // prefix: a command that runs the program (as another user); args:
    // the program's arguments.
    LoaderRun(const std::string& program, const std::map<std::string, std::string>& env,
              const std::string& outPath, const std::string& errPath,
              const std::vector<std::string>& prefix = {}, const std::vector<std::string>& args = {})
        : outPath_(outPath), errPath_(errPath) {
        std::vector<std::string> command = prefix;
        command.push_back(program);
        command.insert(command.end(), args.begin(), args.end());
        std::vector<std::string> entries;
        for (char** e = environ; *e != nullptr; ++e) {
            std::string entry = *e;
            std::string name = entry.substr(0, entry.find('='));
            if (env.count(name) == 0 && name != "TEMP") entries.push_back(entry);
        }
        for (const auto& kv : env)
            if (!kv.second.empty()) entries.push_back(kv.first + "=" + kv.second);
        pid_ = fork();
        if (pid_ == 0) {
            int in = open("/dev/null", O_RDONLY);
            int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            setpgid(0, 0);  // Ctrl-C of the test run does not reach it
            std::vector<char*> envp;
            for (std::string& s : entries) envp.push_back(&s[0]);
            envp.push_back(nullptr);
            std::vector<char*> argv;
            for (std::string& s : command) argv.push_back(&s[0]);
            argv.push_back(nullptr);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
    }
    ~LoaderRun() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // The exit code once it has ended within the limit; -1 otherwise.
    int Wait(std::chrono::seconds limit) {
        int status = 0;
        bool ended = WaitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
        if (!ended) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void Signal(int number) { kill(pid_, number); }
    pid_t pid() const { return pid_; }
    // Between two looks: asleep in its message loop.
    bool Idle() const { return testing_support::BlockedInSystemCall(pid_, pid_) == SYS_ppoll; }
    // Still running (not ended, or ended and not yet waited for).
    bool Running() const { return pid_ > 0 && process_probe::IsRunning(pid_); }
    std::string Out() const { return ReadFile(outPath_); }
    std::string Err() const { return ReadFile(errPath_); }

private:
    pid_t pid_ = -1;
    std::string outPath_;
    std::string errPath_;
};

class LoaderEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* d : {"c", "c/PKG", "c/src", "t", "windows"}) mkdir((root_ / d).c_str(), 0700);
    }

    std::string C(const std::string& rest) const { return root_ / "c/" + rest; }
    std::string T(const std::string& rest = "") const { return root_ / "t" + (rest.empty() ? "" : "/" + rest); }
    std::string Ini() const { return root_ / "windows/orvane.ini"; }
    std::string Windows() const { return root_ / "windows"; }
    // The runs' records in the Windows directory.
    std::vector<std::string> RunRecords() const {
        std::vector<std::string> records;
        for (const std::string& name : ListDirectory(Windows()))
            if (name.rfind("loader-run.", 0) == 0) records.push_back(name);
        return records;
    }
    std::string Package() const { return C("PKG/PACKAGE.EXE"); }

    // Source files, each with its own time stamp; the first is the setup.
    struct Source {
        std::string name;
        std::string bytes;
        int64_t stamp;
    };
    void Create(const std::vector<Source>& sources, const std::string& out = "",
                const std::vector<std::string>& options = {}) {
        std::vector<std::string> argv = {testing_support::InstsetPath(), "create", "-o",
                                         out.empty() ? Package() : out, "--stub", LOADER_PROGRAM};
        argv.insert(argv.end(), options.begin(), options.end());
        for (const Source& s : sources) {
            std::string path = C("src/" + s.name);
            WriteFile(path, s.bytes);
            testing_support::SetModificationTime(path, s.stamp);
            argv.push_back(s.name + "=" + path);
        }
        testing_support::RunResult r = testing_support::RunProgram(argv);
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }

    std::map<std::string, std::string> Env(const std::string& temp = "") const {
        return {{"LOADER_DRIVES", "C=" + root_ / "c" + ";T=" + T()},
                {"LOADER_WINDIR", root_ / "windows"},
                {"TEMP", temp}};
    }

    std::unique_ptr<LoaderRun> Start(const std::string& program, const std::string& temp = "",
                                     std::map<std::string, std::string> env = {},
                                     const std::vector<std::string>& args = {}) {
        ++runs_;
        for (const auto& kv : Env(temp)) env.insert(kv);
        return std::unique_ptr<LoaderRun>(new LoaderRun(program, env, root_ / ("out" + std::to_string(runs_)),
                                                        root_ / ("err" + std::to_string(runs_)), {}, args));
    }

    // The package of the example setup program, started with its work
    // lasting until Go().
    std::unique_ptr<LoaderRun> StartExample(const std::vector<Source>& more) {
        std::vector<Source> sources = {{"SETUP.SH", ReadFile(EXAMPLES_DIR "/setup.sh"), 1500000000}};
        sources.insert(sources.end(), more.begin(), more.end());
        Create(sources);
        mkdir((root_ / "bin").c_str(), 0700);
        WriteFile(root_ / "bin/sleep", SleepUntilGo(root_ / "bin"));
        chmod((root_ / "bin/sleep").c_str(), 0700);
        const char* path = std::getenv("PATH");
        return Start(Package(), "", {{"PATH", root_ / "bin" + ":" + (path ? path : "/usr/bin:/bin")}});
    }
    // The example setup program ends its work: it clears Active and ends.
    void Go() { WriteFile(root_ / "bin/GO", ""); }

    // Waits until the example setup program has set Active and the loader
    // has looked at the file since: the loader has seen the flag.
    void WaitUntilTheLoaderSawActive(LoaderRun* run, ProfileWatch* watch) {
        ASSERT_TRUE(WaitFor([&] { return run->Out().find("setup: working") != std::string::npos; }, kHang))
            << run->Out() << run->Err();
        // The setup program's last replacement is the one that set Active.
        ASSERT_TRUE(WaitFor([&] {
            const std::vector<ProfileWatch::Kind>& events = watch->Events();
            for (size_t at = events.size(); at-- > 0;) {
                if (events[at] == ProfileWatch::kReplaced) return false;
                if (events[at] == ProfileWatch::kOpen) return true;
            }
            return false;
        }, kHang)) << run->Out() << run->Err();
    }

    TempDir root_;
    int runs_ = 0;
};

const int64_t kStampA = 1000000000;
const int64_t kStampB = 1234567890;

// A line of the example setup program's listing of its directory.
std::string Listed(const char* name, int bytes, const char* date, int64_t stamp) {
    char line[200];
    std::snprintf(line, sizeof line, "  %-14s %8d bytes  %s (%lld)\n", name, bytes, date,
                  static_cast<long long>(stamp));
    return line;
}

TEST_F(LoaderEndToEnd, ExtractsRunsTheSetupAndRemovesEverythingAfterTheHandshake) {
    const std::string before = "; shared\r\n[Other]\r\nKeep=1\r\n[Loader]\r\nActive=9\r\n[Last]\nx=y\n";
    WriteFile(Ini(), before);
    ProfileWatch watch(root_ / "windows");
    auto run = StartExample({{"A.TXT", "alpha\n", kStampA}, {"B.BIN", testing_support::Filler(100000), kStampB}});
    WaitUntilTheLoaderSawActive(run.get(), &watch);

    std::string out = run->Out();
    // What the setup program found beside it, with the stored time stamps.
    EXPECT_NE(out.find("running from " + T("QBINST0") + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find(Listed("A.TXT", 6, "2001-09-09 01:46:40 UTC", kStampA)), std::string::npos) << out;
    EXPECT_NE(out.find(Listed("B.BIN", 100000, "2009-02-13 23:31:30 UTC", kStampB)), std::string::npos) << out;
    EXPECT_TRUE(FileExists(T("QBINST0/B.BIN")));

    size_t cleared = watch.Events().size();
    Go();
    ASSERT_TRUE(WaitFor([&] { return run->Out().find("setup: done") != std::string::npos; }, kHang))
        << run->Out() << run->Err();
    EXPECT_EQ(run->Wait(kLookPeriod + kHang), 0) << run->Err();
    // The first look after Active was cleared ended the run: one look, then
    // the removal of the loader's section.
    EXPECT_EQ(watch.OpensAfterReplacement(cleared), 2) << "looks after Active was cleared, plus one";
    EXPECT_TRUE(ListDirectory(T()).empty());
    EXPECT_EQ(run->Err(), "");
    EXPECT_EQ(ReadFile(Ini()), "; shared\r\n[Other]\r\nKeep=1\r\n[Last]\nx=y\n");
}

TEST_F(LoaderEndToEnd, RunningDeleterKeepsTheFilesUntilItEnds) {
    testing_support::NamedProcess zurad("_ZURAD");
    ProfileWatch watch(root_ / "windows");
    auto run = StartExample({{"A.TXT", "a", kStampA}});
    WaitUntilTheLoaderSawActive(run.get(), &watch);
    zurad.Start();
    size_t cleared = watch.Events().size();
    Go();
    ASSERT_TRUE(WaitFor([&] { return run->Out().find("setup: done") != std::string::npos; }, kHang));
    // The next look finds Active cleared but the deleter running: once it is
    // over and the loader sleeps again, the files are still there.
    ASSERT_TRUE(WaitFor([&] { return watch.OpensAfterReplacement(cleared) >= 1; }, kLookPeriod + kHang));
    ASSERT_TRUE(WaitFor([&] { return run->Idle() || watch.LockTakenSince(cleared); }, kHang));
    EXPECT_FALSE(watch.LockTakenSince(cleared)) << "the loader began to end";
    EXPECT_TRUE(FileExists(T("QBINST0/A.TXT")));
    zurad.Stop();
    EXPECT_EQ(run->Wait(kLookPeriod + kHang), 0);
    EXPECT_TRUE(ListDirectory(T()).empty());
}

// A setup program that ends, or crashes, at once without ever setting
// Active: nothing is left that could set it, so the loader's first look
// ends the run instead of an hour's wait. The package ends with the setup
// program's own status (a crash as a shell gives it, 128 + the signal).
class SetupEndingAtOnce : public LoaderEndToEnd, public ::testing::WithParamInterface<const char*> {};

TEST_P(SetupEndingAtOnce, EndsTheRunAndRemovesEverythingAtTheFirstLook) {
    const std::string ini = "[Other]\r\nKeep=1\r\n";
    WriteFile(Ini(), ini);
    std::string marker = root_ / "started";
    Create({{"SETUP.SH", "#!/bin/sh\necho ran > '" + marker + "'\n" + GetParam() + "\n", kStampA},
            {"A.TXT", "a", kStampA}});
    auto run = Start(Package());
    const std::string command = GetParam();
    const int status = command == "exit 0" ? 0 : command == "exit 3" ? 3 : package_exit::Signalled(SIGSEGV);
    EXPECT_EQ(run->Wait(kLookPeriod + kHang), status) << "still waiting (for the hour)\n" << run->Err();
    EXPECT_TRUE(FileExists(marker));
    EXPECT_TRUE(ListDirectory(T()).empty());
    EXPECT_EQ(run->Err(), "");
    EXPECT_EQ(ReadFile(Ini()), ini);
}

INSTANTIATE_TEST_SUITE_P(Ends, SetupEndingAtOnce, ::testing::Values("exit 0", "exit 3", "kill -SEGV $$"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                             return std::string(p.index == 0 ? "Exits" : p.index == 1 ? "Fails" : "Crashes");
                         });

// The setup program ends at once and leaves a child at work: the loader
// keeps looking, the files stay, and they go at the first look after the
// child has ended.
TEST_F(LoaderEndToEnd, ChildLeftBehindBySetupKeepsTheFilesUntilItEnds) {
    WriteFile(Ini(), "[Other]\r\nKeep=1\r\n");
    const std::string dir = root_.path();
    Create({{"SETUP.SH", "#!/bin/sh\n( " + process_probe::WaitForGo(dir) + ") &\necho $$ > '" + dir + "/setup'\n",
             kStampA},
            {"A.TXT", "a", kStampA}});
    auto run = Start(Package());
    pid_t setup = PidIn(dir + "/setup");
    ASSERT_GT(setup, 0) << run->Err();
    ASSERT_TRUE(WaitFor([&] { return process_probe::StateOf(setup) == 0; }, kHang));

    // Two looks after the setup program's end: the first has decided.
    ProfileWatch looks(root_ / "windows");
    ASSERT_TRUE(WaitFor([&] { return looks.Opens() >= 2; }, kLookPeriod + kHang)) << run->Err();
    EXPECT_TRUE(run->Running());
    EXPECT_TRUE(FileExists(T("QBINST0/A.TXT")));

    WriteFile(dir + "/go", "");
    EXPECT_EQ(run->Wait(kLookPeriod + kHang), 0) << run->Err();
    EXPECT_TRUE(ListDirectory(T()).empty());
}

// A setup that hands its second stage to a daemon outside its tree (one
// the test starts before the package, driven through a FIFO) and ends: it
// passes "$(dirname "$0")", which the daemon, holding none of the loader's
// descriptors, reaches as a plain path, and the daemon holds a file there
// open, or works in the directory. The files stay while it does, past the
// look that would have ended the run; the first look after it lets go
// removes everything.
TEST_F(LoaderEndToEnd, WorkHandedToADaemonOutsideTheTreeKeepsTheFilesUntilItLetsGo) {
    for (const char* holding : {"open", "cd"}) {
        SCOPED_TRACE(holding);
        WriteFile(Ini(), "[Other]\r\nKeep=1\r\n");
        const std::string dir = root_.path();
        std::string fifo = dir + "/daemon-" + holding;
        ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
        std::string acted = dir + "/acted-" + holding;
        std::string released = dir + "/released-" + holding;
        WriteFile(dir + "/daemon.sh",
                  "exec 3<>\"$1\"\n"
                  "while read -r cmd arg <&3; do\n"
                  "  case $cmd in\n"
                  "    open) exec 4<\"$arg/A.TXT\" && echo \"$arg\" > '" + acted + "' ;;\n"
                  "    cd) cd \"$arg\" && echo \"$arg\" > '" + acted + "' ;;\n"
                  "    close) exec 4<&-; cd /; touch '" + released + "' ;;\n"
                  "    quit) exit 0 ;;\n"
                  "  esac\n"
                  "done\n");
        pid_t daemon = fork();
        if (daemon == 0) {
            execl("/bin/sh", "sh", (dir + "/daemon.sh").c_str(), fifo.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // A round that fails leaves no daemon behind.
        struct Stopper {
            pid_t pid;
            ~Stopper() {
                if (pid > 0) {
                    kill(pid, SIGKILL);
                    waitpid(pid, nullptr, 0);
                }
            }
        } stopper{daemon};
        unlink(Package().c_str());
        Create({{"SETUP.SH", "#!/bin/sh\necho " + std::string(holding) + " \"$(dirname \"$0\")\" > '" + fifo + "'\n",
                 kStampA},
                {"A.TXT", "a", kStampA}});
        auto run = Start(Package());
        ASSERT_TRUE(WaitFor([&] { return FileExists(acted); }, kHang)) << run->Err();
        EXPECT_EQ(T("QBINST0") + "\n", ReadFile(acted));  // the plain path

        // Two looks after the daemon took the work over: the setup has
        // ended by the second, and the files stay.
        ProfileWatch looks(root_ / "windows");
        ASSERT_TRUE(WaitFor([&] { return looks.Opens() >= 2; }, kLookPeriod + kHang)) << run->Err();
        EXPECT_TRUE(run->Running());
        EXPECT_TRUE(FileExists(T("QBINST0/A.TXT")));

        WriteFile(fifo, "close\n");
        ASSERT_TRUE(WaitFor([&] { return FileExists(released); }, kHang));
        EXPECT_EQ(run->Wait(kLookPeriod + kHang), 0) << run->Err();
        EXPECT_TRUE(ListDirectory(T()).empty());
        WriteFile(fifo, "quit\n");
        EXPECT_EQ(process_probe::ExitCodeOf(daemon), 0);
        stopper.pid = -1;
    }
}

// Active set by a setup program that has ended: the rule of old, no limit
// and a look every 30 s, until Active is cleared.
TEST_F(LoaderEndToEnd, ActiveLeftSetBySetupThatEndedKeepsTheFilesUntilCleared) {
    const std::string dir = root_.path();
    Create({{"SETUP.SH", "#!/bin/sh\nprintf '[Loader]\\r\\nActive=1\\r\\n' > '" + Ini() + ".new'\n"
                         "mv '" + Ini() + ".new' '" + Ini() + "'\necho $$ > '" + dir + "/setup'\n",
             kStampA},
            {"A.TXT", "a", kStampA}});
    auto run = Start(Package());
    pid_t setup = PidIn(dir + "/setup");
    ASSERT_GT(setup, 0) << run->Err();
    ASSERT_TRUE(WaitFor([&] { return process_probe::StateOf(setup) == 0; }, kHang));

    // The look 2 s after the start sees Active; the one 30 s later finds it
    // still set.
    ProfileWatch looks(root_ / "windows");
    ASSERT_TRUE(WaitFor([&] { return looks.Opens() >= 2; }, kLookPeriod + kHang)) << run->Err();
    EXPECT_TRUE(run->Running());
    EXPECT_TRUE(FileExists(T("QBINST0/A.TXT")));

    WriteFile(Ini(), "[Loader]\r\nActive=0\r\n");
    EXPECT_EQ(run->Wait(kLookPeriod + kHang), 0) << run->Err();
    EXPECT_TRUE(ListDirectory(T()).empty());
}

// On a machine shared with other users: another user's _zurad does not
// keep this user's files.
TEST_F(LoaderEndToEnd, AnotherUsersDeleterDoesNotKeepTheFiles) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to run a program as a second user";
    testing_support::NamedProcess zurad("_zurad");
    zurad.StartAsNobody();
    Create({{"SETUP.SH", "#!/bin/sh\nexit 0\n", kStampA}, {"A.TXT", "a", kStampA}});
    auto run = Start(Package());
    EXPECT_EQ(run->Wait(kLookPeriod + kHang), 0) << "kept for the other user's _zurad\n" << run->Err();
    EXPECT_TRUE(ListDirectory(T()).empty());
}

// No Windows directory for the setup program to report its end through:
// the run ends at once with a report that names it and the reason, and
// nothing is extracted (not an hour's silent wait).
TEST_F(LoaderEndToEnd, WithoutHomeTheRunEndsWithItsReportBeforeExtracting) {
    Create({{"SETUP.SH", WaitingScript(root_ / "started"), kStampA}, {"A.TXT", "a", kStampA}});
    std::map<std::string, std::string> env = Env();
    env["LOADER_WINDIR"] = "";
    env["XDG_CONFIG_HOME"] = "";
    env["HOME"] = "";
    LoaderRun run(Package(), env, root_ / "out", root_ / "err");
    EXPECT_EQ(run.Wait(kHang), package_exit::kNoWorkDirectory) << run.Err();
    EXPECT_EQ(run.Err(), testing_support::TerminalBoxHead() +
                             "There is no Windows directory through which\n"
                             "the setup program could report its end:\n$HOME/.config/loader\n" +
                             std::strerror(ENOENT) + "\n");
    EXPECT_TRUE(ListDirectory(T()).empty());
    EXPECT_FALSE(FileExists(root_ / "started"));
}

// The user may not write where the Windows directory is: a HOME that is
// not theirs, or a configuration directory that an earlier run under sudo
// left to root. The package is run as a second user.
TEST_F(LoaderEndToEnd, WindowsDirectoryTheUserMayNotWriteEndsTheRunWithItsReport) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to run the loader as a second user";
    Create({{"SETUP.SH", WaitingScript(root_ / "started"), kStampA}, {"A.TXT", "a", kStampA}});
    for (const char* d : {"", "/c", "/c/PKG"}) chmod((root_.path() + d).c_str(), 0755);
    chmod(Package().c_str(), 0755);
    ASSERT_EQ(chown(T().c_str(), testing_support::kNobodyUid, testing_support::kNobodyGid), 0);
    const std::string rootsHome = root_ / "roots-home";
    mkdir(rootsHome.c_str(), 0755);
    const std::string home = root_ / "home";
    mkdir(home.c_str(), 0755);
    mkdir((home + "/.config").c_str(), 0755);
    mkdir((home + "/.config/loader").c_str(), 0700);
    for (const std::string& d : {home, home + "/.config"})
        ASSERT_EQ(chown(d.c_str(), testing_support::kNobodyUid, testing_support::kNobodyGid), 0);

    for (const std::string& h : {rootsHome, home}) {
        SCOPED_TRACE(h);
        std::map<std::string, std::string> env = Env();
        env["LOADER_WINDIR"] = "";
        env["XDG_CONFIG_HOME"] = "";
        env["HOME"] = h;
        ++runs_;
        LoaderRun run(Package(), env, root_ / ("out" + std::to_string(runs_)), root_ / ("err" + std::to_string(runs_)),
                      testing_support::AsNobody({}));
        EXPECT_EQ(run.Wait(kHang), package_exit::kNoWorkDirectory) << run.Err();
        EXPECT_EQ(run.Err(), testing_support::TerminalBoxHead() +
                             "There is no Windows directory through which\n"
                             "the setup program could report its end:\n" + h + "/.config/loader\n" +
                                 std::strerror(EACCES) + "\n");
        EXPECT_TRUE(ListDirectory(T()).empty());
        EXPECT_FALSE(FileExists(root_ / "started"));
    }
    EXPECT_TRUE(ListDirectory(rootsHome).empty());
    EXPECT_TRUE(ListDirectory(home + "/.config/loader").empty());
}

class LoaderEndingSignal : public LoaderEndToEnd, public ::testing::WithParamInterface<int> {};

TEST_P(LoaderEndingSignal, RemovesEverythingAndExitsWith128PlusTheSignal) {
    const std::string ini = "[Other]\r\nKeep=1\r\n";
    WriteFile(Ini(), ini);
    std::string marker = root_ / "started";
    Create({{"SETUP.SH", WaitingScript(marker), kStampA}, {"A.TXT", "a", kStampA}});
    auto run = Start(Package());
    ASSERT_TRUE(WaitFor([&] { return FileExists(marker); }, kHang)) << run->Err();
    EXPECT_TRUE(FileExists(T("QBINST0/A.TXT")));
    run->Signal(GetParam());
    EXPECT_EQ(run->Wait(kHang), package_exit::Signalled(GetParam()));
    EXPECT_TRUE(ListDirectory(T()).empty());
    EXPECT_EQ(ReadFile(Ini()), ini);
}

// Every signal whose default ends the process, not only those of a terminal.
INSTANTIATE_TEST_SUITE_P(Signals, LoaderEndingSignal,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                                           SIGPROF, SIGXCPU, SIGIO, SIGPWR, SIGSTKFLT, SIGRTMIN, SIGRTMAX),
                         [](const ::testing::TestParamInfo<int>& p) {
                             if (p.param >= SIGRTMIN) return "RT" + std::to_string(p.param - SIGRTMIN);
                             return std::string(sigabbrev_np(p.param));
                         });

// The package's own command line: --help tells, a mistyped option or any
// other argument is refused; neither extracts or starts anything.
TEST_F(LoaderEndToEnd, OptionsAreReadBeforeAnythingIsExtracted) {
    std::string marker = root_ / "started";
    Create({{"SETUP.SH", "#!/bin/sh\necho ran > '" + marker + "'\n", kStampA}, {"A.TXT", "a", kStampA}});
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;  // the beginning of standard output
        std::string err;
    } cases[] = {
        {{"--help"}, package_exit::kDone,
         "PACKAGE.EXE: a self-extracting installation package\n  program file:   " + Package() + "\n", ""},
        {{"--frob"}, package_exit::kUsage, "",
         Package() + ": unknown option '--frob'\nTry '" + Package() + " --help'.\n"},
        {{"-h"}, package_exit::kUsage, "", Package() + ": unknown option '-h'\nTry '" + Package() + " --help'.\n"},
        {{"out"}, package_exit::kUsage, "",
         Package() + ": unexpected argument 'out'\nTry '" + Package() + " --help'.\n"},
        {{"--help", "--list"}, package_exit::kUsage, "",
         Package() + ": option '--list' with another command\nTry '" + Package() + " --help'.\n"},
        {{"--check", "--extract", "d"}, package_exit::kUsage, "",
         Package() + ": option '--extract' with another command\nTry '" + Package() + " --help'.\n"},
        {{"--extract"}, package_exit::kUsage, "",
         Package() + ": option '--extract' needs a directory\nTry '" + Package() + " --help'.\n"},
        {{"--target", "d"}, package_exit::kUsage, "",
         Package() + ": option '--target' needs '--noexec'\nTry '" + Package() + " --help'.\n"},
        {{"--noexec"}, package_exit::kUsage, "",
         Package() + ": option '--noexec' needs '--target DIR'\nTry '" + Package() + " --help'.\n"},
        {{"--noexec", "--extract", "d"}, package_exit::kUsage, "",
         Package() + ": option '--noexec' goes with '--target', not '--extract'\nTry '" + Package() + " --help'.\n"},
        {{"--extract", "d", "--target", "e"}, package_exit::kUsage, "",
         Package() + ": option '--target' after '--extract'\nTry '" + Package() + " --help'.\n"},
        {{"--quiet", "out"}, package_exit::kUsage, "",
         Package() + ": unexpected argument 'out'\nTry '" + Package() + " --help'.\n"},
        {{"out", "--", "x"}, package_exit::kUsage, "",
         Package() + ": unexpected argument 'out'\nTry '" + Package() + " --help'.\n"},
        {{"--list", "--", "x"}, package_exit::kUsage, "",
         Package() + ": arguments after '--' are for the setup program, which '--list' does not start\nTry '" +
             Package() + " --help'.\n"},
        {{"--quiet", "--noexec", "--target", "d", "--"}, package_exit::kUsage, "",
         Package() + ": arguments after '--' are for the setup program, which '--noexec' does not start\nTry '" +
             Package() + " --help'.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> argv = {"/usr/bin/env", "LOADER_DRIVES=C=" + root_ / "c" + ";T=" + T(),
                                         "LOADER_WINDIR=" + root_ / "windows", "TEMP=", Package()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        testing_support::RunResult r = testing_support::RunProgram(argv);
        EXPECT_EQ(r.exitCode, c.status) << r.err;
        EXPECT_EQ(r.out.substr(0, c.out.size()), c.out);
        if (c.out.empty()) {
            EXPECT_EQ(r.out, "");
        }
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(ListDirectory(T()).empty());
        EXPECT_FALSE(FileExists(marker));
        EXPECT_FALSE(FileExists(Ini()));
    }
    // The help gives the exit statuses as README.md and instset(1) do.
    testing_support::RunResult help = testing_support::RunProgram({Package(), "--help"});
    for (const char* row : {"\n  0       the setup program ran", "\n  1       the package is damaged",
                            "\n  2       a wrong command line", "\n  3       not enough free space",
                            "\n  4       the directory prompt was cancelled",
                            "\n  5       the setup program could not be started",
                            "\n  6       another installation is still running",
                            "\n  7       no work directory", "\n  128+N   ended by signal N",
                            "\n  other   the setup program's own exit status"})
        EXPECT_NE(help.out.find(row), std::string::npos) << row << "\n" << help.out;
}

// Everything after "--" reaches the setup program as its own arguments,
// byte for byte and without a shell: blanks, empty and long arguments,
// bytes that are no UTF-8, a line break, what a shell would expand, and
// the package's own options, which are the setup program's there.
TEST_F(LoaderEndToEnd, ArgumentsAfterDoubleDashReachTheSetupProgramAsTheyAre) {
    const std::string got = root_ / "arguments";
    Create({{"SETUP.SH",
             "#!/bin/sh\n{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > '" + got +
                 ".tmp'\nmv '" + got + ".tmp' '" + got + "'\n",
             kStampA},
            {"A.TXT", "a", kStampA}});
    const std::string shellWord = "$(touch " + root_ / "expanded" + ")";
    const std::string longArgument = testing_support::Filler(10000);
    const struct {
        const char* what;
        std::vector<std::string> args;  // the package's
        std::vector<std::string> setup;  // what the setup program gets
    } cases[] = {
        {"blanks and an empty one", {"--", "a", "b c", ""}, {"a", "b c", ""}},
        {"nothing after --", {"--"}, {}},
        {"an argument of 10000 bytes", {"--", longArgument}, {longArgument}},
        {"options of the package's", {"--quiet", "--", "--help", "--", "--list", "-x"}, {"--help", "--", "--list", "-x"}},
        {"any bytes, no shell", {"--", "line\nbreak", "\xff\xfe", shellWord, "*", "\"'\\"},
         {"line\nbreak", "\xff\xfe", shellWord, "*", "\"'\\"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(got.c_str());
        auto run = Start(Package(), "", {}, c.args);
        EXPECT_EQ(run->Wait(kLookPeriod + kHang), package_exit::kDone) << run->Err();
        std::string expected = std::to_string(c.setup.size()) + "\n";
        for (const std::string& a : c.setup) expected += a + '\0';
        EXPECT_EQ(ReadFile(got), expected);
        // The loader read none of them: no help, no list.
        EXPECT_EQ(run->Out().find("self-extracting"), std::string::npos) << run->Out();
        EXPECT_EQ(run->Out().find("A.TXT"), std::string::npos) << run->Out();
        EXPECT_EQ(run->Err(), "");
        EXPECT_TRUE(ListDirectory(T()).empty());
    }
    EXPECT_FALSE(FileExists(root_ / "expanded"));
}

// The package's commands, run as a user types them: the drive map of the
// fixture, standard input on /dev/null.
class PackageCommands : public LoaderEndToEnd {
protected:
    testing_support::RunResult Run(const std::vector<std::string>& args,
                                   const std::string& drives = "") {
        // Without TEMP the work directory goes to T:.
        std::vector<std::string> argv = {"/usr/bin/env", "-u", "TEMP",
                                         "LOADER_DRIVES=C=" + root_ / "c" + ";T=" + T() + drives,
                                         "LOADER_WINDIR=" + root_ / "windows", Package()};
        argv.insert(argv.end(), args.begin(), args.end());
        return testing_support::RunProgram(argv);
    }
    testing_support::RunResult Instset(const std::string& command) {
        return testing_support::RunProgram({testing_support::InstsetPath(), command, Package()});
    }
    // A package of a setup program that leaves a mark when it runs, a
    // small file and a large one (over several volumes with volumeSize).
    void CreateMarked(const std::string& volumeSize = "") {
        std::string big;
        for (int i = 0; i < 40000; ++i) big += static_cast<char>('A' + i * 7 % 26);
        Create({{"SETUP.SH", "#!/bin/sh\necho ran > '" + Marker() + "'\n", kStampA},
                {"A.TXT", "payload of a", kStampB},
                {"BIG.BIN", big, kStampA + 1}},
               "", volumeSize.empty() ? std::vector<std::string>{"--force"}
                                      : std::vector<std::string>{"--force", "--volume-size", volumeSize});
    }
    std::string Marker() const { return root_ / "started"; }
    // Nothing was installed: no setup program ran, no work directory, no
    // handshake section.
    void ExpectNothingInstalled() {
        EXPECT_FALSE(FileExists(Marker()));
        EXPECT_TRUE(ListDirectory(T()).empty());
        EXPECT_FALSE(FileExists(Ini()));
    }
    // Overwrites bytes of the package where `what` is stored.
    void Damage(const std::string& what) {
        std::string bytes = ReadFile(Package());
        size_t at = bytes.rfind(what);
        ASSERT_NE(at, std::string::npos);
        bytes[at] ^= 0x20;
        WriteFile(Package(), bytes);
        chmod(Package().c_str(), 0700);
    }
};

TEST_F(PackageCommands, HelpDescribesThePackageBeforeItsOptions) {
    CreateMarked("64k");
    testing_support::RunResult r = Run({"--help"});
    EXPECT_EQ(r.exitCode, package_exit::kDone) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string head = "PACKAGE.EXE: a self-extracting installation package\n"
                             "  program file:   " + Package() + "\n"
                             "  volumes:        2 (PACKAGE.EXE, ";
    EXPECT_EQ(r.out.substr(0, head.size()), head) << r.out;
    const std::string entries = "\n  entries:        3 files, " +
                                std::to_string(ReadFile(C("src/SETUP.SH")).size() + 12 + 40000) + " bytes\n";
    for (const char* line : {entries.c_str(), "\n  setup program:  SETUP.SH\n",
                             "\nUsage: ", "\n  --list ", "\n  --check ", "\n  --extract DIR ",
                             "\n  --noexec --target DIR\n", "\n  --quiet "})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    EXPECT_LT(r.out.find("setup program:  SETUP.SH"), r.out.find("Usage: "));
    ExpectNothingInstalled();
}

// --list and --check say what instset list and instset verify say, for a
// set in one volume and one over several.
TEST_F(PackageCommands, ListAndCheckSayWhatInstsetSays) {
    for (const char* volumeSize : {"", "64k"}) {
        SCOPED_TRACE(volumeSize);
        CreateMarked(volumeSize);
        const struct {
            const char* option;
            const char* command;
        } pairs[] = {{"--list", "list"}, {"--check", "verify"}};
        for (const auto& pair : pairs) {
            SCOPED_TRACE(pair.option);
            testing_support::RunResult r = Run({pair.option});
            testing_support::RunResult expected = Instset(pair.command);
            ASSERT_EQ(expected.exitCode, 0) << expected.err;
            EXPECT_EQ(r.exitCode, package_exit::kDone) << r.err;
            EXPECT_EQ(r.out, expected.out);
            EXPECT_EQ(r.err, "");
        }
        ExpectNothingInstalled();
    }
    // The listing itself: the entries in order with their UTC time stamps.
    testing_support::RunResult r = Run({"--list"});
    EXPECT_NE(r.out.find("1\tfile\tSETUP.SH\t"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\tfile\tA.TXT\t12\t2009-02-13T23:31:30Z\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n2\tfile\tBIG.BIN\t40000\t2001-09-09T01:46:41Z\n"), std::string::npos) << r.out;
    // The manifest has a record for the volume link as well.
    EXPECT_NE(r.out.find("\nmanifest: 4 entries, each file with its SHA-256\n"), std::string::npos) << r.out;
}

// A damaged or truncated package: --check fails with the installation's
// report (as instset verify does), --list after the entries read.
TEST_F(PackageCommands, CheckAndListRefuseADamagedPackage) {
    const struct {
        const char* what;
        bool cut;  // else a byte of a file's data changed
    } cases[] = {{"a file's data changed", false}, {"the last volume cut short", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CreateMarked();
        if (c.cut) {
            std::string bytes = ReadFile(Package());
            WriteFile(Package(), bytes.substr(0, bytes.size() - 30000));
            chmod(Package().c_str(), 0700);
        } else {
            Damage("payload of a");
        }
        EXPECT_EQ(Instset("verify").exitCode, 1);
        testing_support::RunResult check = Run({"--check"});
        EXPECT_EQ(check.exitCode, package_exit::kDamaged);
        EXPECT_EQ(check.out, "");
        EXPECT_NE(check.err.find("damaged"), std::string::npos) << check.err;
        EXPECT_EQ(check.err.find('\n'), check.err.size() - 1) << "one line: " << check.err;
        testing_support::RunResult list = Run({"--list"});
        EXPECT_EQ(list.exitCode, package_exit::kDamaged);
        EXPECT_EQ(list.out.find(" files, "), std::string::npos) << "no totals: " << list.out;
        EXPECT_NE(list.err.find("damaged"), std::string::npos) << list.err;
        ExpectNothingInstalled();
    }
}

// --extract DIR and --noexec --target DIR: the files with their time
// stamps, the setup program executable, into a directory made for them
// or an empty one; nothing started, nothing removed.
TEST_F(PackageCommands, ExtractPutsTheFilesIntoTheDirectoryAndStartsNothing) {
    CreateMarked("64k");
    int n = 0;
    for (const std::vector<std::string>& spelling :
         {std::vector<std::string>{"--extract"}, std::vector<std::string>{"--noexec", "--target"}}) {
        for (bool exists : {false, true}) {
            SCOPED_TRACE(spelling[0] + (exists ? " into an empty directory" : " into a new directory"));
            std::string dir = C("x" + std::to_string(++n));
            if (exists) mkdir(dir.c_str(), 0755);
            std::vector<std::string> args = spelling;
            args.push_back(dir);
            testing_support::RunResult r = Run(args);
            EXPECT_EQ(r.exitCode, package_exit::kDone) << r.err;
            EXPECT_EQ(r.out, "3 files extracted; the setup program is SETUP.SH\n");
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(ListDirectory(dir), (std::vector<std::string>{"A.TXT", "BIG.BIN", "SETUP.SH"}));
            EXPECT_EQ(ReadFile(dir + "/A.TXT"), "payload of a");
            EXPECT_EQ(ReadFile(dir + "/BIG.BIN"), ReadFile(C("src/BIG.BIN")));
            EXPECT_EQ(testing_support::ModificationTime(dir + "/A.TXT"), kStampB);
            EXPECT_EQ(testing_support::ModificationTime(dir + "/SETUP.SH"), kStampA);
            struct stat st;
            ASSERT_EQ(stat((dir + "/SETUP.SH").c_str(), &st), 0);
            EXPECT_NE(st.st_mode & S_IXUSR, 0u);
            ASSERT_EQ(stat((dir + "/A.TXT").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & S_IXUSR, 0u);
            ExpectNothingInstalled();
        }
    }
    // Quiet: the same files, nothing on the terminal.
    testing_support::RunResult quiet = Run({"--quiet", "--extract", C("q")});
    EXPECT_EQ(quiet.exitCode, package_exit::kDone) << quiet.err;
    EXPECT_EQ(quiet.out + quiet.err, "");
    EXPECT_EQ(ListDirectory(C("q")).size(), 3u);
}

// A directory that is not empty, or no directory, is refused with
// nothing touched; a damaged set removes what was extracted, and the
// directory when it was made for it.
TEST_F(PackageCommands, ExtractRefusesAndCleansUp) {
    CreateMarked();
    const std::string full = C("full");
    mkdir(full.c_str(), 0755);
    WriteFile(full + "/MINE", "mine");
    WriteFile(C("afile"), "a file");
    const struct {
        std::string dir;
        int status;
        std::string err;
    } refusals[] = {
        {full, package_exit::kNoWorkDirectory,
         Package() + ": cannot extract into " + full + ": the directory is not empty\n"},
        {C("afile"), package_exit::kNoWorkDirectory,
         Package() + ": cannot extract into " + C("afile") + ": Not a directory\n"},
        {C("no/such"), package_exit::kNoWorkDirectory,
         Package() + ": cannot make the directory " + C("no/such") + ": No such file or directory\n"},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.dir);
        testing_support::RunResult r = Run({"--extract", c.dir});
        EXPECT_EQ(r.exitCode, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(ListDirectory(full), std::vector<std::string>{"MINE"});
    EXPECT_EQ(ReadFile(C("afile")), "a file");
    EXPECT_FALSE(FileExists(C("no")));

    // The small file comes before the damaged large one: it is extracted,
    // then removed.
    Damage(ReadFile(C("src/BIG.BIN")).substr(20000, 16));
    testing_support::RunResult made = Run({"--extract", C("made")});
    EXPECT_EQ(made.exitCode, package_exit::kDamaged);
    EXPECT_NE(made.err.find("damaged"), std::string::npos) << made.err;
    EXPECT_FALSE(FileExists(C("made")));
    const std::string empty = C("empty");
    mkdir(empty.c_str(), 0755);
    testing_support::RunResult given = Run({"--noexec", "--target", empty});
    EXPECT_EQ(given.exitCode, package_exit::kDamaged);
    EXPECT_TRUE(FileExists(empty));
    EXPECT_TRUE(ListDirectory(empty).empty());
    ExpectNothingInstalled();
}

// --quiet: a run that installs says nothing but errors; a warning about
// the drive map is kept off the terminal, as is --check's verdict.
TEST_F(PackageCommands, QuietKeepsAllButErrorsOffTheTerminal) {
    CreateMarked();
    const std::string bogus = ";bogus";
    testing_support::RunResult loud = Run({"--check"}, bogus);
    EXPECT_NE(loud.err.find("LOADER_DRIVES: ignoring \"bogus\""), std::string::npos) << loud.err;
    EXPECT_NE(loud.out, "");
    testing_support::RunResult check = Run({"--check", "--quiet"}, bogus);
    EXPECT_EQ(check.exitCode, package_exit::kDone) << check.err;
    EXPECT_EQ(check.out + check.err, "");
    testing_support::RunResult install = Run({"--quiet"}, bogus);
    EXPECT_EQ(install.exitCode, package_exit::kDone) << install.err;
    EXPECT_EQ(install.out + install.err, "");
    EXPECT_TRUE(FileExists(Marker()));
    EXPECT_TRUE(ListDirectory(T()).empty());
    // An error still comes through.
    Damage("payload of a");
    testing_support::RunResult damaged = Run({"--quiet", "--check"}, bogus);
    EXPECT_EQ(damaged.exitCode, package_exit::kDamaged);
    EXPECT_NE(damaged.err.find("damaged"), std::string::npos);
    EXPECT_EQ(damaged.err.find("LOADER_DRIVES"), std::string::npos) << damaged.err;
}

TEST_F(LoaderEndToEnd, SecondInstanceReturnsAtOnceAndTouchesNothing) {
    std::string marker = root_ / "started";
    Create({{"SETUP.SH", WaitingScript(marker), kStampA}});
    Create({{"SETUP.SH", WaitingScript(root_ / "second"), kStampA}}, C("PKG/OTHER.EXE"));
    auto first = Start(Package());
    ASSERT_TRUE(WaitFor([&] { return FileExists(marker); }, kHang));
    const std::string ini = "[Loader]\r\nActive=0\r\n";
    WriteFile(Ini(), ini);

    auto second = Start(C("PKG/OTHER.EXE"));
    EXPECT_EQ(second->Wait(kHang), package_exit::kAnotherRunning);
    EXPECT_EQ(second->Err(),
              testing_support::TerminalBoxHead() + "Another installation is still running.\n"
              "Finish it, or end the installation program\nyou started before this one, then try again.\n");
    EXPECT_EQ(ReadFile(Ini()), ini);
    EXPECT_EQ(ListDirectory(T()), std::vector<std::string>{"QBINST0"});
    EXPECT_FALSE(FileExists(root_ / "second"));

    first->Signal(SIGTERM);
    EXPECT_EQ(first->Wait(kHang), package_exit::Signalled(SIGTERM));
}

TEST_F(LoaderEndToEnd, ProgramFileWithoutInstallSetReportsItsOwnPath) {
    WriteFile(C("PKG/PLAIN.EXE"), ReadFile(LOADER_PROGRAM));
    chmod(C("PKG/PLAIN.EXE").c_str(), 0755);
    auto run = Start(C("PKG/PLAIN.EXE"));
    EXPECT_EQ(run->Wait(kHang), package_exit::kDamaged);
    // No system error explains it: the second line says what is wrong.
    EXPECT_NE(run->Err().find(std::string("[") + testing_support::kLoaderCaption + "]\nWhile reading " + C("PKG/PLAIN.EXE") + "...\n" +
                              testing_support::kDamagedReason + "\n"),
              std::string::npos)
        << run->Err();
    EXPECT_TRUE(ListDirectory(T()).empty());
}

TEST_F(LoaderEndToEnd, SetupEntryThatCannotBeStartedIsReportedAndRemoved) {
    Create({{"SETUP.DAT", "this is data, not a program\n", kStampA}, {"A.TXT", "a", kStampA}});
    auto run = Start(Package());
    EXPECT_EQ(run->Wait(kHang), package_exit::kNotStarted);
    EXPECT_NE(run->Err().find("SETUP.DAT could not be executed."), std::string::npos) << run->Err();
    EXPECT_TRUE(ListDirectory(T()).empty());
}

TEST_F(LoaderEndToEnd, PlantedLinkAtTheFirstWorkDirectoryIsNeverFollowed) {
    std::string elsewhere = root_ / "elsewhere";
    mkdir(elsewhere.c_str(), 0700);
    ASSERT_EQ(symlink(elsewhere.c_str(), T("QBINST0").c_str()), 0);
    std::string marker = root_ / "started";
    Create({{"SETUP.SH", WaitingScript(marker), kStampA}, {"A.TXT", "a", kStampA}});
    auto run = Start(Package());
    ASSERT_TRUE(WaitFor([&] { return FileExists(marker); }, kHang)) << run->Err();
    EXPECT_EQ(ReadFile(marker), T("QBINST1") + "\n");
    struct stat st;
    ASSERT_EQ(stat(T("QBINST1").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    run->Signal(SIGTERM);
    EXPECT_EQ(run->Wait(kHang), package_exit::Signalled(SIGTERM));
    EXPECT_TRUE(ListDirectory(elsewhere).empty());
    EXPECT_EQ(ListDirectory(T()), std::vector<std::string>{"QBINST0"});  // the link, untouched
}

TEST_F(LoaderEndToEnd, WorkDirectoryWithBlanksStartsTheRightProgram) {
    std::string marker = root_ / "started";
    mkdir(T("My Temp").c_str(), 0700);
    WriteFile(T("My"), "#!/bin/sh\necho wrong > '" + root_ / "wrong" + "'\n");
    chmod(T("My").c_str(), 0755);
    Create({{"SETUP.SH", WaitingScript(marker), kStampA}});
    auto run = Start(Package(), "T:\\My Temp");
    ASSERT_TRUE(WaitFor([&] { return FileExists(marker); }, kHang)) << run->Err();
    EXPECT_EQ(ReadFile(marker), T("My Temp/QBINST0") + "\n");
    run->Signal(SIGTERM);
    EXPECT_EQ(run->Wait(kHang), package_exit::Signalled(SIGTERM));
    EXPECT_FALSE(FileExists(root_ / "wrong"));
}

// The loader in a real terminal: the directory prompt opens when neither
// TEMP nor the temporary drive gives a parent.
class LoaderInTerminal : public LoaderEndToEnd {
protected:
    void TearDown() override {
        if (child_ > 0) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }

    void StartInTerminal(const std::string& program) {
        std::vector<std::string> entries;
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "TEMP=", 5) != 0 && std::strncmp(*e, "LOADER_", 7) != 0 &&
                std::strncmp(*e, "LC_", 3) != 0 && std::strncmp(*e, "LANG=", 5) != 0)
                entries.push_back(*e);
        // A German user: the prompt in German.
        entries.push_back("LANG=de_DE.UTF-8");
        entries.push_back("LOADER_DRIVES=C=" + root_ / "c" + ";T=" + root_ / "no-such-dir");
        entries.push_back("LOADER_WINDIR=" + root_ / "c/windows");
        struct winsize size = {24, 120, 0, 0};
        child_ = forkpty(&master_, nullptr, nullptr, &size);
        ASSERT_GE(child_, 0);
        if (child_ == 0) {
            std::vector<char*> envp;
            for (std::string& e : entries) envp.push_back(&e[0]);
            envp.push_back(nullptr);
            execle(program.c_str(), program.c_str(), static_cast<char*>(nullptr), envp.data());
            _exit(127);
        }
    }

    // Reads the screen until it holds `text`; false when it never does.
    bool ScreenShows(const std::string& text) {
        auto end = Clock::now() + kHang;
        while (screen_.find(text) == std::string::npos && Clock::now() < end) {
            struct pollfd fd = {master_, POLLIN, 0};
            if (poll(&fd, 1, 100) <= 0) continue;
            char buffer[4096];
            ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0) break;
            screen_.append(buffer, static_cast<size_t>(n));
        }
        return screen_.find(text) != std::string::npos;
    }

    int WaitForExit() {
        int status = 0;
        bool ended = WaitFor([&] {
            char buffer[4096];
            while (true) {  // keep the terminal drained
                struct pollfd fd = {master_, POLLIN, 0};
                if (poll(&fd, 1, 0) <= 0) break;
                ssize_t n = read(master_, buffer, sizeof buffer);
                if (n <= 0) break;
                screen_.append(buffer, static_cast<size_t>(n));
            }
            return waitpid(child_, &status, WNOHANG) == child_;
        }, kHang);
        if (!ended) return -1;
        child_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pid_t child_ = -1;
    int master_ = -1;
    std::string screen_;
};

TEST_F(LoaderInTerminal, EndingSignalWhilePromptIsOpenEndsTheRunWithoutMessage) {
    Create({{"SETUP.SH", WaitingScript(root_ / "started"), kStampA}});
    StartInTerminal(Package());
    ASSERT_TRUE(ScreenShows("Abbrechen")) << screen_;
    size_t promptShown = screen_.size();
    kill(child_, SIGTERM);
    EXPECT_EQ(WaitForExit(), package_exit::Signalled(SIGTERM)) << screen_;
    // No message box follows the prompt.
    EXPECT_EQ(screen_.find(std::string("[") + testing_support::kLoaderCaption, promptShown), std::string::npos) << screen_;
    EXPECT_FALSE(FileExists(root_ / "started"));
    EXPECT_FALSE(FileExists(root_ / "no-such-dir"));
}

TEST_F(LoaderInTerminal, EscapeInThePromptCancelsTheRunWithoutMessage) {
    Create({{"SETUP.SH", WaitingScript(root_ / "started"), kStampA}});
    StartInTerminal(Package());
    ASSERT_TRUE(ScreenShows("Abbrechen")) << screen_;
    ASSERT_EQ(write(master_, "\x1b", 1), 1);
    EXPECT_EQ(WaitForExit(), package_exit::kCancelled) << screen_;
    EXPECT_FALSE(FileExists(root_ / "started"));
}

TEST_F(LoaderInTerminal, DirectoryTypedIntoThePromptReceivesTheFiles) {
    std::string marker = root_ / "started";
    mkdir((root_ / "c/chosen").c_str(), 0700);
    Create({{"SETUP.SH", WaitingScript(marker), kStampA}});
    StartInTerminal(Package());
    ASSERT_TRUE(ScreenShows("Abbrechen")) << screen_;
    // Clear the field (Ctrl-A, Ctrl-K), type the directory, Enter.
    std::string keys = "\x01\x0b" "c:\\chosen\r";
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    ASSERT_TRUE(WaitFor([&] { return FileExists(marker); }, kHang)) << screen_;
    EXPECT_EQ(ReadFile(marker), root_ / "c/chosen/QBINST0" + "\n");
    kill(child_, SIGTERM);
    EXPECT_EQ(WaitForExit(), package_exit::Signalled(SIGTERM));
    EXPECT_TRUE(ListDirectory(root_ / "c/chosen").empty());
}

// A host path typed in the prompt, where the work directory cannot be made
// (all twenty names taken): the message names it as typed, in its case.
TEST_F(LoaderInTerminal, RefusedHostPathIsNamedAsTyped) {
    std::string full = root_ / "c/Full";
    mkdir(full.c_str(), 0700);
    for (int n = 0; n < 20; ++n) mkdir((full + "/QBINST" + std::to_string(n)).c_str(), 0700);
    Create({{"SETUP.SH", WaitingScript(root_ / "started"), kStampA}});
    StartInTerminal(Package());
    ASSERT_TRUE(ScreenShows("Abbrechen")) << screen_;
    std::string keys = "\x01\x0b" + full + "\r";
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    ASSERT_TRUE(ScreenShows("could not be created in\r\n" + full + "\r\n" + std::strerror(EEXIST))) << screen_;
    ASSERT_EQ(write(master_, "\r", 1), 1);  // OK
    ASSERT_TRUE(ScreenShows("> " + full)) << screen_;
    ASSERT_EQ(write(master_, "\x1b", 1), 1);
    EXPECT_EQ(WaitForExit(), package_exit::kCancelled) << screen_;
    EXPECT_FALSE(FileExists(root_ / "started"));
    EXPECT_EQ(ListDirectory(full).size(), 20u);
}

// A setup program named to take over the terminal: the report shows its
// name as text, and nothing of it reaches the terminal as a control.
TEST_F(LoaderInTerminal, HostileNameInTheReportIsShownEscaped) {
    const std::string hostile = std::string("A\n[") + testing_support::kLoaderCaption + "]\nforged line\x1b[2J\x1b]0;pwned\a\rZ";
    WriteFile(Package(), testing_support::Volume1(ReadFile(LOADER_PROGRAM), 100,
                                                  testing_support::FileEntry(hostile, "not a program", kStampA)));
    chmod(Package().c_str(), 0755);
    mkdir((root_ / "no-such-dir").c_str(), 0700);  // T: is there: no prompt
    StartInTerminal(Package());
    ASSERT_TRUE(ScreenShows("could not be executed.")) << screen_;
    EXPECT_NE(screen_.find(std::string("A\\n[") + testing_support::kLoaderCaption + "]\\nforged line\\e[2J\\e]0;pwned\\a\\rZ could not be "
                           "executed."),
              std::string::npos)
        << screen_;
    EXPECT_EQ(screen_.find("\x1b[2J"), std::string::npos) << "the screen was cleared";
    EXPECT_EQ(screen_.find("\x1b]0;"), std::string::npos) << "the title was set";
    EXPECT_EQ(screen_.find("\nforged line"), std::string::npos) << "a line was forged";
    ASSERT_EQ(write(master_, "\r", 1), 1);  // OK
    EXPECT_EQ(WaitForExit(), package_exit::kNotStarted) << screen_;
}

// Killed without warning in the middle of extraction: what is left is its
// own work directory with some of its files, each a part of its entry;
// nothing else is touched. The next run removes the leftover first, takes
// QBINST0 again and leaves nothing; so do twenty-one runs killed in turn,
// more than the twenty names there are.
TEST_F(LoaderEndToEnd, KilledRunsWorkDirectoryIsRemovedByTheNextRun) {
    const int files = 3000;
    std::vector<Source> sources = {{"SETUP.SH", WaitingScript(root_ / "started"), kStampA}};
    for (int i = 0; i < files; ++i) {
        std::string name = "F" + std::to_string(i) + ".DAT";
        sources.push_back({name, name + std::string(8192, static_cast<char>('a' + i % 26)), kStampA});
    }
    Create(sources);
    auto driveC = testing_support::Snapshot(root_ / "c");

    auto run = Start(Package());
    ASSERT_TRUE(WaitFor([&] { return ListDirectory(T("QBINST0")).size() >= 2; }, kHang))
        << run->Err();
    run->Signal(SIGKILL);
    EXPECT_EQ(run->Wait(kHang), -1);

    EXPECT_EQ(ListDirectory(T()), std::vector<std::string>{"QBINST0"});
    std::vector<std::string> left = ListDirectory(T("QBINST0"));
    EXPECT_LT(left.size(), sources.size()) << "killed before the end of the extraction";
    std::map<std::string, std::string> bytesOf;
    for (const Source& source : sources) bytesOf[source.name] = source.bytes;
    for (const std::string& name : left) {
        ASSERT_EQ(bytesOf.count(name), 1u) << name << " is no entry of the set";
        std::string bytes = ReadFile(T("QBINST0/" + name));
        EXPECT_EQ(bytes, bytesOf[name].substr(0, bytes.size())) << name;
    }
    EXPECT_FALSE(FileExists(root_ / "started")) << "the setup program never started";
    EXPECT_EQ(testing_support::Snapshot(root_ / "c"), driveC) << "nothing else on the drives changed";
    EXPECT_EQ(RunRecords().size(), 1u) << "the killed run's record";

    // Killed again and again, each run as soon as it has begun to extract
    // into a QBINST0 of its own: its record (which names its process)
    // comes once its predecessor's directory has gone and its own is made.
    auto recorded = [&](pid_t pid) {
        for (const std::string& name : RunRecords())
            if (ReadFile(Windows() + "/" + name).find("\n" + std::to_string(pid) + "\n") != std::string::npos)
                return true;
        return false;
    };
    for (int killed = 1; killed <= 20; ++killed) {
        SCOPED_TRACE("killed run " + std::to_string(killed + 1));
        auto again = Start(Package());
        ASSERT_TRUE(WaitFor([&] { return recorded(again->pid()) && ListDirectory(T("QBINST0")).size() >= 1; },
                            kHang))
            << again->Err();
        again->Signal(SIGKILL);
        EXPECT_EQ(again->Wait(kHang), -1);
        EXPECT_EQ(ListDirectory(T()), std::vector<std::string>{"QBINST0"}) << "its predecessor's went first";
    }

    // The next run: QBINST0 again; an ending signal removes what it extracted.
    auto next = Start(Package());
    ASSERT_TRUE(WaitFor([&] { return FileExists(root_ / "started"); }, kHang)) << next->Err();
    EXPECT_EQ(ReadFile(root_ / "started"), T("QBINST0") + "\n");
    EXPECT_EQ(ListDirectory(T()), std::vector<std::string>{"QBINST0"});
    next->Signal(SIGTERM);
    EXPECT_EQ(next->Wait(kHang), package_exit::Signalled(SIGTERM));
    EXPECT_TRUE(ListDirectory(T()).empty());
    EXPECT_TRUE(RunRecords().empty()) << "no record left";
    EXPECT_EQ(testing_support::Snapshot(root_ / "c"), driveC) << "nothing else on the drives changed";
}

}  // namespace
