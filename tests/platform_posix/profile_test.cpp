// Private profile files on real files: huge files, file names, refused
// writes, atomic replacement, the update lock, and a setup program that
// rewrites the file at the same time.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/seams.h"
#include "tests/support/test_support.h"

using namespace platform;

using namespace testing_support;
using platform::GetPrivateProfileInt;
using platform::UINT;
using platform::WritePrivateProfileString;

namespace {

// Each test gets its own Windows directory, C:\WINDOWS of a sandbox.
class Profile : public testing::Test {
protected:
    Profile() {
        const char* saved = std::getenv("LOADER_WINDIR");
        hadWindir_ = saved != nullptr;
        if (saved) savedWindir_ = saved;
        setenv("LOADER_WINDIR", drives_.C("WINDOWS").c_str(), 1);
        mkdir(drives_.C("WINDOWS").c_str(), 0700);
    }
    ~Profile() override {
        if (hadWindir_)
            setenv("LOADER_WINDIR", savedWindir_.c_str(), 1);
        else
            unsetenv("LOADER_WINDIR");
    }
    std::string Windir(const std::string& rest = "") const {
        return drives_.C("WINDOWS") + (rest.empty() ? "" : "/" + rest);
    }
    std::string Ini() const { return Windir("orvane.ini"); }

    DriveSandbox drives_;

private:
    bool hadWindir_;
    std::string savedWindir_;
};

// Bytes shown with their line ends, so that a failing comparison says
// which line differs.
std::string Visible(const std::string& bytes) {
    std::string out;
    for (char c : bytes) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n\n";
        else
            out += c;
    }
    return out;
}

struct stat StatOf(const std::string& path) {
    struct stat st;
    memset(&st, 0, sizeof st);
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Names in the Windows directory other than the lock file: no temporary
// may be left behind.
std::vector<std::string> FilesBesideLock(const std::string& dir) {
    std::vector<std::string> names;
    for (const std::string& name : ListDirectory(dir))
        if (name != "." && name != ".." && name != ".orvane.ini.lock") names.push_back(name);
    return names;
}

// How single values read, and how each edit changes a file byte for byte,
// are the rows of the profile case table (profile_cases.cpp), which runs
// here in profile_conformance_test.cpp and on the real profile functions
// under Wine. What follows is what only this back end has: whole files,
// file names, refusals, replacement, the lock and other programs at work.

// ------------------------------------------------------------- reading

TEST_F(Profile, HugeFilesAndLongLinesAreReadWhole) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "[S" + std::to_string(i) + "]\r\nKey=" + std::to_string(i) + "\r\n";
    text += "[Loader]\r\n" + std::string(200000, 'x') + "\r\nActive=" + std::string(300000, ' ') + "42";
    WriteFile(Ini(), text);
    EXPECT_EQ(GetPrivateProfileInt("Loader", "Active", 0, "orvane.ini"), 42u);
    EXPECT_EQ(GetPrivateProfileInt("s19999", "key", 0, "orvane.ini"), 19999u);
    ASSERT_EQ(WritePrivateProfileString("Loader", "Active", "43", "orvane.ini"), 1);
    std::string expected = text;
    expected.replace(expected.size() - 2, 2, "43");
    EXPECT_TRUE(ReadFile(Ini()) == expected);
}

