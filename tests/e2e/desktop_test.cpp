// The shipped loader started as from a file manager: no terminal (a
// session of its own, standard input on /dev/null), a display, and a
// dialog program on PATH that is a script standing for the user: it notes
// each call's arguments and answers as the test has told it (OK, Cancel,
// a chosen directory, a crash, a hang).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/virtual_desktop.h"

namespace {

namespace package_exit = testing_support::package_exit;

using testing_support::FileExists;
using testing_support::ListDirectory;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

using testing_support::kLoaderCaption;
const std::string kChooserTitle =
    std::string(kLoaderCaption) + " - Enter a directory in which Loader can create a temporary subdirectory";

// The dialog program: call N writes its arguments, each ended by a zero
// byte, to callN, and does what line N of `answers` says.
const char kFakeDialog[] = R"(#!/bin/sh
PATH=/usr/bin:/bin
dir="$(dirname "$0")/../calls"
n=$(( $(cat "$dir/count" 2>/dev/null || echo 0) + 1 ))
echo $n > "$dir/count"
for a in "$@"; do printf '%s\0' "$a"; done > "$dir/call$n"
answer=$(sed -n "${n}p" "$dir/answers")
case "$answer" in
  ok) exit 0 ;;
  cancel) exit 1 ;;
  choose\ *) printf '%s\n' "${answer#choose }"; exit 0 ;;
  die) kill -KILL $$ ;;
  hang) /bin/sleep 100000 & echo "$$ $!" > "$dir/hanging.tmp"; mv "$dir/hanging.tmp" "$dir/hanging"; wait ;;
esac
exit 3
)";

std::vector<std::string> Split(const std::string& bytes) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '\0') {
            parts.push_back(bytes.substr(start, i - start));
            start = i + 1;
        }
    return parts;
}

// Running: there, and no zombie (one left to a parent that does not reap).
bool Alive(pid_t pid) {
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

class DesktopRun : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* d : {"c", "c/PKG", "c/data", "c/windows", "c/home", "t", "bin", "calls"})
            ASSERT_EQ(mkdir((root_ / d).c_str(), 0700), 0) << d;
        // It notes where it was started from.
        WriteFile(root_ / "setup.sh", "#!/bin/sh\n/usr/bin/readlink -f \"$0\" >'" + (root_ / "setup-ran") + "'\n");
        WriteFile(root_ / "data.bin", "some data");
        testing_support::RunResult made = testing_support::RunProgram(
            {testing_support::InstsetPath(), "create", "-o", root_ / "c/PKG/PACKAGE.EXE", "--stub", LOADER_PROGRAM,
             root_ / "setup.sh", root_ / "data.bin"});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        // A program file without an install set: a damaged package.
        WriteFile(root_ / "c/PKG/PLAIN.EXE", ReadFile(LOADER_PROGRAM));
        chmod((root_ / "c/PKG/PLAIN.EXE").c_str(), 0700);
    }

    void InstallDialog(const std::string& name, const std::string& directory = "bin") {
        WriteFile(root_ / (directory + "/" + name), kFakeDialog);
        chmod((root_ / (directory + "/" + name)).c_str(), 0700);
    }
    void Answers(const std::string& lines) { WriteFile(root_ / "calls/answers", lines); }
    int Calls() { return FileExists(root_ / "calls/count") ? std::stoi(ReadFile(root_ / "calls/count")) : 0; }
    std::vector<std::string> Call(int n) { return Split(ReadFile(root_ / ("calls/call" + std::to_string(n)))); }

    // Starts the package as a file manager would, with TEMP set (a DOS
    // path) or, when empty, unusable (no such directory). A wrapper, when
    // given, is started instead, with the package's path as its last
    // argument, and execs it.
    void Start(const std::string& package, const std::string& path, const std::string& display = ":7",
               std::vector<std::string> wrapper = {}) {
        std::vector<std::string> env = {
            "PATH=" + path, "HOME=" + (root_ / "c/home"), "LOADER_DRIVES=C=" + (root_ / "c") + ";T=" + (root_ / "t"),
            "LOADER_WINDIR=" + (root_ / "c/windows"), "TEMP=" + temp_};
        if (!display.empty()) env.push_back("DISPLAY=" + display);
        std::string program = root_ / ("c/PKG/" + package);
        std::string errPath = root_ / "stderr";
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            setsid();
            int in = open("/dev/null", O_RDONLY);
            int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(in, 0);
            dup2(err, 1);
            dup2(err, 2);
            std::vector<char*> envp;
            for (std::string& e : env) envp.push_back(&e[0]);
            envp.push_back(nullptr);
            wrapper.push_back(program);
            std::vector<char*> argv;
            for (std::string& a : wrapper) argv.push_back(&a[0]);
            argv.push_back(nullptr);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
    }

    // Waits for the loader's end: its exit code, -1 for a hang or a signal.
    int Wait() {
        int status = 0;
        bool ended = testing_support::WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
        if (!ended) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    std::string Err() { return ReadFile(root_ / "stderr"); }
    bool NothingCreated() {
        return ListDirectory(root_ / "t").empty() && ListDirectory(root_ / "c/data").empty() &&
               !FileExists(root_ / "setup-ran");
    }

    TempDir root_;
    std::string temp_ = "C:\\NOWHERE";
    pid_t pid_ = -1;
};

