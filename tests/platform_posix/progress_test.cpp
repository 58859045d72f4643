// The progress of a run as the user sees it: in a real pseudo-terminal,
// with standard error in a file, and on a desktop through a dialog
// program on PATH that stands for zenity and the user. The run is
// platform_progress_run, the whole run on the test clock, on which every
// read takes 100 ms: a set of forty chunks takes seconds, one of a few
// small files less than one.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/virtual_desktop.h"

namespace {

using testing_support::DriveSandbox;
using testing_support::EnvGuard;
using testing_support::FileEntry;
using testing_support::FileExists;
using testing_support::ReadFile;
using testing_support::WriteFile;

const char kCaption[] = "Vantrel Installation Loader";
const char kWait[] = "Waiting for the setup program to finish...";
// What the setup program writes on the terminal it shares with the run.
const char kSetupSays[] = "the-setup-program-speaks";
const char kErase[] = "\r\x1b[K";
// An entry name that would set the terminal's title and ring its bell.
const char kHostileName[] = "BIG\x1b]0;x\a.BIN";
const char kShownName[] = "BIG\\e]0;x\\a.BIN";
const size_t kChunk = 256 * 1024;

std::string Stub() { return "MZ" + testing_support::Filler(3000); }

class ProgressRun : public ::testing::Test {
protected:
    ProgressRun() : windir_("LOADER_WINDIR"), temp_("TEMP") {}

    void SetUp() override {
        sandbox_.reset(new DriveSandbox());
        for (const char* d : {"windows", "PKG"}) ASSERT_EQ(mkdir(sandbox_->C(d).c_str(), 0700), 0);
        windir_.Set(sandbox_->C("windows"));
        temp_.Unset();  // the work directory goes to T:\QBINST0
    }

    void TearDown() override {
        if (child_ > 0) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
        sandbox_.reset();
    }

    std::string Package() const { return sandbox_->C("PKG/PACKAGE.EXE"); }
    std::string Work() const { return sandbox_->T("QBINST0"); }
    std::string Marker() const { return sandbox_->root() / "setup-ran"; }

    // The setup program notes that it ran, and says so on a terminal;
    // the data file has `chunks` chunks. The required size is what the
    // files hold.
    void WritePackage(size_t chunks, const std::string& dataName = kHostileName) {
        const std::string setup = "#!/bin/sh\necho ran > '" + Marker() + "'\nif [ -t 1 ]; then echo " + kSetupSays + "; fi\n";
        const std::string data = testing_support::Filler(chunks * kChunk + 100);
        WriteFile(Package(), testing_support::Volume1(Stub(), static_cast<int32_t>(setup.size() + data.size()),
                                                      FileEntry("SETUP.SH", setup, 0) + FileEntry(dataName, data, 0)));
    }

    // The run in a terminal of 120 columns, or as many as given.
    void StartInTerminal(const std::vector<std::string>& options = {}, unsigned short columns = 120) {
        struct winsize size = {24, columns, 0, 0};
        child_ = forkpty(&master_, nullptr, nullptr, &size);
        ASSERT_GE(child_, 0);
        if (child_ == 0) Exec(options);
    }

