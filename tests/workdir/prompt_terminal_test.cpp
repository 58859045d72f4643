// The directory prompt in a real pseudo-terminal: the test types keys into
// the master side and reads what the prompt writes on the screen.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/workdir/workdir_fixture.h"

using namespace platform;

namespace workdir_test {
namespace {

// The terminal tests wait for output, they never time it.
const int kOutputTimeoutMs = testing_support::kHangLimitSeconds * 1000;

const char kEnter[] = "\r";
const char kEscape[] = "\x1b";
const char kClearLine[] = "\x01\x0b";  // Ctrl-A, Ctrl-K: to the start, kill to the end
const char kLeft[] = "\x1b[D";
const char kEndOfInput[] = "\x04";    // Ctrl-D on an empty line
const char kSuspend[] = "\x1a";       // Ctrl-Z

// Removes terminal control sequences and carriage returns, so that the
// screen can be searched as text.
std::string PlainText(const std::string& raw) {
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '\x1b' && i + 1 < raw.size()) {
            char next = raw[i + 1];
            if (next == '[') {
                i += 2;
                while (i < raw.size() && !(raw[i] >= 0x40 && raw[i] <= 0x7E)) ++i;
            } else if (next == '(' || next == ')') {
                i += 2;
            } else {
                i += 1;
            }
            continue;
        }
        if (c == '\r' || c == '\a' || c == '\b') continue;
        out += c;
    }
    return out;
}

class PromptTerminalTest : public WorkDirTest {
public:
    void SetUp() override {
        WorkDirTest::SetUp();
        // The driver is another process: it sees the drives, the Windows
        // directory and the files, and the host's real free space.
        testing_support::WriteFile(sandbox_->C("LOADER.EXE"),
                                   testing_support::Volume1(Stub(), kRequired,
                                                            testing_support::FileEntry("SETUP.EXE", "x", 0)));
        MakeDir(sandbox_->C("data"));
        MakeFile(sandbox_->C("afile"));
    }

    void TearDown() override {
        if (child_ > 0) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
        WorkDirTest::TearDown();
    }

    void Start() { StartProgram({PROMPT_DRIVER, "C:\\LOADER.EXE"}); }