TEST_F(DesktopRun, DamagedSetShowsItsReportInAWarningWindow) {
    InstallDialog("zenity");
    Answers("ok\n");
    Start("PLAIN.EXE", root_ / "bin");
    EXPECT_EQ(Wait(), package_exit::kDamaged);
    ASSERT_EQ(Calls(), 1);
    std::vector<std::string> argv = Call(1);
    ASSERT_EQ(argv.size(), 4u);
    EXPECT_EQ(argv[0], "--warning");
    EXPECT_EQ(argv[1], std::string("--title=") + kLoaderCaption);
    EXPECT_EQ(argv[2].rfind("--text=While reading " + (root_ / "c/PKG/PLAIN.EXE") + "...\n", 0), 0u) << argv[2];
    EXPECT_EQ(argv[3], "--no-markup");
    EXPECT_EQ(Err(), "");
    EXPECT_TRUE(NothingCreated());
}

TEST_F(DesktopRun, KDialogWhenThereIsNoZenityWithTheTextEscaped) {
    InstallDialog("kdialog");
    Answers("ok\n");
    Start("PLAIN.EXE", root_ / "bin");
    EXPECT_EQ(Wait(), package_exit::kDamaged);
    ASSERT_EQ(Calls(), 1);
    std::vector<std::string> argv = Call(1);
    ASSERT_EQ(argv.size(), 3u);
    EXPECT_EQ(argv[0], std::string("--title=") + kLoaderCaption);
    EXPECT_EQ(argv[1], "--sorry");
    EXPECT_EQ(argv[2].rfind("<qt>While reading " + (root_ / "c/PKG/PLAIN.EXE") + "...<br>", 0), 0u) << argv[2];
    EXPECT_EQ(argv[2].find('\n'), std::string::npos);
    EXPECT_TRUE(NothingCreated());
}

TEST_F(DesktopRun, ChosenDirectoryIsCheckedAsATypedOneAndTheRunGoesOnThere) {
    InstallDialog("zenity");
    // A directory that is not there: the invalid-directory box, then the
    // chooser again, opening where the user was; then an existing one.
    Answers("choose " + (root_ / "c/gone") + "\nok\nchoose " + (root_ / "c/data") + "\n");
    Start("PACKAGE.EXE", root_ / "bin");
    EXPECT_EQ(Wait(), 0) << Err();
    ASSERT_EQ(Calls(), 3);
    std::vector<std::string> first = Call(1);
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first[0], "--file-selection");
    EXPECT_EQ(first[1], "--directory");
    // The caption and what is asked, in the user's language (none set
    // here: English).
    EXPECT_EQ(first[2], std::string("--title=") + kLoaderCaption +
                            " - Enter a directory in which Loader can create a temporary subdirectory");
    // It opens in the home directory, not in the loader's own (the Windows
    // directory that the field offers).
    EXPECT_EQ(first[3], "--filename=" + (root_ / "c/home") + "/");
    std::vector<std::string> box = Call(2);
    ASSERT_GE(box.size(), 3u);
    EXPECT_EQ(box[0], "--warning");
    EXPECT_EQ(box[2], "--text=You must specify an existing, valid directory");
    std::vector<std::string> again = Call(3);
    ASSERT_EQ(again.size(), 4u);
    EXPECT_EQ(again[3], "--filename=" + (root_ / "c/gone") + "/");
    EXPECT_TRUE(FileExists(root_ / "setup-ran"));
    EXPECT_TRUE(ListDirectory(root_ / "c/data").empty()) << "removed after the setup program";
    EXPECT_EQ(Err(), "");
}