TEST_F(Profile, FileNamesWithAndWithoutDirectory) {
    WriteFile(Ini(), "[Loader]\r\nActive=1\r\n");
    EXPECT_EQ(GetPrivateProfileInt("Loader", "Active", 0, "ORVANE.INI"), 1u) << "file name case";
    mkdir(drives_.C("Data").c_str(), 0700);
    WriteFile(drives_.C("Data/app.ini"), "[Loader]\r\nActive=2\r\n");
    EXPECT_EQ(GetPrivateProfileInt("Loader", "Active", 0, "C:\\DATA\\APP.INI"), 2u);
    EXPECT_EQ(GetPrivateProfileInt("Loader", "Active", 9, "app.ini"), 9u) << "not in the Windows directory";
    EXPECT_EQ(GetPrivateProfileInt("Loader", "Active", 9, "D:\\app.ini"), 9u) << "unmapped drive";

    ASSERT_EQ(WritePrivateProfileString("Loader", "Active", "3", "C:\\Data\\app.ini"), 1);
    EXPECT_EQ(ReadFile(drives_.C("Data/app.ini")), "[Loader]\r\nActive=3\r\n");
    ASSERT_EQ(WritePrivateProfileString("Loader", nullptr, nullptr, "Orvane.Ini"), 1);
    EXPECT_EQ(ReadFile(Ini()), "");
    EXPECT_FALSE(FileExists(Windir("Orvane.Ini"))) << "the existing file was found, not a second one made";
}

// ------------------------------------------------------------- writing

TEST_F(Profile, WrittenValuesReadBack) {
    ASSERT_EQ(WritePrivateProfileString("Loader", "Active", "17", "orvane.ini"), 1);
    EXPECT_EQ(GetPrivateProfileInt("Loader", "Active", 0, "orvane.ini"), 17u);
    ASSERT_EQ(WritePrivateProfileString("Loader", "Active", nullptr, "orvane.ini"), 1);
    EXPECT_EQ(GetPrivateProfileInt("Loader", "Active", 5, "orvane.ini"), 5u);
    ASSERT_EQ(WritePrivateProfileString("Loader", nullptr, nullptr, "orvane.ini"), 1);
    EXPECT_EQ(ReadFile(Ini()), "");
}

TEST_F(Profile, RefusedWritesLeaveEverythingAsItWas) {
    const std::string text = "[Loader]\r\nActive=1\r\n";
    // A line break would split the entry into lines of its own.
    WriteFile(Ini(), text);
    EXPECT_EQ(WritePrivateProfileString("Loader", "Active", "1\r\n[Evil]", "orvane.ini"), 0);
    EXPECT_EQ(WritePrivateProfileString("Loader", "A\nB", "1", "orvane.ini"), 0);
    EXPECT_EQ(WritePrivateProfileString("Lo\rader", nullptr, nullptr, "orvane.ini"), 0);
    EXPECT_EQ(WritePrivateProfileString(nullptr, "Active", "1", "orvane.ini"), 0);
    EXPECT_EQ(WritePrivateProfileString("Loader", "Active", "1", nullptr), 0);
    EXPECT_EQ(ReadFile(Ini()), text);

    // A planted link is neither written through nor replaced.
    unlink(Ini().c_str());
    WriteFile(drives_.C("target"), text);
    ASSERT_EQ(symlink(drives_.C("target").c_str(), Ini().c_str()), 0);
    EXPECT_EQ(WritePrivateProfileString("Loader", nullptr, nullptr, "orvane.ini"), 0);
    EXPECT_EQ(WritePrivateProfileString("Loader", "Active", "2", "orvane.ini"), 0);
    EXPECT_TRUE(S_ISLNK(StatOf(Ini()).st_mode));
    EXPECT_EQ(ReadFile(drives_.C("target")), text);
    unlink(Ini().c_str());

    // Nor is a directory or a FIFO (which must not block the reader either).
    ASSERT_EQ(mkdir(Ini().c_str(), 0700), 0);
    EXPECT_EQ(WritePrivateProfileString("Loader", "Active", "2", "orvane.ini"), 0);
    EXPECT_EQ(GetPrivateProfileInt("Loader", "Active", 7, "orvane.ini"), 7u);
    rmdir(Ini().c_str());
    ASSERT_EQ(mkfifo(Ini().c_str(), 0600), 0);
    EXPECT_EQ(WritePrivateProfileString("Loader", "Active", "2", "orvane.ini"), 0);
    EXPECT_EQ(GetPrivateProfileInt("Loader", "Active", 7, "orvane.ini"), 7u);
    EXPECT_TRUE(S_ISFIFO(StatOf(Ini()).st_mode));
    unlink(Ini().c_str());
    EXPECT_TRUE(FilesBesideLock(Windir()).empty());
}

