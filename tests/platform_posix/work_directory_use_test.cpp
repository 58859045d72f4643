// WorkDirectoryInUse on real processes: each way a process can hold the
// work directory (an open descriptor, its working directory, its program,
// a mapping, a FIFO it holds) counts, below the directory too; a process
// that uses only a directory beside it whose name begins the same way, or
// its parent, does not, and neither does the test's own process. A FIFO
// in the work directory is never opened by the look.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/platform.h"
#include "tests/support/process_probe.h"
#include "tests/support/test_support.h"

using namespace testing_support;
using namespace process_probe;

namespace {

struct UseCase {
    const char* name;
    // Shell lines run in the work directory's sandbox: W is the work
    // directory's host path, B the one beside it (WORK0), P their parent.
    const char* holding;
    bool inUse;
};

void PrintTo(const UseCase& c, std::ostream* os) { *os << c.name; }

class WorkDirectoryUse : public ::testing::TestWithParam<UseCase> {};

// A process that does what the case says, says "ready" and holds on until
// the file `go` appears.
pid_t StartHolder(const std::string& dir, const std::string& lines) {
    std::string script = dir + "/holder.sh";
    WriteFile(script, lines + "\ntouch '" + dir + "/ready'\n" + WaitForGo(dir));
    pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

TEST_P(WorkDirectoryUse, CountsExactlyTheProcessesThatHoldIt) {
    const UseCase& c = GetParam();
    DriveSandbox drives;
    std::string w = drives.C("WORK");
    std::string b = drives.C("WORK0");
    mkdir(w.c_str(), 0700);
    mkdir((w + "/SUB").c_str(), 0700);
    mkdir(b.c_str(), 0700);
    WriteFile(w + "/DATA.BIN", "data");
    WriteFile(w + "/SUB/DEEP.TXT", "deep");
    WriteFile(b + "/DATA.BIN", "beside");
    ASSERT_EQ(0, mkfifo((w + "/PIPE").c_str(), 0600));  // never opened by the look
    std::string scratch = drives.root() / "scratch";
    mkdir(scratch.c_str(), 0700);

    EXPECT_EQ(platform::WorkDirectoryInUse("C:\\WORK"), 0) << "nothing holds it yet";

    std::string lines = std::string("W='") + w + "'; B='" + b + "'; P='" + drives.C("") + "'\n" + c.holding;
    pid_t holder = StartHolder(scratch, lines);
    ASSERT_TRUE(WaitUntil([&] { return FileExists(scratch + "/ready"); }));
    EXPECT_EQ(platform::WorkDirectoryInUse("C:\\WORK") != 0, c.inUse);
    // The same with a trailing backslash and in another case.
    EXPECT_EQ(platform::WorkDirectoryInUse("c:\\work\\") != 0, c.inUse);

    WriteFile(scratch + "/go", "");
    EXPECT_EQ(ExitCodeOf(holder), 0);
    // What the holder started ends on its own soon after it.
    EXPECT_TRUE(WaitUntil([] { return platform::WorkDirectoryInUse("C:\\WORK") == 0; })) << "the holder has ended";
}

const UseCase kCases[] = {
    {"open_file", "exec 3<\"$W/DATA.BIN\"", true},
    {"open_file_below", "exec 3<\"$W/SUB/DEEP.TXT\"", true},
    {"open_directory", "exec 3<\"$W/SUB\"", true},
    {"working_directory", "cd \"$W\"", true},
    {"working_directory_below", "cd \"$W/SUB\"", true},
    {"held_fifo", "exec 3<>\"$W/PIPE\"", true},
    // The program itself: a copy of the shell in the work directory runs
    // the rest, from elsewhere, its descriptors closed.
    {"program", "cp /bin/sh \"$W/SH\"; chmod 700 \"$W/SH\"; \"$W/SH\" -c 'cd /; while :; do sleep 1; done' </dev/null >/dev/null 2>&1 &\n"
                "echo $! > \"$W/../sh.pid\"; trap 'kill $(cat \"$W/../sh.pid\")' EXIT",
     true},
    {"name_beginning_alike", "cd \"$B\"; exec 3<\"$B/DATA.BIN\"", false},
    {"parent", "cd \"$P\"", false},
    {"nothing", ":", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, WorkDirectoryUse, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<UseCase>& p) { return std::string(p.param.name); });

// A mapping of a file whose descriptor is closed again: only the mapping
// holds it.
TEST(WorkDirectoryUseOf, AMappingAlone) {
    DriveSandbox drives;
    std::string w = drives.C("WORK");
    mkdir(w.c_str(), 0700);
    WriteFile(w + "/LIB.SO", std::string(8192, 'x'));
    int toChild[2];
    int fromChild[2];
    ASSERT_EQ(0, pipe(toChild));
    ASSERT_EQ(0, pipe(fromChild));
    pid_t child = ForkRunning([&] {
        close(toChild[1]);
        int fd = open((w + "/LIB.SO").c_str(), O_RDONLY);
        void* map = mmap(nullptr, 8192, PROT_READ, MAP_PRIVATE, fd, 0);
        close(fd);
        char ready = map == MAP_FAILED ? 'n' : 'y';
        if (write(fromChild[1], &ready, 1) != 1) return 2;
        char c;
        return read(toChild[0], &c, 1) >= 0 ? 0 : 1;
    });
    char ready = 0;
    ASSERT_EQ(1, read(fromChild[0], &ready, 1));
    ASSERT_EQ('y', ready);
    EXPECT_NE(platform::WorkDirectoryInUse("C:\\WORK"), 0);
    close(toChild[1]);
    EXPECT_EQ(ExitCodeOf(child), 0);
    EXPECT_EQ(platform::WorkDirectoryInUse("C:\\WORK"), 0);
    close(toChild[0]);
    close(fromChild[0]);
    close(fromChild[1]);
}

// The test's own process holds the directory open: the loader's own
// process never counts.
TEST(WorkDirectoryUseOf, TheLoadersOwnProcessDoesNotCount) {
    DriveSandbox drives;
    std::string w = drives.C("WORK");
    mkdir(w.c_str(), 0700);
    WriteFile(w + "/DATA.BIN", "data");
    int fd = open((w + "/DATA.BIN").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(platform::WorkDirectoryInUse("C:\\WORK"), 0);
    close(fd);
    EXPECT_EQ(platform::WorkDirectoryInUse("C:\\MISSING"), 0);
    EXPECT_EQ(platform::WorkDirectoryInUse(""), 0);
}

}  // namespace