// A chosen directory where the work directory cannot be made (all twenty
// names taken): the message names the directory as chosen, not its DOS
// path, and the chooser opens there again.
TEST_F(DesktopRun, DirectoryThatRefusesTheWorkDirectoryIsNamedAsChosen) {
    std::string full = root_ / "c/Full";
    ASSERT_EQ(mkdir(full.c_str(), 0700), 0);
    for (int n = 0; n < 20; ++n) ASSERT_EQ(mkdir((full + "/QBINST" + std::to_string(n)).c_str(), 0700), 0);
    InstallDialog("zenity");
    Answers("choose " + full + "\nok\ncancel\n");
    Start("PACKAGE.EXE", root_ / "bin");
    EXPECT_EQ(Wait(), package_exit::kCancelled) << Err();
    ASSERT_EQ(Calls(), 3);
    std::vector<std::string> box = Call(2);
    ASSERT_GE(box.size(), 3u);
    EXPECT_EQ(box[2], "--text=The temporary directory needed to hold the\ninstallation files could not be created in\n" +
                          full + "\n" + std::strerror(EEXIST));
    std::vector<std::string> again = Call(3);
    ASSERT_EQ(again.size(), 4u);
    EXPECT_EQ(again[3], "--filename=" + full + "/");
    EXPECT_EQ(ListDirectory(full).size(), 20u);
    EXPECT_TRUE(NothingCreated());
}

TEST_F(DesktopRun, ChooserThatEndsBadlyIsCancel) {
    struct Case {
        const char* answer;
        const char* what;
    };
    for (const Case& c : {Case{"cancel", "Cancel or a closed window"}, Case{"die", "killed"},
                          Case{"", "an unknown exit code"}}) {
        SCOPED_TRACE(c.what);
        unlink((root_ / "calls/count").c_str());
        InstallDialog("zenity");
        Answers(std::string(c.answer) + "\n");
        Start("PACKAGE.EXE", root_ / "bin");
        EXPECT_EQ(Wait(), package_exit::kCancelled);
        EXPECT_EQ(Calls(), 1) << "no message follows";
        EXPECT_EQ(Err(), "");
        EXPECT_TRUE(NothingCreated());
    }
}

TEST_F(DesktopRun, MessageBoxWhoseProgramDiesGoesToStandardError) {
    InstallDialog("zenity");
    Answers("die\n");
    Start("PLAIN.EXE", root_ / "bin");
    EXPECT_EQ(Wait(), package_exit::kDamaged);
    EXPECT_EQ(Calls(), 1);
    EXPECT_NE(Err().find(std::string("[") + kLoaderCaption + "]\nWhile reading " + (root_ / "c/PKG/PLAIN.EXE") + "...\n"), std::string::npos)
        << Err();
    EXPECT_TRUE(NothingCreated());
}

TEST_F(DesktopRun, EndingSignalWhileTheDialogHangsEndsItAndTheRun) {
    InstallDialog("zenity");
    for (const char* package : {"PACKAGE.EXE", "PLAIN.EXE"}) {  // the chooser, a message box
        SCOPED_TRACE(package);
        for (const char* name : {"count", "hanging"}) unlink((root_ / "calls/" + std::string(name)).c_str());
        Answers("hang\n");
        Start(package, root_ / "bin");
        ASSERT_TRUE(testing_support::WaitUntil([&] { return FileExists(root_ / "calls/hanging"); }));
        pid_t dialog = 0, sleeper = 0;
        ASSERT_EQ(sscanf(ReadFile(root_ / "calls/hanging").c_str(), "%d %d", &dialog, &sleeper), 2);
        ASSERT_EQ(kill(pid_, SIGTERM), 0);
        EXPECT_EQ(Wait(), package_exit::Signalled(SIGTERM));
        // The dialog program and what it started end with the dialog, and
        // no other dialog follows.
        EXPECT_TRUE(testing_support::WaitUntil([&] { return !Alive(dialog) && !Alive(sleeper); }));
        EXPECT_EQ(Calls(), 1);
        EXPECT_TRUE(NothingCreated());
    }
}