TEST_F(Profile, FailedUpdatesKeepTheOldFileAndLeaveNoTemporary) {
    const std::string text = "; keep\r\n[Loader]\r\nActive=1\r\n[Setup]\r\nDone=0\r\n";
    WriteFile(Ini(), text);
    platform::seams::LimitWrittenBytes(10);  // the disk fills up halfway through
    EXPECT_EQ(WritePrivateProfileString("Loader", nullptr, nullptr, "orvane.ini"), 0);
    EXPECT_EQ(errno, ENOSPC);
    platform::seams::Reset();
    platform::seams::FailCall(platform::seams::Op::Write, 1, EIO);
    EXPECT_EQ(WritePrivateProfileString("Loader", "Active", "2", "orvane.ini"), 0);
    platform::seams::FailCall(platform::seams::Op::Create, 1, EACCES);
    EXPECT_EQ(WritePrivateProfileString("Loader", "Active", "2", "orvane.ini"), 0);
    EXPECT_EQ(ReadFile(Ini()), text);
    EXPECT_EQ(FilesBesideLock(Windir()), std::vector<std::string>{"orvane.ini"});
}

TEST_F(Profile, ReplacementKeepsTheFileMode) {
    WriteFile(Ini(), "[Loader]\r\nActive=1\r\n");
    ASSERT_EQ(chmod(Ini().c_str(), 0640), 0);
    ASSERT_EQ(WritePrivateProfileString("Loader", "Active", "2", "orvane.ini"), 1);
    EXPECT_EQ(StatOf(Ini()).st_mode & 07777, 0640u);
    ASSERT_EQ(WritePrivateProfileString("Loader", nullptr, nullptr, "orvane.ini"), 1);
    EXPECT_EQ(StatOf(Ini()).st_mode & 07777, 0640u);
}

// ------------------------------------------- another program at work

// The setup program's way of writing: a whole new file renamed over the
// old one, without our lock.
void ReplaceByRename(const std::string& path, const std::string& text) {
    WriteFile(path + ".setup-tmp", text);
    ASSERT_EQ(rename((path + ".setup-tmp").c_str(), path.c_str()), 0);
}

TEST_F(Profile, AnUpdateRedoesItsEditOnAFileReplacedMeanwhile) {
    const std::string ini = Ini();
    WriteFile(ini, "[Setup]\r\nStep=1\r\n[Loader]\r\nActive=1\r\n");
    platform::seams::InterfereWithProfileUpdates(
        [&] { ReplaceByRename(ini, "[Setup]\r\nStep=2\r\n[Loader]\r\nActive=1\r\n"); }, 1);
    ASSERT_EQ(WritePrivateProfileString("Loader", nullptr, nullptr, "orvane.ini"), 1);
    EXPECT_EQ(ReadFile(ini), "[Setup]\r\nStep=2\r\n") << "the setup program's step is kept";

    // Written in place: same file, new contents.
    platform::seams::InterfereWithProfileUpdates(
        [&] { WriteFile(ini, "[Setup]\r\nStep=3\r\nMore=1\r\n"); }, 1);
    ASSERT_EQ(WritePrivateProfileString("Loader", "Active", "1", "orvane.ini"), 1);
    EXPECT_EQ(ReadFile(ini), "[Setup]\r\nStep=3\r\nMore=1\r\n[Loader]\r\nActive=1\r\n");

    // Created while we were about to create it.
    unlink(ini.c_str());
    platform::seams::InterfereWithProfileUpdates([&] { ReplaceByRename(ini, "[Setup]\r\nStep=4\r\n"); }, 1);
    ASSERT_EQ(WritePrivateProfileString("Loader", "Active", "1", "orvane.ini"), 1);
    EXPECT_EQ(ReadFile(ini), "[Setup]\r\nStep=4\r\n[Loader]\r\nActive=1\r\n");

    // Removed meanwhile: the delete has nothing left to do.
    platform::seams::InterfereWithProfileUpdates([&] { unlink(ini.c_str()); }, 1);
    ASSERT_EQ(WritePrivateProfileString("Loader", nullptr, nullptr, "orvane.ini"), 1);
    EXPECT_FALSE(FileExists(ini));
    EXPECT_TRUE(FilesBesideLock(Windir()).empty());
}