    // Runs argv in the terminal instead of the driver: a shell that starts
    // the driver itself.
    void StartProgram(const std::vector<std::string>& argv) {
        struct winsize size = {24, 200, 0, 0};
        child_ = forkpty(&master_, nullptr, nullptr, &size);
        ASSERT_GE(child_, 0);
        if (child_ == 0) {
            setenv("TERM", "xterm", 1);
            // The user's language chooses the prompt's template: German
            // unless a test says otherwise.
            for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(name);
            for (const auto& variable : language_) setenv(variable.first.c_str(), variable.second.c_str(), 1);
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
    }

    // The number printed after `label`, or -1.
    long WaitForNumber(const std::string& label) {
        if (!WaitFor(label)) return -1;
        size_t at = searchFrom_;
        if (!WaitFor("\n")) return -1;
        return std::strtol(Screen().c_str() + at, nullptr, 10);
    }

    // The terminal's local modes as the program in it has left them (the
    // master side reports the slave's settings).
    tcflag_t LocalModes() const {
        struct termios modes = {};
        EXPECT_EQ(tcgetattr(master_, &modes), 0);
        return modes.c_lflag & (ECHO | ICANON);
    }

    void Type(const std::string& keys) {
        ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Reads the screen until `expected` appears after what was seen before;
    // false when the time runs out or the program ends first.
    bool WaitFor(const std::string& expected) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kOutputTimeoutMs);
        for (;;) {
            size_t at = PlainText(raw_).find(expected, searchFrom_);
            if (at != std::string::npos) {
                searchFrom_ = at + expected.size();
                return true;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            struct pollfd fd = {master_, POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[4096];
            ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0) return PlainText(raw_).find(expected, searchFrom_) != std::string::npos;
            raw_.append(buffer, static_cast<size_t>(n));
        }
    }

    std::string Screen() const { return PlainText(raw_); }

    // The prompt's opening: caption, text (shown in UTF-8), buttons, and the
    // edit line holding the Windows directory, as the host path it is.
    void ExpectOpening() {
        ASSERT_TRUE(WaitFor(std::string("[") + testing_support::kLoaderCaption + "]")) << Screen();
        ASSERT_TRUE(WaitFor("Geben Sie ein Verzeichnis an, in dem Loader ein tempor\xC3\xA4res "
                            "Unterverzeichnis erstellen kann:"))
            << Screen();
        ASSERT_TRUE(WaitFor("[ OK ] Enter   [ Abbrechen ] Escape")) << Screen();
        ASSERT_TRUE(WaitFor("> " + sandbox_->C("windows"))) << Screen();
    }

    void ExpectInvalidDirectoryBox() {
        ASSERT_TRUE(WaitFor("You must specify an existing, valid directory")) << Screen();
        ASSERT_TRUE(WaitFor("(press Enter)")) << Screen();
    }

    pid_t child_ = -1;
    int master_ = -1;
    std::string raw_;
    size_t searchFrom_ = 0;
    std::vector<std::pair<std::string, std::string>> language_ = {{"LANG", "de_DE.UTF-8"}};
};

// The prompt in the user's language: German for German, English for
// English and for any other language or none.
TEST_F(PromptTerminalTest, TheUsersLanguageChoosesThePromptsTexts) {
    const char kGerman[] = "Geben Sie ein Verzeichnis an, in dem Loader ein tempor\xC3\xA4res "
                           "Unterverzeichnis erstellen kann:\n[ OK ] Enter   [ Abbrechen ] Escape";
    const char kEnglish[] = "Enter a directory in which Loader can create a temporary subdirectory:\n"
                            "[ OK ] Enter   [ Cancel ] Escape";
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> variables;
        const char* texts;
    } cases[] = {
        {"German", {{"LANG", "de_DE.UTF-8"}}, kGerman},
        {"German of Austria, in LC_MESSAGES", {{"LANG", "en_GB.UTF-8"}, {"LC_MESSAGES", "de_AT"}}, kGerman},
        {"LC_ALL before the others", {{"LC_ALL", "en_US.UTF-8"}, {"LC_MESSAGES", "de_DE.UTF-8"}}, kEnglish},
        {"English", {{"LANG", "en_US.UTF-8"}}, kEnglish},
        {"French: neither", {{"LANG", "fr_FR.UTF-8"}}, kEnglish},
        {"the C locale", {{"LC_ALL", "C"}}, kEnglish},
        {"none set", {}, kEnglish},
        {"an empty LC_ALL does not count", {{"LC_ALL", ""}, {"LANG", "de_CH.UTF-8"}}, kGerman},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        language_ = c.variables;
        raw_.clear();
        searchFrom_ = 0;
        Start();
        ASSERT_TRUE(WaitFor(std::string("[") + testing_support::kLoaderCaption + "]\n")) << Screen();
        ASSERT_TRUE(WaitFor(c.texts)) << Screen();
        ASSERT_TRUE(WaitFor("> " + sandbox_->C("windows"))) << Screen();
        Type(kEscape);
        ASSERT_TRUE(WaitFor("RESULT 0 []")) << Screen();
        waitpid(child_, nullptr, 0);
        child_ = -1;
        close(master_);
        master_ = -1;
    }
}

TEST_F(PromptTerminalTest, RefusesUntilADirectoryWithRoomIsTyped) {
    Start();
    ExpectOpening();
    // An emptied field.
    Type(kClearLine);
    Type(kEnter);
    ExpectInvalidDirectoryBox();
    Type(kEnter);
    ASSERT_TRUE(WaitFor("> ")) << Screen();
    // A file, typed in lower case: it shows in upper case and stays after
    // the message.
    Type("c:\\afile");
    ASSERT_TRUE(WaitFor("C:\\AFILE")) << Screen();
    Type(kEnter);
    ExpectInvalidDirectoryBox();
    Type(kEnter);
    ASSERT_TRUE(WaitFor("> C:\\AFILE")) << Screen();
    // A directory with room, with a correction made by moving left: arrow
    // keys are no Escape.
    Type(kClearLine);
    Type("c:\\dta");
    Type(kLeft);
    Type(kLeft);
    Type("a");
    Type(kEnter);
    ASSERT_TRUE(WaitFor("RESULT 1 [C:\\DATA\\QBINST0]")) << Screen();
    EXPECT_EQ(Screen().find("valid directory", searchFrom_), std::string::npos);
}