// No display and no terminal: nobody to show anything to. The loader runs
// in a mount namespace of its own whose /dev/log is the test's socket: a
// tmpfs over /dev holding a link to each entry of the real one (bound
// at hostdev) and "log", the socket.
const char kPrivateLog[] =
    "/bin/mount --rbind /dev \"$0\" && /bin/mount -t tmpfs -o mode=755 tmpfs /dev && "
    "for e in \"$0\"/*; do /bin/ln -s \"$e\" /dev/ || exit 1; done && "
    "/bin/ln -s \"$1\" /dev/log && exec \"$2\"";

TEST_F(DesktopRun, WithNobodyThereTheReportGoesToStandardErrorAndTheSystemLog) {
    testing_support::RunResult probe = testing_support::RunProgram({"/usr/bin/unshare", "-Urm", "/bin/true"});
    if (probe.exitCode != 0) GTEST_SKIP() << "no user and mount namespaces here: " << probe.err;
    ASSERT_EQ(mkdir((root_ / "hostdev").c_str(), 0700), 0);
    std::string socketPath = root_ / "log";
    int log = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(log, 0);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(log, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);

    // A zenity on PATH changes nothing without a display.
    InstallDialog("zenity");
    struct Case {
        const char* what;
        const char* package;
        std::string report;  // on standard error
        std::string logged;  // the line in the system log, after "loader[PID]: "
        int status;
    } cases[] = {
        {"a damaged set", "PLAIN.EXE", std::string("\n[") + kLoaderCaption + "]\nWhile reading " + (root_ / "c/PKG/PLAIN.EXE") + "...\n",
         std::string(kLoaderCaption) + ": While reading " + (root_ / "c/PKG/PLAIN.EXE") + "... ", package_exit::kDamaged},
        // The prompt cannot be asked: the run ends without a work directory.
        {"the prompt", "PACKAGE.EXE", testing_support::kNobodyToAskLine,
         std::string(testing_support::kNobodyToAskLine, std::strlen(testing_support::kNobodyToAskLine) - 1), package_exit::kNoWorkDirectory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start(c.package, root_ / "bin", "",
              {"/usr/bin/unshare", "-Urm", "/bin/sh", "-c", kPrivateLog, root_ / "hostdev", socketPath});
        pid_t loader = pid_;
        EXPECT_EQ(Wait(), c.status) << Err();
        EXPECT_NE(Err().find(c.report), std::string::npos) << Err();
        std::vector<std::string> lines;
        char datagram[4096];
        for (ssize_t n; (n = recv(log, datagram, sizeof datagram, MSG_DONTWAIT)) > 0;)
            lines.emplace_back(datagram, static_cast<size_t>(n));
        ASSERT_EQ(lines.size(), 1u);
        // Facility user, priority warning: <12>; then the tag (the log
        // daemon stamps the time).
        EXPECT_EQ(lines[0].rfind("<12>", 0), 0u) << lines[0];
        std::string tag = "loader[" + std::to_string(loader) + "]: ";
        size_t at = lines[0].find(tag);
        ASSERT_NE(at, std::string::npos) << lines[0];
        EXPECT_EQ(lines[0].compare(at + tag.size(), c.logged.size(), c.logged), 0) << lines[0];
        EXPECT_EQ(lines[0].find('\n'), std::string::npos) << "one line";
        EXPECT_EQ(Calls(), 0);
        EXPECT_TRUE(NothingCreated());
    }
    close(log);
}

TEST_F(DesktopRun, DialogProgramInARelativePathDirectoryIsNeverStarted) {
    InstallDialog("zenity", "c/PKG");
    Answers("ok\n");
    // The package's own directory, as "." and as a relative name.
    pid_ = -1;
    std::string path = ".:c/PKG:" + (root_ / "bin");
    std::vector<std::string> env;
    // Run from the package's directory, so that "." is where zenity lies.
    ASSERT_EQ(chdir((root_ / "c/PKG").c_str()), 0);
    Start("PLAIN.EXE", path);
    int code = Wait();
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_EQ(code, package_exit::kDamaged);
    EXPECT_EQ(Calls(), 0);
    EXPECT_NE(Err().find("While reading " + (root_ / "c/PKG/PLAIN.EXE") + "...\n"), std::string::npos) << Err();
}

// ------------------------------------------------------------ real zenity

using testing_support::Installed;
using testing_support::VirtualDesktop;

// A package started from a file manager on a display with the real
// zenity: a damaged set's report in a window (kept as a screenshot), OK
// ends the run; the directory chooser, where a chosen directory takes the
// run; Cancel in it ends the run with nothing said.
TEST_F(DesktopRun, RealZenityShowsTheReportAndTheChooser) {
    std::string zenity = Installed("zenity");
    if (Installed("Xvfb").empty() || zenity.empty()) GTEST_SKIP() << "no Xvfb or zenity here (scripts/setup installs them)";
    for (const char* tool : {"openbox", "xdotool", "xprop", "import", "timeout"})
        ASSERT_FALSE(Installed(tool).empty()) << tool << " is missing: scripts/setup installs it";
    std::string artifacts = ARTIFACTS_DIR;
    ASSERT_EQ(testing_support::RunProgram({"/bin/mkdir", "-p", artifacts}).exitCode, 0);
    ASSERT_EQ(mkdir((root_ / "home").c_str(), 0700), 0);
    VirtualDesktop desktop;
    std::string why = desktop.Start(root_ / "home", root_ / "x.log");
    ASSERT_EQ(why, "");
    std::string bin = zenity.substr(0, zenity.rfind('/'));
    std::string scratch = root_ / "window.png";

    {
        SCOPED_TRACE("a damaged set");
        Start("PLAIN.EXE", bin, desktop.Display());
        std::string box = desktop.WaitForWindow(kLoaderCaption, scratch);
        ASSERT_NE(box, "") << Err();
        EXPECT_TRUE(desktop.Screenshot(artifacts + "/desktop-message-box.png"));
        ASSERT_TRUE(desktop.Keys(box, {"key", "--clearmodifiers", "Return"}));
        EXPECT_EQ(Wait(), package_exit::kDamaged);
        EXPECT_EQ(Err(), "");
        EXPECT_TRUE(NothingCreated());
    }
    {
        SCOPED_TRACE("a directory chosen");
        std::string chosen = root_ / "c/data";
        Start("PACKAGE.EXE", bin, desktop.Display());
        // Titled with the caption and what is asked.
        std::string chooser = desktop.WaitForWindow(kChooserTitle, scratch);
        ASSERT_NE(chooser, "") << Err();
        EXPECT_TRUE(desktop.Screenshot(artifacts + "/desktop-chooser.png"));
        // Ctrl-L: the location line; the directory typed there, Return.
        ASSERT_TRUE(desktop.Keys(chooser, {"key", "--clearmodifiers", "ctrl+l", "type", "--delay", "20", chosen}));
        ASSERT_TRUE(desktop.Keys(chooser, {"key", "--clearmodifiers", "Return"}));
        EXPECT_EQ(Wait(), 0) << Err();
        EXPECT_EQ(ReadFile(root_ / "setup-ran"), chosen + "/QBINST0/setup.sh\n") << "the setup program ran there";
        EXPECT_TRUE(ListDirectory(chosen).empty()) << "removed after the setup program";
        EXPECT_TRUE(ListDirectory(root_ / "t").empty());
        EXPECT_EQ(Err(), "");
        unlink((root_ / "setup-ran").c_str());
    }
    {
        SCOPED_TRACE("Cancel");
        Start("PACKAGE.EXE", bin, desktop.Display());
        std::string chooser = desktop.WaitForWindow(kChooserTitle, scratch);
        ASSERT_NE(chooser, "") << Err();
        ASSERT_TRUE(desktop.Keys(chooser, {"key", "--clearmodifiers", "Escape"}));
        // A message box would keep the loader waiting for its OK.
        EXPECT_EQ(Wait(), package_exit::kCancelled);
        EXPECT_EQ(Err(), "");
        EXPECT_TRUE(NothingCreated());
    }
}

}  // namespace