TEST_F(Profile, AFileThatNeverHoldsStillIsLeftToTheOtherProgram) {
    const std::string ini = Ini();
    WriteFile(ini, "[Loader]\r\nActive=1\r\n");
    int step = 0;
    platform::seams::InterfereWithProfileUpdates(
        [&] { ReplaceByRename(ini, "[Loader]\r\nActive=1\r\n[Setup]\r\nStep=" + std::to_string(++step) + "\r\n"); },
        1000);
    EXPECT_EQ(WritePrivateProfileString("Loader", nullptr, nullptr, "orvane.ini"), 0);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_GT(step, 1);
    EXPECT_LT(step, 100) << "bounded retries";
    EXPECT_EQ(ReadFile(ini), "[Loader]\r\nActive=1\r\n[Setup]\r\nStep=" + std::to_string(step) + "\r\n");
    EXPECT_EQ(FilesBesideLock(Windir()), std::vector<std::string>{"orvane.ini"});
}

// ------------------------------------------------ processes and signals

volatile sig_atomic_t g_alarms = 0;
int g_alarmNotes = -1;  // each alarm writes a byte here as well
void CountAlarm(int) {
    g_alarms = g_alarms + 1;
    if (g_alarmNotes >= 0) {
        ssize_t ignored = write(g_alarmNotes, "a", 1);
        (void)ignored;
    }
}

// Bytes waiting in a non-blocking pipe, read and counted.
int TakeBytes(int fd) {
    int taken = 0;
    char bytes[256];
    ssize_t n;
    while ((n = read(fd, bytes, sizeof bytes)) > 0) taken += static_cast<int>(n);
    return taken;
}

// A second loader holds the update lock; our update waits for it, through
// a stream of signals that interrupt the wait (no SA_RESTART).
TEST_F(Profile, UpdatesWaitForTheLockThroughSignals) {
    const int kInterruptions = 6;  // signals that reach the update while it waits
    const std::string ini = Ini();
    const std::string text = "[Loader]\r\nActive=1\r\n";
    WriteFile(ini, text);
    int ready[2];
    int notes[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe2(notes, O_NONBLOCK | O_CLOEXEC), 0);
    const pid_t updater = getpid();
    pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        int fd = open(Windir(".orvane.ini.lock").c_str(), O_RDWR | O_CREAT, 0600);
        if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(2);
        if (write(ready[1], "L", 1) != 1) _exit(2);
        // Held until the update is seen waiting for the lock, and then until
        // that many more alarms have come: each of them interrupted the wait.
        if (!WaitUntil([&] { return BlockedInSystemCall(updater, updater) == SYS_flock; })) _exit(3);
        TakeBytes(notes[0]);
        int interruptions = 0;
        if (!WaitUntil([&] { return (interruptions += TakeBytes(notes[0])) >= kInterruptions; })) _exit(4);
        _exit(ReadFile(ini) == text ? 0 : 1);  // nobody wrote while we held it
    }
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    g_alarmNotes = notes[1];

    struct sigaction action = {};
    struct sigaction saved = {};
    action.sa_handler = CountAlarm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: blocking calls return EINTR
    ASSERT_EQ(sigaction(SIGALRM, &action, &saved), 0);
    struct itimerval every = {{0, 2000}, {0, 2000}};
    struct itimerval off = {{0, 0}, {0, 0}};
    setitimer(ITIMER_REAL, &every, nullptr);
    g_alarms = 0;
    platform::BOOL done = WritePrivateProfileString("Loader", nullptr, nullptr, "orvane.ini");
    int alarms = g_alarms;
    for (int i = 0; i < 50; ++i) WritePrivateProfileString("Loader", "Active", std::to_string(i).c_str(), "orvane.ini");
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &saved, nullptr);
    g_alarmNotes = -1;
    close(notes[0]);
    close(notes[1]);

    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the update waited for the lock, interrupted (holder's status " << status << ")";
    EXPECT_EQ(done, 1);
    EXPECT_GT(alarms, kInterruptions - 1) << "the wait was interrupted";
    EXPECT_EQ(ReadFile(ini), "[Loader]\r\nActive=49\r\n");
}