TEST_F(PromptTerminalTest, HostPathKeepsItsCaseAndNamesExactlyThatDirectory) {
    MakeDir(sandbox_->C("vic"));
    MakeDir(sandbox_->C("VIC"));
    Start();
    ExpectOpening();
    // In upper case it is a name that the DOS view cannot tell from vic:
    // refused, and shown again as typed.
    Type(kClearLine);
    Type(sandbox_->C("VIC"));
    Type(kEnter);
    ExpectInvalidDirectoryBox();
    Type(kEnter);
    ASSERT_TRUE(WaitFor("> " + sandbox_->C("VIC"))) << Screen();
    // Typed in lower case it stays so, and names vic, not VIC.
    Type(kClearLine);
    Type(sandbox_->C("vic"));
    ASSERT_TRUE(WaitFor(sandbox_->C("vic"))) << Screen();
    Type(kEnter);
    ASSERT_TRUE(WaitFor("RESULT 1 [C:\\vic\\QBINST0]")) << Screen();
    EXPECT_TRUE(testing_support::FileExists(sandbox_->C("vic/QBINST0")));
    EXPECT_FALSE(testing_support::FileExists(sandbox_->C("VIC/QBINST0")));
}

TEST_F(PromptTerminalTest, DosPathIsTakenAsBefore) {
    Start();
    ExpectOpening();
    Type(kClearLine);
    Type("c:/data");
    ASSERT_TRUE(WaitFor("C:/DATA")) << Screen();
    Type(kEnter);
    ASSERT_TRUE(WaitFor("RESULT 1 [C:/DATA\\QBINST0]")) << Screen();
    EXPECT_TRUE(testing_support::FileExists(sandbox_->C("data/QBINST0")));
}

TEST_F(PromptTerminalTest, EscapeCancels) {
    Start();
    ExpectOpening();
    // After the host path on the line, typed letters keep their case.
    Type("c:\\data");
    ASSERT_TRUE(WaitFor("c:\\data")) << Screen();
    Type(kEscape);
    ASSERT_TRUE(WaitFor("RESULT 0 []")) << Screen();
}

TEST_F(PromptTerminalTest, KeySequenceArrivingInPiecesIsNoEscape) {
    // Over a slow line an arrow key's ESC and "[D" come apart: the ESC is
    // read alone, and the rest comes while the dialog waits for it.
    const std::string waits = sandbox_->root() / "escape-waits";
    StartProgram({PROMPT_DRIVER, "C:\\LOADER.EXE", "--slow-line", waits});
    ExpectOpening();
    Type(kClearLine);
    Type("c:\\dta");
    ASSERT_TRUE(WaitFor("C:\\DTA")) << Screen();
    for (int i = 0; i < 2; ++i) {
        Type(kEscape);
        ASSERT_TRUE(testing_support::WaitUntil([&] {
            std::string notes = testing_support::ReadFile(waits);
            return std::count(notes.begin(), notes.end(), '\n') == i + 1;
        })) << Screen();
        Type("[D");
    }
    Type("a");
    Type(kEnter);
    ASSERT_TRUE(WaitFor("RESULT 1 [C:\\DATA\\QBINST0]")) << Screen();
}

TEST_F(PromptTerminalTest, BrokenUtf8LosesNoKey) {
    // A lead byte without its continuation stands for itself (U+FFFD); the
    // key that broke the sequence, here a backspace that removes it, counts.
    Start();
    ExpectOpening();
    Type(kClearLine);
    Type("c:\\d\xC3\x7F" "ata");
    Type(kEnter);
    ASSERT_TRUE(WaitFor("RESULT 1 [C:\\DATA\\QBINST0]")) << Screen();
}