    // The run with no terminal: standard input on /dev/null, standard
    // output and error into a file; env as given on top.
    void StartWithout(const std::vector<std::string>& options, const std::vector<std::string>& env) {
        child_ = fork();
        ASSERT_GE(child_, 0);
        if (child_ == 0) {
            setsid();
            int in = open("/dev/null", O_RDONLY);
            int out = open(Output().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(127);
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
            Exec(options);
        }
    }

    [[noreturn]] static void Exec(const std::vector<std::string>& options) {
        std::vector<char*> args = {const_cast<char*>(PROGRESS_RUN)};
        for (const std::string& o : options) args.push_back(const_cast<char*>(o.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }

    std::string Output() const { return sandbox_->root() / "output"; }

    // Waits for the run's end, reading the terminal all the while: its exit
    // status, -1 when it hung.
    int WaitForExit() {
        int status = 0;
        bool ended = testing_support::WaitUntil([&] {
            if (master_ >= 0) {
                for (;;) {
                    struct pollfd fd = {master_, POLLIN, 0};
                    if (poll(&fd, 1, 10) <= 0) break;
                    char buffer[4096];
                    ssize_t n = read(master_, buffer, sizeof buffer);
                    if (n <= 0) break;
                    screen_.append(buffer, static_cast<size_t>(n));
                }
            }
            return waitpid(child_, &status, WNOHANG) == child_;
        });
        if (!ended) return -1;
        child_ = -1;
        // What the terminal still holds.
        for (;;) {
            if (master_ < 0) break;
            struct pollfd fd = {master_, POLLIN, 0};
            if (poll(&fd, 1, 0) <= 0) break;
            char buffer[4096];
            ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0) break;
            screen_.append(buffer, static_cast<size_t>(n));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The percentages of the progress lines, in their order.
    static std::vector<int> Percentages(const std::string& screen) {
        std::vector<int> found;
        for (size_t at = screen.find("\rExtracting "); at != std::string::npos;
             at = screen.find("\rExtracting ", at + 1)) {
            size_t open = screen.find(" (", at);
            if (open == std::string::npos) break;
            found.push_back(std::atoi(screen.c_str() + open + 2));
        }
        return found;
    }

    EnvGuard windir_;
    EnvGuard temp_;
    std::unique_ptr<DriveSandbox> sandbox_;
    pid_t child_ = -1;
    int master_ = -1;
    std::string screen_;
};

TEST_F(ProgressRun, LongCopyShowsOneLineRewrittenInPlaceThenTheWaitAndClearsBoth) {
    WritePackage(40);
    StartInTerminal();
    ASSERT_EQ(WaitForExit(), 0) << screen_;

    const size_t first = screen_.find("\rExtracting ");
    ASSERT_NE(first, std::string::npos) << screen_;
    // Bytes, total and percentage, and the entry's name escaped.
    EXPECT_NE(screen_.find(" MiB of 10.0 MiB (", first), std::string::npos) << screen_;
    EXPECT_NE(screen_.find("%): " + std::string(kShownName) + "\x1b[K", first), std::string::npos) << screen_;
    EXPECT_EQ(screen_.find("\x1b]0;"), std::string::npos) << "the name reached the terminal as a control";
    EXPECT_EQ(screen_.find('\a'), std::string::npos) << "the name rang the bell";
    // Rewritten in place, the percentage rising, never past 100.
    std::vector<int> percentages = Percentages(screen_);
    ASSERT_GE(percentages.size(), 10u) << screen_;
    for (size_t i = 1; i < percentages.size(); ++i) EXPECT_LT(percentages[i - 1], percentages[i]) << screen_;
    EXPECT_LE(percentages.back(), 100);
    // One line: cleared at the end of the copy, before the wait's line,
    // which goes when the run ends.
    const size_t cleared = screen_.find(kErase, screen_.rfind("\rExtracting "));
    ASSERT_NE(cleared, std::string::npos) << screen_;
    EXPECT_EQ(screen_.substr(first, cleared - first).find('\n'), std::string::npos) << screen_;
    const size_t wait = screen_.find(std::string("\r") + kWait + "\x1b[K", cleared);
    ASSERT_NE(wait, std::string::npos) << screen_;
    // While the setup program runs the terminal is its own: the wait's
    // line comes after its words, never in front of them.
    const size_t setupSaid = screen_.find(kSetupSays, cleared);
    ASSERT_NE(setupSaid, std::string::npos) << screen_;
    EXPECT_LT(setupSaid, wait) << screen_;
    EXPECT_NE(screen_.find(kErase, wait + 1), std::string::npos) << "the wait's line stayed: " << screen_;
    EXPECT_FALSE(FileExists(Work()));
}

// A line longer than the terminal is wide would wrap, and the carriage
// return would rewrite only its last row: the line is cut to fit, the
// name first.
TEST_F(ProgressRun, LineIsCutToTheTerminalsWidth) {
    WritePackage(40, std::string(60, 'N') + ".BIN");
    const unsigned short kColumns = 50;
    StartInTerminal({}, kColumns);
    ASSERT_EQ(WaitForExit(), 0) << screen_;
    size_t lines = 0;
    for (size_t at = screen_.find("\rExtracting "); at != std::string::npos;
         at = screen_.find("\rExtracting ", at + 1)) {
        const size_t end = screen_.find("\x1b[K", at);
        ASSERT_NE(end, std::string::npos) << screen_;
        EXPECT_LT(end - at - 1, kColumns) << screen_.substr(at + 1, end - at - 1);
        ++lines;
    }
    EXPECT_GE(lines, 10u) << screen_;
    EXPECT_NE(screen_.find("MiB (", screen_.find("\rExtracting ")), std::string::npos) << "the percentage was cut";
}

// Nothing of the copy for a set that extracts within the second, nothing
// at all for a quiet run.
TEST_F(ProgressRun, NothingForAShortCopyAndNothingAtAllWhenQuiet) {
    const struct {
        const char* what;
        size_t chunks;
        std::vector<std::string> options;
        bool waitShown;
    } cases[] = {
        {"a copy of two chunks", 1, {}, true},
        {"a long copy, quiet", 40, {"--quiet"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WritePackage(c.chunks, "DATA.BIN");
        screen_.clear();
        StartInTerminal(c.options);
        ASSERT_EQ(WaitForExit(), 0) << screen_;
        close(master_);
        master_ = -1;
        EXPECT_EQ(screen_.find("Extracting"), std::string::npos) << screen_;
        EXPECT_EQ(screen_.find(kWait) != std::string::npos, c.waitShown) << screen_;
        EXPECT_FALSE(FileExists(Work()));
    }
}

TEST_F(ProgressRun, StandardErrorInAFileStaysClean) {
    WritePackage(40);
    StartWithout({}, {});
    ASSERT_EQ(WaitForExit(), 0);
    const std::string output = ReadFile(Output());
    EXPECT_EQ(output.find("Extracting"), std::string::npos) << output;
    EXPECT_EQ(output.find(kWait), std::string::npos) << output;
    EXPECT_EQ(output.find('\r'), std::string::npos) << output;
}

// On a desktop without a terminal: zenity's progress window, standing in
// for it a script that notes its arguments and what it is fed, and that
// either cancels at the first percentage or reads until it is taken away.
class ProgressOnDesktop : public ProgressRun {
protected:
    void SetUp() override {
        ProgressRun::SetUp();
        ASSERT_EQ(mkdir(Bin().c_str(), 0700), 0);
    }

    std::string Bin() const { return sandbox_->root() / "bin"; }
    std::string Note(const std::string& name) const { return sandbox_->root() / name; }

    // After it has noted its pid and arguments, the script does `then`.
    void InstallZenity(const std::string& then) {
        const std::string script = "#!/bin/sh\n"
                                   "echo $$ > '" + Note("pid.tmp") + "' && mv '" + Note("pid.tmp") + "' '" +
                                   Note("pid") + "'\n"
                                   "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + Note("args") + "'\n" +
                                   then + "\n";
        WriteFile(Bin() + "/zenity", script);
        ASSERT_EQ(chmod((Bin() + "/zenity").c_str(), 0755), 0);
    }
    std::string Cancels() const { return "read p; echo \"$p\" > '" + Note("fed") + "'; exit 1"; }
    std::string ReadsOn() const { return "while read p; do echo \"$p\" >> '" + Note("fed") + "'; done"; }

    void StartOnDesktop(bool cancels) {
        path_ = "PATH=" + Bin() + ":/usr/bin:/bin";
        std::vector<std::string> options = {"--zenity-pid", Note("pid")};
        if (cancels) options.push_back("--zenity-cancels");
        StartWithout(options, {"DISPLAY=:71", path_});
    }

    std::vector<std::string> Arguments() const {
        std::vector<std::string> parts;
        const std::string bytes = ReadFile(Note("args"));
        size_t start = 0;
        for (size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i] == '\0') {
                parts.push_back(bytes.substr(start, i - start));
                start = i + 1;
            }
        return parts;
    }

    std::string path_;
};

TEST_F(ProgressOnDesktop, CancelInZenityEndsTheRunCancelledWithNothingLeft) {
    InstallZenity(Cancels());
    WritePackage(40);
    StartOnDesktop(true);
    EXPECT_EQ(WaitForExit(), testing_support::package_exit::kCancelled) << ReadFile(Output());
    EXPECT_EQ(Arguments(), (std::vector<std::string>{"--progress", std::string("--title=") + kCaption,
                                                      "--text=Extracting the installation files...",
                                                      "--percentage=0", "--width=400"}));
    // It was fed a percentage of the copy under way.
    const int fed = std::atoi(ReadFile(Note("fed")).c_str());
    EXPECT_GT(fed, 0);
    EXPECT_LT(fed, 100);
    EXPECT_FALSE(FileExists(Marker())) << "the setup program was started";
    EXPECT_FALSE(FileExists(Work())) << "extracted files were left";
    EXPECT_EQ(ReadFile(Output()), "");
}

// zenity ends with Cancel's code, 1, when it cannot open the display, and
// with others when it fails otherwise: the copy goes on without it.
TEST_F(ProgressOnDesktop, ZenityThatFailsIsNoCancel) {
    const struct {
        const char* what;
        const char* then;
    } cases[] = {
        {"no display", "echo '(zenity:1): Gtk-WARNING **: 21:13:23.824: cannot open display: :71' >&2; exit 1"},
        {"a crash", "kill -SEGV $$"},
        {"another failure", "exit 255"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(Note("pid").c_str());
        std::remove(Marker().c_str());
        InstallZenity(c.then);
        WritePackage(40);
        StartOnDesktop(true);
        EXPECT_EQ(WaitForExit(), 0) << ReadFile(Output());
        EXPECT_TRUE(FileExists(Note("pid"))) << "zenity was never started";
        EXPECT_FALSE(FileExists(Work()));
    }
}

TEST_F(ProgressOnDesktop, ZenityGoesWithTheEndOfTheCopy) {
    InstallZenity(ReadsOn());
    WritePackage(40);
    StartOnDesktop(false);
    ASSERT_EQ(WaitForExit(), 0) << ReadFile(Output());
    ASSERT_TRUE(FileExists(Note("pid")));
    const std::string pid = ReadFile(Note("pid"));
    EXPECT_FALSE(FileExists("/proc/" + pid.substr(0, pid.find('\n')))) << "zenity outlived the copy";
    EXPECT_FALSE(FileExists(Work()));
    EXPECT_EQ(ReadFile(Output()), "");
}

// The real zenity on a display of the test's own: its progress window
// while the copy is under way (kept as a screenshot), then Escape, its
// Cancel: the run ends cancelled, nothing left.
TEST_F(ProgressOnDesktop, RealZenityShowsTheCopyAndItsCancelEndsTheRun) {
    const std::string zenity = testing_support::Installed("zenity");
    if (testing_support::Installed("Xvfb").empty() || zenity.empty())
        GTEST_SKIP() << "no Xvfb or zenity here (scripts/setup installs them)";
    for (const char* tool : {"openbox", "xdotool", "xprop", "import", "timeout"})
        ASSERT_FALSE(testing_support::Installed(tool).empty()) << tool << " is missing: scripts/setup installs it";
    const std::string artifacts = ARTIFACTS_DIR;
    ASSERT_EQ(testing_support::RunProgram({"/bin/mkdir", "-p", artifacts}).exitCode, 0);
    ASSERT_EQ(mkdir(Note("home").c_str(), 0700), 0);
    testing_support::VirtualDesktop desktop;
    ASSERT_EQ(desktop.Start(Note("home"), Note("x.log")), "");

    WritePackage(40);
    const std::string home = "HOME=" + Note("home");
    const std::string display = "DISPLAY=" + desktop.Display();
    path_ = "PATH=" + zenity.substr(0, zenity.rfind('/')) + ":/usr/bin:/bin";
    StartWithout({"--zenity-cancels"}, {display, path_, home});
    const std::string window = desktop.WaitForWindow(kCaption, Note("window.png"));
    ASSERT_NE(window, "") << ReadFile(Output());
    EXPECT_TRUE(desktop.Screenshot(artifacts + "/progress-zenity.png"));
    ASSERT_TRUE(desktop.Keys(window, {"key", "--clearmodifiers", "Escape"}));
    EXPECT_EQ(WaitForExit(), testing_support::package_exit::kCancelled) << ReadFile(Output());
    EXPECT_FALSE(FileExists(Marker())) << "the setup program was started";
    EXPECT_FALSE(FileExists(Work())) << "extracted files were left";
}

}  // namespace