// What a reader may see of the shared file at any moment: the comment at
// the top, the setup program's section with its counter twice, and the
// loader's section when it is there, every line complete.
bool IsCompleteFile(const std::string& text) {
    const std::string top = "; shared\r\n";
    if (text.compare(0, top.size(), top) != 0) return false;
    if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) return false;
    size_t setup = text.find("[Setup]\r\nCounter=");
    if (setup == std::string::npos) return false;
    size_t at = setup + std::strlen("[Setup]\r\nCounter=");
    size_t eol = text.find("\r\n", at);
    if (eol == std::string::npos) return false;
    std::string check = "\r\nCheck=" + text.substr(at, eol - at) + "\r\n";
    if (text.compare(eol, check.size(), check) != 0) return false;
    size_t loader = text.find("[Loader]");
    if (loader != std::string::npos && text.compare(loader, 17, "[Loader]\r\nActive=") != 0) return false;
    return true;
}

// The setup program: its own section rewritten with a new counter, by a
// new file renamed over the old one, without our lock.
void SetupWrites(const std::string& ini, int counter) {
    std::string text = ReadFile(ini);
    size_t begin = text.find("[Setup]\r\n");
    if (begin != std::string::npos) {
        size_t end = text.find("\r\n[", begin);
        text.erase(begin, end == std::string::npos ? std::string::npos : end + 2 - begin);
    }
    text += "[Setup]\r\nCounter=" + std::to_string(counter) + "\r\nCheck=" + std::to_string(counter) + "\r\n";
    std::string temporary = ini + ".setup";
    WriteFile(temporary, text);
    rename(temporary.c_str(), ini.c_str());
}

// How far each side of the test below has got, in memory the processes
// share.
struct SharedProgress {
    std::atomic<int> setupWrites{0};
    std::atomic<int> loaderUpdates{0};  // the ones that went through
    std::atomic<int> loaderFailures{0};
    std::atomic<int> reads{0};
};
static_assert(std::atomic<int>::is_always_lock_free, "counters shared between processes");

