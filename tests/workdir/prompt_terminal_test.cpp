// The directory prompt in a real pseudo-terminal: the test types keys into
// the master side and reads what the prompt writes on the screen.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "tests/workdir/workdir_fixture.h"

namespace workdir_test {
namespace {

// Generous: the terminal tests wait for output, they never time it.
const int kOutputTimeoutMs = 20000;

const char kEnter[] = "\r";
const char kEscape[] = "\x1b";
const char kClearLine[] = "\x01\x0b";  // Ctrl-A, Ctrl-K: to the start, kill to the end
const char kLeft[] = "\x1b[D";
const char kEndOfInput[] = "\x04";    // Ctrl-D on an empty line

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

    void Start() {
        struct winsize size = {24, 200, 0, 0};
        child_ = forkpty(&master_, nullptr, nullptr, &size);
        ASSERT_GE(child_, 0);
        if (child_ == 0) {
            setenv("TERM", "xterm", 1);
            execl(PROMPT_DRIVER, PROMPT_DRIVER, "C:\\LOADER.EXE", static_cast<char*>(nullptr));
            _exit(127);
        }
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
    // edit line holding the Windows directory.
    void ExpectOpening() {
        ASSERT_TRUE(WaitFor("[Vantrel Installation Loader]")) << Screen();
        ASSERT_TRUE(WaitFor("Geben Sie ein Verzeichnis an, in dem Loader ein tempor\xC3\xA4res "
                            "Unterverzeichnis erstellen kann:"))
            << Screen();
        ASSERT_TRUE(WaitFor("[ OK ] Enter   [ Abbrechen ] Escape")) << Screen();
        ASSERT_TRUE(WaitFor("> C:\\WINDOWS")) << Screen();
    }

    void ExpectInvalidDirectoryBox() {
        ASSERT_TRUE(WaitFor("You must specify an existing, valid directory")) << Screen();
        ASSERT_TRUE(WaitFor("(press Enter)")) << Screen();
    }

    pid_t child_ = -1;
    int master_ = -1;
    std::string raw_;
    size_t searchFrom_ = 0;
};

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
    ASSERT_TRUE(WaitFor("RESULT 1 [C:\\DATA]")) << Screen();
    EXPECT_EQ(Screen().find("valid directory", searchFrom_), std::string::npos);
}

TEST_F(PromptTerminalTest, EscapeCancels) {
    Start();
    ExpectOpening();
    Type("c:\\data");
    ASSERT_TRUE(WaitFor("C:\\DATA")) << Screen();
    Type(kEscape);
    ASSERT_TRUE(WaitFor("RESULT 0 []")) << Screen();
}

TEST_F(PromptTerminalTest, KeySequenceArrivingInPiecesIsNoEscape) {
    // Over a slow line an arrow key's ESC and "[D" come apart.
    Start();
    ExpectOpening();
    Type(kClearLine);
    Type("c:\\dta");
    ASSERT_TRUE(WaitFor("C:\\DTA")) << Screen();
    for (int i = 0; i < 2; ++i) {
        Type(kEscape);
        usleep(100 * 1000);  // the rest of the key comes later
        Type("[D");
    }
    Type("a");
    Type(kEnter);
    ASSERT_TRUE(WaitFor("RESULT 1 [C:\\DATA]")) << Screen();
}

TEST_F(PromptTerminalTest, BrokenUtf8LosesNoKey) {
    // A lead byte without its continuation stands for itself (U+FFFD); the
    // key that broke the sequence, here a backspace that removes it, counts.
    Start();
    ExpectOpening();
    Type(kClearLine);
    Type("c:\\d\xC3\x7F" "ata");
    Type(kEnter);
    ASSERT_TRUE(WaitFor("RESULT 1 [C:\\DATA]")) << Screen();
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
    std::string upper(255, 'Q');
    ASSERT_TRUE(WaitFor("RESULT 1 [C:\\" + upper + "\\]")) << Screen();
}

TEST_F(PromptTerminalTest, NoTerminalNoDialog) {
    testing_support::RunResult run = testing_support::RunProgram({PROMPT_DRIVER, "C:\\LOADER.EXE"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "RESULT 0 []\n");
    EXPECT_EQ(run.err, "loader: the dialog LOADERDIR needs a terminal on standard input\n");
}

}  // namespace
}  // namespace workdir_test