TEST_F(PromptTerminalTest, EndOfInputCancels) {
    Start();
    ExpectOpening();
    Type(kClearLine);
    Type(kEndOfInput);
    ASSERT_TRUE(WaitFor("RESULT 0 []")) << Screen();
}

TEST_F(PromptTerminalTest, TheLineHoldsAt259Bytes) {
    // C:\ and a 255-character name and a backslash: 259 characters. One
    // more key is refused; the line is accepted as it stands.
    std::string name(255, 'q');
    MakeDir(sandbox_->C(name));
    Start();
    ExpectOpening();
    Type(kClearLine);
    Type("c:\\" + name + "\\x");
    Type(kEnter);
    // The directory exists, but no work directory name fits below it: the
    // prompt says why and asks again.
    ASSERT_TRUE(WaitFor("could not be created in")) << Screen();
    ASSERT_TRUE(WaitFor(std::strerror(ENAMETOOLONG))) << Screen();
    ASSERT_TRUE(WaitFor("(press Enter)")) << Screen();
    Type(kEnter);
    Type(kEscape);
    ASSERT_TRUE(WaitFor("RESULT 0 []")) << Screen();
}

TEST_F(PromptTerminalTest, NoTerminalNoDialog) {
    testing_support::RunResult run = testing_support::RunProgram({PROMPT_DRIVER, "C:\\LOADER.EXE"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "RESULT 0 []\n");
    EXPECT_EQ(run.err, testing_support::kNobodyToAskLine);
}

// ------------------------------------------------------------ signals

// The driver in the foreground of a script, with a sleeper beside it in the
// same process group; the script reports how the driver ended and whether
// the sleeper was still there for it to kill (128 + SIGKILL).
const char kGroupScript[] = R"(
sleep 300 & sleeper=$!
/bin/sh -c 'echo "DRIVER-PID $$"; exec "$0" "$1"' "$0" "$1"
echo "DRIVER-EXIT $?"
kill -KILL $sleeper; wait $sleeper; echo "SIBLING-STATUS $?"
)";

class PromptEndSignalTest : public PromptTerminalTest, public ::testing::WithParamInterface<int> {};

TEST_P(PromptEndSignalTest, EndsThePromptAsCancelAndSignalsNoOneElse) {
    StartProgram({"/bin/sh", "-c", kGroupScript, PROMPT_DRIVER, "C:\\LOADER.EXE"});
    long driver = WaitForNumber("DRIVER-PID ");
    ASSERT_GT(driver, 0) << Screen();
    ExpectOpening();
    Type("c:\\data");
    ASSERT_TRUE(WaitFor("c:\\data")) << Screen();
    ASSERT_EQ(LocalModes(), 0u) << "the line editor has the terminal";
    ASSERT_EQ(kill(static_cast<pid_t>(driver), GetParam()), 0);
    ASSERT_TRUE(WaitFor("RESULT 0 []")) << Screen();
    ASSERT_TRUE(WaitFor("DRIVER-EXIT 0")) << Screen();
    EXPECT_EQ(LocalModes(), static_cast<tcflag_t>(ECHO | ICANON)) << "the terminal is put back";
    // The script itself and the sleeper are alive: nothing went to the group.
    EXPECT_TRUE(WaitFor("SIBLING-STATUS 137")) << Screen();
}

INSTANTIATE_TEST_SUITE_P(Signals, PromptEndSignalTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& param) {
                             return std::string(sigabbrev_np(param.param));
                         });

TEST_F(PromptTerminalTest, SignalBeforeThePromptCancelsAtOnce) {
    StartProgram({PROMPT_DRIVER, "C:\\LOADER.EXE", "--ended"});
    ASSERT_TRUE(WaitFor("RESULT 0 []")) << Screen();
    EXPECT_EQ(Screen().find(testing_support::kLoaderCaption), std::string::npos) << "nothing was asked: " << Screen();
}