TEST_F(Profile, SetupProgramAndLoaderRewriteTheFileTogether) {
    // Each side goes on until every side has done its share; only a hang
    // ends the test otherwise.
    const int kSetupWrites = 100;
    const int kLoaderUpdates = 20;
    const int kReads = 20;
    const int kWritesPerLoaderTurn = 5;
    const std::string ini = Ini();
    WriteFile(ini, "; shared\r\n[Setup]\r\nCounter=0\r\nCheck=0\r\n");
    void* memory = mmap(nullptr, sizeof(SharedProgress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    SharedProgress* progress = new (memory) SharedProgress();
    auto everySideDone = [progress] {
        return progress->setupWrites >= kSetupWrites && progress->loaderUpdates >= kLoaderUpdates &&
               progress->reads >= kReads;
    };
    auto progressText = [progress] {
        return "setup " + std::to_string(progress->setupWrites) + " writes, loader " +
               std::to_string(progress->loaderUpdates) + " updates (" + std::to_string(progress->loaderFailures) +
               " given up), reader " + std::to_string(progress->reads) + " reads";
    };
    const auto hang = std::chrono::steady_clock::now() + std::chrono::seconds(kHangLimitSeconds);

    // The reader: reads the raw file until told to stop; exits 0 when every
    // read was a complete file.
    int stopReader[2];
    ASSERT_EQ(pipe(stopReader), 0);
    pid_t reader = fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        close(stopReader[1]);
        bool complete = true;
        struct pollfd stop = {stopReader[0], POLLIN, 0};
        while (poll(&stop, 1, 0) == 0) {
            complete = complete && IsCompleteFile(ReadFile(ini));
            ++progress->reads;
        }
        _exit(complete ? 0 : 1);
    }
    close(stopReader[0]);

    // The setup side: writes until every side has done its share, pausing
    // now and then until the loader has got an update through (an update
    // gives up on a file that keeps changing), so that both sides get on
    // at any speed. Then it asks for a quiet moment for its last write (so
    // that its last write cannot meet one of ours inside the two system
    // calls between our check and our rename), and reports its last
    // counter. Exits 3 when the sides never got their shares done.
    int toLoader[2];
    int toSetup[2];
    ASSERT_EQ(pipe(toLoader), 0);
    ASSERT_EQ(pipe(toSetup), 0);
    pid_t setup = fork();
    ASSERT_GE(setup, 0);
    if (setup == 0) {
        int counter = 0;
        int updatesSeen = 0;
        while (!everySideDone()) {
            if (std::chrono::steady_clock::now() > hang) _exit(3);
            SetupWrites(ini, ++counter);
            progress->setupWrites = counter;
            if (counter % kWritesPerLoaderTurn == 0) {
                while (progress->loaderUpdates == updatesSeen && std::chrono::steady_clock::now() < hang)
                    usleep(1000);
                updatesSeen = progress->loaderUpdates;
            } else {
                usleep(2000);  // a busy setup program, not one that never stops writing
            }
        }
        char c = 'Q';
        if (write(toLoader[1], &c, 1) != 1 || read(toSetup[0], &c, 1) != 1) _exit(2);
        SetupWrites(ini, ++counter);
        if (write(toLoader[1], &counter, sizeof counter) != sizeof counter) _exit(2);
        _exit(0);
    }
    close(toLoader[1]);
    close(toSetup[0]);

    // The loader side: deletes its section and adds it again, over and
    // over, until the setup side asks for its quiet moment.
    auto count = [progress](platform::BOOL done) { ++(done ? progress->loaderUpdates : progress->loaderFailures); };
    int active = 0;
    struct pollfd fromSetup = {toLoader[0], POLLIN, 0};
    while (poll(&fromSetup, 1, 0) == 0) {
        ++active;
        count(WritePrivateProfileString("Loader", "Active", std::to_string(active).c_str(), "orvane.ini"));
        count(WritePrivateProfileString("Loader", nullptr, nullptr, "orvane.ini"));
    }
    char c;
    ASSERT_EQ(read(toLoader[0], &c, 1), 1) << progressText();
    ASSERT_EQ(write(toSetup[1], "G", 1), 1);
    int setupLast = 0;
    ASSERT_EQ(read(toLoader[0], &setupLast, sizeof setupLast), static_cast<ssize_t>(sizeof setupLast));
    int status = 0;
    ASSERT_EQ(waitpid(setup, &status, 0), setup);
    // An update may give up on a file that keeps changing (and then leaves
    // it alone); the loader side must still have taken part.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << progressText();

    // The loader's last write, after the setup program's.
    ASSERT_EQ(WritePrivateProfileString("Loader", "Active", "7", "orvane.ini"), 1);

    close(stopReader[1]);
    ASSERT_EQ(waitpid(reader, &status, 0), reader);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a reader saw an incomplete file";
    close(toLoader[0]);
    close(toSetup[1]);
    munmap(memory, sizeof(SharedProgress));

    std::string text = ReadFile(ini);
    EXPECT_TRUE(IsCompleteFile(text)) << Visible(text);
    EXPECT_EQ(GetPrivateProfileInt("Setup", "Counter", 0, "orvane.ini"), static_cast<UINT>(setupLast))
        << "the setup program's last write is kept";
    EXPECT_EQ(GetPrivateProfileInt("Loader", "Active", 0, "orvane.ini"), 7u);
    EXPECT_EQ(FilesBesideLock(Windir()), std::vector<std::string>{"orvane.ini"});
}

}  // namespace