TEST_F(PromptTerminalTest, AnEndingSignalDuringTheDialogsMessageBoxCancels) {
    Start();
    ExpectOpening();
    Type(kClearLine);
    Type(kEnter);
    ExpectInvalidDirectoryBox();
    ASSERT_EQ(kill(child_, SIGTERM), 0);
    ASSERT_TRUE(WaitFor("RESULT 0 []")) << Screen();
}

TEST_F(PromptTerminalTest, CtrlZWithoutAJobControlShellGoesOn) {
    // Started straight in a terminal of its own (as by a terminal window's
    // -e option) the program's process group is orphaned: the system
    // discards the stop, and the dialog goes on in its own mode.
    Start();
    ExpectOpening();
    Type(kSuspend);
    ASSERT_TRUE(WaitFor("> " + sandbox_->C("windows"))) << "the line is redrawn: " << Screen();
    Type(kClearLine);
    Type("c:\\data");
    ASSERT_TRUE(WaitFor("C:\\DATA")) << Screen();
    Type(kEnter);
    ASSERT_TRUE(WaitFor("RESULT 1 [C:\\DATA\\QBINST0]")) << Screen();
}

// A job-control shell as the user has it. dash keeps no terminal modes of
// its own for a stopped job, so what it gets back is what the dialog left;
// bash puts its own modes back itself.
struct JobShell {
    std::vector<std::string> argv;
    bool keepsNoModes;
};
void PrintTo(const JobShell& shell, std::ostream* out) { *out << shell.argv[0]; }

class PromptJobControlTest : public PromptTerminalTest, public ::testing::WithParamInterface<JobShell> {};

TEST_P(PromptJobControlTest, StopsContinuesAndRedraws) {
    EnvGuard prompt("PS1");
    prompt.Set("JOBSHELL$ ");
    EnvGuard startup("ENV");
    startup.Unset();
    StartProgram(GetParam().argv);
    ASSERT_TRUE(WaitFor("JOBSHELL$ ")) << Screen();
    Type(std::string("'") + PROMPT_DRIVER + "' 'C:\\LOADER.EXE'\r");
    ExpectOpening();
    Type(kClearLine);
    Type("c:\\d");
    ASSERT_TRUE(WaitFor("C:\\D")) << Screen();

    const char* keys[] = {"a", "t"};
    const char* lines[] = {"> C:\\D", "> C:\\DA"};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Type(kSuspend);
        ASSERT_TRUE(WaitFor("JOBSHELL$ ")) << Screen();
        if (GetParam().keepsNoModes) {
            EXPECT_EQ(LocalModes(), static_cast<tcflag_t>(ECHO | ICANON)) << "the shell has the user's modes";
        }
        Type("fg\r");
        ASSERT_TRUE(WaitFor(lines[round])) << "the line is redrawn: " << Screen();
        EXPECT_EQ(LocalModes(), 0u) << "the line editor's modes are back";
        // Typed keys reach the editor: upper-cased, which the terminal's
        // own echo would not do.
        Type(keys[round]);
        std::string upper(1, static_cast<char>(keys[round][0] - 'a' + 'A'));
        ASSERT_TRUE(WaitFor(upper)) << Screen();
    }
    struct winsize size = {30, 100, 0, 0};
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
    ASSERT_TRUE(WaitFor("> C:\\DAT")) << "a resize redraws: " << Screen();
    Type("a");
    Type(kEnter);
    ASSERT_TRUE(WaitFor("RESULT 1 [C:\\DATA\\QBINST0]")) << Screen();
}

INSTANTIATE_TEST_SUITE_P(Shells, PromptJobControlTest,
                         ::testing::Values(JobShell{{"dash", "-i"}, true},
                                           JobShell{{"bash", "--norc", "--noprofile", "-i"}, false}),
                         [](const ::testing::TestParamInfo<JobShell>& param) { return param.param.argv[0]; });

}  // namespace
}  // namespace workdir_test
